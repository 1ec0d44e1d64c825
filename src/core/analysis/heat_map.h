#pragma once
// The heat map of a parameter-set view: two optimised parameters on its axes, the others fixed
// at chosen values, each cell the set of those values coloured by a figure: the explorer's
// objectives or the figures of the marked-to-market curve.

#include <string>
#include <vector>

#include "core/analysis/risk_figures.h"
#include "core/engine/eval_job.h"
#include "core/engine/eval_result.h"

namespace kvt {

enum class AnalysisHeatFigure {
    Wins,
    Trades,
    WinRate,
    NetProfit,
    AnnualReturn,
    AverageProfit,
    Sharpe,
    Sortino,
    Calmar,
    MaxDrawdown,
    CompoundReturn,
    TimeInMarket
};
inline constexpr int analysisHeatFigureCount = 12;

// The figure's label (UTF-8) as the window lists it, and whether a higher value is better.
const char* analysisHeatFigureLabel(AnalysisHeatFigure f);
bool analysisHeatHigherIsBetter(AnalysisHeatFigure f);
double analysisHeatValue(AnalysisHeatFigure f, const EvalResult& result,
                         const AnalysisFigures& figures);

// One parameter set: its row key (parameters in key.params), its list result and its figures.
struct AnalysisHeatSet {
    EvalJob key{};
    EvalResult result{};
    AnalysisFigures figures;
};

// The values of parameter k over the sets, ascending, equal within 0.00001 counted once.
std::vector<float> analysisParamValues(const std::vector<AnalysisHeatSet>& sets, int k);

struct AnalysisHeatFixed {
    int param = 0;
    float value = 0;
};

struct AnalysisHeatGrid {
    std::vector<float> xs, ys;  // the axes' values; ys holds one 0 when yParam < 0
    std::vector<int> cell;      // index into the sets per cell (x + y × xs.size()), −1: none
    std::vector<double> value;  // the figure of each cell (0 where none)
    double low = 0, high = 0;   // over the cells with a set
    int at(int x, int y) const {
        return cell[static_cast<std::size_t>(x) + static_cast<std::size_t>(y) * xs.size()];
    }
};

// The grid of xParam across and yParam down (yParam < 0: one row), the sets whose other
// parameters equal the fixed values (within 0.00001); a set not matching every fixed value is
// left out, and of two sets on one cell the first is kept.
AnalysisHeatGrid analysisHeatGrid(const std::vector<AnalysisHeatSet>& sets, int xParam, int yParam,
                                  const std::vector<AnalysisHeatFixed>& fixed,
                                  AnalysisHeatFigure figure);

// The colour of a value between low and high, 0 (worst) to 1 (best), as the figure reads.
double analysisHeatShade(AnalysisHeatFigure f, double value, double low, double high);

}  // namespace kvt
