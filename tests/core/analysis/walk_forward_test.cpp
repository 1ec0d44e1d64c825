// Walk-forward windows, the choice of the best set per window, the chained out-of-sample curve
// and the efficiency, on fixtures whose best set and figures are known per window.

#include "core/analysis/walk_forward.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kvt {
namespace {

// A text of two parts takes its out-of-sample length as the step too, so 250:50 steps by 50, while
// a third part sets its own. The unit letter must stand on all parts alike: 12m:3 mixes months and
// bars and is refused, as are zero, negative, missing and oversized lengths.
TEST(WalkForward, ParsesLengthsInBarsOrMonths) {
    struct Case {
        const char* text;
        bool ok;
        int in, out, step;
        bool months;
    };
    const Case cases[] = {
        {"250:50", true, 250, 50, 50, false}, {"250:50:25", true, 250, 50, 25, false},
        {"12m:3m", true, 12, 3, 3, true},     {"24M:6M:1M", true, 24, 6, 1, true},
        {"250", false, 0, 0, 0, false},       {"1:2:3:4", false, 0, 0, 0, false},
        {"0:5", false, 0, 0, 0, false},       {"12m:3", false, 0, 0, 0, false},
        {"a:b", false, 0, 0, 0, false},       {"-5:5", false, 0, 0, 0, false},
        {"250:", false, 0, 0, 0, false},      {"99999999:1", false, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        std::string error;
        std::optional<WalkForwardLengths> s = parseWalkForward(c.text, &error);
        // This has to be an ASSERT, since s is dereferenced below, which is undefined on an empty
        // optional.
        ASSERT_EQ(s.has_value(), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(s->in.count, c.in) << c.text;
        EXPECT_EQ(s->out.count, c.out) << c.text;
        EXPECT_EQ(s->step.count, c.step) << c.text;
        EXPECT_EQ(s->in.months, c.months) << c.text;
        EXPECT_EQ(s->step.months, c.months) << c.text;
    }
}

TEST(WalkForward, BarWindowsRollByTheStepAndStopWithTheBars) {
    std::vector<int> dates;
    for (int i = 1; i <= 20; ++i) dates.push_back(20210100 + i);
    // Eight bars in, four out and a step of four give windows starting on bars 1, 5 and 9. A
    // fourth would start on bar 13 and use up bar 20 in its in-sample part, leaving nothing to
    // test on.
    auto windows = walkForwardWindows(dates, 20210101, 20210120, *parseWalkForward("8:4", nullptr));
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].inFrom, 20210101);
    EXPECT_EQ(windows[0].inTo, 20210108);
    EXPECT_EQ(windows[0].outFrom, 20210109);
    EXPECT_EQ(windows[0].outTo, 20210112);
    EXPECT_EQ(windows[2].inFrom, 20210109);
    EXPECT_EQ(windows[2].outTo, 20210120);
    // A step shorter than the out-of-sample part; the last window's end is cut at the bars.
    windows = walkForwardWindows(dates, 20210103, 20210120, *parseWalkForward("8:4:3", nullptr));
    // The starts are now bars 3, 6, 9 and 12. The last has bars 12 to 19 in sample and wants 20 to
    // 23 out of sample, of which one exists; a start on bar 15 could not fill its eight bars.
    ASSERT_EQ(windows.size(), 4u);
    EXPECT_EQ(windows[0].inFrom, 20210103);
    EXPECT_EQ(windows[1].inFrom, 20210106);
    EXPECT_EQ(windows[3].outFrom, 20210120);
    EXPECT_EQ(windows[3].outTo, 20210120);
    // Too few bars for one window.
    EXPECT_TRUE(
        walkForwardWindows(dates, 20210101, 20210120, *parseWalkForward("20:1", nullptr)).empty());
}

TEST(WalkForward, MonthWindowsFollowTheCalendar) {
    std::vector<int> dates;
    for (int m = 1; m <= 12; ++m)
        for (int d : {1, 15}) dates.push_back(20200000 + m * 100 + d);
    // Months are counted from the one the range starts in, so the first in-sample part is January
    // to June although the range begins on the 10th. The ends are calendar month ends, such as 30
    // June, even though the bars stand on the 1st and 15th.
    auto windows =
        walkForwardWindows(dates, 20200110, 20201231, *parseWalkForward("6m:3m", nullptr));
    ASSERT_EQ(windows.size(), 2u);
    EXPECT_EQ(windows[0].inFrom, 20200110);  // not before the range
    EXPECT_EQ(windows[0].inTo, 20200630);
    EXPECT_EQ(windows[0].outFrom, 20200701);
    EXPECT_EQ(windows[0].outTo, 20200930);
    EXPECT_EQ(windows[1].inFrom, 20200401);
    EXPECT_EQ(windows[1].outFrom, 20201001);
    EXPECT_EQ(windows[1].outTo, 20201231);
    // February of a leap year ends on the 29th.
    windows = walkForwardWindows(dates, 20200101, 20201231, *parseWalkForward("2m:1m", nullptr));
    EXPECT_EQ(windows[0].inTo, 20200229);
}

TEST(WalkForward, ObjectivesByNameAndNumber) {
    EXPECT_EQ(walkForwardObjectiveNamed("net-profit"), WalkForwardObjective::NetProfit);
    EXPECT_EQ(walkForwardObjectiveNamed("3"), WalkForwardObjective::NetProfit);
    EXPECT_EQ(walkForwardObjectiveNamed("sharpe"), WalkForwardObjective::Sharpe);
    EXPECT_FALSE(walkForwardObjectiveNamed("profit"));
    EXPECT_FALSE(walkForwardObjectiveNamed("9"));
    EvalResult r{};
    r.netProfit[sideTotal] = 90;
    // The average reads profit and trade count from the result record, and Calmar comes from the
    // figures, which is why both are passed.
    r.trades[sideTotal] = 0;
    AnalysisFigures f;
    f.calmar = 1.5;
    // The average profit divides by at least one trade.
    EXPECT_EQ(walkForwardObjectiveValue(WalkForwardObjective::AverageProfit, r, f), 90);
    EXPECT_EQ(walkForwardObjectiveValue(WalkForwardObjective::Calmar, r, f), 1.5);
}

// Three sets; in window k the set k % 3 + 1 has the highest net profit (set 3 ties with set 1
// in the first window, which keeps the first found). Out of sample, set p grows the capital by
// p % over the first bar and 2p % by the last.
class WalkForwardRun : public ::testing::Test {
protected:
    // In-sample from and to, then out-of-sample from and to. The in-sample starts differ, which
    // lets window() recognise each one.
    std::vector<WalkForwardWindow> windows = {{20200101, 20201231, 20210101, 20210331},
                                              {20200401, 20210331, 20210401, 20210630},
                                              {20200701, 20210630, 20210701, 20210930}};
    int window(int inFrom) const {
        for (std::size_t k = 0; k < windows.size(); ++k)
            if (windows[k].inFrom == inFrom) return static_cast<int>(k);
        return -1;
    }
    // The sets come in the order 1, 2, 3, which decides the tie in the first window.
    WalkForwardOptimise optimise = [this](int from, int) {
        int k = window(from);
        std::vector<WalkForwardCandidate> sets;
        for (int p = 1; p <= 3; ++p) {
            WalkForwardCandidate c;
            c.params = {static_cast<float>(p)};
            int best = k % 3 + 1;
            // The profit is minus the squared distance from the best set: window 1 gives -1, 0, -1
            // and window 2 gives -4, -1, 0. In window 0 set 3 is lifted from -4 to 0, level with
            // set 1.
            c.result.netProfit[sideTotal] = -(p - best) * (p - best) + (k == 0 && p == 3 ? 4 : 0);
            c.figures.annualReturnPct = 10.0 * p;
            sets.push_back(c);
        }
        return sets;
    };
    WalkForwardEvaluate evaluate = [](int from, int to, const std::vector<float>& params) {
        double p = params.at(0);
        WalkForwardOutcome o;
        o.curve.startEquity = 1000;
        o.curve.points.push_back({DateStamp::fromDate(from), 1000 * (1 + 0.01 * p), 0, 0, true});
        o.curve.points.push_back({DateStamp::fromDate(to), 1000 * (1 + 0.02 * p), 0, 0, true});
        // Half the in-sample figure of the same set, so a step's efficiency is 50 % whichever set
        // is chosen.
        o.figures.annualReturnPct = 5.0 * p;
        o.result.netProfit[sideTotal] = 20 * p;
        return std::optional<WalkForwardOutcome>(o);
    };
};

TEST_F(WalkForwardRun, ChoosesTheKnownBestSetOfEachWindowAndChainsItsCurve) {
    WalkForwardReport r =
        runWalkForward(windows, WalkForwardObjective::NetProfit, optimise, evaluate, {});
    ASSERT_EQ(r.steps.size(), 3u);
    const float chosen[] = {1, 2, 3};
    for (std::size_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(r.steps[k].evaluated);
        ASSERT_EQ(r.steps[k].params.size(), 1u);
        EXPECT_EQ(r.steps[k].params[0], chosen[k]) << k;
        EXPECT_EQ(r.steps[k].inObjective, 0) << k;
        EXPECT_EQ(r.steps[k].outObjective, 20 * chosen[k]) << k;
        EXPECT_DOUBLE_EQ(r.steps[k].efficiencyPct, 50) << k;
    }
    // Growth is applied to the equity the previous window ended on: set 1 takes 1000 to 1010 and
    // 1020, set 2 takes 1020 to 1040.4 and 1060.8, and set 3 takes 1060.8 to 1092.624 and
    // 1124.448.
    const double chained[] = {1010, 1020, 1040.4, 1060.8, 1092.624, 1124.448};
    ASSERT_EQ(r.chained.points.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(r.chained.points[i].equity, chained[i], 1e-9) << i;
    EXPECT_EQ(r.chained.startEquity, 1000);
    EXPECT_DOUBLE_EQ(r.meanInAnnualPct, 20);
    // 272 days from 2021-01-01 to 2021-09-30.
    EXPECT_NEAR(r.chainedFigures.annualReturnPct, 17.0458846319, 1e-8);
    // The chained annual return, 1.124448 raised to 365 / 272 less one, over the in-sample mean:
    // 17.0459 / 20 is 85.23 %.
    EXPECT_NEAR(r.efficiencyPct, 85.2294231594, 1e-8);
}

TEST_F(WalkForwardRun, AWindowWithoutSetsIsReportedAndLeftOutOfTheChain) {
    WalkForwardOptimise sparse = [this](int from, int to) {
        return window(from) == 1 ? std::vector<WalkForwardCandidate>{} : optimise(from, to);
    };
    WalkForwardReport r =
        runWalkForward(windows, WalkForwardObjective::NetProfit, sparse, evaluate, {});
    ASSERT_EQ(r.steps.size(), 3u);
    EXPECT_FALSE(r.steps[1].evaluated);
    EXPECT_TRUE(r.steps[1].params.empty());
    // There is no out-of-sample figure to divide here, and NaN keeps that apart from a real 0 %.
    EXPECT_TRUE(std::isnan(r.steps[1].efficiencyPct));
    ASSERT_EQ(r.chained.points.size(), 4u);
    // The third window continues from 1020, where the first ended, as if the second were not
    // there.
    EXPECT_NEAR(r.chained.points[3].equity, 1020 * 1.06, 1e-9);
    EXPECT_DOUBLE_EQ(r.meanInAnnualPct, 20);  // sets 1 and 3
}

}  // namespace
}  // namespace kvt
