#pragma once
// The optimisation dialog's rows: which parameters of a formula entry vary in an optimisation
// run and over which range, as typed, and the checks that keep such a run finite.

#include <string>
#include <vector>

#include "core/scheme/scheme_types.h"

namespace kvt {

// One parameter row as the dialog holds it: the tick and the three cell texts.
struct RangeRow {
    bool ticked = false;
    std::string minimum;
    std::string maximum;
    std::string step;
};

// A range cell's text for a stored value: "%.2f".
std::string rangeCellText(float value);

// The rows of an entry's parameters (at most 16), from its stored flags and ranges.
std::vector<RangeRow> rangeRowsOf(const FormulaEntry& entry);

enum class RangeFault {
    None,
    NotANumber,       // a cell reads as no finite number ("inf", "1e39" beyond a float)
    StepNotPositive,  // a ticked parameter with a step of zero or less would never end
    TooManySets,      // more parameter sets than one run may evaluate
};

struct RangeCheck {
    RangeFault fault = RangeFault::None;
    int row = -1;     // the parameter concerned (NotANumber, StepNotPositive)
    int column = -1;  // the cell concerned, 1 minimum, 2 maximum, 3 step (NotANumber)
    // TooManySets: the number of parameter sets, exact when setsExact, else an estimate from
    // the ranges (a parameter alone has more values than the bound of a run).
    double sets = 0;
    bool setsExact = false;
    bool ok() const { return fault == RangeFault::None; }
};

// Checks the rows for entry: every cell a finite number, every ticked parameter's step above
// zero, and the sets they make within the bound of a run (maxParameterSets). rows.size() is
// the entry's parameter count.
RangeCheck checkRanges(const FormulaEntry& entry, const std::vector<RangeRow>& rows);

// Stores the rows into entry: the optimise flag (0 or 1) and the minimum, maximum and step read
// from the texts (letters alone read as 0). The current values stay.
void applyRanges(FormulaEntry& entry, const std::vector<RangeRow>& rows);

// The message for a refusal (GBK), naming the parameter or the number of sets.
std::string rangeRefusalText(const RangeCheck& check, const FormulaEntry& entry);

}  // namespace kvt
