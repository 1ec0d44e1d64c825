#pragma once
// Parameter optimisation: every combination of the varied parameters of a formula entry.

#include <vector>

#include "core/scheme/scheme_records.h"

namespace kvt {

// A parameter is varied when its optimise flag is 1 and its step is above zero (a step of zero
// or less would never reach the end).
bool isVaried(const ParamRange& p);

// The number of combinations of one entry: the product over varied parameters of
// ceil((end − start) / step) + 1 (at least 1), in single precision, truncated after each
// multiplication; 1 without varied parameters.
long long combinationCount(const FormulaEntry& entry);
long long combinationCount(const std::vector<FormulaEntry>& entries);

// Sets every varied parameter's current value to its start: the first combination.
void firstCombination(FormulaEntry& entry);
// Advances to the next combination (the last varied parameter fastest, the end value always
// tried); false when there is none.
bool nextCombination(FormulaEntry& entry);

}  // namespace kvt
