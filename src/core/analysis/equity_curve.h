#pragma once
// A job's equity marked to market at every bar of its range: the initial capital, plus the
// realised profit minus the fees of every record up to the bar, plus the floating profit of the
// positions open at the bar's close. With it the drawdown below the running peak and the
// reference instrument's close scaled to the same start. Several curves add up to the curve of
// a row that merges jobs (a parameter set, the summary row). docs/metrics.md defines each value.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/engine/eval_result.h"
#include "core/engine/signal_kind.h"

namespace kvt {

struct AnalysisPoint {
    DateStamp stamp{};
    double equity = 0;
    double drawdownPct = 0;  // (running peak − equity) / running peak × 100, 0 at a new peak
    double reference = 0;    // the reference close scaled to the start equity; 0 without one
    bool inMarket = false;   // a position is open at the bar's close
};

struct AnalysisCurve {
    double startEquity = 0;  // the capital before the first bar; the first peak
    std::vector<AnalysisPoint> points;
    bool hasReference = false;
};

// The sort key of a stamp: yyyymmddhhmmss.
inline std::int64_t stampKey(const DateStamp& s) {
    return static_cast<std::int64_t>(s.yyyymmdd()) * 1000000 + s.hhmmss();
}

// The curve of one job: bars[0..n) are the bars its signals' bar indexes address (warm-up bars
// included); a point is made for each bar dated inside the scheme's start and end dates.
// multiplier is the contract multiplier of the floating profit (1 for stocks). A record whose
// bar index lies outside the bars counts at the nearest bar.
AnalysisCurve markedEquity(const std::vector<TradeSignal>& signals, const BarRecord* bars, int n,
                           double initialCapital, int startDate, int endDate, float multiplier);

// The same points handed to visit(bar, equity, inMarket) one by one instead of kept, for the
// figures of many jobs without their curves.
template <typename Visit>
void visitMarkedEquity(const std::vector<TradeSignal>& signals, const BarRecord* bars, int n,
                       double initialCapital, int startDate, int endDate, float multiplier,
                       Visit&& visit);

// Fills every point's drawdownPct from the equity.
void setDrawdowns(AnalysisCurve& curve);

// Sets every point's reference from the reference bars (any order of dates is taken as given;
// they are expected in date order): the close of the last reference bar at or before the
// point, scaled so that the first point's reference is the start equity. Points before the first
// reference bar take the start equity. Without reference bars nothing is set.
void attachReference(AnalysisCurve& curve, const BarRecord* reference, int n);

// The sum of curves over the union of their stamps: each curve counts its start equity before
// its first point and its last equity after its last. A point is in the market when any curve is;
// the reference is the first curve's that has one, scaled to the sum's start. Drawdowns set.
AnalysisCurve combinedCurve(const std::vector<const AnalysisCurve*>& parts);

namespace analysisdetail {

// The records in bar order (list order within a bar); a record outside the bars at the nearest.
struct BarRecordIndex {
    int bar;
    std::uint32_t record;
};
std::vector<BarRecordIndex> recordsByBar(const std::vector<TradeSignal>& signals, int n);
// The same into order, its storage reused.
void recordsByBar(const std::vector<TradeSignal>& signals, int n,
                  std::vector<BarRecordIndex>& order);

// Applies one record to the realised profit and the positions.
inline void applyRecord(const TradeSignal& s, double& realised, double& lq, double& lc, double& sq,
                        double& sc) {
    SignalKind k = s.signalKind();
    // Reverses carry nothing themselves: the records inserted after them do.
    if (k == SignalKind::Ignored || k == SignalKind::ReverseToLong ||
        k == SignalKind::ReverseToShort)
        return;
    realised += static_cast<double>(s.profit) - static_cast<double>(s.fee);
    switch (k) {
        case SignalKind::EnterLong:
            lq = s.quantity, lc = s.price;
            break;
        case SignalKind::EnterShort:
            sq = s.quantity, sc = s.price;
            break;
        case SignalKind::ExitLong:
            lq = lc = 0;
            break;
        case SignalKind::ExitShort:
            sq = sc = 0;
            break;
        default:  // the stops and the final close end both sides
            lq = lc = sq = sc = 0;
            break;
    }
}

}  // namespace analysisdetail

// The same over bars whose dates inside the range are known to be bars [from, to) (bars in date
// order): no date is looked at.
template <typename Visit>
void visitMarkedEquityOver(const std::vector<TradeSignal>& signals, const BarRecord* bars, int n,
                           int from, int to, double initialCapital, float multiplier,
                           Visit&& visit) {
    if (n <= 0 || !bars) return;
    std::vector<analysisdetail::BarRecordIndex> order = analysisdetail::recordsByBar(signals, n);
    double realised = 0, lq = 0, lc = 0, sq = 0, sc = 0;
    const double m = multiplier;
    std::size_t next = 0;
    for (; next < order.size() && order[next].bar < from; ++next)
        analysisdetail::applyRecord(signals[order[next].record], realised, lq, lc, sq, sc);
    for (int i = from; i < to; ++i) {
        for (; next < order.size() && order[next].bar == i; ++next)
            analysisdetail::applyRecord(signals[order[next].record], realised, lq, lc, sq, sc);
        const double close = bars[i].close;
        visit(bars[i], initialCapital + realised + ((close - lc) * lq + (sc - close) * sq) * m,
              lq > 0 || sq > 0);
    }
}

// The stretches of bars [from, to) between records: visit(k0, k1, base, slope, inMarket) for
// each, k0 and k1 counted from from, the equity of bar from + k being base + slope × its close
// for k0 ≤ k < k1. order is storage for the records in bar order. inOrder, where given, tells
// whether the records are in bar order (1), not (2) or not known yet (0), and is told once they
// are looked at: a caller that walks the same records again spares itself the look. Inlined into
// its caller, so that a caller compiled for wider instructions has its visit compiled for them
// too.
template <typename Visit>
[[gnu::always_inline]] inline void visitEquitySegments(
    const std::vector<TradeSignal>& signals, int n, int from, int to, double initialCapital,
    float multiplier, std::vector<analysisdetail::BarRecordIndex>& order, Visit&& visit,
    std::atomic<std::uint8_t>* inOrder = nullptr) {
    if (n <= 0) return;
    // records: their count, the bar of the i-th in bar order, the i-th.
    auto walk = [&](std::size_t records, auto barOf, auto recordOf) __attribute__((always_inline)) {
        double realised = 0, lq = 0, lc = 0, sq = 0, sc = 0;
        const double m = multiplier;
        std::size_t next = 0;
        for (; next < records && barOf(next) < from; ++next)
            analysisdetail::applyRecord(recordOf(next), realised, lq, lc, sq, sc);
        // Between two records the equity is a line in the close: base + slope × close.
        int i = from;
        while (i < to) {
            for (; next < records && barOf(next) == i; ++next)
                analysisdetail::applyRecord(recordOf(next), realised, lq, lc, sq, sc);
            int stop = next < records ? std::min(to, barOf(next)) : to;
            if (stop <= i) stop = i + 1;
            const double slope = (lq - sq) * m;
            const double base = initialCapital + realised + (sc * sq - lc * lq) * m;
            visit(i - from, stop - from, base, slope, lq > 0 || sq > 0);
            i = stop;
        }
    };
    // The records are nearly always in bar order already: then they are walked as they lie.
    auto clamped = [&](std::size_t r) { return std::clamp(+signals[r].barIndex, 0, n - 1); };
    const std::uint8_t known = inOrder ? inOrder->load(std::memory_order_relaxed) : 0;
    bool sorted = known != 2;
    if (known == 0) {
        for (std::size_t r = 1; r < signals.size() && sorted; ++r)
            sorted = clamped(r - 1) <= clamped(r);
        if (inOrder) inOrder->store(sorted ? 1 : 2, std::memory_order_relaxed);
    }
    if (sorted) {
        walk(signals.size(), clamped,
             [&](std::size_t r) -> const TradeSignal& { return signals[r]; });
        return;
    }
    analysisdetail::recordsByBar(signals, n, order);
    walk(
        order.size(), [&](std::size_t r) { return order[r].bar; },
        [&](std::size_t r) -> const TradeSignal& { return signals[order[r].record]; });
}

// The same with the closes of bars [from, to) given as closes[0 .. to − from): visit(k, equity,
// inMarket) for each.
template <typename Visit>
void visitMarkedEquityOnCloses(const std::vector<TradeSignal>& signals, int n, int from, int to,
                               const double* closes, double initialCapital, float multiplier,
                               Visit&& visit) {
    std::vector<analysisdetail::BarRecordIndex> order;
    visitEquitySegments(signals, n, from, to, initialCapital, multiplier, order,
                        [&](int k0, int k1, double base, double slope, bool held) {
                            for (int k = k0; k < k1; ++k) visit(k, base + slope * closes[k], held);
                        });
}

template <typename Visit>
void visitMarkedEquity(const std::vector<TradeSignal>& signals, const BarRecord* bars, int n,
                       double initialCapital, int startDate, int endDate, float multiplier,
                       Visit&& visit) {
    if (n <= 0 || !bars) return;
    std::vector<analysisdetail::BarRecordIndex> order = analysisdetail::recordsByBar(signals, n);
    double realised = 0, lq = 0, lc = 0, sq = 0, sc = 0;
    const double m = multiplier;
    std::size_t next = 0;
    for (int i = 0; i < n; ++i) {
        for (; next < order.size() && order[next].bar == i; ++next)
            analysisdetail::applyRecord(signals[order[next].record], realised, lq, lc, sq, sc);
        const BarRecord& b = bars[i];
        int d = b.stamp.yyyymmdd();
        if (d < startDate || d > endDate) continue;
        const double close = b.close;
        visit(b, initialCapital + realised + ((close - lc) * lq + (sc - close) * sq) * m,
              lq > 0 || sq > 0);
    }
}

}  // namespace kvt
