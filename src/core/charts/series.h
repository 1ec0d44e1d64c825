#pragma once
// The three series of a job shown in the signal window: the capital curve, the floating profit
// of open positions at every bar, and the realised profit per calendar month. Each reports to
// bgProgressText and bgProgressFraction and stops early when bgTaskDone is set.

#include <map>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/engine/eval_result.h"
#include "core/engine/job_context.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

#pragma pack(push, 1)
struct FloatRecord {
    DateStamp stamp;
    float longQuantity;
    float longCost;
    float shortQuantity;
    float shortCost;
    float settlement;  // the bar's close
    float floating;
};
#pragma pack(pop)

struct SeriesResult {
    std::vector<TradeSignal> capitalCurve;
    std::vector<FloatRecord> floatSeries;
    std::map<std::int32_t, double> monthlyPnl;  // yyyymm → profit − fees
    bool capitalDone = false, floatDone = false, monthlyDone = false;
};

// The start record and the closing records dated inside the scheme's range.
bool buildCapitalCurve(const std::vector<TradeSignal>& jobSignals,
                       const std::vector<BarRecord>& bars, const SchemeHead& scheme,
                       std::vector<TradeSignal>& out);
// One record per bar with a position; multiplier is the contract multiplier of futures-like
// instruments, else 1.
bool buildFloatSeries(const std::vector<TradeSignal>& jobSignals,
                      const std::vector<BarRecord>& bars, float multiplier,
                      std::vector<FloatRecord>& out);
bool buildMonthlyPnl(const std::vector<TradeSignal>& jobSignals, const SchemeHead& scheme,
                     std::map<std::int32_t, double>& out);

// The multiplier of a job's floating profit: the contract multiplier of a futures-like
// instrument (at least 1), else 1. Asks the host for the instrument information.
float floatMultiplierOf(const EvalJob& job);

// All three, as the signal window's task computes them; nothing without signals, no curve and
// no floating series without bars.
SeriesResult buildSeries(const std::vector<TradeSignal>& jobSignals,
                         const std::vector<BarRecord>& bars, const SchemeHead& scheme,
                         float multiplier);

// All three for a job of a run (run: the engine's runContext()), over the job's own settings and
// on the very bars the job ran on, so that its signals' bar indexes address the bars drawn.
SeriesResult seriesOfJob(const JobContext& run, const EvalJob& job,
                         const std::vector<TradeSignal>& jobSignals);

}  // namespace kvt
