/*
 * Shows a flat table whose cells hold both the displayed text and its GBK bytes, with one caller's
 * value per row. setColumns() comes first, because addRow() fills as many cells as there are
 * columns; rows then go in between beginFill() and endFill(). Clicks, Enter and changes of the
 * current row leave as signals carrying a row index, which reorder() can change.
 */
#include "ui/controls/report_list.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <algorithm>

#include "ui/controls/qt_text.h"

namespace kvt {

namespace {
// The GBK texts of a row live beside the shown ones, so that export and sorting read exactly
// the bytes the core made, not a round trip through Unicode.
constexpr int gbkRole = Qt::UserRole + 1;
// Stored in column 0 only, on behalf of the whole row.
constexpr int valueRole = Qt::UserRole + 2;
}  // namespace

ReportList::ReportList(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setIconSize(QSize(16, 16));
    setAlternatingRowColors(true);
    header()->setSectionsMovable(true);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(header(), &QHeaderView::sectionClicked, this, &ReportList::headerClicked);
    connect(this, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item, int) { Q_EMIT rowActivated(indexOfTopLevelItem(item)); });
    connect(this, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* item, QTreeWidgetItem*) {
                Q_EMIT rowSelected(item ? indexOfTopLevelItem(item) : -1);
            });
}

// Removes the rows as well as the old columns. The width function maps a design width to one on
// screen; without it the widths are used as they are.
void ReportList::setColumns(const std::vector<ListColumn>& columns,
                            const std::function<int(int)>& width) {
    clear();
    m_alignment.clear();
    QStringList headers;
    for (const ListColumn& c : columns) headers << toQString(c.header);
    setColumnCount(static_cast<int>(columns.size()));
    setHeaderLabels(headers);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // The first column stays left-aligned even when it is marked as centred.
        Qt::Alignment a = i == 0               ? Qt::AlignLeft
                          : columns[i].centred ? Qt::AlignHCenter
                                               : Qt::AlignRight;
        m_alignment.push_back(a | Qt::AlignVCenter);
        headerItem()->setTextAlignment(static_cast<int>(i), m_alignment.back());
        int w = width ? width(columns[i].width) : columns[i].width;
        setColumnWidth(static_cast<int>(i), w);
    }
}

// Signals are blocked during the clearing so that losing the current row does not emit
// rowSelected(-1). Painting stays off until endFill(), so each call needs its counterpart.
void ReportList::beginFill() {
    setUpdatesEnabled(false);
    blockSignals(true);
    clear();
    blockSignals(false);
}

void ReportList::addRow(const std::vector<std::string>& texts, const QIcon& icon,
                        const QVariant& value) {
    auto* item = new QTreeWidgetItem;
    int columns = columnCount();
    for (int c = 0; c < columns; ++c) {
        // A row with too few texts is padded with empty cells; texts beyond the last column are
        // ignored.
        std::string text = c < static_cast<int>(texts.size()) ? texts[c] : std::string();
        item->setText(c, toQString(text));
        item->setData(c, gbkRole, QByteArray(text.data(), static_cast<qsizetype>(text.size())));
        if (c < static_cast<int>(m_alignment.size())) item->setTextAlignment(c, m_alignment[c]);
    }
    if (!icon.isNull()) item->setIcon(0, icon);
    item->setData(0, valueRole, value);
    // The item is added once it is complete, so the view handles one insertion instead of a change
    // per cell. The tree owns it from here on.
    addTopLevelItem(item);
}

void ReportList::endFill() {
    setUpdatesEnabled(true);
}

std::string ReportList::cellText(int row, int column) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return {};
    QByteArray bytes = item->data(column, gbkRole).toByteArray();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QVariant ReportList::rowValue(int row) const {
    const QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->data(0, valueRole) : QVariant();
}

// This is the current row, which under extended selection may be one of several selected rows.
int ReportList::selectedRow() const {
    QTreeWidgetItem* item = currentItem();
    return item ? indexOfTopLevelItem(item) : -1;
}

// A row that does not exist clears both the selection and the current row. Otherwise rowSelected
// follows from the change of current item, so selecting the row that is already current emits
// nothing.
void ReportList::selectRow(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) {
        clearSelection();
        setCurrentItem(nullptr);
        return;
    }
    setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollToItem(item);
}

ListTexts ReportList::texts() const {
    ListTexts list;
    for (int c = 0; c < columnCount(); ++c)
        list.headers.push_back(fromQString(headerItem()->text(c)));
    list.rows.reserve(static_cast<std::size_t>(rowCount()));
    for (int r = 0; r < rowCount(); ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < columnCount(); ++c) row.push_back(cellText(r, c));
        list.rows.push_back(std::move(row));
    }
    return list;
}

// order[k] is the present index of the row that moves to place k: {2, 0, 1} puts the third row
// first. Each index must occur once, since a row left out would not be put back. A list of another
// length changes nothing.
void ReportList::reorder(const std::vector<int>& order) {
    if (static_cast<int>(order.size()) != rowCount()) return;
    QTreeWidgetItem* current = currentItem();
    setUpdatesEnabled(false);
    blockSignals(true);
    std::vector<QTreeWidgetItem*> items;
    items.reserve(order.size());
    // The pointers are collected before anything is taken out, because removal shifts the indexes.
    // Taking an item detaches it without deleting it, so its texts, bytes and value survive.
    for (int i : order) items.push_back(topLevelItem(i));
    while (topLevelItemCount() > 0) takeTopLevelItem(topLevelItemCount() - 1);
    for (QTreeWidgetItem* item : items) addTopLevelItem(item);
    // Removal lost the current row, so it is set again and selected; other selected rows do not
    // stay selected. With signals blocked, no rowSelected reports its new index.
    if (current) setCurrentItem(current);
    blockSignals(false);
    setUpdatesEnabled(true);
}

// Uses the shown Unicode text, as the clipboard needs, not the GBK bytes. Cells follow the logical
// column order even after the user has dragged headers.
QString ReportList::selectedRowsText() const {
    QString text;
    for (int r = 0; r < rowCount(); ++r) {
        const QTreeWidgetItem* item = topLevelItem(r);
        if (!item->isSelected()) continue;
        QStringList cells;
        for (int c = 0; c < columnCount(); ++c) cells << item->text(c);
        text += cells.join('\t') + '\n';
    }
    return text;
}

void ReportList::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && selectedRow() >= 0) {
        Q_EMIT rowActivated(selectedRow());
        return;
    }
    // Handled before the base class, whose own copy would take just the current cell.
    if (e->matches(QKeySequence::Copy)) {
        QApplication::clipboard()->setText(selectedRowsText());
        return;
    }
    QTreeWidget::keyPressEvent(e);
}

}  // namespace kvt
