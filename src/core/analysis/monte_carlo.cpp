/*
 * Reduces trade records to one net result per closed trade and studies how much the outcome
 * depends on the order and choice of those trades. rowTradeResults and tradeNetResults both
 * extract results through forEachNetResult; the first also merges several jobs by closing time.
 * monteCarlo takes such a list, runs tradePath on it as it stands and on its resampled versions,
 * and condenses the paths into percentiles through distributionOf. The random draws come from one
 * MonteCarloRandom, so their order is part of what a seed reproduces.
 */
#include "core/analysis/monte_carlo.h"

#include <algorithm>
#include <cmath>

#include "core/analysis/equity_curve.h"
#include "core/engine/signal_kind.h"

namespace kvt {
namespace {

// Calls take(record, net) for every record that closes a trade, in order, with the trade's net
// result: its profit less the fee of the close and those of the entries since the last close.
template <typename Take>
void forEachNetResult(const std::vector<TradeSignal>& signals, Take take) {
    // Entry fees wait here until a close takes them. An entry fee of 2, then a close with profit
    // 50 and fee 3, gives 50 - 3 - 2 = 45; fees of entries with no later close reach no result.
    double entryFees = 0;
    for (const TradeSignal& s : signals) {
        SignalKind k = s.signalKind();
        if (k == SignalKind::EnterLong || k == SignalKind::EnterShort) {
            entryFees += s.fee;
            continue;
        }
        // Skipped without clearing entryFees, so the fees still count against the next real close.
        if (carriesNoOutcome(k)) continue;
        take(s, static_cast<double>(s.profit) - static_cast<double>(s.fee) - entryFees);
        entryFees = 0;
    }
}

// The net results with the stamps of their closing records.
void stampedResults(const std::vector<TradeSignal>& signals,
                    std::vector<std::pair<std::int64_t, double>>& out) {
    forEachNetResult(signals, [&out](const TradeSignal& s, double net) {
        out.emplace_back(stampKey(s.stamp), net);
    });
}

}  // namespace

std::vector<double> rowTradeResults(const RowMap& rows, RowView view, const EvalJob& row,
                                    const ResultStore& store) {
    std::vector<std::pair<std::int64_t, double>> stamped;
    auto addJob = [&](const EvalJob& job) {
        // A job without stored signals adds no trades.
        auto found = store.signalMap.find(job);
        if (found != store.signalMap.end()) stampedResults(found->second, stamped);
    };
    // The jobs of one row that is not the summary.
    auto addRow = [&](const EvalJob& key) {
        if (view != RowView::ParameterSets) return addJob(key);
        for (const auto& [job, result] : store.resultMap) {
            EvalJob probe = job;
            // The mask is set on a copy, so that addJob looks the signals up with the stored job
            // as it is.
            probe.keyMask = keymask::market | keymask::code;
            if (compareJobs(probe, key) == 0) addJob(job);
        }
    };
    if (isSummaryRow(row)) {
        for (const auto& [key, result] : rows)
            if (!isSummaryRow(key)) addRow(key);
    } else {
        addRow(row);
    }
    // Each job's results were appended one after another, so they must be interleaved by closing
    // time before a path or losing streak over them means anything.
    std::stable_sort(stamped.begin(), stamped.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<double> out;
    out.reserve(stamped.size());
    for (const auto& s : stamped) out.push_back(s.second);
    return out;
}

std::vector<double> tradeNetResults(const std::vector<TradeSignal>& signals) {
    std::vector<double> out;
    forEachNetResult(signals, [&out](const TradeSignal&, double net) { out.push_back(net); });
    return out;
}

// From a start of 100, the trades +20, -30, -10 and +5 give capitals of 120, 90, 80 and 85: the
// largest drawdown is 40, or 33.3% of the peak of 120, and the longest losing streak is 2.
MonteCarloPath tradePath(const std::vector<double>& trades, double start) {
    MonteCarloPath p;
    double capital = start, peak = start;
    int streak = 0;
    for (double t : trades) {
        capital += t;
        peak = std::max(peak, capital);
        // A peak of 0 or less has no meaningful percentage, so only the money drawdown below
        // counts then.
        if (peak > 0 && capital < peak) {
            double dd = (peak - capital) / peak * 100.0;
            if (dd > p.maxDrawdownPct) p.maxDrawdownPct = dd;
        }
        p.maxDrawdown = std::max(p.maxDrawdown, peak - capital);
        // A trade of exactly 0 ends a losing streak.
        streak = t < 0 ? streak + 1 : 0;
        p.longestLosingStreak = std::max(p.longestLosingStreak, streak);
    }
    p.finalCapital = capital;
    return p;
}

double percentileOf(std::vector<double> v, double p) {
    // Also keeps v.size() - 1 below from wrapping around.
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // For 10, 20, 30, 40 and p = 50 the rank is 1.5, halfway between 20 and 30, which gives 25. At
    // p = 100 the cap on hi keeps it on the last value.
    double rank = std::clamp(p, 0.0, 100.0) / 100.0 * static_cast<double>(v.size() - 1);
    auto lo = static_cast<std::size_t>(std::floor(rank));
    std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (rank - static_cast<double>(lo));
}

MonteCarloPercentiles percentilesOf(const std::vector<double>& values) {
    return {percentileOf(values, 5), percentileOf(values, 50), percentileOf(values, 95)};
}

std::uint64_t MonteCarloRandom::next() {
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The limit is a multiple of n, so the accepted numbers split evenly over the remainders. For n =
// 10 the largest 64-bit value leaves 5, and the top six numbers are drawn again; a plain remainder
// would slightly favour 0 to 5.
std::uint64_t MonteCarloRandom::below(std::uint64_t n) {
    if (n <= 1) return 0;
    // Rejection keeps every value equally likely.
    const std::uint64_t limit = ~std::uint64_t{0} - (~std::uint64_t{0} % n);
    std::uint64_t x;
    do x = next();
    while (x >= limit);
    return x % n;
}

namespace {

MonteCarloDistribution distributionOf(const std::vector<MonteCarloPath>& paths) {
    std::vector<double> capital, pct, money, streak;
    for (const MonteCarloPath& p : paths) {
        capital.push_back(p.finalCapital);
        pct.push_back(p.maxDrawdownPct);
        money.push_back(p.maxDrawdown);
        streak.push_back(p.longestLosingStreak);
    }
    // The order of these four has to follow the members of MonteCarloDistribution, which share one
    // type, so a swap would still compile.
    return {percentilesOf(capital), percentilesOf(pct), percentilesOf(money),
            percentilesOf(streak)};
}

}  // namespace

MonteCarloReport monteCarlo(const std::vector<double>& trades, double startCapital, int runs,
                            std::uint64_t seed) {
    MonteCarloReport r;
    // A negative count would become huge in the casts to size_t below.
    r.runs = std::max(runs, 0);
    r.seed = seed;
    r.trades = static_cast<int>(trades.size());
    r.startCapital = startCapital;
    r.actual = tradePath(trades, startCapital);
    MonteCarloRandom random(seed);
    std::vector<MonteCarloPath> shuffled, drawn;
    shuffled.reserve(static_cast<std::size_t>(r.runs));
    drawn.reserve(static_cast<std::size_t>(r.runs));
    // order carries over from run to run, while trades stays untouched as the source for the
    // bootstrap draws.
    std::vector<double> order = trades, sample(trades.size());
    for (int run = 0; run < r.runs; ++run) {
        // Fisher–Yates on the previous order: every permutation equally likely.
        for (std::size_t i = order.size(); i > 1; --i)
            std::swap(order[i - 1], order[random.below(i)]);
        // Shuffling keeps the sum, so the final capital is the same in each run apart from
        // rounding; the drawdowns and streaks are what vary.
        shuffled.push_back(tradePath(order, startCapital));
        // Trades may repeat or be left out here, so the final capital varies too. Without trades
        // the sample is empty and nothing is drawn.
        for (double& t : sample) t = trades[random.below(trades.size())];
        drawn.push_back(tradePath(sample, startCapital));
    }
    r.shuffled = distributionOf(shuffled);
    r.bootstrap = distributionOf(drawn);
    return r;
}

}  // namespace kvt
