#pragma once

#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// The parameter slot of a library record that holds a period's values: period ids past the last
// slot share the last.
inline int paramSlotOf(std::uint16_t period) {
    return period < periodSlots ? period : periodSlots - 1;
}

// A formula entry for a library record, as the formula page makes one: the record's number,
// type, names and parameter ranges, each parameter's current value for the period.
FormulaEntry formulaEntryOf(const tag_INDEXINFO& info, std::uint32_t id, std::uint16_t period);

// Parameter values as the lists show them: in brackets, each printed with "%.f" ("(5,10)"); ""
// for none.
std::string paramValuesText(const std::vector<float>& values);

// The short name followed by the entry's current parameter values: "MA(5,10)". GBK.
std::string formulaWithParamsText(const FormulaEntry& entry);

}  // namespace kvt
