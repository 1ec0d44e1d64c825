// Whole runs of the engine against the terminal's own data and formula library: the jobs a run
// makes, its progress values, its refusals, stopping, and on the real S&P 500 series a trade
// list worked out here independently of the engine's code.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <thread>

#include "core/engine/eval_engine.h"
#include "core/engine/signal_kind.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/data/host_server.h"
#include "support/engine_fixture.h"
#include "support/packed.h"

namespace kvt {
namespace {

using test::val;
using namespace std::chrono_literals;

class EngineRun : public test::EngineSuite {
protected:
    void SetUp() override {
        EngineSuite::SetUp();
        scheme->editHead([](SchemeHead& h) {
            h.startDate = 20200101;
            h.endDate = 20241231;
        });
    }
};

}  // namespace

TEST_F(EngineRun, EvaluatesEveryInstrumentAndSignalsCompletion) {
    useStocks(3);
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(entry(formulaExpert, "MAEXP"));
    ASSERT_EQ(engine.StartSingle(), 1);
    ASSERT_TRUE(engine.waitForCompletion(60s));
    EXPECT_EQ(progressFraction.load(), 1.5f);
    EXPECT_EQ(jobsDone.load(), 3);
    EXPECT_EQ(jobsTotal.load(), 3.0f);
    EXPECT_EQ(engine.Stop(), 1);
    EXPECT_FALSE(engine.active());
    ASSERT_EQ(engine.results.resultMap.size(), 3u);
    for (const auto& [job, result] : engine.results.resultMap) {
        EXPECT_EQ(val(result.initialCapital), 1000000.0);
        EXPECT_GE(val(result.firstDate), 20200101);
        EXPECT_LE(val(result.lastDate), 20241231);
        EXPECT_GT(val(result.barCount), 1000);
        EXPECT_GT(val(result.trades[sideTotal]), 0);
        EXPECT_FALSE(engine.results.signalMap.at(job).empty());
    }
    EXPECT_TRUE(prompts->shown.empty());  // no optimisation, no question
    ASSERT_FALSE(server->serviceLog.empty());
    EXPECT_EQ(server->serviceLog[0].service, 54);
}

TEST_F(EngineRun, OptimisationMakesAJobPerCombinationAndAsksFirst) {
    useStocks(10);
    FormulaEntry e = entry(formulaExpert, "MAEXP");
    test::optimiseRange(e, 0, 3, 5, 1);     // FAST 3, 4, 5
    test::optimiseRange(e, 1, 30, 60, 10);  // SLOW 30, 40, 50, 60
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(e);
    ASSERT_EQ(engine.StartSingle(), 1);
    ASSERT_TRUE(engine.waitForCompletion(120s));
    engine.Stop();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].flags, mb::okCancel | mb::iconQuestion);
    EXPECT_EQ(jobsTotal.load(), 120.0f);
    EXPECT_EQ(jobsDone.load(), 120);
    EXPECT_EQ(engine.results.resultMap.size(), 120u);
}

// A run on fewer workers hands no job to a worker it did not start: it stores every result, and
// the same ones, signals included, as a run on all of them.
TEST_F(EngineRun, TheWorkerCountChangesNoResult) {
    useStocks(6);
    FormulaEntry e = entry(formulaExpert, "MAEXP");
    test::optimiseRange(e, 1, 30, 60, 5);  // SLOW 30, 35, …, 60: 42 jobs, more than the queues hold
    auto runOn = [&](int workers, ResultMap& results, SignalMap& signals) {
        CEvalEngin engine;
        engine.SetWorkerCount(workers);
        engine.SetScheme(scheme->data(), scheme->size());
        engine.SetFormula(e);
        ASSERT_EQ(engine.StartSingle(), 1);
        ASSERT_TRUE(engine.waitForCompletion(120s));
        engine.Stop();
        EXPECT_EQ(jobsDone.load(), 42) << workers << " workers";
        results = engine.results.resultMap;
        signals = engine.results.signalMap;
    };
    ResultMap all, limited;
    SignalMap allSignals, limitedSignals;
    runOn(workerCount, all, allSignals);
    for (int workers : {1, 3, 0, workerCount + 1}) {  // the last two are taken as all
        runOn(workers, limited, limitedSignals);
        ASSERT_EQ(limited.size(), 42u) << workers << " workers";
        ASSERT_EQ(limitedSignals.size(), allSignals.size()) << workers << " workers";
        for (const auto& [job, result] : all) {
            ASSERT_EQ(limited.count(job), 1u);
            EXPECT_EQ(std::memcmp(&limited.at(job), &result, sizeof result), 0);
            const std::vector<TradeSignal>& a = allSignals.at(job);
            const std::vector<TradeSignal>& b = limitedSignals.at(job);
            ASSERT_EQ(a.size(), b.size());
            EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(TradeSignal)), 0);
        }
    }
}

TEST_F(EngineRun, RefusalsStartNothing) {
    useStocks(2);
    FormulaEntry e = entry(formulaExpert, "MAEXP");
    e.params[0].optimise = 1;
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(e);
    prompts->answer(Button::Cancel);
    EXPECT_EQ(engine.StartSingle(), 0);  // the question declined
    EXPECT_FALSE(engine.active());
    server->refusePrepare = true;
    EXPECT_EQ(engine.StartSingle(), 0);  // the host refused: no question either
    EXPECT_EQ(prompts->shown.size(), 1u);
    EXPECT_FALSE(engine.active());
}

TEST_F(EngineRun, RefusesSettingsNoRunCanUse) {
    struct Case {
        const char* what;
        std::int32_t margin;
        float start, end, step;  // FAST optimised
        const char* message;     // the start of the refusal
    };
    const Case cases[] = {
        {"a margin of 0", 0, 3, 5, 1, "期货保证金必须大于0"},
        {"a negative margin", -12, 3, 5, 1, "期货保证金必须大于0"},
        {"sets without end", 12, 0, 1e38f, 1e-38f, "参数组合超过10000000组"},
    };
    useStocks(1);
    for (const Case& c : cases) {
        prompts->shown.clear();
        scheme->editHead([&](SchemeHead& h) { h.futuresMargin = c.margin; });
        FormulaEntry e = entry(formulaExpert, "MAEXP");
        e.params[0] = {1, "FAST", c.start, c.end, c.step, c.start};
        CEvalEngin engine;
        engine.SetScheme(scheme->data(), scheme->size());
        engine.SetFormula(e);
        EXPECT_EQ(engine.StartSingle(), 0) << c.what;
        EXPECT_FALSE(engine.active()) << c.what;
        ASSERT_EQ(prompts->shown.size(), 1u) << c.what;  // the refusal, before any question
        EXPECT_EQ(gbkToUtf8Lossy(prompts->shown[0].text).rfind(c.message, 0), 0u) << c.what;
        EXPECT_TRUE(server->serviceLog.empty()) << c.what;  // the host was not asked
    }
    // A combination whose item carries a margin of 0.
    scheme->editHead([](SchemeHead& h) { h.futuresMargin = 0; });
    CombinationItem item = zeroed<CombinationItem>();
    item.formula = entry(formulaExpert, "MAEXP");
    storeItemSettings(item, scheme->head());
    combinations.combinationItems = {item};
    prompts->shown.clear();
    CEvalEngin engine;
    EXPECT_EQ(engine.StartCombination(), 0);
    EXPECT_EQ(prompts->shown.size(), 1u);
}

TEST_F(EngineRun, ProgressEndsAtOneWhenStepsAccumulateInSinglePrecision) {
    useStocks(1);
    FormulaEntry e = entry(formulaExpert, "MAEXP");
    e.params[0] = {1,  "FAST", 30,
                   31, 0.05f,  30};  // 22 values each, the last two closer than a step
    e.params[1] = {1, "SLOW", 60, 61, 0.05f, 60};
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(e);
    ASSERT_EQ(engine.StartSingle(), 1);
    ASSERT_TRUE(engine.waitForCompletion(120s));
    engine.Stop();
    EXPECT_EQ(jobsTotal.load(), 484.0f);
    EXPECT_EQ(jobsDone.load(), 484);  // every set counted was evaluated: progress 484/484
    EXPECT_EQ(progressFraction.load(), 1.5f);
}

TEST_F(EngineRun, EmptyRunCompletesAtOnce) {
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(entry(formulaExpert, "MAEXP"));
    ASSERT_EQ(engine.StartSingle(), 1);
    ASSERT_TRUE(engine.waitForCompletion(10s));
    EXPECT_EQ(progressFraction.load(), 1.5f);
    engine.Stop();
    EXPECT_TRUE(engine.results.resultMap.empty());
}

TEST_F(EngineRun, StopEndsALongRunAndANewRunFollows) {
    useStocks(40);
    FormulaEntry e = entry(formulaExpert, "MAEXP");
    // 96 × 96 combinations for each of 40 stocks: far more than a busy machine finishes while
    // the test waits for its first jobs.
    e.params[0].optimise = 1;
    e.params[0].step = 0.2f;  // FAST 2 .. 21
    e.params[1].optimise = 1;
    e.params[1].step = 1.0f;  // SLOW 25 .. 120
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(e);
    ASSERT_EQ(engine.StartSingle(), 1);
    EXPECT_EQ(engine.StartSingle(), 1);  // already running: no second run
    for (auto deadline = std::chrono::steady_clock::now() + 10s;
         jobsDone.load() < 8 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::yield();
    EXPECT_GT(jobsTotal.load(), 300000.0f);
    auto before = std::chrono::steady_clock::now();
    engine.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 4s);
    EXPECT_FALSE(engine.active());
    EXPECT_LT(jobsDone.load(), jobsTotal.load());
    std::size_t partial = engine.results.resultMap.size();
    // What was computed stays; a job cut short by the stop counts as done without a result.
    EXPECT_GT(partial, 0u);
    EXPECT_LE(partial, static_cast<std::size_t>(jobsDone.load()));
    useStocks(1);
    e.params[0].optimise = e.params[1].optimise = 0;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(e);
    ASSERT_EQ(engine.StartSingle(), 1);
    ASSERT_TRUE(engine.waitForCompletion(60s));
    engine.Stop();
    EXPECT_EQ(engine.results.resultMap.size(), 1u);
}

TEST_F(EngineRun, DestroyingARunningEngineWaitsForItsThreads) {
    useStocks(40);
    FormulaEntry e = entry(formulaExpert, "MAEXP");
    e.params[0].optimise = 1;
    auto engine = std::make_unique<CEvalEngin>();
    engine->SetScheme(scheme->data(), scheme->size());
    engine->SetFormula(e);
    ASSERT_EQ(engine->StartSingle(), 1);
    engine.reset();  // must not leave a thread running over freed memory
    SUCCEED();
}

// Thousands of runs started and stopped at every moment of their life, a third of them as the
// window stops them, as soon as the polled fraction shows the end: every Stop must end its run
// (a cancel flag set outside the dispatcher's lock lost its wake-up and left the engine busy).
// The deadline only bounds the test on a slow machine; nothing here measures time.
TEST_F(EngineRun, StartStopStress) {
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());  // no instruments: each run ends at once
    engine.SetFormula(entry(formulaExpert, "MAEXP"));
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    const int runCount = 3000;
    int runs = 0;
    for (; runs < runCount && std::chrono::steady_clock::now() < deadline; ++runs) {
        ASSERT_EQ(engine.StartSingle(), 1) << "run " << runs;
        switch (runs % 3) {
            case 0:
                break;  // stopped at once, while it may still be starting its workers
            case 1:
                std::this_thread::yield();
                break;
            default:
                while (progressFraction.load() <= 1.05f &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                break;
        }
        engine.Stop();
        ASSERT_FALSE(engine.active()) << "run " << runs << " did not end on Stop";
    }
    EXPECT_GT(runs, 0);
}

// The MA crossover expert (5 and 30 bars) on the real S&P 500 series from 2000 to 2020,
// 100 shares a trade at the close, 0.05 % in and 0.15 % out. The expected trades come from a
// plain walk over the closes written here.
TEST_F(EngineRun, SP500CrossoverTradesMatchAnIndependentWalk) {
    int spx = data->find(74, "SPX");
    ASSERT_GE(spx, 0);
    const auto& bars = data->dayBars(spx);
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = 74;
    setFieldText(r.code, "SPX");
    scheme->setInstruments({r});
    scheme->editHead([](SchemeHead& h) {
        h.startDate = 20000103;
        h.endDate = 20200417;
        h.stockBuyFee = 0.05f;
        h.stockSellFee = 0.15f;
    });
    CEvalEngin engine;
    engine.SetScheme(scheme->data(), scheme->size());
    engine.SetFormula(entry(formulaExpert, "MAEXP"));
    ASSERT_EQ(engine.StartSingle(), 1);
    ASSERT_TRUE(engine.waitForCompletion(60s));
    engine.Stop();
    ASSERT_EQ(engine.results.signalMap.size(), 1u);
    const auto& stored = engine.results.signalMap.begin()->second;
    const EvalResult& result = engine.results.resultMap.begin()->second;

    // The independent walk.
    struct Trade {
        SignalKind kind;
        int bar;
        float price, profit;
    };
    std::vector<Trade> expected;
    const int n = static_cast<int>(bars.size());
    auto ma = [&](int i, int w) {
        double s = 0;
        for (int k = i - w + 1; k <= i; ++k) s += bars[static_cast<std::size_t>(k)].close;
        return s / w;
    };
    bool longOpen = false, shortOpen = false;
    float longEntry = 0, shortEntry = 0;
    double net = 0;
    for (int i = 30; i < n; ++i) {
        double f = ma(i, 5), s = ma(i, 30), pf = ma(i - 1, 5), ps = ma(i - 1, 30);
        bool up = f > s && pf <= ps, down = s > f && ps <= pf;
        float c = bars[static_cast<std::size_t>(i)].close;
        if (down && longOpen) {  // EXITLONG comes first within a bar, then EXITSHORT, then entries
            float p = (c - longEntry) * 100;
            expected.push_back({SignalKind::ExitLong, i, c, p});
            net += p - c * 100 * 0.0015f;
            longOpen = false;
        }
        if (up && shortOpen) {
            float p = (shortEntry - c) * 100;
            expected.push_back({SignalKind::ExitShort, i, c, p});
            net += p - c * 100 * 0.0015f;
            shortOpen = false;
        }
        if (up && !longOpen) {
            expected.push_back({SignalKind::EnterLong, i, c, 0});
            net -= c * 100 * 0.0005f;
            longOpen = true, longEntry = c;
        }
        if (down && !shortOpen) {
            expected.push_back({SignalKind::EnterShort, i, c, 0});
            net -= c * 100 * 0.0005f;
            shortOpen = true, shortEntry = c;
        }
    }
    float last = bars.back().close;
    if (longOpen || shortOpen) {
        float p = longOpen ? (last - longEntry) * 100 : (shortEntry - last) * 100;
        expected.push_back({SignalKind::FinalClose, n - 1, last, p});
        net += p - last * 100 * 0.0015f;
    }

    std::vector<Trade> got;
    for (const TradeSignal& s : stored)
        got.push_back({s.signalKind(), s.barIndex, s.price, s.profit});
    ASSERT_GT(expected.size(), 100u);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(kindValue(got[i].kind), kindValue(expected[i].kind)) << "record " << i;
        EXPECT_EQ(got[i].bar, expected[i].bar) << "record " << i;
        EXPECT_FLOAT_EQ(got[i].price, expected[i].price) << "record " << i;
        EXPECT_NEAR(got[i].profit, expected[i].profit, 0.01) << "record " << i;
    }
    EXPECT_NEAR(val(result.netProfit[sideTotal]), net, 1.0);
    EXPECT_EQ(val(result.trades[sideTotal]),
              static_cast<int>(std::count_if(expected.begin(), expected.end(), [](const Trade& t) {
                  return t.kind == SignalKind::ExitLong || t.kind == SignalKind::ExitShort ||
                         t.kind == SignalKind::FinalClose;
              })));
}

}  // namespace kvt
