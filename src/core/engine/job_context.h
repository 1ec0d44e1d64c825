#pragma once
// What an evaluation path needs of the engine while it runs one job.

#include <atomic>
#include <mutex>
#include <vector>

#include "core/boundary/calc_interface.h"
#include "core/engine/result_store.h"
#include "core/scheme/scheme_records.h"

namespace kvt {

struct JobContext {
    const SchemeHead* scheme = nullptr;              // the run's settings
    const std::vector<FormulaEntry>* formulas = nullptr;  // the run's entries, unchanging
    CMainCalcInterface* library = nullptr;
    std::mutex* formulaLock = nullptr;               // around overwrite, Calc, restore
    ResultStore* results = nullptr;
    const std::atomic<bool>* cancel = nullptr;
    std::uint32_t priceAdjust = 1;
    bool timeDimension = false;
};

}  // namespace kvt
