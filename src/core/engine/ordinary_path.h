#pragma once
// The evaluation of one job of a technical-indicator, condition or expert-system formula.

#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"

namespace kvt {

// Fetches the bars, computes the formula with the job's parameters, builds the signals,
// simulates the trades, completes the statistics and stores the result. Returns false when the
// job ended without a result (missing formula, bars or computation).
bool evaluateOrdinary(const JobContext& ctx, const EvalJob& job, CCalcBase& calc);

}  // namespace kvt
