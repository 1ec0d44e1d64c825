#pragma once
// The trade signal window's background task: the signal list of the jobs shown, the bars of
// the current job and its three series. It runs on the window's own thread, reports to
// bgProgressText and bgProgressFraction, stops at its next step once bgTaskDone is set, and sets
// bgTaskDone when it has finished. It reads the maps of a finished run and touches no window:
// the window takes the result over once the thread has ended.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/charts/series.h"
#include "core/charts/signal_list.h"
#include "core/contract/bar_record.h"
#include "core/engine/job_context.h"
#include "core/engine/result_store.h"

namespace kvt {

// The steps in the order the task takes them.
enum class SignalTaskStep { SignalList, Bars, CapitalCurve, FloatSeries, MonthlySeries };

// A row of the list: the job the record belongs to, the record, its texts (GBK) and image.
struct SignalRow {
    EvalJob job{};
    TradeSignal record{};
    std::vector<std::string> texts;
    SignalImage image = SignalImage::Entry;
};

struct SignalTaskRequest {
    const ResultStore* results = nullptr;  // the finished run's maps; null: nothing to show
    JobContext run;                        // the engine's runContext() after that run
    std::vector<EvalJob> jobs;             // the jobs listed, in order
    EvalJob current{};                     // the job whose bars and series are computed
    SchemeHead scheme{};                   // the window's scheme copy: dates, initial capital
    bool rebuildList = true;
    // Called on the task's thread before each step (a test pauses the task here).
    std::function<void(SignalTaskStep)> beforeStep;
};

struct SignalTaskResult {
    std::vector<SignalRow> rows;
    std::vector<BarRecord> bars;          // the bars the current job ran on
    std::vector<TradeSignal> jobSignals;  // the current job's whole list, for the markers
    std::vector<TradeSignal> capitalCurve;
    std::vector<FloatRecord> floatSeries;
    std::map<std::int32_t, double> monthlyPnl;
    // A part is finished when its step ran to its end without a stop.
    bool listDone = false, capitalDone = false, floatDone = false, monthlyDone = false;
};

// The whole task; sets bgTaskDone to 1 at its end.
void runSignalTask(const SignalTaskRequest& request, SignalTaskResult& result);

// What a cancelled task leaves: the parts to empty, given which had finished. A part builds on
// those before it (list, capital curve, floating series); the monthly series is kept only when
// everything had finished.
struct DiscardedParts {
    bool list = false, capital = false, floating = false, monthly = false;
    bool operator==(const DiscardedParts&) const = default;
};
DiscardedParts discardedParts(bool listDone, bool capitalDone, bool floatDone, bool monthlyDone);

}  // namespace kvt
