#include "ui/controls/edit_list_ctrl.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "ui/controls/qt_text.h"

namespace kvt {

namespace {

// Where the text of an edited column starts inside its cell, and where the cursor and the edit
// box start.
constexpr int textInset = 6;
constexpr int cursorInset = 4;
// An empty cell still shows a cursor as wide as one for a short text.
constexpr int minimumCursorTextWidth = 41;

// Column 0 is drawn as the table draws it; every other cell draws its text and the cell cursor
// here, so that the cursor marks one cell while the table selects whole rows.
class CellDelegate : public QStyledItemDelegate {
public:
    explicit CellDelegate(CEditListCtrl* list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        if (index.column() == 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const QRect cell = option.rect;
        const QPalette& pal = option.palette;
        const bool current =
            index.row() == m_list->cellRow() && index.column() == m_list->cellColumn();
        if (current && m_list->isEditing()) {
            // The edit box covers the cell from its pinned edge; nothing of the old text shows.
            painter->fillRect(cell, pal.color(QPalette::Base));
            return;
        }
        if (option.state & QStyle::State_Selected)
            painter->fillRect(cell, pal.color(QPalette::Highlight));
        const QString text = index.data(Qt::DisplayRole).toString();
        QColor textColour = pal.color(
            (option.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);
        if (current && m_list->listActive() && m_list->cellChosen()) {
            const QRect area = m_list->cursorRect(cell, text);
            painter->fillRect(area, pal.color(QPalette::Highlight));
            textColour = pal.color(QPalette::HighlightedText);
            QStyleOptionFocusRect focus;
            focus.rect = area;
            focus.palette = pal;
            focus.backgroundColor = pal.color(QPalette::Highlight);
            m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, m_list);
        }
        const QRect textArea = cell.adjusted(textInset, 0, 0, 0);
        const QString shown =
            option.fontMetrics.elidedText(text, Qt::ElideRight, std::max(0, textArea.width()));
        painter->save();
        painter->setPen(textColour);
        painter->drawText(textArea, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }

private:
    CEditListCtrl* m_list;
};

}  // namespace

CEditListCtrl::CEditListCtrl(QWidget* parent) : QTableWidget(parent) {
    // Editing starts only through the cell cursor, never through the table's own triggers.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setItemDelegate(new CellDelegate(this));
    m_edit = new CItemEdit(viewport());
    connect(m_edit, &CItemEdit::editEnded, this, &CEditListCtrl::endEdit);
}

std::string CEditListCtrl::cellText(int row, int column) const {
    const QTableWidgetItem* it = item(row, column);
    return it ? fromQString(it->text()) : std::string();
}

void CEditListCtrl::setCellText(int row, int column, std::string_view gbkText) {
    QTableWidgetItem* it = item(row, column);
    if (it)
        it->setText(toQString(gbkText));
    else
        setItem(row, column, new QTableWidgetItem(toQString(gbkText)));
}

QRect CEditListCtrl::cursorRect(const QRect& cell, const QString& text) const {
    const int textWidth = std::max(fontMetrics().horizontalAdvance(text), minimumCursorTextWidth);
    const int left = cell.left() + cursorInset;
    const int right = std::min(left + textWidth + textInset, cell.right() + 1);
    return QRect(left, cell.top(), std::max(0, right - left), cell.height());
}

bool CEditListCtrl::rowTicked(int row) const {
    const QTableWidgetItem* label = item(row, 0);
    return label && (label->flags() & Qt::ItemIsUserCheckable) &&
           label->checkState() == Qt::Checked;
}

void CEditListCtrl::mousePressEvent(QMouseEvent* event) {
    // A click anywhere in the list ends an open edit first, as the box loses the focus to it.
    if (isEditing()) m_edit->end(true);
    if (event->button() != Qt::LeftButton) {
        QTableWidget::mousePressEvent(event);
        return;
    }
    m_listActive = true;
    const QModelIndex hit = indexAt(event->position().toPoint());
    if (!hit.isValid()) {
        if (!isEditing()) m_cellChosen = false;
        QTableWidget::mousePressEvent(event);
        viewport()->update();
        return;
    }
    QTableWidget::mousePressEvent(event);
    if (m_cellChosen && m_column >= 1 && hit.row() == m_row && hit.column() == m_column &&
        rowTicked(m_row)) {
        beginEdit();
        return;
    }
    m_row = hit.row();
    m_column = hit.column();
    m_cellChosen = true;
    viewport()->update();
}

void CEditListCtrl::beginEdit() {
    if (m_column < 0) return;
    const QRect cell = visualRect(model()->index(m_row, m_column));
    m_edit->pinLeftEdge(cell.left() + cursorInset);
    m_edit->setGeometry(cell.left() + cursorInset, cell.top(), cell.width() - cursorInset,
                        cell.height());
    const QTableWidgetItem* it = item(m_row, m_column);
    m_edit->setText(it ? it->text() : QString());
    m_edit->selectAll();
    m_edit->show();
    m_edit->setFocus(Qt::MouseFocusReason);
    viewport()->update();
}

void CEditListCtrl::endEdit(bool confirmed) {
    if (m_column < 0 || !m_edit->isVisible()) return;
    const QString text = m_edit->text();
    m_edit->hide();
    if (confirmed) {
        QTableWidgetItem* it = item(m_row, m_column);
        if (!it) {
            it = new QTableWidgetItem;
            setItem(m_row, m_column, it);
        }
        it->setText(text);
    }
    if (!cursorInsideList()) forgetCell();
    viewport()->update();
}

void CEditListCtrl::forgetCell() {
    m_row = -1;
    m_column = -1;
    m_cellChosen = false;
}

// The list keeps its own current item when it gains the focus; only the cell cursor counts.
void CEditListCtrl::focusInEvent(QFocusEvent*) {
    viewport()->update();
}

void CEditListCtrl::focusOutEvent(QFocusEvent* event) {
    QTableWidget::focusOutEvent(event);
    if (!cursorInsideList() && QApplication::focusWidget() && !isEditing()) {
        forgetCell();
        viewport()->update();
    }
}

bool CEditListCtrl::cursorInsideList() const {
    return rect().contains(mapFromGlobal(QCursor::pos()));
}

}  // namespace kvt
