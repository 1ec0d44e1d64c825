// The engine's shared mechanics (the run's bars fetched once and shared, buffers reused per
// worker, dates found by binary search, parameters handed with the call without the formula
// lock, jobs on the shortest queue) against the per-job mechanics every job once had: the same
// runs must store the same results and signals, byte for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/engine/bar_cache.h"
#include "core/engine/eval_engine.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"
#include "support/params_by_call_library.h"

namespace kvt {
namespace {

using test::instrument;

using namespace std::chrono_literals;

// What a run left: every stored record and the notices, these in an order of their own (the
// workers add them as they finish).
struct Outcome {
    ResultMap results;
    SignalMap signals;
    IgnoredMap ignored;
    std::vector<RunNotice> notices;
    int barLimit = 0;
};

bool noticeLess(const RunNotice& a, const RunNotice& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    if (int job = std::memcmp(&a.job, &b.job, sizeof a.job)) return job < 0;
    return std::tie(a.evaluated, a.available, a.item) < std::tie(b.evaluated, b.available, b.item);
}

void expectSameOutcome(const Outcome& perJob, const Outcome& shared, const std::string& what) {
    ASSERT_FALSE(perJob.results.empty()) << what;
    ASSERT_EQ(perJob.results.size(), shared.results.size()) << what;
    for (auto a = perJob.results.begin(), b = shared.results.begin(); a != perJob.results.end();
         ++a, ++b) {
        ASSERT_EQ(std::memcmp(&a->first, &b->first, sizeof(EvalJob)), 0) << what;
        EXPECT_EQ(std::memcmp(&a->second, &b->second, sizeof(EvalResult)), 0)
            << what << " " << fieldText(a->first.code) << " params " << a->first.params[0];
    }
    ASSERT_EQ(perJob.signals.size(), shared.signals.size()) << what;
    for (auto a = perJob.signals.begin(), b = shared.signals.begin(); a != perJob.signals.end();
         ++a, ++b) {
        ASSERT_EQ(std::memcmp(&a->first, &b->first, sizeof(EvalJob)), 0) << what;
        ASSERT_EQ(a->second.size(), b->second.size()) << what << " " << fieldText(a->first.code);
        if (a->second.empty()) continue;  // no records to compare (and no address to give)
        EXPECT_EQ(
            std::memcmp(a->second.data(), b->second.data(), a->second.size() * sizeof(TradeSignal)),
            0)
            << what << " " << fieldText(a->first.code);
    }
    EXPECT_EQ(perJob.ignored.size(), shared.ignored.size()) << what;
    for (auto a = perJob.ignored.begin(), b = shared.ignored.begin();
         a != perJob.ignored.end() && b != shared.ignored.end(); ++a, ++b)
        EXPECT_EQ(a->second, b->second) << what;
    ASSERT_EQ(perJob.notices.size(), shared.notices.size()) << what;
    for (std::size_t i = 0; i < perJob.notices.size(); ++i) {
        const RunNotice &a = perJob.notices[i], &b = shared.notices[i];
        EXPECT_EQ(a.kind, b.kind) << what;
        EXPECT_EQ(std::memcmp(&a.job, &b.job, sizeof a.job), 0) << what;
        EXPECT_EQ(a.evaluated, b.evaluated) << what;
        EXPECT_EQ(a.available, b.available) << what;
        EXPECT_EQ(a.item, b.item) << what;
    }
}

class EngineRunMechanics : public test::EngineSuite {
protected:
    static void SetUpTestSuite() {
        loadSuite({});
        byCall = new test::ParamsByCallLibrary(calc::loadCatalogue(KVT_FORMULAS_DIR).formulas);
        // A stock whose bars are not in date order (a host may hand them so): every reader
        // must walk them rather than search.
        hostdata::Instrument shuffled;
        shuffled.market = 0;
        shuffled.code = "900002";
        shuffled.name = "SHUFFLED";
        hostdata::InstrumentBars bars;
        const std::vector<BarRecord>& source = data->dayBars(data->find(0, "000001"));
        bars.day.assign(source.end() - 600, source.end());
        std::swap(bars.day[250], bars.day[380]);
        std::swap(bars.day[400], bars.day[90]);
        data->add(std::move(shuffled), std::move(bars));
    }
    static void TearDownTestSuite() {
        delete byCall;
        byCall = nullptr;
        EngineSuite::TearDownTestSuite();
    }
    void SetUp() override {
        EngineSuite::SetUp();
        scheme->editHead([](SchemeHead& h) {
            h.startDate = 20230101;
            h.endDate = 20251231;
        });
    }

    static std::vector<InstrumentRef> instruments() {
        return {instrument(0, "000001"), instrument(1, "600001"), instrument(30, "IF00"),
                instrument(74, "SPX"), instrument(0, "900002")};
    }
    static void vary(FormulaEntry& e, int k, float from, float to, float step) {
        e.params[k].optimise = 1;
        e.params[k].minimum = from;
        e.params[k].maximum = to;
        e.params[k].step = step;
    }

    // One run of the engine with the mechanics and the library given, and what it stored.
    Outcome run(EngineMechanics mechanics, CMainCalcInterface* with, int (CEvalEngin::*start)(),
                const std::vector<FormulaEntry>& formulas, int barLimit = 0) {
        calcInterface = with;
        CEvalEngin engine;
        engine.SetMechanics(mechanics);
        engine.SetBarLimit(barLimit);
        engine.SetScheme(scheme->data(), scheme->size());
        if (!formulas.empty()) engine.SetFormulas(formulas);
        Outcome out;
        EXPECT_EQ((engine.*start)(), 1);
        EXPECT_TRUE(engine.waitForCompletion(300s));
        engine.Stop();
        out.results = engine.results.resultMap;
        out.signals = engine.results.signalMap;
        out.ignored = engine.results.ignoredMap;
        out.notices = engine.results.notices;
        std::sort(out.notices.begin(), out.notices.end(), noticeLess);
        out.barLimit = engine.barLimit();
        calcInterface = library;
        return out;
    }

    // Every run both ways, with a library that takes its parameters through the shared slots
    // and with one that takes them with the call.
    void expectSameBothWays(const std::string& what, int (CEvalEngin::*start)(),
                            const std::vector<FormulaEntry>& formulas, int barLimit = 0) {
        for (CMainCalcInterface* with : {static_cast<CMainCalcInterface*>(library),
                                         static_cast<CMainCalcInterface*>(byCall)}) {
            std::string named = what + (with == library ? " (slots)" : " (by call)");
            Outcome perJob = run(EngineMechanics::PerJob, with, start, formulas, barLimit);
            Outcome shared = run(EngineMechanics::Shared, with, start, formulas, barLimit);
            expectSameOutcome(perJob, shared, named);
            // A run without trades would show nothing of the simulation.
            long trades = 0;
            for (const auto& [key, r] : shared.results) trades += r.trades[sideTotal];
            EXPECT_GT(trades, 0) << named;
        }
    }

    inline static test::ParamsByCallLibrary* byCall = nullptr;
};

}  // namespace

namespace {

// A host whose bars of instrument "Ck" are k bars, dated 20240101 on (the last one dated
// before its neighbour for "C9"), and which counts the requests it answers.
std::atomic<int> barRequests{0};
std::int32_t countingHost(const char* code, std::uint16_t, std::uint16_t, void* buffer,
                          std::int16_t count, const DateStamp*, const DateStamp*, std::uint8_t,
                          std::int32_t extra) {
    ++barRequests;
    const int k = code[1] - '0';
    if (!buffer) return k;
    auto* bars = static_cast<BarRecord*>(buffer);
    int n = std::min(k, extra > 0 ? extra : count);
    for (int i = 0; i < n; ++i) {
        bars[i] = BarRecord{};
        bars[i].stamp = DateStamp::fromDate(20240101 + i);
    }
    if (k == 9) bars[8].stamp = DateStamp::fromDate(20240101);
    return n;
}

struct CountingHost {
    CountingHost() {
        barRequests = 0;
        HostDataCallback = countingHost;
    }
    ~CountingHost() { HostDataCallback = nullptr; }
};

}  // namespace

TEST(EngineRunBars, EachRequestIsFetchedOnceAndShared) {
    CountingHost host;
    BarCache cache;
    const char* codes[] = {"C3", "C5", "C9"};
    std::vector<SharedBars> got(24);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < got.size(); ++t)
        threads.emplace_back(
            [&, t] { got[t] = cache.bars(codes[t % 3], 0, 4, DateStamp{}, DateStamp{}, 1); });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(barRequests.load(), 6);  // a count and a fetch for each of the three
    for (std::size_t t = 0; t < got.size(); ++t) {
        ASSERT_TRUE(got[t]);
        EXPECT_EQ(got[t], got[t % 3]);  // one answer, shared
        EXPECT_EQ(got[t]->bars.size(), std::size_t{3} + 2 * (t % 3) + 2 * (t % 3 == 2));
    }
    EXPECT_TRUE(got[0]->dateOrdered);
    EXPECT_FALSE(got[2]->dateOrdered);  // its last bar is dated back
    // Another range, period or adjustment is another question.
    cache.bars("C3", 0, 4, DateStamp::fromDate(20240102), DateStamp{}, 1);
    cache.bars("C3", 0, 5, DateStamp{}, DateStamp{}, 1);
    cache.bars("C3", 0, 4, DateStamp{}, DateStamp{}, 2);
    EXPECT_EQ(barRequests.load(), 12);
    EXPECT_EQ(cache.size(), 6u);
}

TEST(EngineRunBars, TheLeastRecentlyUsedAnswerIsGivenUpFirst) {
    CountingHost host;
    BarCache cache(2);
    auto ask = [&](const char* code) {
        return cache.bars(code, 0, 4, DateStamp{}, DateStamp{}, 1);
    };
    SharedBars three = ask("C3");
    ask("C5");
    ask("C3");  // used again: C5 is now the oldest
    ask("C7");
    EXPECT_EQ(cache.size(), 2u);
    int before = barRequests;
    ask("C3");
    EXPECT_EQ(barRequests, before);  // still kept
    ask("C5");
    EXPECT_EQ(barRequests, before + 2);  // given up, fetched again
    EXPECT_EQ(three->bars.size(), 3u);   // a holder keeps its bars
    // Without a cache every request goes to the host, and its dates are walked.
    before = barRequests;
    SharedBars own = runBars(nullptr, "C5", 0, 4, DateStamp{}, DateStamp{}, 1);
    EXPECT_EQ(barRequests, before + 2);
    EXPECT_FALSE(own->dateOrdered);
}

TEST_F(EngineRunMechanics, SingleRunsStoreTheSameResults) {
    scheme->setInstruments(instruments());
    scheme->editHead([](SchemeHead& h) {
        h.targetPeriodOn = 1;
        h.targetPeriod = 30;
        h.maxLossOn = 1;
        h.maxLoss = 8;
    });
    // An optimised expert; an indicator with a crossing condition and a condition formula;
    // two entries in one run.
    FormulaEntry expert = entry(formulaExpert, "MAEXP", 1);
    vary(expert, 0, 3, 12, 3);
    vary(expert, 1, 25, 65, 20);
    FormulaEntry macd = entry(formulaIndicator, "MACD", 2);
    macd.conditionLineA = 0;
    macd.conditionOp = 3;
    macd.conditionLineB = 1;
    FormulaEntry golden = entry(formulaCondition, "MAGOLD", 3);
    vary(golden, 0, 5, 10, 5);
    expectSameBothWays("optimised expert", &CEvalEngin::StartSingle, {expert});
    expectSameBothWays("indicator and condition", &CEvalEngin::StartSingle, {macd, golden});

    // Minute bars: many bars to a date, ranges that begin and end inside a day's bars.
    FormulaEntry minutes = entry(formulaExpert, "MACDEXP", 4);
    minutes.period = periodNumber(PeriodId::Min5);
    scheme->setInstruments({instrument(0, "000001"), instrument(1, "600001")});
    expectSameBothWays("five-minute expert", &CEvalEngin::StartSingle, {minutes});
}

TEST_F(EngineRunMechanics, TradableBarByBarStoresTheSameResults) {
    scheme->setInstruments(instruments());
    scheme->editHead([](SchemeHead& h) {
        h.startDate = 20250101;
        h.targetPeriodOn = 1;
        h.targetPeriod = 12;
    });
    tradableSelected = tradableBarwise = 1;
    FormulaEntry trma = entry(formulaIndicator, "TRMA", 5);
    vary(trma, 0, 3, 6, 3);
    // A limit below the range's bars: every job is capped, and says so.
    expectSameBothWays("tradable bar by bar", &CEvalEngin::StartSingle, {trma}, 150);
    Outcome capped = run(EngineMechanics::Shared, byCall, &CEvalEngin::StartSingle, {trma}, 150);
    EXPECT_EQ(capped.barLimit, 150);
    ASSERT_FALSE(capped.notices.empty());
    for (const RunNotice& n : capped.notices) {
        EXPECT_EQ(n.kind, NoticeKind::BarsCapped);
        EXPECT_EQ(n.evaluated, 150);
        EXPECT_GT(n.available, 150);
    }
    tradableSelected = tradableBarwise = 0;
}

TEST_F(EngineRunMechanics, CompositeAndCombinationRunsStoreTheSameResults) {
    scheme->setInstruments(instruments());
    composites.compositeFormulas.assign(2, zeroed<CompositeDef>());
    setFieldText(composites.compositeFormulas[0].name, "ALL");
    setFieldText(composites.compositeFormulas[1].name, "ANY");
    composites.compositeFormulas[1].combineMode = 1;
    FormulaEntry macd = entry(formulaIndicator, "MACD", 0);
    macd.conditionOp = 1;
    macd.conditionLineB = -1;
    macd.conditionConstant = 0;
    std::vector<FormulaEntry> members = {entry(formulaExpert, "MAEXP", 0),
                                         entry(formulaExpert, "MACDEXP", 0), macd};
    composites.compositeMembers["ALL"] = members;
    composites.compositeMembers["ANY"] = members;
    compositeMode = 1;
    for (int index : {0, 1}) {
        compositeIndex = index;
        expectSameBothWays("composite " + std::to_string(index), &CEvalEngin::StartComposite, {});
    }
    compositeMode = 0;

    // Items of every path, each with its own dates and instrument.
    struct Item {
        std::uint8_t type;
        const char* formula;
        int market;
        const char* code;
        int start, end;
    };
    const Item items[] = {
        {formulaExpert, "MAEXP", 0, "000001", 20200101, 20221231},
        {formulaIndicator, "TRMA", 1, "600001", 20250101, 20251231},
        {formulaComposite, "ANY", 30, "IF00", 20230101, 20251231},
        {formulaCondition, "MAGOLD", 74, "SPX", 20150101, 20191231},
        {formulaExpert, "RSIEXP", 0, "900002", 20240101, 20251231},
        {formulaIndicator, "TRMA", 0, "000001", 20250601, 20251231},
    };
    std::uint32_t id = 500;
    for (const Item& it : items) {
        CombinationItem item = zeroed<CombinationItem>();
        if (it.type == formulaComposite) {
            item.formula.id = ++id;
            item.formula.type = formulaComposite;
            item.formula.number = 1;
            item.formula.period = periodNumber(PeriodId::Day);
        } else {
            item.formula = entry(it.type, it.formula, ++id);
        }
        scheme->editHead([&](SchemeHead& h) {
            h.startDate = it.start;
            h.endDate = it.end;
            h.targetPeriodOn = 1;
            h.targetPeriod = 10;
        });
        storeItemSettings(item, scheme->head());
        item.instrument = instrument(it.market, it.code);
        combinations.combinationItems.push_back(item);
    }
    combinationMode = 1;
    expectSameBothWays("combination", &CEvalEngin::StartCombination, {}, 200);
    combinationMode = 0;
}

TEST_F(EngineRunMechanics, TheLibraryGetsTheJobsParametersWithTheCall) {
    // The by-call library computes with libraries of its own: only the parameters it is handed
    // reach them. A grid whose every set gives other trades shows that each job got its own.
    scheme->setInstruments({instrument(74, "SPX")});
    scheme->editHead([](SchemeHead& h) {
        h.startDate = 20000103;
        h.endDate = 20200417;
    });
    FormulaEntry expert = entry(formulaExpert, "MAEXP", 1);
    vary(expert, 0, 2, 21, 1);
    vary(expert, 1, 25, 120, 5);
    Outcome slots = run(EngineMechanics::PerJob, library, &CEvalEngin::StartSingle, {expert});
    Outcome byCallRun = run(EngineMechanics::Shared, byCall, &CEvalEngin::StartSingle, {expert});
    ASSERT_EQ(slots.results.size(), 400u);
    expectSameOutcome(slots, byCallRun, "400 parameter sets");
    // The shared records' slots are never written on the way: they still hold the defaults.
    tag_INDEXINFO* record = byCall->GetIndexInfo(formulaExpert, expert.number);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(paramSlot(*record, 0, periodNumber(PeriodId::Day)), 5.0f);
    EXPECT_EQ(paramSlot(*record, 1, periodNumber(PeriodId::Day)), 30.0f);
}

}  // namespace kvt
