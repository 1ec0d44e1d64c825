// The curves of a finished run's rows on the terminal's sample data: each job's curve agrees
// with the simulator's own account where the account is flat, parameter-set rows and the
// summary row are the sums of their jobs.

#include "core/analysis/run_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "core/engine/job_setting.h"
#include "core/engine/signal_kind.h"
#include "core/run/eval_run.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"

namespace kvt {
namespace {

using test::instrument;

using namespace std::chrono_literals;

class RunAnalysis : public test::EngineSuite {
protected:
    RunRequest request(bool optimise) const {
        RunRequest r;
        r.scheme = defaultSchemeRecord();
        r.scheme.editHead([](SchemeHead& h) {
            h.startDate = 20230101;
            h.endDate = 20231231;
        });
        r.scheme.setInstruments(
            {instrument(0, "000001"), instrument(1, "600001"), instrument(0, "000008")});
        FormulaEntry e = entry(formulaExpert, "MAEXP", 7);
        if (optimise) {
            test::optimiseRange(e, 0, 3, 5, 1);
            e.optimiseMarker = 1;
        }
        r.formulas = {e};
        return r;
    }
};

TEST_F(RunAnalysis, JobCurvesMeetTheAccountWhereItIsFlat) {
    CEvalEngin engine;
    EvalRun run(engine);
    // A target-period stop closes every trade after five bars: the account is often flat.
    RunRequest r = request(false);
    r.scheme.editHead([](SchemeHead& h) {
        h.targetPeriodOn = 1;
        h.targetPeriod = 5;
    });
    ASSERT_TRUE(run.start(r).ok());
    ASSERT_TRUE(run.waitForEnd(60s));
    run.stop();
    RunRows shown = run.rows();
    ASSERT_EQ(shown.rows.size(), 4u);
    JobContext ctx = engine.runContext();
    std::vector<AnalysisRow> rows = analyseRows(ctx, shown.rows, shown.view, engine.results, {});
    ASSERT_EQ(rows.size(), 4u);
    double ends = 0, starts = 0;
    int checked = 0;
    for (const AnalysisRow& row : rows) {
        if (isSummaryRow(row.key)) continue;
        const EvalResult& result = shown.rows.at(row.key);
        ASSERT_FALSE(row.curve.points.empty());
        EXPECT_TRUE(row.curve.hasReference);
        EXPECT_DOUBLE_EQ(row.curve.startEquity, result.initialCapital);
        // The final close leaves the account flat: the curve ends on the final capital.
        EXPECT_NEAR(row.curve.points.back().equity, result.finalCapital,
                    1e-5 * result.initialCapital);
        // After each closing record of a bar that leaves no position, the equity is the cash.
        std::optional<JobBars> bars = barsOfJob(ctx, row.key);
        ASSERT_TRUE(bars);
        const auto& signals = engine.results.signalMap.at(row.key);
        for (const TradeSignal& s : signals) {
            SignalKind k = s.signalKind();
            if (carriesNoOutcome(k) || s.barIndex < 0) continue;
            const DateStamp& at = bars->bars[static_cast<std::size_t>(s.barIndex)].stamp;
            for (const AnalysisPoint& p : row.curve.points) {
                if (stampKey(p.stamp) != stampKey(at) || p.inMarket) continue;
                EXPECT_NEAR(p.equity, s.capitalAfter, 1e-5 * result.initialCapital);
                ++checked;
            }
        }
        ends += row.curve.points.back().equity;
        starts += row.curve.startEquity;
    }
    EXPECT_GT(checked, 10);
    const AnalysisRow& summary = rows.front().key.formulaId == 0 ? rows.front() : rows.back();
    ASSERT_TRUE(isSummaryRow(summary.key));
    EXPECT_DOUBLE_EQ(summary.curve.startEquity, starts);
    EXPECT_NEAR(summary.curve.points.back().equity, ends, 1e-6 * starts);
    EXPECT_EQ(summary.figures.bars, static_cast<int>(summary.curve.points.size()));
    EXPECT_GT(summary.figures.timeInMarketPct, 0);
}

TEST_F(RunAnalysis, ParameterSetRowsSumTheirJobs) {
    CEvalEngin engine;
    EvalRun run(engine);
    ASSERT_TRUE(run.start(request(true)).ok());
    ASSERT_TRUE(run.waitForEnd(60s));
    run.stop();
    RunRows shown = run.rows();
    ASSERT_EQ(shown.view, RowView::ParameterSets);
    ASSERT_EQ(shown.rows.size(), 4u);  // three sets and the summary
    JobContext ctx = engine.runContext();
    std::vector<AnalysisRow> rows = analyseRows(ctx, shown.rows, shown.view, engine.results, {});
    double setEnds = 0;
    for (const AnalysisRow& row : rows) {
        if (isSummaryRow(row.key)) continue;
        double sum = 0, start = 0;
        int jobs = 0;
        for (const auto& [job, result] : engine.results.resultMap) {
            if (std::fabs(job.params[0] - row.key.params[0]) > 1e-5) continue;
            std::optional<AnalysisCurve> c =
                jobEquityCurve(ctx, job, engine.results.signalMap.at(job));
            ASSERT_TRUE(c);
            sum += c->points.back().equity;
            start += c->startEquity;
            ++jobs;
        }
        EXPECT_EQ(jobs, 3);
        EXPECT_DOUBLE_EQ(row.curve.startEquity, start);
        EXPECT_NEAR(row.curve.points.back().equity, sum, 1e-6 * start);
        EXPECT_NEAR(row.figures.endEquity, sum, 1e-6 * start);
        setEnds += sum;
    }
    auto summary = std::find_if(rows.begin(), rows.end(),
                                [](const AnalysisRow& r) { return isSummaryRow(r.key); });
    ASSERT_NE(summary, rows.end());
    EXPECT_NEAR(summary->figures.endEquity, setEnds, 1e-6 * setEnds);
    // Without curves the figures stay.
    std::vector<AnalysisRow> lean =
        analyseRows(ctx, shown.rows, shown.view, engine.results, {0, false});
    ASSERT_EQ(lean.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(lean[i].curve.points.empty());
        EXPECT_DOUBLE_EQ(lean[i].figures.sharpe, rows[i].figures.sharpe);
    }
}

// On one instrument every job shares its bars: the figures are streamed without curves, on
// several threads, and must be those of the curves.
TEST_F(RunAnalysis, FiguresWithoutCurvesAreTheCurvesFigures) {
    RunRequest r = request(false);
    r.scheme.setInstruments({instrument(0, "000001")});
    FormulaEntry& e = r.formulas.front();
    test::optimiseRange(e, 0, 2, 21, 1);
    e.optimiseMarker = 1;
    CEvalEngin engine;
    EvalRun run(engine);
    ASSERT_TRUE(run.start(r).ok());
    ASSERT_TRUE(run.waitForEnd(60s));
    run.stop();
    RunRows shown = run.rows();
    ASSERT_EQ(shown.rows.size(), 21u);  // enough rows for the threads
    JobContext ctx = engine.runContext();
    std::vector<AnalysisRow> curves =
        analyseRows(ctx, shown.rows, shown.view, engine.results, {1.5, true});
    std::vector<AnalysisRow> lean =
        analyseRows(ctx, shown.rows, shown.view, engine.results, {1.5, false, true});
    ASSERT_EQ(lean.size(), curves.size());
    for (std::size_t i = 0; i < lean.size(); ++i) {
        const AnalysisFigures &a = lean[i].figures, &b = curves[i].figures;
        EXPECT_EQ(a.bars, b.bars) << i;
        EXPECT_GT(a.bars, 200) << i;
        for (auto [x, y] : {std::pair{a.endEquity, b.endEquity},
                            {a.sharpe, b.sharpe},
                            {a.sortino, b.sortino},
                            {a.calmar, b.calmar},
                            {a.maxDrawdownPct, b.maxDrawdownPct},
                            {a.averageDrawdownPct, b.averageDrawdownPct},
                            {a.timeInMarketPct, b.timeInMarketPct},
                            {a.volatilityPct, b.volatilityPct},
                            {a.bestMonthPct, b.bestMonthPct}})
            EXPECT_NEAR(x, y, 1e-9 * (1 + std::fabs(y))) << i;
        EXPECT_EQ(a.maxDrawdownBars, b.maxDrawdownBars) << i;
        EXPECT_EQ(a.longestDrawdownDays, b.longestDrawdownDays) << i;
        EXPECT_EQ(a.drawdowns, b.drawdowns) << i;
        EXPECT_EQ(a.worstMonth, b.worstMonth) << i;
        // Only the summary row keeps its curve, the sum of the sets' on every bar.
        if (isSummaryRow(lean[i].key)) {
            ASSERT_EQ(lean[i].curve.points.size(), curves[i].curve.points.size());
            EXPECT_TRUE(lean[i].curve.hasReference);
            for (std::size_t k = 0; k < lean[i].curve.points.size(); ++k) {
                const AnalysisPoint &p = lean[i].curve.points[k], &q = curves[i].curve.points[k];
                EXPECT_EQ(stampKey(p.stamp), stampKey(q.stamp));
                EXPECT_NEAR(p.equity, q.equity, 1e-6);
                EXPECT_NEAR(p.reference, q.reference, 1e-6);
                EXPECT_EQ(p.inMarket, q.inMarket);
            }
        } else {
            EXPECT_TRUE(lean[i].curve.points.empty());
        }
        ASSERT_EQ(lean[i].years.size(), curves[i].years.size()) << i;
        for (std::size_t y = 0; y < lean[i].years.size(); ++y)
            EXPECT_NEAR(lean[i].years[y].yearPct, curves[i].years[y].yearPct, 1e-9) << i;
    }
}

}  // namespace
}  // namespace kvt
