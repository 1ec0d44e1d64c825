#include "core/analysis/risk_figures.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "core/engine/day_count.h"
#include "core/scheme/period_id.h"

namespace kvt {

double barsPerYearOf(std::uint16_t periodId, const AnalysisCurve& curve) {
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
            break;
    }
    std::set<int> days;
    for (const AnalysisPoint& p : curve.points) days.insert(p.stamp.yyyymmdd());
    if (days.empty()) return 252;
    return 252.0 * static_cast<double>(curve.points.size()) / static_cast<double>(days.size());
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

AnalysisFigures analysisFigures(const AnalysisCurve& curve, const AnalysisSettings& settings) {
    AnalysisFigures f;
    const std::vector<AnalysisPoint>& pts = curve.points;
    f.startEquity = curve.startEquity;
    f.endEquity = curve.startEquity;
    if (pts.empty()) return f;
    const std::size_t n = pts.size();
    f.bars = static_cast<int>(n);
    f.firstDate = pts.front().stamp.yyyymmdd();
    f.lastDate = pts.back().stamp.yyyymmdd();
    f.endEquity = pts.back().equity;
    if (f.startEquity > 0) f.totalReturnPct = (f.endEquity / f.startEquity - 1.0) * 100.0;
    double years = std::max(dayCount(f.firstDate, f.lastDate), 1) / 365.0;
    if (f.startEquity > 0)
        f.annualReturnPct = f.endEquity > 0
                                ? (std::pow(f.endEquity / f.startEquity, 1.0 / years) - 1.0) * 100
                                : -100.0;

    // Sharpe and Sortino on the bar returns in excess of the risk-free rate per bar.
    const double p = settings.barsPerYear > 0 ? settings.barsPerYear : 252;
    const double rf = std::pow(1.0 + settings.riskFreePct / 100.0, 1.0 / p) - 1.0;
    std::vector<double> r = barReturns(curve);
    double mean = 0, plainMean = 0;
    for (double x : r) mean += x - rf, plainMean += x;
    mean /= static_cast<double>(n);
    plainMean /= static_cast<double>(n);
    double var = 0, plainVar = 0, down = 0;
    for (double x : r) {
        double e = x - rf;
        var += (e - mean) * (e - mean);
        plainVar += (x - plainMean) * (x - plainMean);
        if (e < 0) down += e * e;
    }
    double sd = n > 1 ? std::sqrt(var / static_cast<double>(n - 1)) : 0;
    double downside = std::sqrt(down / static_cast<double>(n));
    f.volatilityPct =
        (n > 1 ? std::sqrt(plainVar / static_cast<double>(n - 1)) : 0) * std::sqrt(p) * 100.0;
    f.sharpe = sd > 0 ? mean / sd * std::sqrt(p) : 0;
    f.sortino = downside > 0 ? mean / downside * std::sqrt(p) : 0;

    // Drawdown episodes: runs of points under the running peak.
    double peak = curve.startEquity;
    double depthSum = 0;
    std::size_t i = 0;
    while (i < n) {
        peak = std::max(peak, pts[i].equity);
        if (!(pts[i].drawdownPct > 0)) {
            ++i;
            continue;
        }
        std::size_t begin = i, deepest = i;
        double peakHere = peak;
        while (i < n && pts[i].drawdownPct > 0) {
            if (pts[i].drawdownPct > pts[deepest].drawdownPct) deepest = i;
            ++i;
        }
        int bars = static_cast<int>(i - begin);
        int from = begin > 0 ? pts[begin - 1].stamp.yyyymmdd() : pts[begin].stamp.yyyymmdd();
        int recovery = i < n ? pts[i].stamp.yyyymmdd() : 0;
        int days = dayCount(from, recovery ? recovery : f.lastDate);
        ++f.drawdowns;
        depthSum += pts[deepest].drawdownPct;
        if (bars > f.longestDrawdownBars) {
            f.longestDrawdownBars = bars;
            f.longestDrawdownDays = days;
        }
        if (pts[deepest].drawdownPct > f.maxDrawdownPct) {
            f.maxDrawdownPct = pts[deepest].drawdownPct;
            f.maxDrawdown = peakHere - pts[deepest].equity;
            f.maxDrawdownBars = bars;
            f.maxDrawdownDays = days;
            f.maxDrawdownPeak = from;
            f.maxDrawdownTrough = pts[deepest].stamp.yyyymmdd();
            f.maxDrawdownRecovery = recovery;
        }
    }
    if (f.drawdowns > 0) f.averageDrawdownPct = depthSum / f.drawdowns;
    f.calmar = f.maxDrawdownPct > 0 ? f.annualReturnPct / f.maxDrawdownPct : 0;

    std::size_t held = 0;
    for (const AnalysisPoint& q : pts) held += q.inMarket ? 1 : 0;
    f.timeInMarketPct = static_cast<double>(held) * 100.0 / static_cast<double>(n);

    std::vector<AnalysisMonth> months = monthlyReturns(curve);
    for (std::size_t k = 0; k < months.size(); ++k) {
        if (k == 0 || months[k].returnPct > f.bestMonthPct)
            f.bestMonth = months[k].yyyymm, f.bestMonthPct = months[k].returnPct;
        if (k == 0 || months[k].returnPct < f.worstMonthPct)
            f.worstMonth = months[k].yyyymm, f.worstMonthPct = months[k].returnPct;
    }
    return f;
}

}  // namespace kvt
