#pragma once
// What the results window does with a row: a double-click opens the signal window on the row's
// job (or on every job for the summary row) or, in the parameter-set view, the child results
// window of that parameter set; the chart button shows the row's instrument on the host's chart.

#include <optional>
#include <string>
#include <vector>

#include "core/results/results_inputs.h"

namespace kvt {

// Key masks of what the window sends: the signal window's keys, and the child window's template
// (every instrument of one parameter set).
inline constexpr std::uint8_t signalKeyMask = 0xC0;

enum class RowAction {
    None,               // nothing happens
    SignalSingle,       // signal window, message 1025: key, entry, scheme copy
    SignalMulti,        // signal window, message 1028: keys, entry, scheme copy
    SignalCombination,  // signal window, message 1029: keys; the window is given the items
    ChildWindow,        // child results window with childInputs(), then message 1027
};

struct RowActivation {
    RowAction action = RowAction::None;
    // SignalSingle: the row's key; ChildWindow: the child's template (mask 0xC6).
    EvalJob key{};
    // SignalMulti and SignalCombination: the keys of every row after the summary row, in row
    // order.
    std::vector<EvalJob> keys;
    // SignalSingle and SignalMulti: the formula entry and the scheme copy the signal window is
    // given.
    FormulaEntry entry{};
    SchemeRecord scheme;
};

// The double-click on the row whose key is row (a key of rows).
RowActivation rowActivation(const ResultsInputs& inputs, const RowMap& rows, const EvalJob& row);

// The child window's inputs for a parameter set: this window's entries, entry and scheme, the
// template given (mask 0xC6), one row per job, no condition combo.
ResultsInputs childInputs(const ResultsInputs& parent, const EvalJob& childTemplate);

// The scheme copy of a combination item's job: bytes 4 to 47 (dates, extra bars, sizing,
// capital, fixed quantities) from the item's settings, every other byte 0.
SchemeRecord itemSchemeCopy(const CombinationItem& item);

// The formula entry of a composite run's jobs: zero but for type 10, the composite's index and
// period.
FormulaEntry compositeEntry(int compositeIndex, std::uint16_t compositePeriod);

// The instrument the chart button shows for a row: a combination row's item, the scheme's only
// instrument in the parameter-set view, else the row's own. None for the summary row.
struct ChartInstrument {
    int market = 0;
    std::string code;
};
std::optional<ChartInstrument> chartInstrument(const ResultsInputs& inputs, const EvalJob& row);

// The period whose parameter values the indicator switch sets: a combination row's item's
// period (4 when the row has no item), else the shown entry's.
int indicatorPeriod(const ResultsInputs& inputs, const EvalJob& row);

}  // namespace kvt
