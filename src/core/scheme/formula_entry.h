#pragma once

#include "core/contract/calc_interface.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// A formula entry for a library record, as the formula page makes one: the record's number,
// type, names and parameter ranges, each parameter's current value for the period.
FormulaEntry formulaEntryOf(const tag_INDEXINFO& info, std::uint32_t id, std::uint16_t period);

}  // namespace kvt
