/*
 * Defines the shared variables with their starting values, and the function that puts them back.
 * Those values are written twice, in the definitions and in resetGlobalState, so a change to one
 * has to be made in the other. Numeric progress passes between threads through atomics, while
 * texts go through SharedText, because a std::string must not be read while another thread
 * replaces it.
 */
#include "core/state/global_state.h"

#include <cstring>

#include "core/facade/display.h"
#include "core/facade/host_facade.h"

namespace kvt {

std::string homeDir;
std::string userDir;
std::string spareDir;

CMainCalcInterface* calcInterface = nullptr;

std::shared_ptr<CEvalEngin> evalEngine;
ScreenPoint screenCentre;

std::unique_ptr<SchemeRecord> schemeRecord;
FormulaEntry currentFormula = zeroed<FormulaEntry>();
std::int32_t formulaSelected = 0;
std::int32_t tradableSelected = 0;
std::int32_t tradableBarwise = 0;
std::int32_t tradableHasAccountFunctions = 0;
std::int32_t compositeMode = 0;
std::int32_t compositeIndex = -1;
std::uint16_t compositePeriod = 4;
CompositeState composites;
std::int32_t combinationMode = 0;
CombinationState combinations;
std::int32_t timeDimensionMode = 0;
std::uint8_t saveAsDefaultRequested = 0;

std::atomic<float> jobsTotal{1.0f};
std::atomic<std::int32_t> jobsDone{0};
std::atomic<float> progressFraction{0.0f};
std::atomic<std::int32_t> accountIdCounter{20000};

std::atomic<float> bgProgressFraction{0.0f};
SharedText bgProgressText;
std::atomic<std::int32_t> bgTaskDone{0};

std::atomic<std::int32_t> extStopFlag{0};
SharedText extBatchLabel;
SharedText extProgressText;
std::atomic<std::int32_t> extProgressCurrent{0};
std::atomic<float> extProgressTotal{0.0f};
std::atomic<float> extProgressFraction{0.0f};

// The new string is complete before the lock is taken, so a reader waits only for the move.
void SharedText::set(std::string text) {
    std::lock_guard lock(m_lock);
    m_text = std::move(text);
}

// Returns a copy made under the lock; a reference would let the caller read the text while set()
// replaces it.
std::string SharedText::get() const {
    std::lock_guard lock(m_lock);
    return m_text;
}

PeriodTable periodTable = zeroed<PeriodTable>();
BlockList blockList;

void resetGlobalState() {
    homeDir.clear();
    userDir.clear();
    spareDir.clear();
    calcInterface = nullptr;
    HostDataCallback = nullptr;
    HostServiceCallback = nullptr;
    HostDialogCallback = nullptr;
    evalEngine.reset();
    screenCentre = {};
    schemeRecord.reset();
    currentFormula = zeroed<FormulaEntry>();
    formulaSelected = tradableSelected = tradableBarwise = tradableHasAccountFunctions = 0;
    compositeMode = 0;
    compositeIndex = -1;
    compositePeriod = 4;
    composites = {};
    combinationMode = 0;
    combinations = {};
    timeDimensionMode = 0;
    priceAdjustMode = 1;
    saveAsDefaultRequested = 0;
    // The atomics are stored one after another, not in one step, so workers have to be finished
    // before a reset: one still running could add to a counter that was just cleared.
    jobsTotal = 1.0f;
    jobsDone = 0;
    progressFraction = 0.0f;
    accountIdCounter = 20000;
    bgProgressFraction = 0.0f;
    bgProgressText.set("");
    bgTaskDone = 0;
    extStopFlag = 0;
    extBatchLabel.set("");
    extProgressText.set("");
    extProgressCurrent = 0;
    extProgressTotal = 0.0f;
    extProgressFraction = 0.0f;
    periodTable = zeroed<PeriodTable>();
    // Setting the count alone would leave the old entries in memory, so they are cleared as well.
    blockList.count = 0;
    std::memset(blockList.entries, 0, sizeof blockList.entries);
    displayScaleLevel = -1;
}

}  // namespace kvt
