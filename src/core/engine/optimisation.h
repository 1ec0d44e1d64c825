#pragma once
// Parameter optimisation: every combination of the varied parameters of a formula entry.

#include <vector>

#include "core/scheme/scheme_types.h"

namespace kvt {

// A parameter is varied when its optimise flag is 1 and its step is above zero (a step of zero
// or less would never reach the end).
bool isVaried(const ParamRange& p);

// The most parameter sets a run may evaluate; a run with more is refused before it starts.
inline constexpr long long maxParameterSets = 10'000'000;

// The number of combinations of one entry, counted by walking the enumeration below, so that
// every set counted is a set evaluated (a product of per-parameter counts disagrees with the
// enumeration once steps accumulate in single precision); 1 without varied parameters. The walk
// ends once the count passes limit and then answers limit + 1.
long long combinationCount(const FormulaEntry& entry, long long limit = maxParameterSets);
// The sum over the entries, likewise bounded: limit + 1 when the sum passes limit.
long long combinationCount(const std::vector<FormulaEntry>& entries,
                           long long limit = maxParameterSets);

// Sets every varied parameter's current value to its start: the first combination.
void firstCombination(FormulaEntry& entry);
// Advances to the next combination (the last varied parameter fastest, the end value always
// tried); false when there is none. A step too small to move its value in single precision
// (5 + 0.0000001 is 5 again) goes to the end value instead, so the enumeration always ends.
bool nextCombination(FormulaEntry& entry);

}  // namespace kvt
