#pragma once
// kvt-backtest --walk-forward: the optimisation run of the options on each in-sample window, the
// best set by the objective evaluated on the out-of-sample window after it, rolled on; printed
// as a table and written as JSON (docs/walk-forward.schema.json). The choice, the chaining and
// the efficiency are the core's (core/analysis/walk_forward).

#include <functional>
#include <string>
#include <vector>

#include "core/analysis/walk_forward.h"
#include "core/run/run_request.h"

namespace kvt::hostapp {

struct WalkForwardRequest {
    RunRequest run;  // a single run of one formula with parameters to optimise
    WalkForwardLengths lengths;
    WalkForwardObjective objective = WalkForwardObjective::NetProfit;
    double riskFreePct = 0;
};

struct WalkForwardOutput {
    std::vector<WalkForwardWindow> windows;
    WalkForwardReport report;
    std::vector<int> optimised;      // the indexes of the optimised parameters
    std::vector<std::string> names;  // their names (UTF-8)
    bool interrupted = false;
};

// Runs it. say reports progress lines; stop is asked between and during runs (Ctrl-C). A
// window whose run did not start is reported through say and left out of the chain.
WalkForwardOutput runWalkForwardMode(const WalkForwardRequest& request,
                                     const std::function<void(const std::string&)>& say,
                                     const std::function<bool()>& stop);

// The printed table: one line per window, then the chained curve and the efficiency.
std::string walkForwardText(const WalkForwardRequest& request, const WalkForwardOutput& out);
// The JSON document.
std::string walkForwardJson(const WalkForwardRequest& request, const WalkForwardOutput& out);

}  // namespace kvt::hostapp
