#pragma once
// Where every evaluated job leaves its result and its signals, keyed by the job.

#include <cstddef>
#include <map>
#include <mutex>
#include <vector>

#include "core/engine/eval_result.h"
#include "core/engine/job_key.h"

namespace kvt {

using ResultMap = std::map<EvalJob, EvalResult, JobLess>;
using SignalMap = std::map<EvalJob, std::vector<TradeSignal>, JobLess>;

inline constexpr std::size_t maxStoredResults = 70000;

struct ResultStore {
    std::mutex resultLock;
    ResultMap resultMap;
    SignalMap signalMap;

    // Stores (or replaces) a job's result and signals while fewer than 70000 results are held;
    // beyond that nothing is stored. Ignored signals (kind 5) are not kept: no reader uses them.
    // Thread-safe.
    void store(const EvalJob& job, const EvalResult& result, const std::vector<TradeSignal>& tradeSignals);
    // Empties both maps. Not to be called while workers store.
    void clear();
};

}  // namespace kvt
