#include "core/analysis/risk_figures.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include "core/engine/day_count.h"
#include "core/platform/wide_loops.h"
#include "core/scheme/period_id.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace kvt {

namespace {

// Bars per year of the periods of a day or longer; 0 for an intraday period.
double barsPerYearOfLongPeriod(std::uint16_t periodId) {
    switch (static_cast<PeriodId>(periodId)) {
        case PeriodId::Day:
            return 252;
        case PeriodId::MultiDay:
            return 252.0 / 3.0;
        case PeriodId::Week:
            return 52;
        case PeriodId::Month:
            return 12;
        case PeriodId::Quarter:
            return 4;
        case PeriodId::Year:
            return 1;
        default:
            return 0;
    }
}

double barsPerYearOfDays(std::size_t points, const std::set<int>& days) {
    if (days.empty()) return 252;
    return 252.0 * static_cast<double>(points) / static_cast<double>(days.size());
}

}  // namespace

double barsPerYearOf(std::uint16_t periodId, const AnalysisCurve& curve) {
    if (double fixed = barsPerYearOfLongPeriod(periodId); fixed > 0) return fixed;
    std::set<int> days;
    for (const AnalysisPoint& p : curve.points) days.insert(p.stamp.yyyymmdd());
    return barsPerYearOfDays(curve.points.size(), days);
}

double barsPerYearOf(std::uint16_t periodId, const AnalysisCalendar& calendar) {
    if (double fixed = barsPerYearOfLongPeriod(periodId); fixed > 0) return fixed;
    std::set<int> days(calendar.dates.begin(), calendar.dates.end());
    return barsPerYearOfDays(calendar.size(), days);
}

std::vector<double> barReturns(const AnalysisCurve& curve) {
    std::vector<double> out;
    out.reserve(curve.points.size());
    double previous = curve.startEquity;
    for (const AnalysisPoint& p : curve.points) {
        out.push_back(previous > 0 ? p.equity / previous - 1.0 : 0.0);
        previous = p.equity;
    }
    return out;
}

namespace {

// Returns over the last equity of each period that period(point) names, in order.
template <typename Period>
std::vector<std::pair<int, double>> periodReturns(const AnalysisCurve& curve, Period period) {
    std::vector<std::pair<int, double>> out;
    double before = curve.startEquity;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        int key = period(curve.points[i]);
        bool last = i + 1 == curve.points.size() || period(curve.points[i + 1]) != key;
        if (!last) continue;
        double end = curve.points[i].equity;
        out.emplace_back(key, before > 0 ? (end / before - 1.0) * 100.0 : 0.0);
        before = end;
    }
    return out;
}

}  // namespace

std::vector<AnalysisMonth> monthlyReturns(const AnalysisCurve& curve) {
    std::vector<AnalysisMonth> out;
    for (auto [key, pct] : periodReturns(
             curve, [](const AnalysisPoint& p) { return p.stamp.year * 100 + p.stamp.month; }))
        out.push_back({key, pct});
    return out;
}

std::vector<AnalysisYear> yearMonthTable(const AnalysisCurve& curve) {
    std::vector<AnalysisYear> out;
    for (auto [year, pct] :
         periodReturns(curve, [](const AnalysisPoint& p) { return +p.stamp.year; })) {
        AnalysisYear y;
        y.year = year;
        y.yearPct = pct;
        out.push_back(y);
    }
    for (const AnalysisMonth& m : monthlyReturns(curve)) {
        auto y = std::find_if(out.begin(), out.end(),
                              [&](const AnalysisYear& a) { return a.year == m.yyyymm / 100; });
        int month = m.yyyymm % 100;
        if (y == out.end() || month < 1 || month > 12) continue;
        y->monthPct[static_cast<std::size_t>(month - 1)] = m.returnPct;
        y->hasMonth[static_cast<std::size_t>(month - 1)] = true;
    }
    return out;
}

void AnalysisCalendar::add(const DateStamp& stamp) {
    int d = stamp.yyyymmdd();
    std::uint8_t turn = 0;
    if (!dates.empty()) {
        int before = dates.back();
        if (before / 100 != d / 100) turn = 1;
        if (before / 10000 != d / 10000) turn = 3;
    }
    if (turn) turnAt.push_back(static_cast<std::uint32_t>(dates.size()));
    dates.push_back(d);
    turns.push_back(turn);
}

AnalysisAccumulator::AnalysisAccumulator(double startEquity, const AnalysisSettings& settings,
                                         const AnalysisCalendar& calendar)
    : m_dates(calendar.dates.data()),
      m_turns(calendar.turns.data()),
      m_turnAt(calendar.turnAt.data()),
      m_turnCount(calendar.turnAt.size()),
      m_start(startEquity),
      m_barsPerYear(settings.barsPerYear > 0 ? settings.barsPerYear : 252),
      m_previous(startEquity),
      m_peak(startEquity),
      m_monthStart(startEquity),
      m_yearStart(startEquity) {
    m_rf = std::pow(1.0 + settings.riskFreePct / 100.0, 1.0 / m_barsPerYear) - 1.0;
    m_months.reserve(m_turnCount + 1);
    std::size_t yearEnds = 0;
    for (std::size_t i = 0; i < m_turnCount; ++i) yearEnds += (m_turns[m_turnAt[i]] & 2) ? 1 : 0;
    m_years.reserve(yearEnds + 1);
}

void AnalysisAccumulator::restart(double startEquity) {
    m_start = m_previous = m_peak = m_monthStart = m_yearStart = startEquity;
    m_sum = m_sumSquares = m_down = 0;
    m_n = 0;
    m_held = 0;
    m_under = false;
    m_episodeBars = m_episodeFrom = 0;
    m_deepestAt = 0;
    m_deepest = 0;
    m_figures = AnalysisFigures{};
    m_depthSum = 0;
    m_months.clear();
    m_years.clear();
}

void AnalysisAccumulator::closeMonth(bool yearToo) {
    closeMonth(m_previous, lastDate(), yearToo);
}

inline void AnalysisAccumulator::closeMonth(double end, int last, bool yearToo) {
    m_months.push_back({last / 100, m_monthStart > 0 ? (end / m_monthStart - 1.0) * 100.0 : 0.0});
    m_monthStart = end;
    if (!yearToo) return;
    m_years.emplace_back(last / 10000, m_yearStart > 0 ? (end / m_yearStart - 1.0) * 100.0 : 0.0);
    m_yearStart = end;
}

void AnalysisAccumulator::closeEpisode(int recovery, AnalysisFigures& f) const {
    double depth = (m_peak - m_deepest) / m_peak * 100.0;
    ++f.drawdowns;
    m_depthSum += depth;
    // The days counted only for an episode that is the longest or the deepest so far.
    const bool longest = m_episodeBars > f.longestDrawdownBars, deepest = depth > f.maxDrawdownPct;
    if (!longest && !deepest) return;
    int days = dayCount(m_episodeFrom, recovery ? recovery : lastDate());
    if (longest) {
        f.longestDrawdownBars = m_episodeBars;
        f.longestDrawdownDays = days;
    }
    if (deepest) {
        f.maxDrawdownPct = depth;
        f.maxDrawdown = m_peak - m_deepest;
        f.maxDrawdownBars = m_episodeBars;
        f.maxDrawdownDays = days;
        f.maxDrawdownPeak = m_episodeFrom;
        f.maxDrawdownTrough = m_dates[m_deepestAt];
        f.maxDrawdownRecovery = recovery;
    }
}

void AnalysisAccumulator::addAll(const double* equity, const std::uint8_t* inMarket,
                                 std::size_t count) {
    if (count == 0) return;
    // The returns first, in two independent sums each, without a branch: the divisions of
    // neighbouring points overlap, and the signs of returns are not foreseeable.
    const double rf = m_rf;
    double sums[2] = {0, 0}, squares[2] = {0, 0}, downs[2] = {0, 0};
    auto take = [&](int lane, double x, double before) {
        const double r = before > 0 ? x / before - 1.0 : 0.0;
        const double negative = std::min(r - rf, 0.0);
        sums[lane] += r;
        squares[lane] += r * r;
        downs[lane] += negative * negative;
    };
    take(0, equity[0], m_previous);
    std::size_t i = 1;
    for (; i + 1 < count; i += 2) {
        take(1, equity[i], equity[i - 1]);
        take(0, equity[i + 1], equity[i]);
    }
    if (i < count) take(1, equity[i], equity[i - 1]);
    m_sum += sums[0] + sums[1];
    m_sumSquares += squares[0] + squares[1];
    m_down += downs[0] + downs[1];

    // Then months, drawdown episodes and time in the market, with the running values in locals,
    // written back where a month or an episode closes.
    double previous = m_previous, peak = m_peak, deepest = m_deepest;
    long long held = m_held;
    const std::size_t first = m_n;
    for (std::size_t at = 0; at < count; ++at) {
        const std::size_t k = first + at;
        if (m_turns[k]) {
            m_previous = previous;
            m_n = k;
            closeMonth(m_turns[k] & 2);
        }
        const double x = equity[at];
        if (peak > 0 && x < peak) {
            if (!m_under) {
                m_under = true;
                m_episodeBars = 0;
                m_episodeFrom = m_dates[k > 0 ? k - 1 : 0];
                deepest = x;
                m_deepestAt = k;
            } else {
                const bool deeper = x < deepest;
                m_deepestAt = deeper ? k : m_deepestAt;
                deepest = deeper ? x : deepest;
            }
            ++m_episodeBars;
        } else {
            if (m_under) {
                m_peak = peak;
                m_deepest = deepest;
                m_n = k;
                closeEpisode(m_dates[k], m_figures);
                m_under = false;
            }
            if (x > peak) peak = x;
        }
        held += inMarket[at];
        previous = x;
    }
    m_previous = previous, m_peak = peak, m_deepest = deepest, m_held = held;
    m_n = first + count;
}

namespace {

using ReturnPair = double __attribute__((vector_size(16)));
using ReturnQuad = double __attribute__((vector_size(32)));

struct ReturnSums {
    ReturnPair sums, squares, downs;  // addAll's two sums each: even points, odd points
};

// The returns of points [at, to) (at even, above 0) into the sums, four divisions at a time
// where the processor has them, each sum still taking its points in order. The points past the
// last pair are left: the index of the first is returned.
// Compiled into both twins below (the AVX2 one and the one any x86-64 runs): the same
// divisions and sums lane by lane, so the same bits.
__attribute__((always_inline)) inline std::size_t addReturnPairsIn(const double* equity,
                                                                   std::size_t at, std::size_t to,
                                                                   double rf, ReturnSums& s) {
    ReturnPair sums = s.sums, squares = s.squares, downs = s.downs;
    const ReturnQuad zero = {0, 0, 0, 0}, one = {1, 1, 1, 1}, rfs = {rf, rf, rf, rf};
    for (; at + 3 < to; at += 4) {
        ReturnQuad x, b;
        std::memcpy(&x, equity + at, sizeof x);
        std::memcpy(&b, equity + at - 1, sizeof b);
        const auto positive = b > zero;
        const ReturnQuad r = positive ? x / b - one : zero;
        const ReturnQuad e = r - rfs;
        const ReturnQuad negative = zero < e ? zero : e;  // std::min(e, 0.0), lane by lane
        const ReturnQuad rr = r * r, nn = negative * negative;
        sums += __builtin_shufflevector(r, r, 0, 1);
        sums += __builtin_shufflevector(r, r, 2, 3);
        squares += __builtin_shufflevector(rr, rr, 0, 1);
        squares += __builtin_shufflevector(rr, rr, 2, 3);
        downs += __builtin_shufflevector(nn, nn, 0, 1);
        downs += __builtin_shufflevector(nn, nn, 2, 3);
    }
    const ReturnPair zero2 = {0, 0}, one2 = {1, 1}, rfs2 = {rf, rf};
    for (; at + 1 < to; at += 2) {
        ReturnPair x, b;
        std::memcpy(&x, equity + at, sizeof x);
        std::memcpy(&b, equity + at - 1, sizeof b);
        const auto positive = b > zero2;
        const ReturnPair r = positive ? x / b - one2 : zero2;
        const ReturnPair e = r - rfs2;
        const ReturnPair negative = zero2 < e ? zero2 : e;
        sums += r;
        squares += r * r;
        downs += negative * negative;
    }
    s = {sums, squares, downs};
    return at;
}

std::size_t addReturnPairsPlain(const double* equity, std::size_t at, std::size_t to, double rf,
                                ReturnSums& s) {
    return addReturnPairsIn(equity, at, to, rf, s);
}

KVT_WIDE_LOOP std::size_t addReturnPairsWide(const double* equity, std::size_t at, std::size_t to,
                                             double rf, ReturnSums& s) {
    return addReturnPairsIn(equity, at, to, rf, s);
}

// The twin the processor runs (a choice made at run time: a resolver the loader calls before a
// sanitizer's runtime is ready cannot be used).
std::size_t addReturnPairs(const double* equity, std::size_t at, std::size_t to, double rf,
                           ReturnSums& s) {
    return (wideLoops() ? addReturnPairsWide : addReturnPairsPlain)(equity, at, to, rf, s);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Points [at, to) under water, eight at a time while all eight are below the peak: a new trough
// among them is the first of them at their least, as one by one (none of them is NaN, being
// below). Returns the first point of the eight that are not all below, for the caller to go on
// with one by one.
KVT_WIDE_LOOP std::size_t underWaterWide(const double* equity, std::size_t at, std::size_t to,
                                         std::size_t first, double peak, double& deepestOut,
                                         std::size_t& deepestAtOut, int& episodeBarsOut) {
    // The running values in registers, not through the references.
    double deepest = deepestOut;
    std::size_t deepestAt = deepestAtOut;
    int episodeBars = episodeBarsOut;
    const __m256d peaks = _mm256_set1_pd(peak);
    for (; at + 8 <= to; at += 8) {
        const __m256d a = _mm256_loadu_pd(equity + at), b = _mm256_loadu_pd(equity + at + 4);
        const __m256d below =
            _mm256_and_pd(_mm256_cmp_pd(a, peaks, _CMP_LT_OQ), _mm256_cmp_pd(b, peaks, _CMP_LT_OQ));
        if (_mm256_movemask_pd(below) != 0xF) break;
        const __m256d fours = _mm256_min_pd(a, b);
        const __m128d twos =
            _mm_min_pd(_mm256_castpd256_pd128(fours), _mm256_extractf128_pd(fours, 1));
        const double least = _mm_cvtsd_f64(_mm_min_sd(twos, _mm_unpackhi_pd(twos, twos)));
        if (least < deepest) {
            const __m256d leasts = _mm256_set1_pd(least);
            const int at8 = _mm256_movemask_pd(_mm256_cmp_pd(a, leasts, _CMP_EQ_OQ)) |
                            _mm256_movemask_pd(_mm256_cmp_pd(b, leasts, _CMP_EQ_OQ)) << 4;
            const auto i = static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(at8)));
            deepest = equity[at + i];
            deepestAt = first + at + i;
        }
        episodeBars += 8;
    }
    deepestOut = deepest;
    deepestAtOut = deepestAt;
    episodeBarsOut = episodeBars;
    return at;
}
#endif

}  // namespace

void AnalysisAccumulator::addRuns(const double* equity, const AnalysisRun* runs,
                                  std::size_t runCount, std::size_t count) {
    if (count == 0 || runCount == 0) return;
    // The returns in addAll's two sums: the first point of the call in the first, then
    // alternately. A point whose equity is the previous one's has the return 0, which leaves
    // both sums and the squares as they are (neither is ever −0), and adds the square of
    // min(−rf, 0) to the downside.
    const double rf = m_rf;
    const double flatNegative = std::min(0.0 - rf, 0.0);
    const double flatDown = flatNegative * flatNegative;
    const bool flatCounts = !(flatDown == 0);
    using Pair = double __attribute__((vector_size(16)));
    Pair sums = {0, 0}, squares = {0, 0}, downs = {0, 0};
    const Pair zero = {0, 0}, one = {1, 1}, rfs = {rf, rf};
    const double start = m_previous;
    // Inlined everywhere, so that the running values stay in registers.
    auto take = [&](std::size_t at) __attribute__((always_inline)) {
        const std::size_t lane = at & 1;
        const double b = at == 0 ? start : equity[at - 1];
        const double r = b > 0 ? equity[at] / b - 1.0 : 0.0;
        const double negative = std::min(r - rf, 0.0);
        sums[lane] += r;
        squares[lane] += r * r;
        downs[lane] += negative * negative;
    };
    auto takePair = [&](std::size_t at) __attribute__((always_inline)) {  // at even, above 0
        Pair x, b;
        std::memcpy(&x, equity + at, sizeof x);
        std::memcpy(&b, equity + at - 1, sizeof b);
        const auto positive = b > zero;
        const Pair r = positive ? x / b - one : zero;
        const Pair e = r - rfs;
        const Pair negative = zero < e ? zero : e;  // std::min(e, 0.0), lane by lane
        sums += r;
        squares += r * r;
        downs += negative * negative;
    };

    auto returns = [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
        std::size_t at = from;
        for (; at < to && (at == 0 || (at & 1)); ++at) take(at);  // up to an even point above 0
        if (to - at >= 16) {
            ReturnSums pairs{sums, squares, downs};
            at = addReturnPairs(equity, at, to, rf, pairs);
            sums = pairs.sums, squares = pairs.squares, downs = pairs.downs;
        }
        for (; at + 1 < to; at += 2) takePair(at);
        if (at < to) take(at);
    };

    // The states of addAll's second loop, in locals, written back where an episode closes; the
    // loops over the points between two episodes' ends call nothing, so that the running values
    // stay in registers.
    double peak = m_peak, deepest = m_deepest;
    bool under = m_under;
    int episodeBars = m_episodeBars;
    std::size_t deepestAt = m_deepestAt;
    const std::size_t first = m_n;
    const int* dates = m_dates;
    const std::uint8_t* turns = m_turns;
    std::size_t nextTurn = 0;               // the first of m_turnAt at or after the point reached
    auto turnAfter = [&](std::size_t at) {  // the next month's end after the point at, or count
        while (nextTurn < m_turnCount && m_turnAt[nextTurn] <= first + at) ++nextTurn;
        return nextTurn < m_turnCount ? std::size_t{m_turnAt[nextTurn]} - first : count;
    };
    // The months that end in [from, to) close on the equity before their turns; the drawdown
    // episodes go on apart, neither depending on the other, so that the points between two
    // episodes' ends are passed without a stop at each month's.
    auto months = [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
        if (turns[first + from])
            closeMonth(from == 0 ? start : equity[from - 1], dates[first + from - 1],
                       turns[first + from] & 2);
        for (std::size_t at = turnAfter(from); at < to; at = turnAfter(at))
            closeMonth(equity[at - 1], dates[first + at - 1], turns[first + at] & 2);
    };
#if defined(__x86_64__) && defined(__GNUC__)
    const bool wide = wideLoops();
#endif
    auto drawdowns = [&](std::size_t from, std::size_t to) __attribute__((always_inline)) {
        for (std::size_t at = from; at < to;) {
            if (under) {
#if defined(__x86_64__) && defined(__GNUC__)
                if (wide)
                    at = underWaterWide(equity, at, to, first, peak, deepest, deepestAt,
                                        episodeBars);
#endif
                // Under water while below the peak (above 0 since the episode began); four
                // points at a time while all four are: a new trough among them is the first
                // of them at their least, as one by one.
                for (; at + 4 <= to; at += 4) {
                    const double x0 = equity[at], x1 = equity[at + 1], x2 = equity[at + 2],
                                 x3 = equity[at + 3];
                    if (!((x0 < peak) & (x1 < peak) & (x2 < peak) & (x3 < peak))) break;
                    const double least = std::min(std::min(x0, x1), std::min(x2, x3));
                    if (least < deepest) {
                        const std::size_t i = x0 == least   ? 0
                                              : x1 == least ? 1
                                              : x2 == least ? 2
                                                            : 3;
                        deepest = equity[at + i];
                        deepestAt = first + at + i;
                    }
                    episodeBars += 4;
                }
                for (; at < to; ++at) {
                    const double x = equity[at];
                    if (!(x < peak)) break;
                    const bool deeper = x < deepest;
                    deepestAt = deeper ? first + at : deepestAt;
                    deepest = deeper ? x : deepest;
                    ++episodeBars;
                }
                if (at == to) break;
                m_peak = peak;
                m_deepest = deepest;
                m_episodeBars = episodeBars;
                m_deepestAt = deepestAt;
                m_n = first + at;
                closeEpisode(dates[first + at], m_figures);
                under = false;
                if (equity[at] > peak) peak = equity[at];
                ++at;
            } else {
                for (; at < to; ++at) {
                    const double x = equity[at];
                    if (peak > 0 && x < peak) break;
                    if (x > peak) peak = x;
                }
                if (at == to) break;
                const std::size_t k = first + at;
                under = true;
                episodeBars = 1;
                m_episodeFrom = dates[k > 0 ? k - 1 : 0];
                deepest = equity[at];
                deepestAt = k;
                ++at;
            }
        }
    };

    for (std::size_t i = 0; i < runCount; ++i) {
        const std::size_t from = runs[i].from;
        const std::size_t to = i + 1 < runCount ? runs[i + 1].from : count;
        if (from >= to) continue;
        const long long in = runs[i].inMarket ? 1 : 0;
        m_held += in * static_cast<long long>(to - from);
        if (!runs[i].constant) {
            returns(from, to);
            months(from, to);
            drawdowns(from, to);
            continue;
        }
        // The first point as any other; the rest repeat its equity: no new peak, no deeper
        // trough, one more bar under water each while under, the months closing on it.
        take(from);
        months(from, to);
        drawdowns(from, from + 1);
        if (flatCounts)
            for (std::size_t at = from + 1; at < to; ++at) downs[at & 1] += flatDown;
        if (under) episodeBars += static_cast<int>(to - from - 1);
    }
    const double previous = equity[count - 1];
    m_sum += sums[0] + sums[1];
    m_sumSquares += squares[0] + squares[1];
    m_down += downs[0] + downs[1];
    m_previous = previous, m_peak = peak, m_deepest = deepest;
    m_under = under, m_episodeBars = episodeBars, m_deepestAt = deepestAt;
    m_n = first + count;
}

AnalysisMonth AnalysisAccumulator::openMonth() const {
    return {lastDate() / 100, m_monthStart > 0 ? (m_previous / m_monthStart - 1.0) * 100.0 : 0.0};
}

std::vector<AnalysisMonth> AnalysisAccumulator::months() const {
    std::vector<AnalysisMonth> out;
    out.reserve(m_months.size() + 1);
    out = m_months;
    if (m_n > 0) out.push_back(openMonth());
    return out;
}

std::vector<AnalysisYear> AnalysisAccumulator::years() const {
    std::vector<AnalysisYear> out;
    years(out);
    return out;
}

void AnalysisAccumulator::years(std::vector<AnalysisYear>& out) const {
    // Made in place, every year cleared at once (a year made aside and copied in is read back
    // before its writes have left the processor's store queue, and waits for them; a year
    // cleared alone costs a clearing's start-up each).
    out.clear();
    out.resize(m_years.size() + (m_n > 0 ? 1 : 0));
    for (std::size_t i = 0; i < m_years.size(); ++i) {
        out[i].year = m_years[i].first;
        out[i].yearPct = m_years[i].second;
    }
    if (m_n > 0) {
        out.back().year = lastDate() / 10000;
        out.back().yearPct = m_yearStart > 0 ? (m_previous / m_yearStart - 1.0) * 100.0 : 0.0;
    }
    std::size_t at = 0;
    // Each month into its year; false once a month has no year after the last one placed. The
    // table through a pointer of its own: a write into it cannot move the vector's ends.
    AnalysisYear* const table = out.data();
    const std::size_t count = out.size();
    auto place = [&](const AnalysisMonth& m) {
        const int year = m.yyyymm / 100, month = m.yyyymm - year * 100;
        while (at < count && table[at].year != year) ++at;
        if (at == count || month < 1 || month > 12) return false;
        table[at].monthPct[static_cast<std::size_t>(month - 1)] = m.returnPct;
        table[at].hasMonth[static_cast<std::size_t>(month - 1)] = true;
        return true;
    };
    bool placing = true;
    for (std::size_t k = 0; k < m_months.size() && placing; ++k) placing = place(m_months[k]);
    if (placing && m_n > 0) place(openMonth());
}

AnalysisFigures AnalysisAccumulator::figures() const {
    AnalysisFigures f = m_figures;
    double depthSum = m_depthSum;
    if (m_under) closeEpisode(0, f);
    if (f.drawdowns > 0) f.averageDrawdownPct = m_depthSum / f.drawdowns;
    m_depthSum = depthSum;
    f.startEquity = m_start;
    f.endEquity = m_n > 0 ? m_previous : m_start;
    if (m_n == 0) return f;
    const double n = static_cast<double>(m_n);
    f.bars = static_cast<int>(m_n);
    f.firstDate = m_dates[0];
    f.lastDate = lastDate();
    if (f.startEquity > 0) f.totalReturnPct = (f.endEquity / f.startEquity - 1.0) * 100.0;
    double years = std::max(dayCount(f.firstDate, f.lastDate), 1) / 365.0;
    if (f.startEquity > 0)
        f.annualReturnPct = f.endEquity > 0
                                ? (std::pow(f.endEquity / f.startEquity, 1.0 / years) - 1.0) * 100
                                : -100.0;
    // The spread of the excess returns is the spread of the returns.
    double mean = m_sum / n - m_rf;
    double var = m_n > 1 ? std::max(0.0, (m_sumSquares - m_sum * m_sum / n) / (n - 1)) : 0.0;
    double sd = std::sqrt(var), downside = std::sqrt(m_down / n);
    const double root = std::sqrt(m_barsPerYear);
    f.volatilityPct = sd * root * 100.0;
    f.sharpe = sd > 0 ? mean / sd * root : 0;
    f.sortino = downside > 0 ? mean / downside * root : 0;
    f.calmar = f.maxDrawdownPct > 0 ? f.annualReturnPct / f.maxDrawdownPct : 0;
    f.timeInMarketPct = static_cast<double>(m_held) * 100.0 / n;
    auto consider = [&](bool first, const AnalysisMonth& m) {
        if (first || m.returnPct > f.bestMonthPct)
            f.bestMonth = m.yyyymm, f.bestMonthPct = m.returnPct;
        if (first || m.returnPct < f.worstMonthPct)
            f.worstMonth = m.yyyymm, f.worstMonthPct = m.returnPct;
    };
    for (std::size_t k = 0; k < m_months.size(); ++k) consider(k == 0, m_months[k]);
    consider(m_months.empty(), openMonth());  // m_n > 0 here
    return f;
}

AnalysisFigures analysisFigures(const AnalysisCurve& curve, const AnalysisSettings& settings) {
    AnalysisCalendar calendar;
    for (const AnalysisPoint& p : curve.points) calendar.add(p.stamp);
    AnalysisAccumulator a(curve.startEquity, settings, calendar);
    for (const AnalysisPoint& p : curve.points) a.add(p.equity, p.inMarket);
    return a.figures();
}

}  // namespace kvt
