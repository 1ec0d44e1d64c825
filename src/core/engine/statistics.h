#pragma once
// Completes a job's result after the simulator: totals, ratios, price changes, drawdown,
// dispersion of trade returns and the MAR ratio.

#include <vector>

#include "core/contract/bar_record.h"
#include "core/engine/eval_result.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

struct StatisticsInput {
    const SchemeHead* scheme = nullptr;
    // The instrument's and the reference instrument's bars of the scheme's date range, with the
    // job's period; either may be empty (the fetch failed).
    const std::vector<BarRecord>* rangeBars = nullptr;
    const std::vector<BarRecord>* referenceBars = nullptr;
    // Whether those bars are known to be in time order (then searched, not walked).
    bool rangeOrdered = false, referenceOrdered = false;
};

// tradeSignals is the job's simulated list; it is copied, not changed.
void computeStatistics(EvalResult& result, const std::vector<TradeSignal>& tradeSignals,
                       const StatisticsInput& input);

// The close change over the scheme's range: (close at the end date − close at the start date),
// the bars found as the statistics find them. Also in percent of the start close.
struct RangeChange {
    float change = 0;
    float percent = 0;
    bool valid = false;
};
RangeChange rangeChange(const std::vector<BarRecord>& bars, int startDate, int endDate,
                        bool timeOrdered = false);

}  // namespace kvt
