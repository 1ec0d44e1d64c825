// Monte Carlo of trades: the invariants of the resampling (a shuffle keeps the final capital of
// fixed-size trades, percentiles are ordered, a seed repeats the runs) and the figures of one
// sequence by hand.

#include "core/analysis/monte_carlo.h"

#include <gtest/gtest.h>

#include <numeric>

#include "core/engine/signal_kind.h"

namespace kvt {
namespace {

TEST(MonteCarlo, PathFiguresByHand) {
    // 1000 → 1100 → 1050 → 980 → 1010 → 1200 → 1150
    MonteCarloPath p = tradePath({100, -50, -70, 30, 190, -50}, 1000);
    EXPECT_DOUBLE_EQ(p.finalCapital, 1150);
    // The deepest fall runs from the peak of 1100 to 980; the later dip from 1200 to 1150 is only
    // 50. The percentage is taken of the peak that the fall started from, not of the starting
    // 1000.
    EXPECT_DOUBLE_EQ(p.maxDrawdown, 120);
    EXPECT_DOUBLE_EQ(p.maxDrawdownPct, 120.0 / 1100 * 100);
    EXPECT_EQ(p.longestLosingStreak, 2);
    // With no trades the path never moves, so it ends on its starting capital.
    EXPECT_EQ(tradePath({}, 500).finalCapital, 500);
}

TEST(MonteCarlo, PercentilesInterpolateBetweenRanks) {
    struct Case {
        std::vector<double> values;
        double p, expected;
    };
    // The rank is p / 100 × (n − 1) over the sorted values, counted from 0. For p = 5 of five
    // values it is 0.2, a fifth of the way from 1 to 2, hence 1.2. The second case is unsorted on
    // purpose, and an empty list gives 0.
    const Case cases[] = {
        {{1, 2, 3, 4, 5}, 50, 3},
        {{5, 1, 4, 2, 3}, 5, 1.2},
        {{1, 2, 3, 4, 5}, 95, 4.8},
        {{10, 20}, 50, 15},
        {{7}, 95, 7},
        {{}, 50, 0},
        {{1, 2, 3, 4, 5}, 0, 1},
        {{1, 2, 3, 4, 5}, 100, 5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(percentileOf(c.values, c.p), c.expected);
}

TEST(MonteCarlo, NetResultsCarryTheirEntryFees) {
    auto rec = [](SignalKind k, float profit, float fee) {
        TradeSignal s{};
        s.setKind(k);
        s.profit = profit;
        s.fee = fee;
        return s;
    };
    std::vector<TradeSignal> list = {
        rec(SignalKind::EnterLong, 0, 1),     rec(SignalKind::ExitLong, 50, 2),
        rec(SignalKind::Ignored, 99, 9),      rec(SignalKind::ReverseToShort, 0, 0),
        rec(SignalKind::EnterShort, 0, 1.5f), rec(SignalKind::StopLoss, -20, 1),
    };
    // The first trade nets 50 − 2 − 1 = 47 and the second −20 − 1 − 1.5 = −22.5. The ignored
    // record adds neither a result nor its fee of 9, and the reversal with zero profit and fee
    // adds no result either.
    std::vector<double> net = tradeNetResults(list);
    ASSERT_EQ(net.size(), 2u);
    EXPECT_DOUBLE_EQ(net[0], 47);
    EXPECT_DOUBLE_EQ(net[1], -22.5);
}

class MonteCarloRuns : public ::testing::Test {
protected:
    // The trades sum to +290, so from 10000 every reordering ends on 10290.
    std::vector<double> trades = {120, -80, 45, -60, -30, 200, -15, 75,  -110, 60,
                                  -40, 30,  90, -25, -70, 15,  55,  -95, 130,  -5};
};

TEST_F(MonteCarloRuns, ShuffleKeepsTheFinalCapitalAndPercentilesAreOrdered) {
    MonteCarloReport r = monteCarlo(trades, 10000, 500, 42);
    const double final = 10000 + std::accumulate(trades.begin(), trades.end(), 0.0);
    EXPECT_EQ(r.trades, 20);
    EXPECT_NEAR(r.actual.finalCapital, final, 1e-9);
    EXPECT_NEAR(r.shuffled.finalCapital.p5, final, 1e-9);
    EXPECT_NEAR(r.shuffled.finalCapital.p95, final, 1e-9);
    for (const MonteCarloDistribution* d : {&r.shuffled, &r.bootstrap})
        for (const MonteCarloPercentiles* p :
             {&d->finalCapital, &d->maxDrawdownPct, &d->maxDrawdown, &d->longestLosingStreak}) {
            // Equality must be allowed: the shuffled final capital has no spread, and streaks are
            // whole numbers that often tie.
            EXPECT_LE(p->p5, p->p50);
            EXPECT_LE(p->p50, p->p95);
        }
    // The bootstrap spreads the final capital; its drawdowns are never below zero.
    EXPECT_LT(r.bootstrap.finalCapital.p5, final);
    EXPECT_GT(r.bootstrap.finalCapital.p95, final);
    EXPECT_GE(r.bootstrap.maxDrawdownPct.p5, 0);
    // Orders differ: the drawdowns of shuffles spread around the actual one.
    EXPECT_LT(r.shuffled.maxDrawdown.p5, r.shuffled.maxDrawdown.p95);
    // A streak never exceeds the losing trades (11 of the 20).
    EXPECT_LE(r.shuffled.longestLosingStreak.p95, 11);
}

TEST_F(MonteCarloRuns, TheSeedRepeatsTheRunsAndAnotherSeedChangesThem) {
    MonteCarloReport a = monteCarlo(trades, 10000, 200, 7), b = monteCarlo(trades, 10000, 200, 7),
                     c = monteCarlo(trades, 10000, 200, 8);
    EXPECT_EQ(a.bootstrap.finalCapital.p50, b.bootstrap.finalCapital.p50);
    EXPECT_EQ(a.shuffled.maxDrawdown.p95, b.shuffled.maxDrawdown.p95);
    EXPECT_EQ(a.bootstrap.longestLosingStreak.p95, b.bootstrap.longestLosingStreak.p95);
    // The bootstrap is compared here because the shuffled final capital would be the same under
    // any seed.
    EXPECT_NE(a.bootstrap.finalCapital.p50, c.bootstrap.finalCapital.p50);
}

TEST(MonteCarlo, DrawsAreUniform) {
    MonteCarloRandom random(1);
    int counts[6] = {};
    // A draw outside 0 to 5 would write past the array, so the count also relies on the bound
    // being exclusive.
    for (int i = 0; i < 60000; ++i) ++counts[random.below(6)];
    // The expected count is 60000 / 6 = 10000 with a standard deviation of about 91, so 400 is
    // over four deviations wide.
    for (int c : counts) EXPECT_NEAR(c, 10000, 400);
    EXPECT_EQ(random.below(1), 0u);
}

}  // namespace
}  // namespace kvt
