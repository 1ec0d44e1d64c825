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

struct JobContext {
    const SchemeHead* scheme = nullptr;                   // the run's settings
    const std::vector<FormulaEntry>* formulas = nullptr;  // the run's entries, unchanging
    CMainCalcInterface* library = nullptr;
    std::mutex* formulaLock = nullptr;  // around overwrite, Calc, restore
    ResultStore* results = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::uint32_t priceAdjust = 1;
    bool timeDimension = false;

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
