#pragma once
// What one evaluation run is asked to do, as the main window's pages or the command line's
// options describe it, and the checks a start makes before anything is handed to the engine.

#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/host_records.h"
#include "core/engine/run_mode.h"
#include "core/scheme/period_id.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_rules.h"

namespace kvt {

struct RunRequest {
    RunMode mode = RunMode::Single;
    // Settings and instruments of a single or composite run. A start hands the engine a copy
    // whose period and price-adjust fields (bytes 0 to 3) are zero, as the pages build it.
    SchemeRecord scheme;
    // The formula entries of a single run (the main window hands one, the explorer many); the
    // first one's period is the run's period.
    std::vector<FormulaEntry> formulas;
    // A composite run: the index into the global composites and its period.
    int compositeIndex = -1;
    std::uint16_t compositePeriod = defaultPeriod;
    // A combination run: every item with its own formula, settings and instrument.
    std::vector<CombinationItem> items;

    // The mode flags the formula and closing pages set, and the price-adjust combo. A start
    // writes them into the global state the engine reads (tradableSelected, tradableBarwise,
    // tradableHasAccountFunctions, timeDimensionMode, priceAdjustMode, and compositeMode,
    // compositeIndex, compositePeriod, combinationMode and combinationItems from the mode).
    bool tradable = false;          // the formula is a tradable indicator
    bool barwise = false;           // a tradable formula recomputed bar by bar
    bool accountFunctions = false;  // a tradable formula that calls account functions
    bool timeDimension = false;     // the time-dimension view, once its precondition held
    std::uint32_t priceAdjust = 1;  // 0 none, 1 forward, 2 backward
    // The bars a bar-by-bar job keeps at most (the last ones of its range); 0: the user's
    // setting (userBarLimit of the user directory), 10000 unless the user changed it.
    int barLimit = 0;
};

// Why a start did not happen. Every refusal but HostRefused and NoFormulaRecord comes with
// the message the window shows (startRefusalText) and the page it then selects.
enum class StartRefusal {
    None,
    NoFormula,         // no formula selected
    NoInstrument,      // no instrument to evaluate
    NoClosingRule,     // a condition or indicator needs a closing rule
    StartAfterEnd,     // the start date lies after the end date
    NoMargin,          // a futures margin of 0 % or below
    AccountFunctions,  // a tradable formula with account functions
    SecondPeriod,      // a second-based period
    NoOutputLine,      // the formula has no output line
    NoFormulaRecord,   // the library has no record of the formula: stopped silently
    EmptyCombination,  // a combination run without items
    ItemNoMargin,      // a combination item with a futures margin of 0 % or below
    HostRefused,       // the engine did not start: the host refused the data, the user
                       // declined, or the engine refused the settings with its own message
};

struct StartCheck {
    StartRefusal refusal = StartRefusal::None;
    int item = -1;  // the combination item concerned (ItemNoMargin), from 0
    bool ok() const { return refusal == StartRefusal::None; }
};

// The checks of a start, in their fixed order; the first that fails decides. Single and
// composite runs: formula selected, instrument, closing rule (single runs only), dates, futures
// margin, account functions (single), second-based period; then, for a single run, the
// formula's record in the library and its output lines. A combination run: at least one item,
// each item's futures margin. Reads the formula library (calcInterface) and the host's period
// table; changes nothing.
StartCheck checkStart(const RunRequest& request);

// The refusal of a failed formula-selection test (None for Valid), so that every caller of the
// test shows the start's message and page for it.
StartRefusal selectionRefusal(SelectionCheck check);

// The message (GBK) the window shows for a refusal; "" for None, NoFormulaRecord and
// HostRefused, which show none. item numbers a combination item (from 0).
std::string startRefusalText(StartRefusal refusal, int item = -1);
// The page of the main window a refusal selects (0 to 5); −1 when none.
int startRefusalPage(StartRefusal refusal);

// A period the engine cannot evaluate: id 12 or 13, or unit kind 3 in the host's table. A
// period the table does not list passes.
bool isSecondPeriod(int periodId, const PeriodTable& table);

// The period a run evaluates: the first formula's, the composite period, or for a combination
// the first item's (each item has its own).
std::uint16_t runPeriod(const RunRequest& request);

}  // namespace kvt
