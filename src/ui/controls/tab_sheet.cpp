/*
 * Keeps a list of pages beside the tab bar and switches between them. AddPage only records a page;
 * Show must follow to give it a tab and a parent. User selections reach activate through
 * currentChanged, while SetCurSel calls it directly and moves the tab with signals blocked.
 * m_shown separates pages that have a tab from those still waiting.
 */
#include "ui/controls/tab_sheet.h"

#include <QResizeEvent>
#include <algorithm>

namespace kvt {

CTabSheet::CTabSheet(QWidget* parent) : QTabBar(parent) {
    // The tabs keep their natural size at the top; the pages fill the rest of the sheet.
    setExpanding(false);
    setDrawBase(false);
    // A click or a key that selects another tab shows its page.
    connect(this, &QTabBar::currentChanged, this, [this](int i) { activate(i); });
}

bool CTabSheet::AddPage(const QString& title, QWidget* page, int templateId) {
    if (GetPageCount() >= maxPages) return false;
    m_pages.push_back({title, page, templateId});
    return true;
}

QWidget* CTabSheet::GetPage(int i) const {
    if (i < 0 || i >= GetPageCount()) return nullptr;
    return m_pages[static_cast<std::size_t>(i)].dialog;
}

int CTabSheet::templateIdOf(int i) const {
    if (i < 0 || i >= GetPageCount()) return 0;
    return m_pages[static_cast<std::size_t>(i)].templateId;
}

void CTabSheet::Show() {
    const QSignalBlocker quiet(this);  // inserting tabs is not a selection by the user
    // m_shown persists between calls, so a later Show adds tabs for the new pages only.
    for (; m_shown < GetPageCount(); ++m_shown) {
        const Page& page = m_pages[static_cast<std::size_t>(m_shown)];
        page.dialog->setParent(this);
        // The page becomes an embedded child instead of a window of its own. Reparenting hides a
        // widget, so visibility is set after this loop.
        page.dialog->setWindowFlags(Qt::Widget);
        addTab(page.title);
    }
    for (int i = 0; i < m_shown; ++i)
        m_pages[static_cast<std::size_t>(i)].dialog->setVisible(i == 0);
    m_current = 0;
    setCurrentIndex(0);
    layoutPages();
    if (QWidget* first = GetPage(0)) first->raise();
}

int CTabSheet::SetCurSel(int i) {
    if (i < 0 || i >= GetPageCount()) return -1;
    const int previous = m_current;
    if (i != m_current) {
        activate(i);
        const QSignalBlocker quiet(this);  // a selection by the program is not announced
        setCurrentIndex(i);
    }
    return previous;
}

void CTabSheet::activate(int i) {
    // Pages without a tab are refused, and so is the current page, which would otherwise be hidden
    // and shown again.
    if (i < 0 || i >= m_shown || i == m_current) return;
    if (QWidget* old = GetPage(m_current)) old->hide();
    m_current = i;
    QWidget* page = GetPage(i);
    page->show();
    page->raise();
    page->setFocus();
}

QRect CTabSheet::pageRect() const {
    const QRect tab = count() > 0 ? tabRect(0) : QRect();
    const int left = tab.left();
    const int top = tab.top() + tab.height() + 1;
    // With tab 0 at the origin and 24 pixels high, a 400 by 300 sheet gives pages at (0, 25) sized
    // 398 by 273, leaving 2 pixels free at the right and bottom.
    return {left, top, width() - left - 2, height() - top - 2};
}

void CTabSheet::layoutPages() {
    const QRect r = pageRect();
    for (int i = 0; i < m_shown; ++i) m_pages[static_cast<std::size_t>(i)].dialog->setGeometry(r);
}

void CTabSheet::resizeEvent(QResizeEvent* event) {
    QTabBar::resizeEvent(event);
    layoutPages();
}

QSize CTabSheet::sizeHint() const {
    QSize tabs = QTabBar::sizeHint();
    QSize pages;
    for (const Page& p : m_pages) pages = pages.expandedTo(p.dialog->sizeHint());
    // Adds back the margins that pageRect takes off, so the largest page gets its preferred size.
    return {std::max(tabs.width(), pages.width() + 2), tabs.height() + 1 + pages.height() + 2};
}

QSize CTabSheet::minimumSizeHint() const {
    return sizeHint();
}

}  // namespace kvt
