#pragma once
// The "analysis" member of kvt-backtest's JSON: every listed row's equity marked to market at
// every bar, its risk figures and its year × month returns (docs/metrics.md defines them; the
// fields are described in docs/command-line.md and docs/backtest-result.schema.json).

#include <cstddef>
#include <string>
#include <vector>

#include "core/analysis/run_analysis.h"

namespace kvt::hostapp {

// The most jobs a run may have for its rows' curves to be written; beyond, every "curve" is null
// and the figures stay.
inline constexpr std::size_t analysisCurveJobs = 2000;

// `"analysis":{...}`, ready to follow the document's other members. rows: analyseRows of the
// listed rows, in their order; a row whose curve was not kept has "curve": null.
std::string analysisMembers(const std::vector<AnalysisRow>& rows, double riskFreePct);

// The figures alone as a JSON object (also used by the walk-forward and Monte Carlo documents).
void appendAnalysisFigures(std::string& out, const AnalysisFigures& f);
// A curve as columns: {"stamps":[…],"equity":[…],"drawdownPct":[…],"inMarket":[…],
// "reference":[…]|null}.
void appendAnalysisCurve(std::string& out, const AnalysisCurve& c);

}  // namespace kvt::hostapp
