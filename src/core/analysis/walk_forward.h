#pragma once
// Walk-forward analysis: optimise on an in-sample window, evaluate the best parameter set on the
// out-of-sample window that follows, roll on by a step; the out-of-sample curves chained into
// one, and the walk-forward efficiency. The evaluations themselves are the caller's (the command
// line runs the engine); what is chosen, chained and reported is decided here.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/risk_figures.h"
#include "core/engine/eval_result.h"

namespace kvt {

// A window length: a number of bars, or of calendar months.
struct WalkForwardLength {
    int count = 0;
    bool months = false;
};

struct WalkForwardLengths {
    WalkForwardLength in, out, step;  // step: by default the out-of-sample length
};

// "IN:OUT[:STEP]", each a whole number above 0 of bars ("250") or months ("12m"). nullopt with
// the reason in error when the text is not of that form.
std::optional<WalkForwardLengths> parseWalkForward(const std::string& text, std::string* error);

struct WalkForwardWindow {
    int inFrom = 0, inTo = 0;    // yyyymmdd, both included
    int outFrom = 0, outTo = 0;  // yyyymmdd, both included
};

// The windows over the dates of the bars (in date order) inside [from, to]. In bars: window k
// takes the in-sample bars k × step .. k × step + in − 1 and the next out bars; in months:
// in-sample from the first day of the month of from plus k × step months, for in months, and the
// out months after it. A window is made while its out-of-sample part holds a bar; the last one's
// may be shorter, ending with the bars.
std::vector<WalkForwardWindow> walkForwardWindows(const std::vector<int>& barDates, int from,
                                                  int to, const WalkForwardLengths& lengths);

// The objectives a best set is chosen by: the explorer's six, then three of the analysis.
enum class WalkForwardObjective {
    Wins,
    Trades,
    WinRate,
    NetProfit,
    AnnualReturn,
    AverageProfit,
    Sharpe,
    Sortino,
    Calmar
};

// The objective named (wins, trades, win-rate, net-profit, annual-return, average-profit,
// sharpe, sortino, calmar) or numbered (0 to 8, in that order); nullopt for anything else.
std::optional<WalkForwardObjective> walkForwardObjectiveNamed(const std::string& name);
const char* walkForwardObjectiveName(WalkForwardObjective o);
// The names, for messages.
std::string walkForwardObjectiveChoices();

// The value an objective compares: totals of the result for the explorer's six, the figures for
// the others.
double walkForwardObjectiveValue(WalkForwardObjective o, const EvalResult& result,
                                 const AnalysisFigures& figures);

// One parameter set of an in-sample optimisation.
struct WalkForwardCandidate {
    std::vector<float> params;
    EvalResult result{};
    AnalysisFigures figures;
};

// The index of the best candidate: the first is the best so far, a later one replaces it only
// when strictly better. −1 when there is none.
int bestWalkForwardCandidate(const std::vector<WalkForwardCandidate>& candidates,
                             WalkForwardObjective objective);

// An out-of-sample evaluation of one set.
struct WalkForwardOutcome {
    EvalResult result{};
    AnalysisCurve curve;
    AnalysisFigures figures;
};

struct WalkForwardStep {
    WalkForwardWindow window;
    std::vector<float> params;  // the chosen set; empty when the in-sample run gave none
    WalkForwardCandidate in;    // the chosen set's in-sample figures
    WalkForwardOutcome out;
    double inObjective = 0, outObjective = 0;
    double efficiencyPct = 0;  // out-of-sample over in-sample annualised return, × 100; NaN: none
    bool evaluated = false;    // a set was chosen and evaluated out of sample
};

struct WalkForwardReport {
    std::vector<WalkForwardStep> steps;
    AnalysisCurve chained;  // the out-of-sample curves, each continuing where the last ended
    AnalysisFigures chainedFigures;
    double meanInAnnualPct = 0;  // of the chosen sets, over the evaluated windows
    double efficiencyPct = 0;    // the chained annualised return over meanInAnnualPct; NaN: none
};

// Optimise: every candidate set over [from, to]. Evaluate: one set over [from, to], nullopt
// when nothing could be evaluated.
using WalkForwardOptimise = std::function<std::vector<WalkForwardCandidate>(int from, int to)>;
using WalkForwardEvaluate = std::function<std::optional<WalkForwardOutcome>(
    int from, int to, const std::vector<float>& params)>;

WalkForwardReport runWalkForward(const std::vector<WalkForwardWindow>& windows,
                                 WalkForwardObjective objective,
                                 const WalkForwardOptimise& optimise,
                                 const WalkForwardEvaluate& evaluate,
                                 const AnalysisSettings& settings);

// The curves one after another, each scaled so that it starts where the previous one ended
// (equity and reference alike); the first keeps its own start. Drawdowns set.
AnalysisCurve chainCurves(const std::vector<const AnalysisCurve*>& curves);

}  // namespace kvt
