/*
 * Holds the header-click rule and the numeric ordering of list cells. A click updates the sort
 * state; sortRows then reorders row indices, leaving the list itself untouched, by turning both
 * cell texts into numbers at each comparison.
 */
#include "core/results/list_sort.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace kvt {

int lowestSortableColumn(ResultListKind list, RowView view, bool timeDimension) {
    switch (list) {
        case ResultListKind::Main:
            return view == RowView::ParameterSets && !timeDimension ? 1 : 2;
        case ResultListKind::Dates:
            return 0;
        case ResultListKind::Trades:
            return 9;
    }
    return 0;
}

bool clickHeader(ListSort& sort, int column) {
    if (column < sort.lowestColumn) return false;
    if (column == sort.column) {
        sort.order =
            sort.order == SortOrder::Descending ? SortOrder::Ascending : SortOrder::Descending;
    } else {
        sort.column = column;
        sort.order = SortOrder::Descending;
    }
    return true;
}

bool isDashedDateColumn(ResultListKind list, int column) {
    return list == ResultListKind::Dates && column == 0;
}

double cellValue(std::string_view text, bool dashedDate) {
    // Declared outside the branch because text may point into it until the parse is done.
    std::string digits;
    if (dashedDate) {
        digits.reserve(text.size());
        for (char c : text)
            if (c != '-') digits.push_back(c);
        text = digits;
    }
    // Read as the C library reads a leading number (blanks and a plus sign before it), but
    // without its locale: the lists always write a decimal point.
    std::size_t start = text.find_first_not_of(" \t");
    if (start == std::string_view::npos) return 0;
    text.remove_prefix(start);
    // from_chars accepts a minus sign but not a plus.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double v = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    // NaN must not reach the comparison: it is neither less nor greater than any number, which
    // would break the consistent ordering stable_sort requires. Values out of range also become 0.
    if (error != std::errc() || std::isnan(v)) return 0;
    return v;
}

bool cellBefore(std::string_view a, std::string_view b, SortOrder order, bool dashedDate) {
    double x = cellValue(a, dashedDate), y = cellValue(b, dashedDate);
    // Strict in both directions. Swapping the operator, rather than reversing a sorted result,
    // lets ties keep their current order when descending too.
    return order == SortOrder::Descending ? x > y : x < y;
}

void sortRows(std::vector<int>& rows, const ListTexts& list, int column, SortOrder order,
              bool dashedDate) {
    auto cell = [&](int row) -> std::string_view {
        // Bad row or column indices read as an empty cell, which sorts as 0.
        if (row < 0 || row >= static_cast<int>(list.rows.size()) || column < 0) return {};
        const std::vector<std::string>& cells = list.rows[static_cast<std::size_t>(row)];
        return column < static_cast<int>(cells.size()) ? cells[static_cast<std::size_t>(column)]
                                                       : std::string_view{};
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int a, int b) { return cellBefore(cell(a), cell(b), order, dashedDate); });
}

}  // namespace kvt
