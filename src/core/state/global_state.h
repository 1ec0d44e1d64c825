#pragma once
// The process-wide state of the loaded plug-in, shared by the windows, the engine and the
// files. Values other than the atomics change only on the user-interface thread while no run
// is active; workers write the atomics and windows poll them. The host's callbacks, the
// price-adjust mode and the display scale level belong to the host facade (core/facade).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/contract/calc_interface.h"
#include "core/contract/host_records.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_record.h"

namespace kvt {

class CEvalEngin;

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A progress text replaced whole under its own lock, read by window timers.
class SharedText {
public:
    void set(std::string text);
    std::string get() const;

private:
    mutable std::mutex m_lock;
    std::string m_text;
};

// Paths (GBK text). userDir ends with a separator and is used as a plain prefix.
extern std::string homeDir;
extern std::string userDir;
extern std::string spareDir;  // kept, never read

extern CMainCalcInterface* calcInterface;

// The plug-in's engine, made when the host registers its callbacks. It has one owner; the
// pointer is shared only in type, because a shared pointer takes its deleter from where the
// engine is made, and this layer does not see the engine's definition.
extern std::shared_ptr<CEvalEngin> evalEngine;
extern ScreenPoint screenCentre;

extern std::unique_ptr<SchemeRecord> schemeRecord;
extern FormulaEntry currentFormula;
extern std::int32_t formulaSelected;
extern std::int32_t tradableSelected;
extern std::int32_t tradableBarwise;
extern std::int32_t tradableHasAccountFunctions;
extern std::int32_t compositeMode;
extern std::int32_t compositeIndex;
extern std::uint16_t compositePeriod;
extern CompositeState composites;  // compositeFormulas, compositeMembers
extern std::int32_t combinationMode;
extern CombinationState combinations;  // combinationItems, savedCombinationItems, names, current
extern std::int32_t timeDimensionMode;
extern std::uint8_t saveAsDefaultRequested;

extern std::atomic<float> jobsTotal;
extern std::atomic<std::int32_t> jobsDone;
extern std::atomic<float> progressFraction;
extern std::atomic<std::int32_t> accountIdCounter;

// The signal window's background task: progress, text, done flag (set to stop it, or by the
// task when it has finished).
extern std::atomic<float> bgProgressFraction;
extern SharedText bgProgressText;
extern std::atomic<std::int32_t> bgTaskDone;

// A refresh batch of extended data: the stop flag (set by the window to stop the workers, or by
// the last worker when the batch is complete), the batch's title, the current definition's
// progress as instruments done of the total and as a fraction, and its step text.
extern std::atomic<std::int32_t> extStopFlag;
extern SharedText extBatchLabel;
extern SharedText extProgressText;
extern std::atomic<std::int32_t> extProgressCurrent;
extern std::atomic<float> extProgressTotal;
extern std::atomic<float> extProgressFraction;

extern PeriodTable periodTable;
extern BlockList blockList;

// Puts every value back to its initial state (tests; the plug-in's unload), the host facade's
// callbacks, price-adjust mode and display scale level included.
void resetGlobalState();

}  // namespace kvt
