// The start sequence that the main window and the command line share, on the terminal's sample
// data and formula library: a whole run, each refusal in its fixed order with its message, a
// stop in the middle of a run, and the progress text.

#include "core/run/eval_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/data/host_server.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::instrument;

using namespace std::chrono_literals;

class RunSequence : public test::EngineSuite {
protected:
    // A single run of a library formula over instruments, 2023, the default settings.
    static RunRequest single(std::uint8_t type, const char* name,
                             std::vector<InstrumentRef> instruments) {
        // With the MAEXP expert the request passes the start checks as it stands, so a refusal
        // test can break a rule and know that the refusal comes from its own change.
        RunRequest r;
        r.scheme = defaultSchemeRecord();
        r.scheme.editHead([](SchemeHead& h) {
            h.startDate = 20230101;
            h.endDate = 20231231;
        });
        r.scheme.setInstruments(instruments);
        r.formulas = {test::libraryEntry(*library, type, name, 7)};
        return r;
    }
};

}  // namespace

TEST_F(RunSequence, RunsToTheEndAndHandsBackRowsAndList) {
    RunRequest request =
        single(formulaExpert, "MAEXP", {instrument(0, "000001"), instrument(1, "600001")});
    request.priceAdjust = 2;
    // Declared before the run that uses it, so it is destroyed after the run.
    CEvalEngin engine;
    EvalRun run(engine);
    ASSERT_TRUE(run.start(request).ok());
    EXPECT_TRUE(run.started());
    // The global state the engine reads was set from the request.
    EXPECT_EQ(combinationMode, 0);
    EXPECT_EQ(compositeMode, 0);
    EXPECT_EQ(priceAdjustMode, 2u);
    // The engine was handed the settings without the period and adjust fields.
    EXPECT_EQ(run.evaluatedScheme().head().period, 0);
    EXPECT_EQ(run.evaluatedScheme().head().priceAdjust, 0);
    // The run keeps the request's own settings apart from the copy given to the engine: the day
    // period survives here while it is 0 there.
    EXPECT_EQ(run.request().scheme.head().period, periodNumber(PeriodId::Day));

    ASSERT_TRUE(run.waitForEnd(60s));
    EXPECT_TRUE(run.progress().ended());
    // A run that has ended is closed by stop as well. It then reports 2 of 2 jobs and no
    // interruption, and the engine is idle afterwards.
    RunOutcome outcome = run.stop();
    EXPECT_FALSE(outcome.interrupted);
    EXPECT_EQ(outcome.jobsDone, 2);
    EXPECT_EQ(outcome.jobsTotal, 2.0f);
    EXPECT_FALSE(engine.active());
    EXPECT_EQ(run.results().resultMap.size(), 2u);

    RunRows rows = run.rows();
    EXPECT_EQ(rows.view, RowView::Instruments);
    ASSERT_EQ(rows.rows.size(), 3u);  // the summary row first, then the two instruments
    EXPECT_TRUE(isSummaryRow(rows.rows.begin()->first));
    ListTexts list = run.list(rows);
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(list.rows[1][0], "000001");
    EXPECT_EQ(list.rows[2][0], "600001");

    // The sample ends in 2025: every instrument has bars in 2023, and the data goes beyond.
    RangeCoverage c = run.rangeCoverage();
    // Coverage compares the requested range with the bars at hand: no instrument is without bars,
    // and a dataLast later than rangeEnd tells that the data reaches past the requested end.
    EXPECT_EQ(c.instruments, 2);
    EXPECT_EQ(c.withoutBars, 0);
    EXPECT_EQ(c.rangeStart, 20230101);
    EXPECT_EQ(c.rangeEnd, 20231231);
    EXPECT_EQ(c.dataLast, 20251231);
}

TEST_F(RunSequence, OptimisedEntryListsParameterSets) {
    RunRequest request = single(formulaExpert, "MAEXP", {instrument(0, "000001")});
    FormulaEntry& e = request.formulas[0];
    // Optimise is on, and FAST runs from 3 to 4 in steps of 1, which makes two parameter sets for
    // the one instrument and switches the rows to the parameter-set view.
    e.params[0] = {1, "FAST", 3, 4, 1, 3};  // marker left 0: the start sets it
    CEvalEngin engine;
    EvalRun run(engine);
    ASSERT_TRUE(run.start(request).ok());
    ASSERT_TRUE(run.waitForEnd(60s));
    run.stop();
    // The marker is filled in on the run's own request, so a caller may leave it 0 and read the
    // value here.
    EXPECT_EQ(run.request().formulas[0].optimiseMarker, 1);
    // No answer was scripted, so the prompter takes the box's first button and the run goes on.
    ASSERT_EQ(prompts->shown.size(), 1u);  // the engine's question, answered OK
    RunRows rows = run.rows();
    EXPECT_EQ(rows.view, RowView::ParameterSets);
    EXPECT_EQ(rows.rows.size(), 3u);  // summary, FAST 3, FAST 4
}

// Each case starts from a valid request and breaks it. Where a case breaks two rules at once, the
// refusal it expects shows which test runs first: formula before instrument, instrument before
// dates, account functions before period. That order decides which message the user sees.
TEST_F(RunSequence, RefusalsComeInTheirFixedOrderWithTheirMessage) {
    struct Case {
        const char* what;
        void (*change)(RunRequest&);
        StartRefusal refusal;
        const char* message;  // UTF-8; "" for none
        int page;
    };
    const Case cases[] = {
        {"no formula",
         [](RunRequest& r) {
             r.formulas.clear();
             r.scheme.setInstruments({});
         },
         StartRefusal::NoFormula, "请选择评测的公式!", 0},
        // No instrument and dates the wrong way round: the instrument test comes first.
        {"no instrument",
         [](RunRequest& r) {
             r.scheme.setInstruments({});
             r.scheme.editHead([](SchemeHead& h) { h.startDate = 20240101; });
         },
         StartRefusal::NoInstrument, "请加入参加评测的品种!", 4},
        {"a condition without a closing rule",
         [](RunRequest& r) {
             // Neither the default scheme nor the condition formula brings a closing rule, so this
             // change alone is enough for the refusal.
             r.formulas = {test::libraryEntry(*library, formulaCondition, "MAGOLD", 7)};
         },
         StartRefusal::NoClosingRule, "需要至少设置一个平仓条件!", 3},
        {"start after end",
         [](RunRequest& r) { r.scheme.editHead([](SchemeHead& h) { h.startDate = 20240101; }); },
         StartRefusal::StartAfterEnd, "评测时间段设置错误!", 1},
        {"no margin",
         [](RunRequest& r) { r.scheme.editHead([](SchemeHead& h) { h.futuresMargin = 0; }); },
         StartRefusal::NoMargin, "期货保证金必须大于0，评测不能开始。", 2},
        {"account functions",
         [](RunRequest& r) {
             r.tradable = r.accountFunctions = true;
             // The account test comes before the period test.
             r.formulas[0].period = periodNumber(PeriodId::Sec5);
         },
         StartRefusal::AccountFunctions, "逐K线运行指标中含有帐户函数，暂不支持测试!", -1},
        {"5-second bars",
         [](RunRequest& r) { r.formulas[0].period = periodNumber(PeriodId::Sec5); },
         StartRefusal::SecondPeriod, "暂不支持秒线周期，请重新选择周期!", 0},
        {"15-second bars",
         [](RunRequest& r) { r.formulas[0].period = periodNumber(PeriodId::Sec15); },
         StartRefusal::SecondPeriod, "暂不支持秒线周期，请重新选择周期!", 0},
        {"a formula the library lacks", [](RunRequest& r) { r.formulas[0].number = 999; },
         StartRefusal::NoFormulaRecord, "", -1},
        {"a composite index out of range",
         [](RunRequest& r) {
             r.mode = RunMode::Composite;
             r.compositeIndex = 0;  // no composite formula is loaded
         },
         StartRefusal::NoFormula, "请选择评测的公式!", 0},
        {"an empty combination", [](RunRequest& r) { r.mode = RunMode::Combination; },
         StartRefusal::EmptyCombination, "当前组合没有方案可供评测!", -1},
        {"a combination item without margin",
         [](RunRequest& r) {
             // The item is filled while the margin is still valid, and only the copy made
             // afterwards gets −1. The first item therefore passes and the message names the
             // second. A negative margin is refused like the 0 of the earlier case.
             SchemeHead h = r.scheme.head();
             CombinationItem item = zeroed<CombinationItem>();
             item.formula = r.formulas[0];
             item.instrument = r.scheme.instrument(0);
             storeItemSettings(item, h);
             h.futuresMargin = -1;
             CombinationItem bad = item;
             storeItemSettings(bad, h);
             r.mode = RunMode::Combination;
             r.items = {item, bad};
         },
         StartRefusal::ItemNoMargin, "组合的第2个方案：期货保证金必须大于0，评测不能开始。", -1},
    };
    for (const Case& c : cases) {
        // A new request, engine and run for each case, so that nothing a refused start leaves in
        // them can affect the next.
        RunRequest request = single(formulaExpert, "MAEXP", {instrument(0, "000001")});
        c.change(request);
        CEvalEngin engine;
        EvalRun run(engine);
        StartCheck check = run.start(request);
        EXPECT_EQ(check.refusal, c.refusal) << c.what;
        EXPECT_EQ(gbkToUtf8Lossy(startRefusalText(check.refusal, check.item)), c.message) << c.what;
        EXPECT_EQ(startRefusalPage(check.refusal), c.page) << c.what;
        EXPECT_FALSE(run.started()) << c.what;
        EXPECT_FALSE(engine.active()) << c.what;
        // The server and the prompter are shared by all cases, so a data request or a box left by
        // an earlier case would show here too.
        EXPECT_TRUE(server->serviceLog.empty()) << c.what;  // the host was not asked for data
        EXPECT_TRUE(prompts->shown.empty()) << c.what;      // the caller shows the message
    }
}

TEST_F(RunSequence, FormulaWithoutOutputLineIsRefused) {
    // The catalogue refuses such a file; a library of another maker may still hold one.
    calc::FormulaDef def;
    def.type = formulaIndicator;
    def.shortName = "SILENT";
    calc::FormulaLibrary silent;
    silent.load({def});
    // Formulas are looked up through this global pointer, so it must point to the library that the
    // request's entry was taken from.
    calcInterface = &silent;
    RunRequest request = single(formulaExpert, "MAEXP", {instrument(0, "000001")});
    request.formulas = {test::libraryEntry(silent, formulaIndicator, "SILENT", 7)};
    request.tradable = true;  // no condition, no closing rule needed
    CEvalEngin engine;
    EvalRun run(engine);
    StartCheck check = run.start(request);
    // Restored before the checks, because silent is a local object and the pointer would otherwise
    // outlive it.
    calcInterface = library;
    EXPECT_EQ(check.refusal, StartRefusal::NoOutputLine);
    EXPECT_EQ(gbkToUtf8Lossy(startRefusalText(check.refusal)), "请规范公式输出!");
    EXPECT_EQ(startRefusalPage(check.refusal), 0);
    EXPECT_FALSE(engine.active());
}

TEST_F(RunSequence, HostRefusalAndDeclinedQuestionStartNothing) {
    RunRequest request = single(formulaExpert, "MAEXP", {instrument(0, "000001")});
    CEvalEngin engine;
    EvalRun run(engine);
    server->refusePrepare = true;
    EXPECT_EQ(run.start(request).refusal, StartRefusal::HostRefused);
    EXPECT_FALSE(engine.active());
    server->refusePrepare = false;
    // A range of 3 to 5 with optimise on makes the engine ask its question. The answer has to be
    // queued before start, which shows the box before it returns.
    request.formulas[0].params[0] = {1, "FAST", 3, 5, 1, 3};
    prompts->answer(Button::Cancel);
    // A declined question ends in the same refusal as a host that says no. The run refused above
    // is used again, so a refused start must leave it ready for another.
    EXPECT_EQ(run.start(request).refusal, StartRefusal::HostRefused);
    EXPECT_FALSE(run.started());
    EXPECT_EQ(startRefusalText(StartRefusal::HostRefused), "");  // the engine or host said why
}

TEST_F(RunSequence, BarByBarFormulaIsAnnouncedAndRuns) {
    calc::CatalogueLoad load = calc::loadFormulaText(
        "type = \"indicator\"\nname = \"STEPMA\"\ndescription = \"\"\ntradable = true\nbarwise = "
        "true\n"
        "source = "
        "\"\"\"\nBUY:CROSS(CLOSE,MA(CLOSE,5)),OPENLONG;\nSELL:CROSS(MA(CLOSE,5),CLOSE),CLOSELONG;"
        "\n\"\"\"\n",
        "stepma.toml");
    // Must hold before the move below; a failed load would otherwise leave the library without
    // STEPMA. The first load error is printed as the reason.
    ASSERT_EQ(load.formulas.size(), 1u) << (load.errors.empty() ? "" : load.errors[0]);
    calc::FormulaLibrary stepwise;
    stepwise.load(std::move(load.formulas));
    calcInterface = &stepwise;
    RunRequest request = single(formulaExpert, "MAEXP", {instrument(0, "000001")});
    request.formulas = {test::libraryEntry(stepwise, formulaIndicator, "STEPMA", 7)};
    request.tradable = request.barwise = true;
    CEvalEngin engine;
    EvalRun run(engine);
    // No ASSERT from here until the pointer is restored: a failing one returns from the test at
    // once and would leave calcInterface on a destroyed local library.
    StartCheck check = run.start(request);
    bool ended = check.ok() && run.waitForEnd(60s);
    // Stopping comes before the library is switched back, so that a run that outlasted the wait
    // does not change libraries midway.
    run.stop();
    calcInterface = library;
    ASSERT_TRUE(check.ok());
    EXPECT_TRUE(ended);
    EXPECT_EQ(tradableSelected, 1);
    EXPECT_EQ(tradableBarwise, 1);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(gbkToUtf8Lossy(prompts->shown[0].text),
              "公式中含有逐K线运行函数，评测可能需要更多时间\r\n");  // ShowMessage appends CR LF
    EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconInformation);
    EXPECT_EQ(run.results().resultMap.size(), 1u);
}

TEST_F(RunSequence, TheBarLimitComesFromTheRequestOrTheUsersSettings) {
    // 000001 has 255 bars in 2023 and 100 extra bars before: a tradable job bar by bar keeps the
    // last `limit` of the 355, and the run says how many it left out.
    test::TempDir user;
    user.write("user.ini", "[Other]\r\nBarwiseBarLimit=200\r\n");
    struct Case {
        int requested;
        std::string userDirectory;
        int limit;
    };
    const Case cases[] = {
        {120, user.path(), 120},  // the request's own
        {0, user.path(), 200},    // the user's setting
        {0, "", barCap},          // no user directory
    };
    for (const Case& c : cases) {
        userDir = c.userDirectory;
        RunRequest request = single(formulaIndicator, "TRMA", {instrument(0, "000001")});
        request.tradable = request.barwise = true;
        request.barLimit = c.requested;
        CEvalEngin engine;
        EvalRun run(engine);
        ASSERT_TRUE(run.start(request).ok());
        ASSERT_TRUE(run.waitForEnd(60s));
        run.stop();
        EXPECT_EQ(engine.barLimit(), c.limit) << c.requested;
        ASSERT_EQ(run.results().resultMap.size(), 1u);
        EXPECT_EQ(test::val(run.results().resultMap.begin()->second.barCount),
                  std::min(c.limit, 355));
        if (c.limit >= 355) {
            EXPECT_TRUE(run.results().notices.empty());
            continue;
        }
        ASSERT_EQ(run.results().notices.size(), 1u) << c.requested;
        EXPECT_EQ(run.results().notices[0].evaluated, c.limit);
        EXPECT_EQ(run.results().notices[0].available, 355);
    }
    userDir.clear();
}

TEST_F(RunSequence, StopInTheMiddleKeepsWhatWasComputed) {
    std::vector<InstrumentRef> stocks;
    for (int i = 0; i < data->size() && stocks.size() < 20; ++i)
        if (data->at(i).kind == hostdata::InstrumentKind::Stock)
            stocks.push_back(instrument(data->at(i).market, data->at(i).code.c_str()));
    RunRequest request = single(formulaExpert, "MAEXP", stocks);
    request.scheme.editHead([](SchemeHead& h) {
        // Ten years of bars for each job help to keep the run long enough to be caught in the
        // middle.
        h.startDate = 20160101;
        h.endDate = 20251231;
    });
    FormulaEntry& e = request.formulas[0];
    e.params[0].optimise = 1;  // 20 × 20 sets for each of 20 stocks
    e.params[1].optimise = 1;
    CEvalEngin engine;
    EvalRun run(engine);
    ASSERT_TRUE(run.start(request).ok());
    // Polled as a window's timer polls it, until a few jobs are done.
    for (auto deadline = std::chrono::steady_clock::now() + 30s;
         run.progress().jobsDone < 8 && std::chrono::steady_clock::now() < deadline;)
        std::this_thread::sleep_for(1ms);
    // The loop above also ends after 30 seconds, so a stalled run fails the check for 8 jobs
    // further down and does not hang the test.
    RunProgress during = run.progress();
    EXPECT_FALSE(during.ended());
    EXPECT_EQ(during.jobsTotal, 8000.0f);
    RunOutcome outcome = run.stop();
    EXPECT_TRUE(outcome.interrupted);
    // Bounds and not exact counts, because jobs can go on finishing between the last poll and the
    // stop.
    EXPECT_GE(outcome.jobsDone, 8);
    EXPECT_LT(outcome.jobsDone, 8000);
    EXPECT_EQ(outcome.jobsTotal, 8000.0f);
    EXPECT_FALSE(engine.active());
    // What was computed stays, and a second stop changes nothing.
    std::size_t kept = run.results().resultMap.size();
    EXPECT_GT(kept, 0u);
    // At most one stored result per finished job; a finished job need not have one.
    EXPECT_LE(kept, static_cast<std::size_t>(outcome.jobsDone));
    EXPECT_EQ(run.stop().jobsDone, outcome.jobsDone);
    EXPECT_EQ(run.progress().jobsDone, outcome.jobsDone);
    EXPECT_FALSE(run.rows().rows.empty());
}

// A stop begun without waiting: an ended run's rows are read while the engine winds down and
// are those read after the stop; a run asked to stop before its end is interrupted; either way
// stop() then leaves the engine idle, and a second run starts on it.
TEST_F(RunSequence, BegunStopLetsTheRowsBeReadWhileTheEngineWindsDown) {
    std::vector<InstrumentRef> stocks;
    for (int i = 0; i < data->size() && stocks.size() < 20; ++i)
        if (data->at(i).kind == hostdata::InstrumentKind::Stock)
            stocks.push_back(instrument(data->at(i).market, data->at(i).code.c_str()));
    RunRequest small = single(formulaExpert, "MAEXP", {instrument(0, "000001")});
    small.formulas[0].params[0] = {1, "FAST", 3, 6, 1, 3};
    RunRequest large = single(formulaExpert, "MAEXP", stocks);
    large.formulas[0].params[0].optimise = 1;  // 20 × 20 sets for each of 20 stocks
    large.formulas[0].params[1].optimise = 1;
    struct Case {
        const char* what;
        const RunRequest* request;
        bool waitForTheEnd;
    };
    CEvalEngin engine;
    for (Case k : {Case{"ended", &small, true}, Case{"at once", &large, false},
                   Case{"ended again", &small, true}}) {
        EvalRun run(engine);
        ASSERT_TRUE(run.start(*k.request).ok()) << k.what;
        if (k.waitForTheEnd) {
            ASSERT_TRUE(run.waitForEnd(60s)) << k.what;
        }
        run.beginStop();
        RunRows during;
        if (k.waitForTheEnd) during = run.rows();
        RunOutcome outcome = run.stop();
        EXPECT_EQ(outcome.interrupted, !k.waitForTheEnd) << k.what;
        EXPECT_FALSE(engine.active()) << k.what;
        if (!k.waitForTheEnd) {
            EXPECT_LT(outcome.jobsDone, 8000) << k.what;
            continue;
        }
        EXPECT_EQ(outcome.jobsDone, 4) << k.what;
        RunRows after = run.rows();
        ASSERT_EQ(during.rows.size(), 5u) << k.what;  // the summary and four sets
        ASSERT_EQ(after.rows.size(), during.rows.size()) << k.what;
        for (auto a = during.rows.begin(), b = after.rows.begin(); a != during.rows.end();
             ++a, ++b) {
            EXPECT_EQ(compareJobs(a->first, b->first), 0) << k.what;
            EXPECT_EQ(std::memcmp(&a->second, &b->second, sizeof a->second), 0) << k.what;
        }
    }
}

TEST_F(RunSequence, RangeOutsideTheDataHoldsNoBar) {
    struct Case {
        int start, end;
        int withoutBars, dataFirst;
    };
    // 000001 and 600001 trade from 2016-01-04 to 2025-12-31 in the sample.
    const Case cases[] = {
        {20260101, 20261231, 2, 20160104},  // after the data
        {20000101, 20001231, 2, 20160104},  // before it
        {20250101, 20261231, 0, 0},         // partly inside: bars, but the data ends first
    };
    for (const Case& c : cases) {
        RunRequest request =
            single(formulaExpert, "MAEXP", {instrument(0, "000001"), instrument(1, "600001")});
        request.scheme.editHead([&](SchemeHead& h) {
            h.startDate = c.start;
            h.endDate = c.end;
        });
        CEvalEngin engine;
        EvalRun run(engine);
        // A range without bars is no reason to refuse: the run starts and ends normally, and the
        // coverage tells that the instruments had nothing to evaluate.
        ASSERT_TRUE(run.start(request).ok());
        ASSERT_TRUE(run.waitForEnd(60s));
        run.stop();
        RangeCoverage coverage = run.rangeCoverage();
        EXPECT_EQ(coverage.instruments, 2) << c.start;
        EXPECT_EQ(coverage.withoutBars, c.withoutBars) << c.start;
        // The first two cases give the date where the data begins, because instruments lack bars;
        // in the third none lacks them and the field stays 0.
        EXPECT_EQ(coverage.dataFirst, c.dataFirst) << c.start;
        EXPECT_EQ(coverage.dataLast, 20251231) << c.start;
    }
}

TEST(RunProgressText, JobsAndElapsedMinutesAndSeconds) {
    struct Case {
        int done;
        float total;
        double seconds;
        const char* text;
    };
    // The total is a float printed without decimals, so 2.5 shows as 2 and 3.5 as 4. A negative
    // time, as in the last case, shows as 00:00.
    const Case cases[] = {
        {0, 0, 0, "0/0 00:00"},
        {3, 16000, 61.9, "3/16000 01:01"},  // seconds are truncated, not rounded
        {7, 10, 3599.99, "7/10 59:59"},
        {10, 10, 3600, "10/10 60:00"},  // minutes go on past the hour
        {1, 2.5f, 5, "1/2 00:05"},      // "%.f" rounds half to even
        {2, 3.5f, -1, "2/4 00:00"},
    };
    for (const Case& c : cases) {
        RunProgress p;
        p.jobsDone = c.done;
        p.jobsTotal = c.total;
        p.elapsedSeconds = c.seconds;
        EXPECT_EQ(progressText(p), c.text) << c.text;
    }
}

}  // namespace kvt
