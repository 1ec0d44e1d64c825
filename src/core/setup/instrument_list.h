#pragma once
// The instruments page's list: instruments in display order, each at most once (two records
// name one instrument when market and code agree).

#include <vector>

#include "core/scheme/scheme_types.h"

namespace kvt {

// Appends the picked instruments in their order, skipping every one the list already holds,
// including one picked twice; returns the positions of the appended ones in list.
std::vector<int> appendNewInstruments(std::vector<InstrumentRef>& list,
                                      const std::vector<InstrumentRef>& picked);

// Removes every instrument that names the same instrument as one of chosen.
void removeInstruments(std::vector<InstrumentRef>& list, const std::vector<InstrumentRef>& chosen);

}  // namespace kvt
