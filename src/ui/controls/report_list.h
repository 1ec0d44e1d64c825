#pragma once
// A list of rows and columns as the results and signal windows show them: full-row selection,
// movable headers, a 16 × 16 image per row, an item value per row for its owner, and the
// keyboard a trader expects (Enter acts as a double-click, Ctrl+C copies the selected rows as
// tab-separated text). Header clicks are reported, not acted on: the owner sorts by its own rule
// and hands the new order back.

#include <QIcon>
#include <QTreeWidget>
#include <QVariant>
#include <functional>
#include <string>
#include <vector>

#include "core/results/export_file.h"
#include "core/results/result_list.h"

namespace kvt {

class ReportList : public QTreeWidget {
    Q_OBJECT
public:
    explicit ReportList(QWidget* parent = nullptr);

    // Replaces the columns and removes every row. Column 0 is left-aligned, the centred columns
    // centred, the others right-aligned; width turns a design width into pixels (unscaled when
    // empty).
    void setColumns(const std::vector<ListColumn>& columns,
                    const std::function<int(int)>& width = {});

    // Filling: beginFill() empties the list and suspends its drawing until endFill().
    void beginFill();
    // Appends a row of GBK texts with its image and the owner's value.
    void addRow(const std::vector<std::string>& texts, const QIcon& icon = {},
                const QVariant& value = {});
    void endFill();

    int rowCount() const { return topLevelItemCount(); }
    // The GBK text of a cell, "" outside the list.
    std::string cellText(int row, int column) const;
    QVariant rowValue(int row) const;
    // The current row, −1 when none; selecting a row makes it current and selects it alone.
    int selectedRow() const;
    void selectRow(int row);

    // The headers and rows in display order, as the export and the sort read them.
    ListTexts texts() const;
    // Reorders the rows: order[i] is the current index of the row that becomes row i (a
    // permutation of 0 .. rowCount() − 1). The current row stays the same row.
    void reorder(const std::vector<int>& order);

    // The selected rows as text: cells separated by TAB, rows ended by a line break.
    QString selectedRowsText() const;

Q_SIGNALS:
    // A double-click on a row, or Enter on the current row.
    void rowActivated(int row);
    // The current row changed (−1: none).
    void rowSelected(int row);
    void headerClicked(int column);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    std::vector<Qt::Alignment> m_alignment;
};

}  // namespace kvt
