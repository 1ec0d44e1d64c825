/*
 * Turns one composite of a store into a heading and a list of member lines, or hides both widgets
 * when there is no description to show.
 */
#include "ui/setup/zh_conf_desc_dlg.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "core/setup/entry_texts.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"

namespace kvt {

CZhConfDescDlg::CZhConfDescDlg(QWidget* parent) : QWidget(parent) {
    setControlId(this, templateId);
    m_heading = new QLabel(this);
    setControlId(m_heading, headingId);
    m_list = new QListWidget(this);
    setControlId(m_list, memberListId);
    // The list only displays: its rows can be neither selected nor reached with the keyboard.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_heading);
    layout->addWidget(m_list, 1);
    m_heading->hide();
    m_list->hide();
}

void CZhConfDescDlg::showComposite(const CompositeState& store, int index,
                                   CMainCalcInterface* library) {
    // The previous composite's rows go first, since the early return below must leave both the
    // list and m_lines empty.
    m_list->clear();
    m_lines.clear();
    auto description = compositeDescription(store, index, library);
    m_heading->setVisible(description.has_value());
    m_list->setVisible(description.has_value());
    if (!description) {
        m_heading->clear();
        return;
    }
    m_heading->setText(toQString(description->heading));
    m_lines = description->lines;
    for (const std::string& line : m_lines) m_list->addItem(toQString(line));
}

}  // namespace kvt
