#pragma once
// Defaults and the checks made on scheme records before they are loaded or evaluated.

#include "core/scheme/scheme_record.h"

namespace kvt {

// The default scheme: 239 bytes, with today's date as the end and the same month and day one
// year earlier (today − 10000 on the yyyymmdd number) as the start.
SchemeRecord defaultSchemeRecord();

// The head is plausible: the price-adjust field (as i16) is not negative and 0 ≤ N ≤ 1000000.
bool isHeadValid(const SchemeRecord& record);

// A yyyymmdd number that names a day of the Gregorian calendar (20250230 does not).
bool isCalendarDate(std::int32_t yyyymmdd);

// The futures margin can size a position: a margin of 0 % or below would divide by zero.
inline bool isMarginUsable(std::int32_t futuresMarginPct) {
    return futuresMarginPct > 0;
}

enum class SelectionCheck {
    NoFormula,
    NoInstrument,
    NoClosingRule,
    StartAfterEnd,
    NoMargin,
    Valid
};

struct SelectionState {
    bool formulaSelected = false;
    bool tradableSelected = false;
    bool compositeMode = false;
    const FormulaEntry* formula = nullptr;  // the chosen formula entry
    const SchemeRecord* scheme = nullptr;
};

// The checks made before any evaluation, in their fixed order; the first that fails decides.
// After the dates comes the futures margin, which must be above zero.
SelectionCheck checkFormulaSelection(const SelectionState& state);

// An entry has parameters to optimise when any of its first count ranges has flag 1.
bool hasParamsToOptimise(const FormulaEntry& entry);

}  // namespace kvt
