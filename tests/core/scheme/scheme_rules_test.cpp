/*
 * Pins the rules a scheme record follows in memory: its size for a given count, its default head,
 * the accepted adjustments and counts, the order in which a formula selection is refused, which
 * dates exist and how parameters to optimise are found. Three tests run a table of cases through
 * one function. The default dates depend on today, so the tests that compare them fix the clock
 * and must release it, or the fixed date would reach later tests in the same process.
 */
#include "core/scheme/scheme_rules.h"

#include <gtest/gtest.h>

#include "core/contract/calc_interface.h"
#include "core/platform/clock.h"
#include "support/packed.h"

namespace kvt {
namespace {
// Splits the number by decimal places: 20261222 gives year 2026, month 202612 % 100 = 12 and day
// 22. The date stays fixed until setClockForTesting gets std::nullopt.
void fixToday(int yyyymmdd) {
    LocalTime t;
    t.year = yyyymmdd / 10000;
    t.month = yyyymmdd / 100 % 100;
    t.day = yyyymmdd % 100;
    setClockForTesting(t);
}
}  // namespace

TEST(SchemeRecord, SizeRuleKeepsRoomForOneInstrument) {
    // The size is 169 + 70 * max(count, 1): 0, -5 and 1 all give 239, and 3 gives 379.
    EXPECT_EQ(schemeRecordSize(0), 239u);
    EXPECT_EQ(schemeRecordSize(-5), 239u);
    EXPECT_EQ(schemeRecordSize(1), 239u);
    EXPECT_EQ(schemeRecordSize(3), 379u);
    SchemeRecord empty(0);
    EXPECT_EQ(empty.size(), 239u);
    for (std::size_t i = 169; i < 239; ++i) EXPECT_EQ(empty.data()[i], 0) << i;
    SchemeRecord r;
    std::vector<InstrumentRef> three(3, zeroed<InstrumentRef>());
    three[2].market = 2;
    r.setInstruments(three);
    EXPECT_EQ(r.size(), 379u);
    EXPECT_EQ(r.instrumentCount(), 3);
    // The third instrument starts at 169 + 140 = 309, and its market is its first byte.
    EXPECT_EQ(r.data()[169 + 2 * 70], 2);
}

TEST(SchemeRecord, DefaultHeadMatchesTheDocumentedDefaults) {
    fixToday(20261222);
    SchemeRecord r = defaultSchemeRecord();
    setClockForTesting(std::nullopt);
    const SchemeHead& h = r.head();
    EXPECT_EQ(r.size(), 239u);
    EXPECT_EQ(test::val(h.period), 4);
    EXPECT_EQ(test::val(h.priceAdjust), 1);
    // The start is today's number minus 10000, the same day one year before the end.
    EXPECT_EQ(test::val(h.startDate), 20251222);
    EXPECT_EQ(test::val(h.endDate), 20261222);
    EXPECT_EQ(test::val(h.extraBars), 100);
    EXPECT_EQ(test::val(h.initialCapital), 1000000.0);
    EXPECT_EQ(test::val(h.openBy), 1);
    EXPECT_EQ(test::val(h.stockQuantity), 100);
    EXPECT_EQ(test::val(h.futuresQuantity), 1);
    EXPECT_FLOAT_EQ(test::val(h.stockBuyFee), 0.05f);
    EXPECT_FLOAT_EQ(test::val(h.stockSellFee), 0.15f);
    EXPECT_FLOAT_EQ(test::val(h.stockFeePerLot), 10);
    EXPECT_FLOAT_EQ(test::val(h.futuresBuyFee), 0.0025f);
    EXPECT_FLOAT_EQ(test::val(h.futuresFeePerLot), 3);
    EXPECT_EQ(test::val(h.futuresMargin), 12);
    EXPECT_EQ(test::val(h.longEntryPrice), 4);
    EXPECT_EQ(test::val(h.shortExitPrice), 4);
    EXPECT_EQ(test::val(h.maxLossOn), 0);
    EXPECT_FLOAT_EQ(test::val(h.maxLoss), 10);
    EXPECT_FLOAT_EQ(test::val(h.maxProfit), 10);
    EXPECT_EQ(test::val(h.targetPeriod), 20);
    EXPECT_STREQ(h.referenceCode, "399300");
    EXPECT_EQ(r.instrumentCount(), 0);
}

TEST(SchemeRecord, DefaultStartOnLeapDayIsTheInvalidDateAYearEarlier) {
    fixToday(20240229);
    // 20240229 - 10000 gives 20230229, a day that does not exist; it is not moved to a
    // neighbouring day, so a default start can fail isCalendarDate.
    EXPECT_EQ(test::val(defaultSchemeRecord().head().startDate), 20230229);
    setClockForTesting(std::nullopt);
}

TEST(SchemeRecord, HeadValidity) {
    struct Case {
        std::int16_t adjust;
        std::int32_t count;
        bool valid;
    };
    const Case cases[] = {
        {0, 0, true}, {2, 1000000, true}, {-1, 0, false}, {1, -1, false}, {1, 1000001, false}};
    for (const Case& c : cases) {
        SchemeRecord r;
        // The field is unsigned, so -1 is stored as 65535 and must be refused in that form.
        r.editHead([&](SchemeHead& h) { h.priceAdjust = static_cast<std::uint16_t>(c.adjust); });
        r.setInstrumentCount(c.count);
        EXPECT_EQ(isHeadValid(r), c.valid) << c.adjust << " " << c.count;
    }
}

TEST(SchemeRecord, FormulaSelectionChecksInOrder) {
    SchemeRecord withOne;
    withOne.setInstruments({zeroed<InstrumentRef>()});
    SchemeRecord none;
    FormulaEntry indicator = zeroed<FormulaEntry>();
    indicator.type = formulaIndicator;
    FormulaEntry condition = zeroed<FormulaEntry>();
    condition.type = formulaCondition;
    FormulaEntry expert = zeroed<FormulaEntry>();
    expert.type = formulaExpert;

    struct Case {
        const char* what;
        bool selected, tradable, composite;
        const FormulaEntry* formula;
        const SchemeRecord* scheme;
        bool stopOn;
        int start, end;
        SelectionCheck expected;
        // Last and with a default, so that cases that do not test the margin can leave it out; 0
        // and -5 are refused, 1 passes.
        int margin = 12;
    };
    // Where a case has several faults, the expected value shows which check comes first: the
    // second one lacks an instrument and a closing rule and has start 3 after end 2, and
    // NoInstrument wins. An expert, a tradable formula, a composite or a stop each make up for the
    // missing closing rule.
    const Case cases[] = {
        {"nothing chosen", false, false, false, &expert, &withOne, false, 1, 2,
         SelectionCheck::NoFormula},
        {"no instrument first", true, false, false, &condition, &none, false, 3, 2,
         SelectionCheck::NoInstrument},
        {"condition without rule", true, false, false, &condition, &withOne, false, 1, 2,
         SelectionCheck::NoClosingRule},
        {"indicator without rule", true, false, false, &indicator, &withOne, false, 1, 2,
         SelectionCheck::NoClosingRule},
        {"tradable needs none", true, true, false, &indicator, &withOne, false, 1, 2,
         SelectionCheck::Valid},
        {"expert needs none", true, false, false, &expert, &withOne, false, 1, 2,
         SelectionCheck::Valid},
        {"composite needs none", true, false, true, &condition, &withOne, false, 1, 2,
         SelectionCheck::Valid},
        {"condition with a stop", true, false, false, &condition, &withOne, true, 1, 2,
         SelectionCheck::Valid},
        {"dates reversed", true, false, false, &expert, &withOne, false, 3, 2,
         SelectionCheck::StartAfterEnd},
        {"same day", true, false, false, &expert, &withOne, false, 2, 2, SelectionCheck::Valid},
        {"no margin", true, false, false, &expert, &withOne, false, 1, 2, SelectionCheck::NoMargin,
         0},
        {"negative margin", true, false, false, &expert, &withOne, false, 1, 2,
         SelectionCheck::NoMargin, -5},
        {"dates before margin", true, false, false, &expert, &withOne, false, 3, 2,
         SelectionCheck::StartAfterEnd, 0},
        {"one percent", true, false, false, &expert, &withOne, false, 1, 2, SelectionCheck::Valid,
         1},
    };
    for (const Case& c : cases) {
        // The cases share two records through const pointers, so each edits its own copy.
        SchemeRecord scheme = *c.scheme;
        scheme.editHead([&](SchemeHead& h) {
            h.targetPeriodOn = c.stopOn;
            h.startDate = c.start;
            h.endDate = c.end;
            h.futuresMargin = c.margin;
        });
        SelectionState s{c.selected, c.tradable, c.composite, c.formula, &scheme};
        EXPECT_EQ(checkFormulaSelection(s), c.expected) << c.what;
    }
}

TEST(SchemeRecord, CalendarDates) {
    // The table covers month lengths and the century rule: 1900 is no leap year, while 2000 is, as
    // it divides by 400. Month 0, day 0, zero and negative numbers are refused.
    struct Case {
        std::int32_t date;
        bool valid;
    } cases[] = {
        {20250228, true},  {20250229, false}, {20250230, false},  {20240229, true},
        {19000229, false}, {20000229, true},  {20251231, true},   {20251232, false},
        {20251301, false}, {20250001, false}, {20250100, false},  {20250431, false},
        {20250430, true},  {0, false},        {-20250101, false}, {99991231, true},
    };
    for (const Case& c : cases) EXPECT_EQ(isCalendarDate(c.date), c.valid) << c.date;
}

TEST(FormulaEntry, OptimisationTestLooksOnlyAtCountedRanges) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.paramCount = 2;
    // Index 2 is the third range, just outside a count of 2, so its flag must be ignored; index 1
    // is the last one inside.
    e.params[2].optimise = 1;
    EXPECT_FALSE(hasParamsToOptimise(e));
    e.params[1].optimise = 1;
    EXPECT_TRUE(hasParamsToOptimise(e));
    // Clearing the entry drops the earlier flags, so the next result can come only from the range
    // at index 15.
    e = zeroed<FormulaEntry>();
    e.paramCount = 200;  // damaged: only the 16 ranges exist
    e.params[15].optimise = 1;
    EXPECT_TRUE(hasParamsToOptimise(e));
    EXPECT_EQ(boundedParamCount(e), 16);
}

}  // namespace kvt
