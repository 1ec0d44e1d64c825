/*
 * Checks the way optimisation ranges travel between a formula entry and the texts a user edits.
 * rangeRowsOf turns stored ranges into texts, checkRanges judges edited texts, rangeRefusalText
 * words a refusal, and applyRanges writes the texts back into the entry. The tests start from the
 * same two-parameter entry, and a check takes its rows separately, so the stored ranges change
 * only through applyRanges. Expected set counts near the limit come from combinationCount, which
 * enumerates the values.
 */
#include "core/setup/optimise_ranges.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/optimisation.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_rules.h"
#include "support/packed.h"

namespace kvt {
namespace {

// Two parameters as the library describes them: N 5..20 step 1, M 3..9 step 2, neither
// ticked.
FormulaEntry twoParameters() {
    // Zeroing first leaves optimise at 0 for both parameters and the ranges behind them empty, so
    // a test that needs a ticked row has to set the flag itself.
    FormulaEntry e = zeroed<FormulaEntry>();
    e.paramCount = 2;
    setFieldText(e.params[0].name, "N");
    e.params[0].minimum = 5;
    e.params[0].maximum = 20;
    e.params[0].step = 1;
    e.params[0].value = 12;
    setFieldText(e.params[1].name, "M");
    e.params[1].minimum = 3;
    e.params[1].maximum = 9;
    e.params[1].step = 2;
    e.params[1].value = 5;
    return e;
}

TEST(OptimiseRanges, RowsShowTheStoredRangesWithTwoDecimals) {
    FormulaEntry e = twoParameters();
    e.params[1].optimise = 1;
    // A float holds 0.125 exactly, so two decimals meet a true tie between 0.12 and 0.13; the even
    // digit is expected.
    e.params[1].step = 0.125f;
    const std::vector<RangeRow> rows = rangeRowsOf(e);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].ticked);
    EXPECT_EQ(rows[0].minimum, "5.00");
    EXPECT_EQ(rows[0].maximum, "20.00");
    EXPECT_EQ(rows[0].step, "1.00");
    EXPECT_TRUE(rows[1].ticked);
    EXPECT_EQ(rows[1].step, "0.12");  // as "%.2f" rounds it
    e.paramCount = 200;               // a damaged count: only the 16 ranges there are
    EXPECT_EQ(rangeRowsOf(e).size(), 16u);
}

TEST(OptimiseRanges, ApplyStoresFlagsAndRangesAndKeepsTheValues) {
    FormulaEntry e = twoParameters();
    // Rows go to the parameters by position. Applying does not judge them: "abc" is stored as 0
    // and "1x" as its leading number 1.
    applyRanges(e, {{true, "2", "10.5", "0.5"}, {false, "abc", "8", "1x"}});
    EXPECT_EQ(test::val(e.params[0].optimise), 1u);
    EXPECT_EQ(test::val(e.params[0].minimum), 2.0f);
    EXPECT_EQ(test::val(e.params[0].maximum), 10.5f);
    EXPECT_EQ(test::val(e.params[0].step), 0.5f);
    EXPECT_EQ(test::val(e.params[0].value), 12.0f);
    EXPECT_EQ(test::val(e.params[1].optimise), 0u);
    EXPECT_EQ(test::val(e.params[1].minimum), 0.0f);  // letters only read as 0
    EXPECT_EQ(test::val(e.params[1].step), 1.0f);
    EXPECT_EQ(test::val(e.params[1].value), 5.0f);
    // One ticked parameter of the two is enough.
    EXPECT_TRUE(hasParamsToOptimise(e));
}

TEST(OptimiseRanges, RefusesStepsThatNeverEndCellsThatAreNoNumberAndTooManySets) {
    struct Case {
        const char* what;
        std::vector<RangeRow> rows;
        RangeFault fault;
        // Both count from 0 for rows, while column 1 is the minimum, 2 the maximum and 3 the step.
        // They are -1 when no single cell is to blame, which covers TooManySets as well as None.
        int row, column;
        double sets;
        const char* message;
    };
    // The limit itself is allowed: 10000 x 1000 passes, 10001 x 1000 = 10001000 does not. A cell
    // that is no number is refused even on an unticked row, whereas a zero step counts only on a
    // ticked one. From 0 by 1, a float sticks at 16777216, which makes 16777217 values, and the
    // end value 100000000 brings them to 16777218. The estimate is 32000000 / 1 + 1, and its
    // message marks the figure as approximate.
    const Case cases[] = {
        {"both ticked, 16 x 4 sets",
         {{true, "5", "20", "1"}, {true, "3", "9", "2"}},
         RangeFault::None,
         -1,
         -1,
         0,
         ""},
        {"a step of zero on a ticked row",
         {{false, "5", "20", "1"}, {true, "3", "9", "0"}},
         RangeFault::StepNotPositive,
         1,
         3,
         0,
         "参数M选择了优化，其步长必须大于0，请重新输入!"},
        {"a negative step",
         {{true, "5", "20", "-1"}, {false, "3", "9", "2"}},
         RangeFault::StepNotPositive,
         0,
         3,
         0,
         "参数N选择了优化，其步长必须大于0，请重新输入!"},
        {"a step typed as letters is 0",
         {{true, "5", "20", "x"}, {false, "3", "9", "2"}},
         RangeFault::StepNotPositive,
         0,
         3,
         0,
         "参数N选择了优化，其步长必须大于0，请重新输入!"},
        {"an unticked row's step does not matter",
         {{true, "5", "20", "1"}, {false, "3", "9", "0"}},
         RangeFault::None,
         -1,
         -1,
         0,
         ""},
        {"no number at all",
         {{false, "5", "inf", "1"}, {true, "3", "9", "2"}},
         RangeFault::NotANumber,
         0,
         2,
         0,
         "参数N的最大值不是有效的数值，请重新输入!"},
        {"beyond a float",
         {{false, "5", "20", "1"}, {true, "-1e39", "9", "2"}},
         RangeFault::NotANumber,
         1,
         1,
         0,
         "参数M的最小值不是有效的数值，请重新输入!"},
        {"10000001 sets",
         {{true, "1", "10000001", "1"}, {false, "3", "9", "2"}},
         RangeFault::TooManySets,
         -1,
         -1,
         10000001,
         "优化参数的取值共有10000001组，超过了一次评测的上限10000000组。\r\n"
         "请缩小优化参数的范围或加大步长。"},
        {"exactly the bound",
         {{true, "1", "10000", "1"}, {true, "1", "1000", "1"}},
         RangeFault::None,
         -1,
         -1,
         0,
         ""},
        {"the product of both",
         {{true, "1", "10001", "1"}, {true, "1", "1000", "1"}},
         RangeFault::TooManySets,
         -1,
         -1,
         10001000,
         "优化参数的取值共有10001000组，超过了一次评测的上限10000000组。\r\n"
         "请缩小优化参数的范围或加大步长。"},
        {"past 2^24 a float no longer steps by 1: the run's own count",
         {{true, "0", "100000000", "1"}, {false, "3", "9", "2"}},
         RangeFault::TooManySets,
         -1,
         -1,
         16777218,
         "优化参数的取值共有16777218组，超过了一次评测的上限10000000组。\r\n"
         "请缩小优化参数的范围或加大步长。"},
        {"a parameter with more values than are worth walking: an estimate",
         {{true, "-16000000", "16000000", "1"}, {false, "3", "9", "2"}},
         RangeFault::TooManySets,
         -1,
         -1,
         32000001,
         "优化参数的取值共有约32000001组，超过了一次评测的上限10000000组。\r\n"
         "请缩小优化参数的范围或加大步长。"},
    };
    for (const Case& c : cases) {
        const FormulaEntry e = twoParameters();
        // The entry's own ranges play no part in the verdict; it lends the names N and M to the
        // message.
        const RangeCheck check = checkRanges(e, c.rows);
        EXPECT_EQ(check.fault, c.fault) << c.what;
        EXPECT_EQ(check.ok(), c.fault == RangeFault::None) << c.what;
        EXPECT_EQ(check.row, c.row) << c.what;
        EXPECT_EQ(check.column, c.column) << c.what;
        if (c.fault == RangeFault::TooManySets) {
            EXPECT_EQ(check.sets, c.sets) << c.what;
        }
        // An accepted check must give an empty text, which is why the None cases carry "".
        EXPECT_EQ(rangeRefusalText(check, e), gbk(c.message)) << c.what;
    }
}

TEST(OptimiseRanges, CountsTheSetsTheRunEnumerates) {
    // 1, 5, 9, 10: the end value is always tried; with 0.1 steps in single precision the
    // enumeration, not the arithmetic, decides.
    FormulaEntry e = twoParameters();
    const std::vector<RangeRow> rows = {{true, "1", "10", "4"}, {true, "0", "1", "0.1"}};
    RangeCheck check = checkRanges(e, rows);
    EXPECT_TRUE(check.ok());
    applyRanges(e, rows);
    // combinationCount reads ticks and ranges from the entry, so applyRanges has to run first. The
    // result is 44 sets.
    EXPECT_EQ(combinationCount(e), 4 * 11);
    // A grid that is just too large gives the enumeration's own count.
    const std::vector<RangeRow> large = {{true, "1", "4000", "1"}, {true, "0", "250", "0.1"}};
    // Exact arithmetic would give 4000 x 2501 = 10004000, barely over the limit, but adding 0.1 in
    // single precision may shift that, so the expected count is enumerated below.
    check = checkRanges(e, large);
    ASSERT_EQ(check.fault, RangeFault::TooManySets);
    FormulaEntry walked = e;
    applyRanges(walked, large);
    // The larger second argument gives the enumeration room to go past ten million.
    EXPECT_EQ(check.sets, static_cast<double>(combinationCount(walked, 100'000'000)));
    // Exact means counted, not estimated, so the message would leave out its word for "about".
    EXPECT_TRUE(check.setsExact);
}

}  // namespace
}  // namespace kvt
