/*
 * Pure integer and floating-point arithmetic between point indexes, pixel columns and values, with
 * no state kept between calls. Windows are inclusive index pairs: zoom and pan return a new one,
 * which the other functions take to place points, scale values and pick labels. The scale and
 * label loops clip the window to the curve's points themselves.
 */
#include "core/analysis/equity_chart.h"

#include <algorithm>
#include <cmath>

namespace kvt {

VisibleRange analysisZoom(VisibleRange w, int count, int anchor, int steps) {
    if (count <= 0) return {};
    if (w.count() <= 0) w = wholeRange(count);
    double size = w.count();
    // The size stays fractional across the steps and is rounded once below, so several steps at
    // once gather no rounding error.
    for (int s = 0; s < std::abs(steps); ++s) size = steps > 0 ? size * 0.8 : size * 1.25;
    int n = std::clamp(static_cast<int>(std::lround(size)), std::min(analysisMinimumPoints, count),
                       count);
    anchor = std::clamp(anchor, w.first, w.last);
    // The anchor's share of the old window is carried over to the new: zooming 100..199 in one
    // step around 150 gives n = 80, first = 150 - 40, so 110..189.
    double share = w.count() > 1 ? static_cast<double>(anchor - w.first) / (w.count() - 1) : 0;
    int first = anchor - static_cast<int>(std::lround(share * (n - 1)));
    // Near either end of the curve this bound wins over the anchor's place.
    first = std::clamp(first, 0, count - n);
    return {first, first + n - 1};
}

VisibleRange analysisPan(VisibleRange w, int count, int shift) {
    if (count <= 0 || w.count() <= 0) return wholeRange(count);
    int n = std::min(w.count(), count);
    int first = std::clamp(w.first + shift, 0, count - n);
    return {first, first + n - 1};
}

int analysisXOf(int i, VisibleRange w, int left, int width) {
    // A single point has no span to divide by and goes in the middle.
    if (w.count() <= 1) return left + width / 2;
    return left + static_cast<int>(std::lround(static_cast<double>(i - w.first) * (width - 1) /
                                               (w.count() - 1)));
}

int analysisIndexAt(int x, VisibleRange w, int left, int width) {
    if (w.count() <= 1 || width <= 1) return w.first;
    double at = static_cast<double>(x - left) * (w.count() - 1) / (width - 1);
    return std::clamp(w.first + static_cast<int>(std::lround(at)), w.first, w.last);
}

AnalysisChartScale analysisChartScale(const AnalysisCurve& curve, VisibleRange w) {
    AnalysisChartScale s;
    bool any = false;
    for (int i = std::max(w.first, 0); i <= w.last && i < static_cast<int>(curve.points.size());
         ++i) {
        const AnalysisPoint& p = curve.points[static_cast<std::size_t>(i)];
        double lo = p.equity, hi = p.equity;
        if (curve.hasReference) lo = std::min(lo, p.reference), hi = std::max(hi, p.reference);
        // The first point replaces the default range; otherwise 0 and 1 would stretch every scale.
        s.low = any ? std::min(s.low, lo) : lo;
        s.high = any ? std::max(s.high, hi) : hi;
        s.deepestPct = std::max(s.deepestPct, p.drawdownPct);
        any = true;
    }
    if (!any) return {};
    double margin = (s.high - s.low) / 20;
    s.low -= margin;
    s.high += margin;
    // A flat curve at 100 has no margin and becomes 99.5..100.5, so the range never has zero
    // height.
    if (s.high - s.low < 1) {
        double mid = (s.high + s.low) / 2;
        s.low = mid - 0.5;
        s.high = mid + 0.5;
    }
    return s;
}

std::vector<int> analysisDateLabels(const AnalysisCurve& curve, VisibleRange w, int maxLabels) {
    std::vector<int> years, months;
    const int n = static_cast<int>(curve.points.size());
    for (int i = std::max(w.first, 0); i <= w.last && i < n; ++i) {
        // The first point has no predecessor to differ from.
        if (i == 0) continue;
        const DateStamp& a = curve.points[static_cast<std::size_t>(i - 1)].stamp;
        const DateStamp& b = curve.points[static_cast<std::size_t>(i)].stamp;
        if (a.year != b.year) years.push_back(i);
        if (a.year != b.year || a.month != b.month) months.push_back(i);
    }
    std::vector<int>& chosen = years.size() >= 2 ? years : months;
    if (maxLabels <= 0) return {};
    if (static_cast<int>(chosen.size()) <= maxLabels) return chosen;
    std::vector<int> out;
    // Rounded up to keep within the limit: 25 starts with maxLabels 10 give k = 3 and 9 labels.
    std::size_t k = (chosen.size() + static_cast<std::size_t>(maxLabels) - 1) /
                    static_cast<std::size_t>(maxLabels);
    for (std::size_t i = 0; i < chosen.size(); i += k) out.push_back(chosen[i]);
    return out;
}

}  // namespace kvt
