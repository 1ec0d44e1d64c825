/*
 * Builds a job's equity curve bar by bar, then fills in what depends on the whole curve:
 * drawdowns, a scaled reference and sums over several curves. markedEquity collects the points
 * that visitMarkedEquity in the header hands out, and that walk takes its records from
 * recordsByBar. Drawdowns need final equities, so markedEquity and combinedCurve both end with
 * setDrawdowns. attachReference is a separate step: combinedCurve passes on a reference only from
 * a part that already had one attached.
 */
#include "core/analysis/equity_curve.h"

#include <algorithm>

#include "core/engine/signal_kind.h"

namespace kvt {

namespace analysisdetail {

std::vector<BarRecordIndex> recordsByBar(const std::vector<TradeSignal>& signals, int n) {
    std::vector<BarRecordIndex> order;
    recordsByBar(signals, n, order);
    return order;
}

// Needs n of at least 1, as std::clamp requires a lower bound not above the upper one; the walks
// in the header return early for n <= 0.
void recordsByBar(const std::vector<TradeSignal>& signals, int n,
                  std::vector<BarRecordIndex>& order) {
    order.clear();
    order.reserve(signals.size());
    bool sorted = true;
    for (std::size_t r = 0; r < signals.size(); ++r) {
        // With n = 5 a bar index of 7 becomes 4 and one of -1 becomes 0.
        int bar = std::clamp(+signals[r].barIndex, 0, n - 1);  // by value: a packed field
        sorted = sorted && (order.empty() || order.back().bar <= bar);
        order.push_back({bar, static_cast<std::uint32_t>(r)});
    }
    // The sort has to be stable: applyRecord overwrites the position, so an exit and a new entry
    // on one bar, taken the other way round, would end flat instead of open.
    if (!sorted)
        std::stable_sort(
            order.begin(), order.end(),
            [](const BarRecordIndex& a, const BarRecordIndex& b) { return a.bar < b.bar; });
}

}  // namespace analysisdetail

AnalysisCurve markedEquity(const std::vector<TradeSignal>& signals, const BarRecord* bars, int n,
                           double initialCapital, int startDate, int endDate, float multiplier) {
    AnalysisCurve curve;
    curve.startEquity = initialCapital;
    // n is an upper bound, since bars outside the dates give no point. A negative n cast to size_t
    // would ask for a huge block.
    if (n > 0) curve.points.reserve(static_cast<std::size_t>(n));
    visitMarkedEquity(signals, bars, n, initialCapital, startDate, endDate, multiplier,
                      [&](const BarRecord& b, double equity, bool inMarket) {
                          AnalysisPoint p;
                          p.stamp = b.stamp;
                          p.equity = equity;
                          p.inMarket = inMarket;
                          curve.points.push_back(p);
                      });
    setDrawdowns(curve);
    return curve;
}

void setDrawdowns(AnalysisCurve& curve) {
    // Starting from the capital lets a loss on the very first bar count as a drawdown. With a
    // start of 100 and equities of 120 and 90, the peak is 120 and the second point gets (120 -
    // 90) / 120 = 25%.
    double peak = curve.startEquity;
    for (AnalysisPoint& p : curve.points) {
        peak = std::max(peak, p.equity);
        p.drawdownPct = peak > 0 && p.equity < peak ? (peak - p.equity) / peak * 100.0 : 0.0;
    }
}

void attachReference(AnalysisCurve& curve, const BarRecord* reference, int n) {
    if (!reference || n <= 0 || curve.points.empty()) return;
    // The reference close in force at each point: the last bar at or before it.
    std::vector<double> close(curve.points.size(), 0.0);
    // r only moves forward, so one pass serves both series, provided both are in date order. While
    // it is -1 no reference bar has been reached and the close stays 0.
    int r = -1;
    for (std::size_t i = 0; i < curve.points.size(); ++i) {
        std::int64_t key = stampKey(curve.points[i].stamp);
        while (r + 1 < n && stampKey(reference[r + 1].stamp) <= key) ++r;
        close[i] = r >= 0 ? static_cast<double>(reference[r].close) : 0.0;
    }
    double base = 0;
    for (double c : close)
        if (c > 0) {
            base = c;
            break;
        }
    // Without a positive close to scale by, the points and hasReference stay as they were.
    if (!(base > 0)) return;
    // With a base of 50 and a start equity of 1000, a close of 60 gives 1200.
    for (std::size_t i = 0; i < curve.points.size(); ++i)
        curve.points[i].reference =
            close[i] > 0 ? close[i] / base * curve.startEquity : curve.startEquity;
    curve.hasReference = true;
}

AnalysisCurve combinedCurve(const std::vector<const AnalysisCurve*>& parts) {
    AnalysisCurve sum;
    const AnalysisCurve* withReference = nullptr;
    for (const AnalysisCurve* c : parts) {
        sum.startEquity += c->startEquity;
        if (!withReference && c->hasReference) withReference = c;
    }
    // Has to come before parts.front(), which needs at least one part.
    if (parts.empty()) return sum;
    // The common case: every curve on the same stamps (one instrument, or one calendar).
    const std::vector<AnalysisPoint>& first = parts.front()->points;
    // The sizes are compared first, which keeps the index into each curve's points in range.
    bool same = std::all_of(parts.begin(), parts.end(), [&](const AnalysisCurve* c) {
        if (c->points.size() != first.size()) return false;
        for (std::size_t i = 0; i < first.size(); ++i)
            if (stampKey(c->points[i].stamp) != stampKey(first[i].stamp)) return false;
        return true;
    });
    std::vector<std::int64_t> keys;
    if (same) {
        sum.points.resize(first.size());
        for (std::size_t i = 0; i < first.size(); ++i) sum.points[i].stamp = first[i].stamp;
        for (const AnalysisCurve* c : parts)
            for (std::size_t i = 0; i < first.size(); ++i) {
                sum.points[i].equity += c->points[i].equity;
                sum.points[i].inMarket = sum.points[i].inMarket || c->points[i].inMarket;
            }
    } else {
        std::vector<DateStamp> stamps;
        for (const AnalysisCurve* c : parts)
            for (const AnalysisPoint& p : c->points) stamps.push_back(p.stamp);
        // std::unique drops only neighbouring duplicates, so equal stamps must be brought together
        // first.
        std::sort(stamps.begin(), stamps.end(),
                  [](const DateStamp& a, const DateStamp& b) { return stampKey(a) < stampKey(b); });
        stamps.erase(std::unique(stamps.begin(), stamps.end(),
                                 [](const DateStamp& a, const DateStamp& b) {
                                     return stampKey(a) == stampKey(b);
                                 }),
                     stamps.end());
        sum.points.resize(stamps.size());
        for (std::size_t i = 0; i < stamps.size(); ++i) sum.points[i].stamp = stamps[i];
        for (const AnalysisCurve* c : parts) {
            // Each part's last known equity is carried forward over stamps it lacks. Say one
            // starts at 100 with 110 on day 1 and 130 on day 3, another starts at 200 with 190 on
            // day 2: the sums are 110 + 200 = 310, 110 + 190 = 300 and 130 + 190 = 320.
            std::size_t j = 0;
            double equity = c->startEquity;
            bool in = false;
            for (AnalysisPoint& p : sum.points) {
                std::int64_t key = stampKey(p.stamp);
                while (j < c->points.size() && stampKey(c->points[j].stamp) <= key) {
                    equity = c->points[j].equity;
                    in = c->points[j].inMarket;
                    ++j;
                }
                p.equity += equity;
                p.inMarket = p.inMarket || in;
            }
        }
    }
    if (withReference && withReference->startEquity > 0) {
        // The reference is scaled to its own part's start. If that is 100 and the sum starts at
        // 300, the scale is 3 and a reference of 110 becomes 330.
        double scale = sum.startEquity / withReference->startEquity;
        std::size_t j = 0;
        double ref = withReference->startEquity;
        for (AnalysisPoint& p : sum.points) {
            std::int64_t key = stampKey(p.stamp);
            while (j < withReference->points.size() &&
                   stampKey(withReference->points[j].stamp) <= key)
                ref = withReference->points[j++].reference;
            p.reference = ref * scale;
        }
        sum.hasReference = true;
    }
    // Drawdowns are taken from the summed equity, as the parts may peak at different times and
    // their percentages do not add up.
    setDrawdowns(sum);
    return sum;
}

}  // namespace kvt
