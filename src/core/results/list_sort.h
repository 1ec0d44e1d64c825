#pragma once
// Sorting the results window's lists by a column header: the click rule and the comparison of
// cell texts, for whichever list or table model shows them.

#include <string_view>
#include <vector>

#include "core/results/export_file.h"
#include "core/results/result_rows.h"

namespace kvt {

enum class ResultListKind { Main, Dates, Trades };
enum class SortOrder { Descending, Ascending };

// The first column a header click sorts: the main list 2, or 1 in the parameter-set view (whose
// first column is the parameter text) unless the window shows the time dimension; the date list
// 0, the trade list 9.
int lowestSortableColumn(ResultListKind list, RowView view, bool timeDimension);

// The sort of one list: the sorted column (−1 before the first click) and its order.
struct ListSort {
    int lowestColumn = 0;
    int column = -1;
    SortOrder order = SortOrder::Descending;
};

// A click on column's header. Below the lowest sortable column it changes nothing and returns
// false. The sorted column again reverses the order; another column becomes the sorted one,
// descending.
bool clickHeader(ListSort& sort, int column);

// True in the date list's first column, whose dates ("2024-01-05") sort without their dashes.
bool isDashedDateColumn(ResultListKind list, int column);

// The number a cell text sorts by: its leading decimal number, 0 when it does not start with one
// (a name, "综合统计", "nan"). dashedDate: the dashes are removed first, so "2024-01-05" is
// 20240105.
double cellValue(std::string_view text, bool dashedDate);

// True when the row whose cell reads a goes before the one whose cell reads b: the larger value
// first when descending, the smaller when ascending; rows of equal value are not ordered.
bool cellBefore(std::string_view a, std::string_view b, SortOrder order, bool dashedDate);

// Reorders rows (indices into list.rows, in their current order) by the texts of column,
// stably: rows of equal value keep their current order. A row without the column reads as "".
void sortRows(std::vector<int>& rows, const ListTexts& list, int column, SortOrder order,
              bool dashedDate);

}  // namespace kvt
