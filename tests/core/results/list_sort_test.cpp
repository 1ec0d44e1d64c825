#include "core/results/list_sort.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/platform/gbk.h"

namespace kvt {

using O = SortOrder;

TEST(ListSort, CellTextsSortByTheirLeadingNumber) {
    struct Case {
        std::string text;
        bool dashedDate;
        double value;
    };
    const Case cases[] = {
        {"12.50", false, 12.5},
        {"-3.25", false, -3.25},
        {"12.50/3.40", false, 12.5},  // the alpha/excess column sorts by its first figure
        {"  7", false, 7},
        {"+4", false, 4},
        {".5", false, 0.5},
        {"600000", false, 600000},  // codes sort as numbers
        {"000001", false, 1},
        {gbk("综合统计"), false, 0},  // not a number
        {"MAEXP(5,30)", false, 0},
        {"", false, 0},
        {"-", false, 0},
        {"nan", false, 0},  // a figure printed from no value still sorts with the zeros
        {"-nan", false, 0},
        {"2024-01-05", true, 20240105},  // the date list's dates compare as yyyymmdd
        {"2024-01-05", false, 2024},     // elsewhere the first dash ends the number
        {gbk("综合统计"), true, 0},      // the date list's summary row
    };
    for (const Case& c : cases) EXPECT_EQ(cellValue(c.text, c.dashedDate), c.value) << c.text;
}

TEST(ListSort, DescendingPutsTheLargerValueFirst) {
    struct Case {
        const char* a;
        const char* b;
        SortOrder order;
        bool dashedDate;
        bool before;
    };
    const Case cases[] = {
        {"10", "9", O::Descending, false, true},
        {"10", "9", O::Ascending, false, false},
        {"9", "10", O::Ascending, false, true},
        {"9", "9.00", O::Descending, false, false},  // equal values: neither goes first
        {"9", "9.00", O::Ascending, false, false},
        {"abc", "-1", O::Descending, false, true},  // text counts as 0
        {"2024-01-05", "2023-12-31", O::Ascending, true, false},
        {"2023-12-31", "2024-01-05", O::Ascending, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cellBefore(c.a, c.b, c.order, c.dashedDate), c.before) << c.a << " " << c.b;
}

TEST(ListSort, HeaderClicksFollowTheDirectionCycle) {
    struct Step {
        int column;
        bool accepted;
        int sortedColumn;  // after the click
        SortOrder order;
    };
    // The main list of instrument rows: code and name do not sort.
    const Step steps[] = {
        {2, true, 2, O::Descending},  // the same header three times: descending, ascending,
        {2, true, 2, O::Ascending},   // descending
        {2, true, 2, O::Descending},
        {1, false, 2, O::Descending},  // below the lowest sortable
                                       // column: nothing changes
        {0, false, 2, O::Descending},
        {5, true, 5, O::Descending},
        {5, true, 5, O::Ascending},
        {3, true, 3, O::Descending},  // another column starts descending
    };
    ListSort sort;
    sort.lowestColumn = lowestSortableColumn(ResultListKind::Main, RowView::Instruments, false);
    EXPECT_EQ(sort.column, -1);
    for (const Step& s : steps) {
        EXPECT_EQ(clickHeader(sort, s.column), s.accepted) << s.column;
        EXPECT_EQ(sort.column, s.sortedColumn) << s.column;
        EXPECT_EQ(sort.order, s.order) << s.column;
    }
}

TEST(ListSort, LowestSortableColumnOfEachList) {
    using L = ResultListKind;
    struct Case {
        ResultListKind list;
        RowView view;
        bool timeDimension;
        int column;
    };
    const Case cases[] = {
        {L::Main, RowView::Instruments, false, 2},  {L::Main, RowView::ParameterSets, false, 1},
        {L::Main, RowView::ParameterSets, true, 2}, {L::Main, RowView::Combination, false, 2},
        {L::Main, RowView::Instruments, true, 2},   {L::Dates, RowView::Instruments, true, 0},
        {L::Trades, RowView::Instruments, true, 9},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lowestSortableColumn(c.list, c.view, c.timeDimension), c.column)
            << static_cast<int>(c.list) << " " << static_cast<int>(c.view) << " "
            << c.timeDimension;
    EXPECT_TRUE(isDashedDateColumn(L::Dates, 0));
    EXPECT_FALSE(isDashedDateColumn(L::Dates, 1));
    EXPECT_FALSE(isDashedDateColumn(L::Trades, 0));
}

TEST(ListSort, RowsOfEqualValueKeepTheirCurrentOrder) {
    ListTexts list;
    list.rows = {
        {"------", gbk("综合统计"), "12.00"},
        {"000001", "A", "-3.50"},
        {"600000", "B", "12.00"},
        {"000002", "C", "abc"},
        {"000003", "D"},  // no such cell: ""
    };
    std::vector<int> rows = {0, 1, 2, 3, 4};
    sortRows(rows, list, 2, O::Descending, false);
    EXPECT_EQ(rows, (std::vector<int>{0, 2, 3, 4, 1}));  // 12, 12, 0, 0, −3.5
    sortRows(rows, list, 2, O::Ascending, false);
    EXPECT_EQ(rows, (std::vector<int>{1, 3, 4, 0, 2}));
    sortRows(rows, list, 0, O::Descending, false);  // codes: 600000, 3, 2, 1, then "------"
    EXPECT_EQ(rows, (std::vector<int>{2, 4, 3, 1, 0}));

    ListTexts dates;
    dates.rows = {{gbk("综合统计")}, {"2024-01-05"}, {"2023-12-29"}, {"2024-01-04"}};
    std::vector<int> byDate = {0, 1, 2, 3};
    sortRows(byDate, dates, 0, O::Descending, isDashedDateColumn(ResultListKind::Dates, 0));
    EXPECT_EQ(byDate, (std::vector<int>{1, 3, 2, 0}));
}

}  // namespace kvt
