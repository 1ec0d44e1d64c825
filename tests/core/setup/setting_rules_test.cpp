// The small rules of the setting pages: numbers in texts and back, the dates the opening page's
// pickers show, its sizing labels, the formula description and the instrument list.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/setup/formula_choice.h"
#include "core/setup/instrument_list.h"
#include "core/setup/opening_rules.h"
#include "core/setup/setting_numbers.h"
#include "support/instrument_ref.h"

namespace kvt {
namespace {

using test::instrument;

// Trimming stops at the decimal point, so zeros of the whole part survive: 100 prints as
// "100.000000", shrinks to "100." and then to "100".
TEST(SettingNumbers, TrimmedNumberDropsTrailingZerosThenThePoint) {
    struct Case {
        double value;
        const char* text;
    };
    // Values that round to zero lose their sign too: -1e-7 prints as "-0.000000", and trimming
    // alone would leave "-0".
    const Case cases[] = {
        {1000000, "1000000"},
        {2.5, "2.5"},
        {0, "0"},
        {10.5, "10.5"},
        {0.0025, "0.0025"},
        {-3.25, "-3.25"},
        {100.0, "100"},
        {1e-7, "0"},
        {-1e-7, "0"},
        {12.3456789, "12.345679"},  // "%f" keeps six decimals before trimming
        {-0.0, "0"},
        {-2.5, "-2.5"},
        {0.125, "0.125"},
    };
    for (const Case& c : cases) EXPECT_EQ(trimmedNumber(c.value), c.text) << c.value;
}

TEST(SettingNumbers, EditTextsReadBackAsTheStoredValue) {
    // Literals without the f suffix pass a double and those with it a float, so both kinds of
    // stored field are covered.
    EXPECT_EQ(editText(1000000.0), "1000000");
    EXPECT_EQ(editText(2.5), "2.5");
    EXPECT_EQ(editText(0.05f), "0.05");  // not 0.0500000007, as the float holds it
    EXPECT_EQ(editText(0.0025f), "0.0025");
    EXPECT_EQ(editText(10.0f), "10");
}

TEST(SettingNumbers, ParameterValuesAreWholeOrHaveTwoDecimals) {
    struct Case {
        double value;
        const char* text;
    };
    // Rounding to two decimals comes before the choice between whole and fractional: 2.004 becomes
    // 2.00 and shows as "2", 2.006 becomes "2.01", and 2.996 becomes "3". Unlike trimmedNumber, a
    // fraction keeps both decimals, so 2.5 shows as "2.50".
    const Case cases[] = {
        {12, "12"},    {12.0004, "12"}, {11.9996, "12"},  {2.5, "2.50"},
        {2.004, "2"},  {2.006, "2.01"}, {0.25, "0.25"},   {-3, "-3"},
        {-0.001, "0"}, {2.996, "3"},    {1e6, "1000000"},
    };
    for (const Case& c : cases) EXPECT_EQ(paramValueText(c.value), c.text) << c.value;
}

TEST(SettingNumbers, TypedTextsReadAsTheirLeadingNumber) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double number;
        int whole;
    };
    // The two readers part at the first character that is no digit. For "1e3" typedNumber takes
    // the exponent and gives 1000, while typedWhole stops at the e and gives 1. Whole numbers are
    // cut, not rounded (7.5 gives 7), and stop at the ends of int: 99999999999 gives 2147483647.
    // One sign is accepted, so "+-3" reads as 0. The lowest int is written as a subtraction
    // because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {"12", 12, 12},
        {"  7.5", 7.5, 7},
        {"+3", 3, 3},
        {"-2.25", -2.25, -2},
        {"12abc", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"-", 0, 0},
        {".5", 0.5, 0},
        {"1e3", 1000, 1},
        {"1e400", inf, 1},
        {"-1e400", -inf, -1},
        {"1e-400", 0, 1},
        {"+-3", 0, 0},
        {"99999999999", 99999999999.0, 2147483647},
        {"-99999999999", -99999999999.0, -2147483647 - 1},
        {"2.5", 2.5, 2},
        {" 2.5x", 2.5, 2},
        {"x", 0, 0},
        {"-7", -7, -7},
        {"0x10", 0, 0},  // decimals only: the number is the 0 before the x
    };
    for (const Case& c : cases) {
        EXPECT_EQ(typedNumber(c.text), c.number) << c.text;
        EXPECT_EQ(typedWhole(c.text), c.whole) << c.text;
    }
    // A NaN compares unequal even to itself, so a limit test on it would go wrong quietly; this
    // text gives 0 instead, while "inf" is still read as infinity.
    EXPECT_EQ(typedNumber("nan"), 0.0);  // letters, as far as the fields go
    EXPECT_EQ(typedNumber("inf"), std::numeric_limits<double>::infinity());
    // Beyond a float's range a float field holds infinity; the conversion never overflows.
    EXPECT_EQ(typedFloat("1e39"), std::numeric_limits<float>::infinity());
    // 1e39 fits a double but exceeds the largest float, about 3.4e38. The sign has to survive the
    // step to infinity.
    EXPECT_EQ(typedFloat("-1e39"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(typedFloat("2.5"), 2.5f);
}

TEST(OpeningRules, StoredDatesShowAsCalendarDaysInThePickersRange) {
    // The fallback for stored numbers that name no day. It lies inside the pickers' range, so it
    // comes back unchanged.
    const int today = 20240229;
    struct Case {
        const char* what;
        int stored;
        int shown;
    };
    // Two repairs apply in turn. A day up to 31 that its month lacks moves back to the month's
    // last day, while day 0, day 32, a wrong month or a year before 1900 gives today. The result
    // is then held between 19800101 and 20380101. So 19700101 moves to the start of the range, but
    // 18991231 becomes today.
    const Case cases[] = {
        {"a calendar day stays", 20230105, 20230105},
        {"the default start a year before 29 February", 20230229, 20230228},
        {"29 February of a leap year stays", 20200229, 20200229},
        {"1900 was no leap year", 19000229, 19800101},  // 19000228, then into the range
        {"2000 was one", 20000229, 20000229},
        {"31 April is 30 April", 20230431, 20230430},
        {"day 0 names no day", 20230100, today},
        {"day 32 names no day", 20230132, today},
        {"month 13 names no day", 20231301, today},
        {"a year before 1900", 18991231, today},
        {"zero", 0, today},
        {"negative", -20230101, today},
        {"before the range", 19700101, 19800101},
        {"after the range", 20500601, 20380101},
        {"the range's ends stay", 20380101, 20380101},
    };
    for (const Case& c : cases) EXPECT_EQ(shownDate(c.stored, today), c.shown) << c.what;
}

TEST(OpeningRules, SizingLabelsFollowTheMode) {
    struct Case {
        int mode;
        bool shown;
        const char* before;
        const char* after;
    };
    // Only modes 1 and 2 show the labels, which are the words before and after the amount. Other
    // modes, negative ones included, hide them and leave both texts empty.
    const Case cases[] = {
        {0, false, "", ""},
        {1, true, "每次投入", "%的可用资金"},
        {2, true, "每次固定投入", "元购买"},
        {3, false, "", ""},
        {-1, false, "", ""},
    };
    for (const Case& c : cases) {
        SizingLabels l = sizingLabels(c.mode);
        EXPECT_EQ(l.shown, c.shown) << c.mode;
        EXPECT_EQ(l.before, gbk(c.before)) << c.mode;
        EXPECT_EQ(l.after, gbk(c.after)) << c.mode;
    }
}

PeriodTable periods() {
    PeriodTable t = zeroed<PeriodTable>();
    t.count = 2;
    // The ids differ from the positions 0 and 1, so a lookup by index instead of by id would fail
    // the description test.
    t.entries[0].id = 4;
    setFieldText(t.entries[0].name, gbk("日线"));
    t.entries[1].id = 5;
    setFieldText(t.entries[1].name, gbk("周线"));
    return t;
}

FormulaEntry formula(std::uint8_t type, const char* name, std::vector<float> values,
                     std::uint16_t period = 4) {
    FormulaEntry f = zeroed<FormulaEntry>();
    f.type = type;
    setFieldText(f.shortName, name);
    f.period = period;
    f.paramCount = static_cast<std::uint8_t>(values.size());
    // The entry has room for 16 parameters, so a longer list would write past the array.
    for (std::size_t i = 0; i < values.size(); ++i) f.params[i].value = values[i];
    return f;
}

TEST(FormulaChoice, DescriptionNamesTypePeriodFormulaAndValues) {
    struct Case {
        const char* what;
        FormulaChoice choice;
        const char* text;
    };
    FormulaChoice none;
    FormulaChoice macd;
    macd.selected = true;
    macd.formula = formula(0, "MACD", {5, 10.5f});
    // The variants below are copies of the selected MACD choice and change only what their case is
    // about, so selected stays true in them.
    FormulaChoice expert = macd;
    expert.formula = formula(2, "MAEXP", {5, 30}, 5);
    FormulaChoice condition = macd;
    condition.formula = formula(1, "MAGOLD", {});
    FormulaChoice tradable = macd;
    tradable.tradable = true;
    tradable.formula = formula(0, "TRMA", {5, 20});
    FormulaChoice unlisted = condition;
    unlisted.formula.period = 9;
    FormulaChoice composite = macd;
    composite.composite = true;
    // The copied formula still carries period 4. The expected weekly name therefore shows that a
    // composite uses compositePeriod and not the period of the formula left inside it.
    composite.compositePeriod = 5;
    composite.compositeName = gbk("趋势组合");
    FormulaChoice unnamed = composite;
    unnamed.compositeName.clear();
    const Case cases[] = {
        {"nothing chosen", none, "未设置条件"},
        {"values trimmed", macd, "技术指标公式-(日线)-MACD(5,10.5)"},
        {"another type and period", expert, "专家系统公式-(周线)-MAEXP(5,30)"},
        {"no parameters, no brackets", condition, "条件选股公式-(日线)-MAGOLD"},
        {"tradable", tradable, "可交易指标公式-(日线)-TRMA(5,20)"},
        {"a period the table lacks", unlisted, "条件选股公式-()-MAGOLD"},
        {"composite, its own period", composite, "复合公式-(周线)-趋势组合"},
        {"composite without a name", unnamed, "复合公式-(周线)-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formulaDescription(c.choice, periods()), gbk(c.text)) << c.what;
}

// Joins market and code, since the same code on two markets means two instruments: "0:000001" and
// "1:000001".
std::vector<std::string> codes(const std::vector<InstrumentRef>& list) {
    std::vector<std::string> out;
    for (const InstrumentRef& r : list)
        out.push_back(std::to_string(r.market) + ":" + std::string(fieldText(r.code)));
    return out;
}

TEST(InstrumentList, AppendsOnlyInstrumentsNotYetHeld) {
    std::vector<InstrumentRef> list = {instrument(0, "000001"), instrument(1, "600001")};
    // Already held, new, new on another market with the same code, picked twice.
    const std::vector<int> appended =
        appendNewInstruments(list, {instrument(0, "000001"), instrument(0, "000008"),
                                    instrument(1, "000001"), instrument(0, "000008")});
    // The returned numbers are positions in the grown list, not in the picked one: two instruments
    // were held, so the new ones sit at 2 and 3. The second pick of 000008 is dropped because the
    // first has just been added.
    EXPECT_EQ(appended, (std::vector<int>{2, 3}));
    EXPECT_EQ(codes(list),
              (std::vector<std::string>{"0:000001", "1:600001", "0:000008", "1:000001"}));
    // The name plays no part in the identity.
    InstrumentRef renamed = instrument(1, "600001");
    setFieldText(renamed.name, "x");
    EXPECT_TRUE(appendNewInstruments(list, {renamed}).empty());
}

TEST(InstrumentList, EightThousandPickedArriveInOrder) {
    std::vector<InstrumentRef> picked;
    // The codes "0" to "7999" are all distinct, so none may be dropped as a duplicate.
    for (int i = 0; i < 8000; ++i) picked.push_back(instrument(0, std::to_string(i).c_str()));
    std::vector<InstrumentRef> list;
    EXPECT_EQ(appendNewInstruments(list, picked).size(), 8000u);
    // Stops the test here on a wrong size, because back() on an empty vector is undefined.
    ASSERT_EQ(list.size(), 8000u);
    EXPECT_EQ(codes(list).back(), "0:7999");
}

TEST(InstrumentList, RemovesEveryRecordOfTheChosenInstruments) {
    std::vector<InstrumentRef> list = {instrument(0, "000001"), instrument(1, "600001"),
                                       instrument(0, "000008"), instrument(30, "IF00")};
    // Both market and code must match for a record to go, and the records that stay keep their
    // order.
    removeInstruments(list, {instrument(1, "600001"), instrument(30, "IF00"),
                             instrument(1, "000008")});  // another market: stays
    EXPECT_EQ(codes(list), (std::vector<std::string>{"0:000001", "0:000008"}));
    // The list is also its own selection here, so removal must not depend on reading the second
    // argument while the first is shrinking.
    removeInstruments(list, list);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace kvt
