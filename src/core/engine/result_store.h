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
using IgnoredMap = std::map<EvalJob, std::size_t, JobLess>;

inline constexpr std::size_t maxStoredResults = 70000;

// What a run has to report beside its results.
enum class NoticeKind {
    BarsCapped,    // the job ran on the last `evaluated` of the `available` bars of its range
    ItemSkipped,   // combination item `item`: its formula or composite formula cannot be found
    ItemNotFound,  // no combination item is the job's: nothing was evaluated
};

struct RunNotice {
    NoticeKind kind = NoticeKind::BarsCapped;
    EvalJob job{};  // the job; for a skipped item the job it would have made
    int evaluated = 0;
    int available = 0;
    int item = -1;  // the index of the combination item, where one is concerned
};

struct ResultStore {
    std::mutex resultLock;
    ResultMap resultMap;
    SignalMap signalMap;
    IgnoredMap ignoredMap;           // the ignored signals left out of a job's list; absent: none
    std::vector<RunNotice> notices;  // in the order they came, at most maxStoredResults
    // The results held at most. A share of a run split over several processes keeps every
    // result of its share, so that the merged run loses none.
    std::size_t capacity = maxStoredResults;

    // Stores (or replaces) a job's result and signals while fewer than `capacity` (70000) results
    // are held; beyond that nothing is stored. Ignored signals (kind 5) are not kept: no reader
    // uses them; only their number is, so that the list can be reconciled with the result's
    // signalCount. Thread-safe.
    void store(const EvalJob& job, const EvalResult& result,
               const std::vector<TradeSignal>& tradeSignals);
    // Adds a notice of the run. Thread-safe.
    void notice(const RunNotice& notice);
    // Empties the maps and the notices. Not to be called while workers store.
    void clear();
};

}  // namespace kvt
