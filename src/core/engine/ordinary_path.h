#pragma once
// The evaluation of one job of a technical-indicator, condition or expert-system formula.

#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"

namespace kvt {

// Fetches the bars, computes the formula with the job's parameters, builds the signals,
// simulates the trades, completes the statistics and stores the result. Returns false when the
// job ended without a result (missing formula, bars or computation).
bool evaluateOrdinary(const JobContext& ctx, const EvalJob& job, CCalcBase& calc);

// The bars kept for a job: at most extra bars before the first bar on or after the start date,
// through the last bar not after the end date. Returns [begin, end) indices into bars.
std::pair<int, int> trimRange(const std::vector<BarRecord>& bars, int startDate, int endDate, int extraBars);

// The first and last evaluated dates of a job's bars.
std::pair<int, int> evaluatedDates(const BarRecord* bars, int n, int startDate, int endDate);

}  // namespace kvt
