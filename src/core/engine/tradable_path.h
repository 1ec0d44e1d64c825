#pragma once
// The bar-by-bar evaluation of a tradable formula: before each bar the job's account is
// published under its account id, the formula is computed over the bars so far, and the orders
// of that bar are executed at once, so that the next bar sees the new position.

#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"

namespace kvt {

bool evaluateTradable(const JobContext& ctx, const EvalJob& job, CCalcBase& calc,
                      std::int32_t accountId);

}  // namespace kvt
