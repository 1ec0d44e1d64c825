#pragma once
// What an evaluation path needs of the engine while it runs one job.

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/engine/result_store.h"
#include "core/engine/run_mode.h"
#include "core/scheme/period_id.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

class BarCache;
class WorkerBuffers;
class BarMemo;

// Bar-by-bar calculations keep at most this many bars of their range unless the run sets its
// own limit (the user's setting or the command line).
inline constexpr int barCap = 10000;

struct JobContext {
    const SchemeHead* scheme = nullptr;                   // the run's settings
    const std::vector<FormulaEntry>* formulas = nullptr;  // the run's entries, unchanging
    CMainCalcInterface* library = nullptr;
    std::mutex* formulaLock = nullptr;  // around overwrite, Calc, restore
    ResultStore* results = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::uint32_t priceAdjust = 1;
    bool timeDimension = false;
    int barLimit = barCap;  // the bars a capped job keeps at most, at least 1

    // How the work is done, never what it gives. The run's bars: null asks the host for every
    // request. The worker's reusable buffers: null gives every job its own. paramsByCall: a
    // record that takes a job's parameters with the call (indexFlagParamsByCall) gets them so,
    // without the formula lock, and a record is read without the lock; false keeps every
    // record on the shared slots and every read of a record under the lock.
    BarCache* barCache = nullptr;
    BarMemo* barMemo = nullptr;  // the worker's last answers of barCache
    WorkerBuffers* buffers = nullptr;
    bool paramsByCall = true;

    // The run's kind: a combination routes each job by its formula; otherwise a composite run
    // takes the composite path, a tradable formula chosen bar by bar the tradable path.
    RunMode mode = RunMode::Single;
    bool tradableBarwise = false;
    // Combination runs: every job has its item (itemOfJob).
    const std::vector<CombinationItem>* items = nullptr;
    // Composite formulas: the definitions and members, the selected one and its period.
    const std::vector<CompositeDef>* composites = nullptr;
    const std::map<std::string, std::vector<FormulaEntry>>* members = nullptr;
    int compositeIndex = -1;
    std::uint16_t compositePeriod = defaultPeriod;
};

}  // namespace kvt
