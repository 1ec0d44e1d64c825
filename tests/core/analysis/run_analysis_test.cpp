// The curves of a finished run's rows on the terminal's sample data: each job's curve agrees
// with the simulator's own account where the account is flat, parameter-set rows and the
// summary row are the sums of their jobs.

#include "core/analysis/run_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "analysis_bits.h"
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
    // The 21 parameter-set rows of FAST 2..21 on one instrument, run to their end by engine:
    // every job shares its bars.
    RunRows oneInstrumentGrid(CEvalEngin& engine) const {
        RunRequest r = request(false);
        r.scheme.setInstruments({instrument(0, "000001")});
        FormulaEntry& e = r.formulas.front();
        test::optimiseRange(e, 0, 2, 21, 1);
        e.optimiseMarker = 1;
        EvalRun run(engine);
        EXPECT_TRUE(run.start(r).ok());
        EXPECT_TRUE(run.waitForEnd(60s));
        run.stop();
        return run.rows();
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
    CEvalEngin engine;
    RunRows shown = oneInstrumentGrid(engine);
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

// The streamed figures of a grid on one instrument against the plain mechanics they replace:
// each job's equity bar by bar (visitMarkedEquityOnCloses) into AnalysisAccumulator::addAll, the
// summary's the rows' equities summed in eight stripes (every eighth row from the first, from the
// second, ...), each in row order, the stripes then in order. Every figure, month and summary
// point the same bit for bit, with the calling thread alone, three threads and the pool's, on a
// grid that is always in the market and on one flat between short trades, with and without a
// risk-free rate.
TEST_F(RunAnalysis, StreamedFiguresAreThePlainMechanicsBitForBitOnAnyThreads) {
    struct Case {
        bool shortTrades;
        double riskFree;
    };
    for (Case k : {Case{false, 0.0}, Case{true, 0.0}, Case{true, 1.5}, Case{false, 2.0}}) {
        const std::string where = std::string(k.shortTrades ? "short trades" : "in the market") +
                                  ", risk-free " + std::to_string(k.riskFree);
        RunRequest r = request(false);
        r.scheme.setInstruments({instrument(0, "000001")});
        r.scheme.editHead([&](SchemeHead& h) {
            h.targetPeriodOn = k.shortTrades ? 1 : 0;
            h.targetPeriod = 5;
        });
        FormulaEntry& e = r.formulas.front();
        e.params[0].optimise = 1;
        e.params[0].minimum = 2;
        e.params[0].maximum = 21;
        e.params[0].step = 1;
        e.optimiseMarker = 1;
        CEvalEngin engine;
        EvalRun run(engine);
        ASSERT_TRUE(run.start(r).ok());
        ASSERT_TRUE(run.waitForEnd(60s));
        run.stop();
        RunRows shown = run.rows();
        ASSERT_EQ(shown.rows.size(), 21u);  // enough rows for eight stripes
        JobContext ctx = engine.runContext();

        // The plain mechanics.
        const SchemeHead h = r.scheme.head();
        std::vector<AnalysisFigures> figures;
        std::vector<std::vector<AnalysisYear>> years;
        std::vector<double> sum[8];
        double starts[8] = {};
        std::vector<std::uint8_t> held[8];
        AnalysisCalendar calendar;
        std::vector<double> closes;
        std::vector<DateStamp> stamps;
        std::size_t index = 0, summaryAt = 0;
        int flat = 0;
        AnalysisSettings settings;
        settings.riskFreePct = k.riskFree;
        for (const auto& [key, result] : shown.rows) {
            const std::size_t row = index++;
            figures.emplace_back();
            years.emplace_back();
            if (isSummaryRow(key)) {
                summaryAt = row;
                continue;
            }
            const EvalJob* job = nullptr;
            for (const auto& [stored, stats] : engine.results.resultMap)
                if (std::fabs(stored.params[0] - key.params[0]) < 1e-5) job = &stored;
            ASSERT_NE(job, nullptr) << where;
            std::optional<JobBars> bars = barsOfJob(ctx, *job);
            ASSERT_TRUE(bars);
            int from = -1, to = -1;
            for (std::size_t i = 0; i < bars->bars.size(); ++i) {
                int d = bars->bars[i].stamp.yyyymmdd();
                if (d < h.startDate || d > h.endDate) continue;
                if (from < 0) from = static_cast<int>(i);
                to = static_cast<int>(i) + 1;
            }
            ASSERT_GT(to - from, 200);
            if (closes.empty())
                for (int i = from; i < to; ++i) {
                    calendar.add(bars->bars[static_cast<std::size_t>(i)].stamp);
                    stamps.push_back(bars->bars[static_cast<std::size_t>(i)].stamp);
                    closes.push_back(bars->bars[static_cast<std::size_t>(i)].close);
                }
            const std::size_t points = closes.size();
            std::vector<double> equity(points);
            std::vector<std::uint8_t> in(points);
            visitMarkedEquityOnCloses(engine.results.signalMap.at(*job),
                                      static_cast<int>(bars->bars.size()), from, to, closes.data(),
                                      h.initialCapital, 1.0f, [&](int p, double x, bool inMarket) {
                                          equity[static_cast<std::size_t>(p)] = x;
                                          in[static_cast<std::size_t>(p)] = inMarket ? 1 : 0;
                                      });
            AnalysisAccumulator acc(h.initialCapital, settings, calendar);
            acc.addAll(equity.data(), in.data(), points);
            figures.back() = acc.figures();
            years.back() = acc.years();
            std::vector<double>& s = sum[row % 8];
            std::vector<std::uint8_t>& hs = held[row % 8];
            starts[row % 8] += h.initialCapital;
            s.resize(points, 0.0);
            hs.resize(points, 0);
            for (std::size_t p = 0; p < points; ++p) {
                s[p] += equity[p];
                hs[p] |= in[p];
                flat += in[p] ? 0 : 1;
            }
        }
        if (k.shortTrades) {
            EXPECT_GT(flat, 1000) << where;
        }
        std::vector<double> total(closes.size(), 0.0);
        std::vector<std::uint8_t> totalHeld(closes.size(), 0);
        for (int t = 0; t < 8; ++t)
            for (std::size_t p = 0; p < sum[t].size(); ++p) {
                total[p] += sum[t][p];
                totalHeld[p] |= held[t][p];
            }
        double start = 0;
        for (double x : starts) start += x;
        AnalysisAccumulator acc(start, settings, calendar);
        acc.addAll(total.data(), totalHeld.data(), total.size());
        figures[summaryAt] = acc.figures();
        years[summaryAt] = acc.years();

        for (unsigned threads : {1u, 3u, 0u}) {
            AnalysisOptions o;
            o.riskFreePct = k.riskFree;
            o.keepCurves = false;
            o.summaryCurve = true;
            o.threads = threads;
            std::vector<AnalysisRow> lean =
                analyseRows(ctx, shown.rows, shown.view, engine.results, o);
            ASSERT_EQ(lean.size(), figures.size());
            const std::string on = where + ", threads " + std::to_string(threads);
            for (std::size_t i = 0; i < lean.size(); ++i) {
                test::expectSameFigures(lean[i].figures, figures[i],
                                        on + ", row " + std::to_string(i));
                test::expectSameYears(lean[i].years, years[i], on + ", row " + std::to_string(i));
            }
            const AnalysisCurve& c = lean[summaryAt].curve;
            ASSERT_EQ(c.points.size(), total.size()) << on;
            for (std::size_t p = 0; p < total.size(); ++p) {
                EXPECT_TRUE(test::sameBits(c.points[p].equity, total[p])) << on << ", point " << p;
                EXPECT_EQ(c.points[p].inMarket, totalHeld[p] != 0) << on;
                EXPECT_EQ(stampKey(c.points[p].stamp), stampKey(stamps[p])) << on;
            }
        }
    }
}

// A row's jobs are found in the store however the rows and the stored jobs line up: with the
// jobs of some sets gone from the store, the rows after them take their own jobs (each row's
// figures those of the same row over the whole store, bit for bit) and the rows without jobs
// none; one row analysed alone (with its curve) has the figures it has among all.
TEST_F(RunAnalysis, RowsFindTheirJobsWhereSetsHaveNone) {
    CEvalEngin engine;
    RunRows shown = oneInstrumentGrid(engine);
    ASSERT_EQ(shown.rows.size(), 21u);
    JobContext ctx = engine.runContext();
    struct Case {
        bool keepCurves;
        std::vector<float> gone;  // the first parameter of the sets taken from the store
    };
    const Case cases[] = {{false, {3, 4, 9}}, {true, {2, 11, 12, 13}}, {false, {}}};
    for (const Case& k : cases) {
        const std::string where = std::string(k.keepCurves ? "curves" : "streamed") + ", " +
                                  std::to_string(k.gone.size()) + " sets gone";
        AnalysisOptions o;
        o.keepCurves = k.keepCurves;
        std::vector<AnalysisRow> all = analyseRows(ctx, shown.rows, shown.view, engine.results, o);
        ResultStore fewer;
        for (const auto& [job, result] : engine.results.resultMap) {
            const float first = job.params[0];  // by value: the record is packed
            if (std::find(k.gone.begin(), k.gone.end(), first) != k.gone.end()) continue;
            fewer.resultMap.emplace(job, result);
            fewer.signalMap.emplace(job, engine.results.signalMap.at(job));
        }
        std::vector<AnalysisRow> some = analyseRows(ctx, shown.rows, shown.view, fewer, o);
        ASSERT_EQ(some.size(), all.size()) << where;
        int withJobs = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (isSummaryRow(all[i].key)) continue;
            const float first = all[i].key.params[0];
            const bool gone = std::find(k.gone.begin(), k.gone.end(), first) != k.gone.end();
            const std::string row = where + ", row " + std::to_string(i);
            if (gone) {
                EXPECT_EQ(some[i].figures.bars, 0) << row;
                continue;
            }
            ++withJobs;
            EXPECT_GT(some[i].figures.bars, 200) << row;
            test::expectSameFigures(some[i].figures, all[i].figures, row);
            test::expectSameYears(some[i].years, all[i].years, row);
            if (!k.keepCurves) continue;  // analyseRow keeps the curve
            std::optional<AnalysisRow> one =
                analyseRow(ctx, shown.rows, shown.view, all[i].key, fewer, 0);
            ASSERT_TRUE(one) << row;
            test::expectSameFigures(one->figures, all[i].figures, row + " alone");
        }
        EXPECT_EQ(withJobs, 20 - static_cast<int>(k.gone.size())) << where;
    }
}

// Analyses one after another reuse the storage they work in, and analyses at the same time work
// in storage of their own: each gives the figures of an analysis alone, bit for bit, whatever
// ran before it (a grid of other rows, bars and dates) and whatever runs beside it.
TEST_F(RunAnalysis, AnalysesBeforeAndBesideLeaveTheFiguresAsAlone) {
    auto grid = [&](const char* code, int from, int to, int startDate, int endDate) {
        RunRequest r = request(false);
        r.scheme.setInstruments({instrument(0, code)});
        r.scheme.editHead([&](SchemeHead& h) {
            h.startDate = startDate;
            h.endDate = endDate;
        });
        FormulaEntry& e = r.formulas.front();
        test::optimiseRange(e, 0, from, to, 1);
        e.optimiseMarker = 1;
        return r;
    };
    CEvalEngin small, large;
    EvalRun smallRun(small), largeRun(large);
    ASSERT_TRUE(smallRun.start(grid("000008", 2, 19, 20230301, 20231031)).ok());
    ASSERT_TRUE(smallRun.waitForEnd(60s));
    smallRun.stop();
    ASSERT_TRUE(largeRun.start(grid("000001", 2, 41, 20230101, 20231231)).ok());
    ASSERT_TRUE(largeRun.waitForEnd(60s));
    largeRun.stop();
    const RunRows smallRows = smallRun.rows(), largeRows = largeRun.rows();
    ASSERT_EQ(largeRows.rows.size(), 41u);
    const JobContext smallCtx = small.runContext(), largeCtx = large.runContext();
    AnalysisOptions o;
    o.keepCurves = false;
    o.summaryCurve = true;
    auto analyse = [&](bool isLarge) {
        return isLarge ? analyseRows(largeCtx, largeRows.rows, largeRows.view, large.results, o)
                       : analyseRows(smallCtx, smallRows.rows, smallRows.view, small.results, o);
    };
    auto expectSame = [](const std::vector<AnalysisRow>& a, const std::vector<AnalysisRow>& b,
                         const std::string& where) {
        ASSERT_EQ(a.size(), b.size()) << where;
        for (std::size_t i = 0; i < a.size(); ++i) {
            test::expectSameFigures(a[i].figures, b[i].figures,
                                    where + ", row " + std::to_string(i));
            test::expectSameYears(a[i].years, b[i].years, where + ", row " + std::to_string(i));
            ASSERT_EQ(a[i].curve.points.size(), b[i].curve.points.size()) << where;
            for (std::size_t k = 0; k < a[i].curve.points.size(); ++k)
                EXPECT_TRUE(
                    test::sameBits(a[i].curve.points[k].equity, b[i].curve.points[k].equity))
                    << where << ", point " << k;
        }
    };
    const std::vector<AnalysisRow> largeFirst = analyse(true);
    const std::vector<AnalysisRow> smallAfterLarge = analyse(false);
    const std::vector<AnalysisRow> largeAfterSmall = analyse(true);
    expectSame(largeAfterSmall, largeFirst, "large after small");
    std::vector<AnalysisRow> beside[4];
    {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] { beside[t] = analyse(t % 2 == 0); });
        for (std::thread& t : threads) t.join();
    }
    for (int t = 0; t < 4; ++t)
        expectSame(beside[t], t % 2 == 0 ? largeFirst : smallAfterLarge,
                   "beside, thread " + std::to_string(t));
    EXPECT_GT(smallAfterLarge.front().figures.bars + smallAfterLarge.back().figures.bars, 200);
}

}  // namespace
}  // namespace kvt
