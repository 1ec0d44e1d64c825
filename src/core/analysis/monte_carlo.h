#pragma once
// Monte Carlo of a trade sequence: the trades' net results resampled, in shuffled order and as a
// bootstrap with replacement, each run giving a final capital, a maximum drawdown and a longest
// losing streak; percentiles of each over the runs. The same seed gives the same runs.

#include <cstdint>
#include <vector>

#include "core/engine/eval_result.h"
#include "core/engine/result_store.h"
#include "core/results/result_rows.h"

namespace kvt {

// The net result of each trade of a job's records, in order: a record carrying an outcome gives
// its profit minus its fee minus the entry fees since the previous outcome.
std::vector<double> tradeNetResults(const std::vector<TradeSignal>& signals);

// The trades of a row of rows, in the order they closed: an instrument row's job's; a
// parameter-set row's every stored job of the set; the summary row's every row's. Trades that
// closed at the same moment keep the rows' order.
std::vector<double> rowTradeResults(const RowMap& rows, RowView view, const EvalJob& row,
                                    const ResultStore& store);

// A trade sequence's own figures: the capital after every trade added to start.
struct MonteCarloPath {
    double finalCapital = 0;
    double maxDrawdownPct = 0;    // below the running peak of the capital, the start its first peak
    double maxDrawdown = 0;       // money
    int longestLosingStreak = 0;  // consecutive trades with a net result below 0
};
MonteCarloPath tradePath(const std::vector<double>& trades, double start);

// The 5th, 50th and 95th percentiles: linear between the closest ranks of the sorted values
// (rank p / 100 × (n − 1)), as spreadsheets' PERCENTILE and numpy's default do.
struct MonteCarloPercentiles {
    double p5 = 0, p50 = 0, p95 = 0;
};
double percentileOf(std::vector<double> values, double p);
MonteCarloPercentiles percentilesOf(const std::vector<double>& values);

struct MonteCarloDistribution {
    MonteCarloPercentiles finalCapital, maxDrawdownPct, maxDrawdown, longestLosingStreak;
};

struct MonteCarloReport {
    int runs = 0;
    std::uint64_t seed = 0;
    int trades = 0;
    double startCapital = 0;
    MonteCarloPath actual;             // the trades in their own order
    MonteCarloDistribution shuffled;   // every trade once, in a random order
    MonteCarloDistribution bootstrap;  // as many trades, drawn with replacement
};

MonteCarloReport monteCarlo(const std::vector<double>& trades, double startCapital, int runs,
                            std::uint64_t seed);

// The generator behind it (splitmix64), for tests of its spread: below(n) is uniform on 0..n−1.
class MonteCarloRandom {
public:
    explicit MonteCarloRandom(std::uint64_t seed) : m_state(seed) {}
    std::uint64_t next();
    std::uint64_t below(std::uint64_t n);

private:
    std::uint64_t m_state;
};

}  // namespace kvt
