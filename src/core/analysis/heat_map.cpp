/*
 * Lays parameter sets out on a grid of one or two parameters and turns a chosen figure of each
 * into a value and a shade. analysisHeatGrid first gathers the axis values with
 * analysisParamValues, then places each set that matches the fixed values by looking its
 * parameters up on those axes. Both steps read parameters through paramOf and compare them through
 * same, so a set's value is found on the axis built from it. The grid's low and high are the range
 * analysisHeatShade expects.
 */
#include "core/analysis/heat_map.h"

#include <algorithm>
#include <cmath>

#include "core/analysis/walk_forward.h"

namespace kvt {
namespace {

bool same(float a, float b) {
    return std::fabs(a - b) <= 0.00001f;
}

int indexOf(const std::vector<float>& values, float v) {
    for (std::size_t i = 0; i < values.size(); ++i)
        if (same(values[i], v)) return static_cast<int>(i);
    return -1;
}

// A parameter the job does not have reads as 0, so such sets share the axis value 0 rather than
// reading past the array.
float paramOf(const EvalJob& key, int k) {
    return k >= 0 && k < 16 && k < key.paramCount ? key.params[k] : 0.0f;
}

}  // namespace

const char* analysisHeatFigureLabel(AnalysisHeatFigure f) {
    switch (f) {
        case AnalysisHeatFigure::Wins:
            return "盈利次数";
        case AnalysisHeatFigure::Trades:
            return "总交易次数";
        case AnalysisHeatFigure::WinRate:
            return "胜率(%)";
        case AnalysisHeatFigure::NetProfit:
            return "净利润";
        case AnalysisHeatFigure::AnnualReturn:
            return "年化收益率(%)";
        case AnalysisHeatFigure::AverageProfit:
            return "平均净利润";
        case AnalysisHeatFigure::Sharpe:
            return "夏普比率";
        case AnalysisHeatFigure::Sortino:
            return "索提诺比率";
        case AnalysisHeatFigure::Calmar:
            return "卡玛比率";
        case AnalysisHeatFigure::MaxDrawdown:
            return "逐K线最大回撤(%)";
        case AnalysisHeatFigure::CompoundReturn:
            return "复合年化收益率(%)";
        case AnalysisHeatFigure::TimeInMarket:
            return "持仓时间比(%)";
    }
    return "";
}

bool analysisHeatHigherIsBetter(AnalysisHeatFigure f) {
    return f != AnalysisHeatFigure::MaxDrawdown;
}

double analysisHeatValue(AnalysisHeatFigure f, const EvalResult& r, const AnalysisFigures& a) {
    switch (f) {
        case AnalysisHeatFigure::MaxDrawdown:
            return a.maxDrawdownPct;
        case AnalysisHeatFigure::CompoundReturn:
            return a.annualReturnPct;
        case AnalysisHeatFigure::TimeInMarket:
            return a.timeInMarketPct;
        // The cast goes by number, so inserting or reordering a figure among the first nine has to
        // be matched in WalkForwardObjective.
        default:
            // The first nine are the walk-forward objectives, in their order.
            return walkForwardObjectiveValue(static_cast<WalkForwardObjective>(f), r, a);
    }
}

std::vector<float> analysisParamValues(const std::vector<AnalysisHeatSet>& sets, int k) {
    std::vector<float> out;
    for (const AnalysisHeatSet& s : sets) {
        float v = paramOf(s.key, k);
        // Of values within the tolerance the first one met stays: 0.3, 0.1 and 0.300001 give 0.1
        // and 0.3.
        if (indexOf(out, v) < 0) out.push_back(v);
    }
    std::sort(out.begin(), out.end());
    return out;
}

AnalysisHeatGrid analysisHeatGrid(const std::vector<AnalysisHeatSet>& sets, int xParam, int yParam,
                                  const std::vector<AnalysisHeatFixed>& fixed,
                                  AnalysisHeatFigure figure) {
    AnalysisHeatGrid g;
    g.xs = analysisParamValues(sets, xParam);
    // The single dummy value gives the grid one row, so the cell arithmetic below works unchanged
    // with y = 0.
    g.ys = yParam >= 0 ? analysisParamValues(sets, yParam) : std::vector<float>{0.0f};
    g.cell.assign(g.xs.size() * g.ys.size(), -1);
    g.value.assign(g.cell.size(), 0.0);
    bool any = false;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const EvalJob& key = sets[i].key;
        bool kept = std::all_of(fixed.begin(), fixed.end(), [&](const AnalysisHeatFixed& f) {
            // A fixed value for a parameter on an axis is ignored, since the axis itself varies
            // that parameter.
            return f.param == xParam || f.param == yParam || same(paramOf(key, f.param), f.value);
        });
        if (!kept) continue;
        int x = indexOf(g.xs, paramOf(key, xParam));
        int y = yParam >= 0 ? indexOf(g.ys, paramOf(key, yParam)) : 0;
        std::size_t c = static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * g.xs.size();
        // The signs of x and y are tested before c is used as an index, because a -1 cast to
        // size_t would make c meaningless. A cell already taken keeps its first set.
        if (x < 0 || y < 0 || g.cell[c] >= 0) continue;
        g.cell[c] = static_cast<int>(i);
        double v = analysisHeatValue(figure, sets[i].result, sets[i].figures);
        g.value[c] = v;
        // The first placed value sets both ends; starting from the default 0 would stretch the
        // range to 0 when the values all lie on one side of it.
        g.low = any ? std::min(g.low, v) : v;
        g.high = any ? std::max(g.high, v) : v;
        any = true;
    }
    return g;
}

double analysisHeatShade(AnalysisHeatFigure f, double value, double low, double high) {
    // With equal ends, as with a single filled cell, the shade is the middle one and nothing is
    // divided by 0.
    double t = high > low ? (value - low) / (high - low) : 0.5;
    t = std::clamp(t, 0.0, 1.0);
    // For a drawdown of 15 between 10 and 30, t is 0.25 and the shade 0.75, as lower is better
    // there.
    return analysisHeatHigherIsBetter(f) ? t : 1.0 - t;
}

}  // namespace kvt
