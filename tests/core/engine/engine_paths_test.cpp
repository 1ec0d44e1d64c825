// The composite, tradable and combination paths.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <memory>

#include "core/charts/series.h"
#include "core/engine/account_maps.h"
#include "core/engine/composite_path.h"
#include "core/engine/eval_engine.h"
#include "core/engine/job_setting.h"
#include "core/engine/signal_kind.h"
#include "core/engine/tradable_path.h"
#include "core/platform/fixed_text.h"
#include "core/platform/prompter.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/calc/program.h"
#include "host/data/host_server.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"
#include "support/packed.h"

namespace kvt {
namespace {

using test::instrument;

using test::val;
using namespace std::chrono_literals;
using K = SignalKind;

// The price repeats the bar number, so signals on different bars also differ in price. Fields not
// set here, such as the stamp, keep their default values.
TradeSignal at(int bar, K kind) {
    TradeSignal s{};
    s.barIndex = bar;
    s.kind = kindValue(kind);
    s.price = static_cast<float>(bar);
    return s;
}

// The unary plus hands push_back a temporary value instead of a reference to the field, which a
// packed record would not allow.
std::vector<std::uint32_t> kinds(const std::vector<TradeSignal>& list) {
    std::vector<std::uint32_t> out;
    for (const TradeSignal& s : list) out.push_back(+s.kind);
    return out;
}

}  // namespace

// The second argument is the mode. Mode 0 lets a signal through when each member gives the same
// kind on the same bar; mode 1 takes the signals of any member and keeps equal ones once.
TEST(CompositeMerge, AllAgreeAndAny) {
    // An expert's ENTERLONG and a condition's buy are both kind 0: they agree.
    std::vector<std::vector<TradeSignal>> agree = {{at(3, K::EnterLong)}, {at(3, K::EnterLong)}};
    EXPECT_EQ(mergeMembers(agree, 0, 10, nullptr).size(), 1u);
    std::vector<std::vector<TradeSignal>> late = {{at(3, K::EnterLong)}, {at(4, K::EnterLong)}};
    EXPECT_TRUE(mergeMembers(late, 0, 10, nullptr).empty());  // a bar later: nothing passes
    std::vector<std::vector<TradeSignal>> kindsDiffer = {{at(3, K::EnterLong), at(3, K::ExitShort)},
                                                         {at(3, K::ExitShort)}};
    // Both members have a signal on bar 3, but they share just the short exit. Agreement is
    // therefore decided by bar and kind together, and the first member's long entry is dropped.
    EXPECT_EQ(kinds(mergeMembers(kindsDiffer, 0, 10, nullptr)),
              std::vector<std::uint32_t>{kindValue(K::ExitShort)});
    std::vector<std::vector<TradeSignal>> single = {{at(1, K::EnterLong), at(2, K::ExitLong)}};
    EXPECT_EQ(mergeMembers(single, 0, 10, nullptr).size(), 2u);  // one member: all pass

    std::vector<std::vector<TradeSignal>> any = {{at(3, K::EnterLong)},
                                                 {at(3, K::EnterLong), at(5, K::ExitLong)}};
    auto merged = mergeMembers(any, 1, 10, nullptr);
    ASSERT_EQ(merged.size(), 2u);  // one kind-0 signal on bar 3, the exit on bar 5
    EXPECT_EQ(val(merged[0].barIndex), 3);
    EXPECT_EQ(val(merged[1].barIndex), 5);
    EXPECT_TRUE(mergeMembers(any, 2, 10, nullptr).empty());  // no such mode
    // With no members, "all agree" would hold trivially; the merge gives an empty list instead.
    EXPECT_TRUE(mergeMembers({}, 0, 10, nullptr).empty());
}

class EnginePaths : public test::EngineSuite {
protected:
    static void SetUpTestSuite() {
        // A tradable formula that buys on every bar, and a test indicator with bar-by-bar flag.
        calc::CatalogueLoad extra = calc::loadFormulaText(
            "type = \"indicator\"\nname = \"ALWAYS\"\ndescription = \"x\"\ntradable = true\n"
            "source = \"B:C>0,OPENLONG;\"\n",
            "always");
        loadSuite(std::move(extra.formulas));
        // A stock with 10300 daily bars from 1980-01-01 on, more than a bar-by-bar job keeps.
        hostdata::Instrument longStock;
        hostdata::InstrumentBars longStockBars;
        longStock.market = 0;
        longStock.code = "900001";
        longStock.name = "LONG";
        int y = 1980, m = 1, d = 1;
        for (int i = 0; i < longBars; ++i) {
            BarRecord b{};
            b.stamp = DateStamp::fromDate(y * 10000 + m * 100 + d);
            b.open = b.high = b.low = b.close = 10.0f + static_cast<float>(i % 50) * 0.1f;
            b.high += 0.05f;
            longStockBars.day.push_back(b);
            int days = m == 2 ? ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0 ? 29 : 28)
                              : (m == 4 || m == 6 || m == 9 || m == 11 ? 30 : 31);
            if (++d > days) d = 1, ++m;
            if (m > 12) m = 1, ++y;
        }
        data->add(std::move(longStock), std::move(longStockBars));
    }
    void SetUp() override {
        EngineSuite::SetUp();
        scheme->editHead([](SchemeHead& h) {
            h.startDate = 20240101;
            h.endDate = 20251231;
        });
    }
    // A job run directly on a path, outside the engine: its context over the current scheme.
    struct DirectRun {
        std::vector<FormulaEntry> formulas;
        SchemeHead head{};
        std::mutex lock;
        ResultStore results;
        std::atomic<bool> cancel{false};
        JobContext ctx;
    };
    std::unique_ptr<DirectRun> directRun(std::vector<FormulaEntry> formulas) const {
        auto r = std::make_unique<DirectRun>();
        r->formulas = std::move(formulas);
        r->head = scheme->head();
        r->ctx.scheme = &r->head;
        r->ctx.formulas = &r->formulas;
        r->ctx.library = library;
        r->ctx.formulaLock = &r->lock;
        r->ctx.results = &r->results;
        r->ctx.cancel = &r->cancel;
        return r;
    }
    void run(CEvalEngin& engine, int (CEvalEngin::*start)()) {
        engine.SetScheme(scheme->data(), scheme->size());
        ASSERT_EQ((engine.*start)(), 1);
        ASSERT_TRUE(engine.waitForCompletion(120s));
        engine.Stop();
    }

    // Must stay above 10000, the number of bars a bar-by-bar job keeps; otherwise the capped test
    // below has nothing to cut off.
    static constexpr int longBars = 10300;
};

TEST_F(EnginePaths, CompositeOfMembersAndMissingNames) {
    scheme->setInstruments({instrument(0, "000001"), instrument(1, "600001")});
    composites.compositeFormulas.push_back(zeroed<CompositeDef>());
    setFieldText(composites.compositeFormulas[0].name, "PAIR");
    // Mode 1 is the "any" mode of the merge, so trades appear even if the two experts never agree
    // on a bar.
    composites.compositeFormulas[0].combineMode = 1;
    composites.compositeMembers["PAIR"] = {entry(formulaExpert, "MAEXP", 0),
                                           entry(formulaExpert, "MACDEXP", 0)};
    compositeIndex = 0;
    compositeMode = 1;
    CEvalEngin engine;
    run(engine, &CEvalEngin::StartComposite);
    // Results are counted per instrument, not per member: two instruments with one composite of
    // two members give two entries.
    ASSERT_EQ(engine.results.resultMap.size(), 2u);
    int anyTrades = 0;
    for (const auto& [k, r] : engine.results.resultMap) anyTrades += r.trades[sideTotal];
    EXPECT_GT(anyTrades, 0);

    // Members renamed away: the composite runs with no signals and still stores its results.
    FormulaEntry gone = entry(formulaExpert, "MAEXP", 0);
    // Only the name changes; the number is still the one MAEXP had. The run below therefore shows
    // that a member is looked up by name and that a matching number does not rescue it.
    setFieldText(gone.shortName, "GONE");
    composites.compositeMembers["PAIR"] = {gone};
    CEvalEngin second;
    run(second, &CEvalEngin::StartComposite);
    // The count matters as much as the zero trades: without it, a run that stored nothing would
    // pass the loop below unnoticed.
    ASSERT_EQ(second.results.resultMap.size(), 2u);
    for (const auto& [k, r] : second.results.resultMap) EXPECT_EQ(val(r.trades[sideTotal]), 0);
}

TEST_F(EnginePaths, TradableBarByBarWithStopsAndAccounts) {
    scheme->setInstruments({instrument(0, "000001")});
    scheme->editHead([](SchemeHead& h) {
        h.targetPeriodOn = 1;
        h.targetPeriod = 3;
    });
    tradableSelected = tradableBarwise = 1;
    CEvalEngin engine;
    engine.SetFormula(entry(formulaIndicator, "ALWAYS", 9));
    run(engine, &CEvalEngin::StartSingle);
    ASSERT_EQ(engine.results.signalMap.size(), 1u);
    const auto& list = engine.results.signalMap.begin()->second;
    // A target-period exit at bar i is followed by a new entry on the same bar.
    bool stopThenEntry = false;
    for (std::size_t i = 0; i + 1 < list.size(); ++i)
        stopThenEntry = stopThenEntry || (list[i].kind == kindValue(K::TargetPeriod) &&
                                          list[i + 1].kind == kindValue(K::EnterLong) &&
                                          list[i].barIndex == list[i + 1].barIndex);
    EXPECT_TRUE(stopThenEntry);
    EXPECT_GT(val(engine.results.resultMap.begin()->second.trades[sideLong]), 10);
    std::uint32_t size = 0;
    EXPECT_EQ(queryAccountData(1, 20001, &size), 1);
    EXPECT_EQ(size, 196u);
    size = 0;
    EXPECT_EQ(queryAccountData(2, 20001, &size), 1);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(queryAccountData(3, 20001, &size), 0);
    // With a buffer the record itself is copied: the long quantity of the last bar's account.
    AccountRecord published{};
    ASSERT_TRUE(accountMaps.account(20001, published));
    std::uint8_t copy[196];
    std::memset(copy, 0xAB, sizeof copy);
    size = 0;
    EXPECT_EQ(queryAccountData(1, 20001, &size, copy), 1);
    EXPECT_EQ(size, 196u);
    EXPECT_EQ(std::memcmp(copy, published.data(), sizeof copy), 0);
    std::memset(copy, 0xAB, sizeof copy);
    size = 0;
    EXPECT_EQ(queryAccountData(1, 99999, &size, copy), 1);  // absent: nothing written
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(copy[0], 0xAB);

    // The next start empties the maps: the earlier account is gone.
    tradableSelected = tradableBarwise = 0;
    CEvalEngin next;
    next.SetFormula(entry(formulaExpert, "MAEXP", 10));
    run(next, &CEvalEngin::StartSingle);
    size = 0;
    EXPECT_EQ(queryAccountData(1, 20001, &size), 1);
    EXPECT_EQ(size, 0u);
}

namespace {
// Sets the engine's cancel flag after a number of calculations, to cut a job short.
class CancellingCalc : public CCalcBase {
public:
    // Holds references only, so the inner calculator and the flag must outlive the wrapper.
    // Freeing the inner calculator remains the task of whoever obtained it from the library.
    CancellingCalc(CCalcBase& inner, std::atomic<bool>& cancel, int after)
        : m_inner(inner), m_cancel(cancel), m_after(after) {}
    std::int32_t SetData(const char* c, std::uint16_t m, std::uint16_t p, BarRecord* b,
                         std::int32_t n, std::uint8_t a, std::int32_t r) override {
        return m_inner.SetData(c, m, p, b, n, a, r);
    }
    std::int32_t Calc(std::uint8_t t, std::int16_t n, float** l, std::uint32_t f, void* r,
                      std::int32_t id) override {
        // With a count of 50 the flag goes up just before the 50th calculation, which still runs
        // to its end. The counter then passes below zero, so the flag is not set again. A starting
        // count of 0 would drop to -1 at once and miss the comparison.
        if (--m_after == 0) m_cancel = true;
        return m_inner.Calc(t, n, l, f, r, id);
    }
    // Both buffer calls go to the same inner object, so a line buffer is released by the
    // calculator that made it.
    float* NewLineBuffer(std::int32_t n) override { return m_inner.NewLineBuffer(n); }
    void DeleteLineBuffer(float* b) override { m_inner.DeleteLineBuffer(b); }

private:
    CCalcBase& m_inner;
    std::atomic<bool>& m_cancel;
    int m_after;
};
}  // namespace

// Calls the tradable path directly, since the cancel has to fall at a known calculation. Stopping
// a running engine from outside would hit a different bar each time.
TEST_F(EnginePaths, CancelledTradableJobClosesAndStores) {
    auto direct = directRun({entry(formulaIndicator, "ALWAYS", 9)});
    const ResultStore& results = direct->results;
    EvalJob job{};
    job.formulaId = 9;
    job.type = 0;
    job.number = direct->formulas[0].number;
    setFieldText(job.code, "000001");
    CCalcBase* inner = library->NewOneCalc(1, 0);
    CancellingCalc calc(*inner, direct->cancel, 50);
    // A cancelled job still returns true and stores a result covering the bars it reached, rather
    // than dropping the work done.
    ASSERT_TRUE(evaluateTradable(direct->ctx, job, calc, 30001));
    library->DelOneCalc(inner);
    ASSERT_EQ(results.signalMap.size(), 1u);
    const auto& list = results.signalMap.begin()->second;
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(val(list.front().kind), kindValue(K::EnterLong));
    EXPECT_EQ(val(list.back().kind), kindValue(K::FinalClose));  // the open position is closed
    // Signals stop at the cancel: the entry, the repeats of about 50 bars, then the close.
    EXPECT_LT(list.size(), 60u);
    // The repeated entry signals do not open further positions: the first entry and the final
    // close make up a single long trade.
    EXPECT_EQ(val(results.resultMap.begin()->second.trades[sideLong]), 1);
}

// With all capital used, 10^15 / 10 gives about 10^14 shares, while a signed 32-bit field ends at
// 2^31 - 1 = 2147483647. The conversion must stop at that limit and not wrap round, which could
// even turn the quantity negative.
TEST_F(EnginePaths, TradableAccountHoldsAQuantityBeyondItsField) {
    // All of a capital of 10^15 at a price near 10: about 10^14 shares, beyond the account
    // record's 32-bit quantity fields, which then hold their limit.
    scheme->editHead([](SchemeHead& h) {
        h.setOpening(OpenBy::Capital);
        h.setSizing(SizingMode::AllCapital);
        h.initialCapital = 1e15;
    });
    auto direct = directRun({entry(formulaIndicator, "ALWAYS", 9)});
    const ResultStore& results = direct->results;
    EvalJob job{};
    job.formulaId = 9;
    job.number = direct->formulas[0].number;
    setFieldText(job.code, "000001");
    CCalcBase* calc = library->NewOneCalc(1, 0);
    ASSERT_TRUE(evaluateTradable(direct->ctx, job, *calc, 30002));
    library->DelOneCalc(calc);
    AccountRecord account{};
    // The last argument given to evaluateTradable is the key under which the account is filed, so
    // 30002 has to match in both places.
    ASSERT_TRUE(accountMaps.account(30002, account));
    std::int32_t longQuantity, total;
    std::memcpy(&longQuantity, account.data() + 0, 4);
    std::memcpy(&total, account.data() + 44, 4);
    EXPECT_EQ(longQuantity, 2147483647);
    EXPECT_EQ(total, 2147483647);
    // The limit applies to the account record alone. The stored result keeps the real size,
    // checked against a bound ten times below the expected 10^14.
    EXPECT_GT(val(results.resultMap.begin()->second.maxPositionQty[sideLong]), 1e13f);
}

// Runs each setting alone and keeps its result, then runs all three as one combination and expects
// the same figures. The scheme head still holds the third setting's dates by then, so the first
// two items match only if each is evaluated with its own stored settings.
TEST_F(EnginePaths, CombinationItemsMatchSingleRuns) {
    struct Setting {
        const char* code;
        int market;
        std::uint8_t type;
        const char* formula;
        int start, end;
        bool target;
    };
    const Setting settings[] = {
        {"000001", 0, formulaExpert, "MAEXP", 20200101, 20221231, false},
        {"600001", 1, formulaExpert, "MACDEXP", 20230101, 20251231, false},
        {"000008", 0, formulaCondition, "MAGOLD", 20210101, 20241231, true}};
    std::vector<EvalResult> singles;
    std::uint32_t id = 100;
    for (const Setting& s : settings) {
        scheme->setInstruments({instrument(s.market, s.code)});
        scheme->editHead([&](SchemeHead& h) {
            h.startDate = s.start;
            h.endDate = s.end;
            h.targetPeriodOn = s.target;
        });
        CEvalEngin engine;
        engine.SetFormula(entry(s.type, s.formula, ++id));
        run(engine, &CEvalEngin::StartSingle);
        ASSERT_EQ(engine.results.resultMap.size(), 1u) << s.formula;
        // Copied, because this engine and its results are gone at the end of the loop pass.
        singles.push_back(engine.results.resultMap.begin()->second);
        CombinationItem item = zeroed<CombinationItem>();
        // Item ids become 1101, 1102 and 1103. Rising ids keep the result map, which sorts by id
        // first, in the order of the settings; the comparison loop relies on this.
        item.formula = entry(s.type, s.formula, id + 1000);
        item.formula.number += 7;  // a stale number: the item is found by its name
        // Takes the settings from the head as it stands now, so it has to follow the editHead call
        // of the same pass.
        storeItemSettings(item, scheme->head());
        item.instrument = instrument(s.market, s.code);
        combinations.combinationItems.push_back(item);
    }
    combinationMode = 1;
    CEvalEngin engine;
    run(engine, &CEvalEngin::StartCombination);
    ASSERT_EQ(engine.results.resultMap.size(), 3u);
    std::size_t i = 0;
    for (const auto& [key, r] : engine.results.resultMap) {  // ordered by id: the items' order
        // The index is advanced here, so the numbers in the failure messages below count from 1.
        const EvalResult& single = singles[i++];
        EXPECT_EQ(val(r.trades[sideTotal]), val(single.trades[sideTotal])) << i;
        EXPECT_DOUBLE_EQ(val(r.netProfit[sideTotal]), val(single.netProfit[sideTotal])) << i;
        EXPECT_EQ(val(r.firstDate), val(single.firstDate)) << i;
        EXPECT_EQ(val(r.lastDate), val(single.lastDate)) << i;
        EXPECT_FLOAT_EQ(val(r.maxDrawdownPct), val(single.maxDrawdownPct)) << i;
    }
}

}  // namespace kvt

namespace kvt {

TEST_F(EnginePaths, CombinationItemsOfEqualIdAndDifferentType) {
    // Schemes added within seconds of each other give their items the same ids: an expert, a
    // tradable formula and a composite all with id 700, each with its own dates. Each must be
    // evaluated with its own settings; an item whose formula is gone is skipped and reported.
    composites.compositeFormulas.push_back(zeroed<CompositeDef>());
    setFieldText(composites.compositeFormulas[0].name, "ONE");
    composites.compositeMembers["ONE"] = {entry(formulaExpert, "MACDEXP", 0)};
    struct Item {
        std::uint8_t type;
        const char* formula;
        int start, end;
    };
    const Item items[] = {{formulaExpert, "MAEXP", 20200101, 20201231},
                          {formulaIndicator, "ALWAYS", 20210101, 20211231},
                          {formulaComposite, "ONE", 20220101, 20221231},
                          {formulaExpert, "GONE", 20230101, 20231231}};
    scheme->editHead([](SchemeHead& h) {
        h.targetPeriodOn = 1;
        h.targetPeriod = 5;
    });
    for (const Item& it : items) {
        CombinationItem item = zeroed<CombinationItem>();
        // The composite item gets no name of its own. Its number, 0, is the position of ONE in
        // compositeFormulas.
        if (it.type == formulaComposite) {
            item.formula.id = 700;
            item.formula.type = formulaComposite;
            item.formula.number = 0;
            item.formula.period = periodNumber(PeriodId::Day);
        } else if (std::string(it.formula) == "GONE") {
            // Starts as a valid MAEXP entry and loses only its name, so the number alone would
            // still lead to a formula. The item has to be skipped all the same.
            item.formula = entry(formulaExpert, "MAEXP", 700);
            setFieldText(item.formula.shortName, "GONE");
        } else {
            item.formula = entry(it.type, it.formula, 700);
            item.formula.number += 3;  // a stale number: found by name, for the tradable one too
        }
        // Each item gets a different calendar year, written to the head just before it is stored.
        // The year seen in a result then tells whose settings were used.
        scheme->editHead([&](SchemeHead& h) {
            h.startDate = it.start;
            h.endDate = it.end;
        });
        storeItemSettings(item, scheme->head());
        item.instrument = instrument(0, "000001");
        combinations.combinationItems.push_back(item);
    }
    combinationMode = 1;
    CEvalEngin engine;
    run(engine, &CEvalEngin::StartCombination);
    ASSERT_EQ(engine.results.resultMap.size(), 3u);
    std::map<int, int> yearOfType;  // the year each type was evaluated over
    for (const auto& [key, r] : engine.results.resultMap) {
        // Both dates must lie in one year before that year is recorded: 20200101 / 10000 and
        // 20201231 / 10000 both give 2020. A run that mixed two items' dates would fail here.
        EXPECT_EQ(val(r.firstDate) / 10000, val(r.lastDate) / 10000) << int(key.type);
        yearOfType[key.type] = val(r.firstDate) / 10000;
    }
    EXPECT_EQ(yearOfType,
              (std::map<int, int>{
                  {formulaIndicator, 2021}, {formulaExpert, 2020}, {formulaComposite, 2022}}));
    ASSERT_EQ(engine.results.notices.size(), 1u);
    EXPECT_EQ(engine.results.notices[0].kind, NoticeKind::ItemSkipped);
    // Item positions count from 0, so 3 is the fourth entry, GONE.
    EXPECT_EQ(engine.results.notices[0].item, 3);
}

TEST_F(EnginePaths, CappedTradableJobAndItsSeriesShareTheirBars) {
    // A tradable formula recomputed bar by bar keeps the last 10000 of the 10300 bars, though
    // its record has no bar-by-bar flag; its series must be drawn on those same bars.
    const std::vector<BarRecord>& stockDay = data->dayBars(data->find(0, "900001"));
    scheme->setInstruments({instrument(0, "900001")});
    // The dates span the whole stock, whose last bar is in 2008. Any bars missing from the run
    // were therefore removed by the cap and not by the date range.
    scheme->editHead([](SchemeHead& h) {
        h.startDate = 19800101;
        h.endDate = 20101231;
        h.targetPeriodOn = 1;
        h.targetPeriod = 20;
    });
    tradableSelected = tradableBarwise = 1;
    CEvalEngin engine;
    engine.SetFormula(entry(formulaIndicator, "ALWAYS", 9));
    run(engine, &CEvalEngin::StartSingle);
    ASSERT_EQ(engine.results.resultMap.size(), 1u);
    // These are references into the engine's result map, so the engine has to stay alive and must
    // not be started again while they are used.
    const auto& [key, result] = *engine.results.resultMap.begin();
    EXPECT_EQ(val(result.barCount), 10000);
    ASSERT_EQ(engine.results.notices.size(), 1u);
    const RunNotice& capped = engine.results.notices[0];
    EXPECT_EQ(capped.kind, NoticeKind::BarsCapped);
    EXPECT_EQ(capped.evaluated, 10000);
    EXPECT_EQ(capped.available, longBars);

    // 10300 - 10000 = 300: the job's bar 0 is the stock's bar 300. Bar indexes in signals count
    // from the job's first bar, so 300 has to be added to find the same bar in stockDay.
    const int first = longBars - 10000;  // the first bar the job ran on
    // The bars are worked out again from the run context and the key, and must come out as the
    // same 10000 the job used. If they started at the stock's first bar, the signals would be
    // drawn 300 bars too early.
    std::optional<JobBars> bars = barsOfJob(engine.runContext(), key);
    ASSERT_TRUE(bars);
    ASSERT_EQ(bars->bars.size(), 10000u);
    EXPECT_EQ(bars->bars.front().stamp, stockDay[first].stamp);
    const auto& list = engine.results.signalMap.at(key);
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(list.front().stamp,
              stockDay[static_cast<std::size_t>(first + list.front().barIndex)].stamp);

    SeriesResult series = seriesOfJob(engine.runContext(), key, list);
    ASSERT_TRUE(series.floatDone);
    ASSERT_FALSE(series.floatSeries.empty());
    // The first entry is on the job's first bar: the floating series starts there, at its close.
    EXPECT_EQ(val(list.front().barIndex), 0);
    EXPECT_EQ(series.floatSeries.front().stamp, stockDay[first].stamp);
    EXPECT_EQ(val(series.floatSeries.front().settlement), val(stockDay[first].close));
    EXPECT_EQ(series.capitalCurve.front().stamp, stockDay[first].stamp);

    // An ordinary formula without the flag runs on every bar, and so does its series.
    tradableSelected = tradableBarwise = 0;
    CEvalEngin ordinary;
    ordinary.SetFormula(entry(formulaExpert, "MAEXP", 10));
    run(ordinary, &CEvalEngin::StartSingle);
    ASSERT_EQ(ordinary.results.resultMap.size(), 1u);
    // The same stock and dates without the bar-by-bar setting: all 10300 bars are evaluated and no
    // notice is raised, so the cap belongs to that setting and not to the length of the data.
    EXPECT_EQ(val(ordinary.results.resultMap.begin()->second.barCount), longBars);
    EXPECT_TRUE(ordinary.results.notices.empty());
    std::optional<JobBars> all =
        barsOfJob(ordinary.runContext(), ordinary.results.resultMap.begin()->first);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->bars.size(), static_cast<std::size_t>(longBars));
}

}  // namespace kvt
