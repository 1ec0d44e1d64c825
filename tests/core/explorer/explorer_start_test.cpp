// The indicator explorer's start without a window: the period combo's rule for the time range
// and the second-based notice, the start's checks in their order with their messages, the scheme
// an explorer run starts from, and the run request with its dates.

#include "core/explorer/explorer_start.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/store_names.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

InstrumentRef instrument() {
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = 1;
    setFieldText(r.code, "600001");
    setFieldText(r.name, "SAMPLE");
    return r;
}

FormulaEntry expert(std::int32_t number) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.id = 9;
    e.type = formulaExpert;
    e.number = number;
    e.period = 4;
    return e;
}

}  // namespace

TEST(ExplorerPeriod, RangeOnlyForDayWeekAndMonthNoticeForSecondPeriods) {
    struct Case {
        int id, unitKind;
        bool range, notice;
    };
    const Case cases[] = {{3, 0, false, false}, {4, 0, true, false},  {5, 0, true, false},
                          {6, 0, true, false},  {7, 0, false, false}, {0, 0, false, false},
                          {12, 0, false, true}, {13, 0, false, true}, {9, 3, false, true},
                          {5, 3, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ExplorerPeriodRule rule = explorerPeriodRule(c.id, c.unitKind);
        EXPECT_EQ(rule.rangeAllowed, c.range);
        EXPECT_EQ(rule.secondNotice, c.notice);
        EXPECT_EQ(explorerPeriodNotice(rule), c.notice ? gbk("不支持秒线数据评测") : "");
        // The date range survives only where the period allows it.
        EXPECT_EQ(explorerTimeRange(1, rule), c.range ? 1 : 0);
        EXPECT_EQ(explorerTimeRange(0, rule), 0);
    }
}

TEST(ExplorerPeriod, DefaultSelectionIsIdFour) {
    PeriodTable table{};
    EXPECT_EQ(explorerDefaultPeriodIndex(table), -1);
    table.count = 3;
    table.entries[0].id = 0;
    table.entries[1].id = 4;
    table.entries[2].id = 5;
    EXPECT_EQ(explorerDefaultPeriodIndex(table), 1);
    table.entries[1].id = 7;
    EXPECT_EQ(explorerDefaultPeriodIndex(table), 0);
}

TEST(ExplorerStart, ChecksDatesThenPeriodThenTickedFormulas) {
    struct Case {
        int timeRange, start, end, period;
        std::size_t ticked;
        ExplorerRefusal refusal;
        const char* text;
    };
    const Case cases[] = {
        {1, 20240102, 20240101, -1, 0, ExplorerRefusal::StartAfterEnd,
         "起始日期应在终至日期之前!\r\n"},
        // All local data ignores the pickers' dates.
        {0, 20240102, 20240101, -1, 0, ExplorerRefusal::NoPeriod, "请先选中评测周期!\r\n"},
        {1, 20240101, 20240101, 4, 0, ExplorerRefusal::NoFormula, "请先选中评测指标!"},
        {1, 20240101, 20240101, 4, 1, ExplorerRefusal::None, ""},
    };
    for (const Case& c : cases) {
        ExplorerSettings s;
        s.timeRange = c.timeRange;
        s.startDate = c.start;
        s.endDate = c.end;
        s.periodId = c.period;
        ExplorerRefusal r = explorerCheck(s, c.ticked);
        EXPECT_EQ(r, c.refusal);
        EXPECT_EQ(explorerRefusalText(r), gbk(c.text));
    }
}

// A period outside 4 to 6 forces "全部本地数据": the run is from 19910101 to today whatever
// the pickers say. Within 4 to 6 the pickers' dates are the run's.
TEST(ExplorerStart, RequestCarriesInstrumentPeriodAndDates) {
    struct Case {
        int period, chosenRange, start, end;
    };
    const Case cases[] = {{7, 1, 19910101, 20270103},
                          {4, 0, 19910101, 20270103},
                          {6, 1, 20200105, 20210630},
                          {12, 1, 19910101, 20270103}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        ExplorerSettings s;
        s.instrument = instrument();
        s.periodId = c.period;
        s.timeRange = explorerTimeRange(c.chosenRange, explorerPeriodRule(c.period, 0));
        s.startDate = 20200105;
        s.endDate = 20210630;
        RunRequest r =
            explorerRunRequest(defaultSchemeRecord(), s, {expert(0), expert(3)}, 20270103);
        EXPECT_EQ(r.mode, RunMode::Single);
        ASSERT_EQ(r.scheme.instrumentCount(), 1);
        EXPECT_EQ(std::string(fieldText(r.scheme.instrument(0).code)), "600001");
        EXPECT_EQ(test::val(r.scheme.instrument(0).market), 1);
        EXPECT_EQ(test::val(r.scheme.head().startDate), c.start);
        EXPECT_EQ(test::val(r.scheme.head().endDate), c.end);
        ASSERT_EQ(r.formulas.size(), 2u);
        for (const FormulaEntry& e : r.formulas) EXPECT_EQ(test::val(e.period), c.period);
        EXPECT_EQ(test::val(r.formulas[1].number), 3);
        EXPECT_FALSE(r.tradable);
        EXPECT_FALSE(r.timeDimension);
        EXPECT_EQ(r.priceAdjust, 1u);
        // Everything else is the base scheme's.
        EXPECT_EQ(test::val(r.scheme.head().initialCapital),
                  test::val(defaultSchemeRecord().head().initialCapital));
    }
}

// The engine keeps at most 70000 results of a run: the formulas with fewer sets go first, so a
// large one cannot crowd out every set of the ones after it; the shortfall is told.
TEST(ExplorerStart, FewestSetsRunFirstAndLostSetsAreTold) {
    auto ranged = [](std::int32_t number, std::vector<int> counts) {
        FormulaEntry e = expert(number);
        e.paramCount = static_cast<std::uint8_t>(counts.size());
        for (std::size_t k = 0; k < counts.size(); ++k) {
            e.params[k].optimise = 1;
            e.params[k].minimum = 1;
            e.params[k].maximum = static_cast<float>(counts[k]);
            e.params[k].step = 1;
        }
        setFieldText(e.shortName, "F" + std::to_string(number));
        return e;
    };
    ExplorerSettings s;
    s.instrument = instrument();
    s.periodId = 4;
    // 200, 1, 6, 6 and 30 sets.
    RunRequest r = explorerRunRequest(
        defaultSchemeRecord(), s,
        {ranged(0, {20, 10}), ranged(1, {}), ranged(2, {6}), ranged(3, {3, 2}), ranged(4, {30})},
        20270103);
    std::vector<std::int32_t> order;
    for (const FormulaEntry& e : r.formulas) order.push_back(test::val(e.number));
    EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 3, 4, 0}));

    // The results window still shows the first ticked formula, wherever it ran.
    ResultStore store;
    ResultsInputs in = explorerResultsInputs(store, r.formulas, r.scheme, ranged(0, {20, 10}));
    EXPECT_EQ(in.entryIndex, 4);
    EXPECT_EQ(test::val(in.rowTemplate.number), 0);
    EXPECT_EQ(test::val(in.rowTemplate.keyMask), 0xE6);
    EXPECT_EQ(explorerResultsInputs(store, r.formulas, r.scheme, expert(9)).entryIndex, 0);

    // F2 kept all its 6 sets, F4 2 of 30; the others none.
    auto key = [](const FormulaEntry& e, float p) {
        EvalJob j = zeroed<EvalJob>();
        j.formulaId = e.id;
        j.type = e.type;
        j.number = e.number;
        j.paramCount = 1;
        j.params[0] = p;
        return j;
    };
    for (int p = 1; p <= 6; ++p) store.resultMap[key(r.formulas[1], p)] = zeroed<EvalResult>();
    for (int p = 1; p <= 2; ++p) store.resultMap[key(r.formulas[3], p)] = zeroed<EvalResult>();
    std::vector<ExplorerShortfall> lost = explorerShortfalls(store.resultMap, r.formulas);
    ASSERT_EQ(lost.size(), 4u);
    EXPECT_EQ(lost[2].shortName, "F4");
    EXPECT_EQ(lost[2].sets, 30);
    EXPECT_EQ(lost[2].kept, 2);
    EXPECT_EQ(explorerShortfallText({lost[2]}),
              gbk("结果超过70000组的保存上限: F4 30组参数中保存了2组"));
    EXPECT_EQ(explorerShortfallText({}), "");
}

TEST(ExplorerStart, BaseSchemeIsTheDefaultFileOrTheBuiltInDefaults) {
    test::TempDir user;
    // No file: the built-in defaults.
    SchemeRecord missing = explorerBaseScheme(user.path());
    EXPECT_EQ(missing.bytes(), defaultSchemeRecord().bytes());

    // A saved default scheme with two instruments: its settings, at most 239 bytes of it.
    SchemeRecord saved = defaultSchemeRecord();
    saved.editHead([](SchemeHead& h) {
        h.initialCapital = 54321;
        h.priceAdjust = 2;
    });
    saved.setInstruments({instrument(), instrument()});
    ASSERT_TRUE(ensureDirectory(backtorDir(user.path())));
    ASSERT_TRUE(writeSchemeFile(defaultSchemePath(user.path()), saved));
    SchemeRecord read = explorerBaseScheme(user.path());
    EXPECT_EQ(read.size(), 239u);
    EXPECT_EQ(test::val(read.head().initialCapital), 54321);
    ExplorerSettings s;
    s.instrument = instrument();
    s.periodId = 4;
    EXPECT_EQ(explorerRunRequest(read, s, {expert(0)}, 20270103).priceAdjust, 2u);

    // A file shorter than a record: the bytes beyond it are zero.
    std::string bytes(reinterpret_cast<const char*>(saved.data()), 20);
    user.write("backtor/backtor_def.tst", bytes);
    SchemeRecord shortFile = explorerBaseScheme(user.path());
    EXPECT_EQ(shortFile.size(), 239u);
    EXPECT_EQ(test::val(shortFile.head().initialCapital), 0);
}

}  // namespace kvt
