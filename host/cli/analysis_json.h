#pragma once
// The "analysis" member of kvt-backtest's JSON: every listed row's equity marked to market at
// every bar, its risk figures and its year × month returns (docs/metrics.md defines them; the
// fields are described in docs/command-line.md and docs/backtest-result.schema.json).

#include <cstddef>
#include <string>
#include <vector>

#include "core/analysis/run_analysis.h"
#include "host/cli/json_writer.h"

namespace kvt::hostapp {

// The most jobs a run may have for its rows' curves to be written; beyond, every "curve" is null
// and the figures stay.
inline constexpr std::size_t analysisCurveJobs = 2000;

// `"analysis":{...}` as the next member of j. rows: analyseRows of the listed rows, in their
// order; a row whose curve was not kept has "curve": null. The rows are written by `threads`
// threads at once (0: as many as the machine has, at most eight); the text is the same for any
// number. False when j's sink failed.
bool writeAnalysisMembers(JsonWriter& j, const std::vector<AnalysisRow>& rows, double riskFreePct,
                          unsigned threads = 0);

// About how long the member's text is: a row's figures and years a few kilobytes, a curve some
// hundred characters a point.
std::size_t analysisTextSize(const std::vector<AnalysisRow>& rows);

// The same member as one text, ready to follow the document's other members.
std::string analysisMembers(const std::vector<AnalysisRow>& rows, double riskFreePct,
                            unsigned threads = 0);

// The figures alone as a JSON object (also used by the walk-forward document).
void writeAnalysisFigures(JsonWriter& j, const AnalysisFigures& f);
// A curve as columns: {"startEquity":…,"stamps":[…],"equity":[…],"drawdownPct":[…],
// "inMarket":[…],"reference":[…]|null}.
void writeAnalysisCurve(JsonWriter& j, const AnalysisCurve& c);

}  // namespace kvt::hostapp
