#pragma once
// The evaluation of a composite formula on one instrument: every member on the same bars, the
// members' signals merged bar by bar (all agree, or any), then simulated and stored.

#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"

namespace kvt {

bool evaluateComposite(const JobContext& ctx, const EvalJob& job, CCalcBase& calc);

// The merge of the members' signal lists (each in bar order) over bars [0, n): mode 0 keeps
// a signal of the first member when every other member has one of the same kind on the bar;
// mode 1 keeps each member's signals unless the bar already has one of that kind; other modes
// keep nothing.
std::vector<TradeSignal> mergeMembers(const std::vector<std::vector<TradeSignal>>& members,
                                      std::uint32_t mode, int n, const std::atomic<bool>* cancel);

}  // namespace kvt
