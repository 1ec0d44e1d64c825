#pragma once
// The texts that name a formula entry in the setup windows' lists and reports: a composite's
// members in its editor and in its description, a combination's schemes in the main window, an
// entry's condition.

#include <optional>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// A technical indicator's entry condition: line A's name, the operator's name and, for an
// operator with a second operand, line B's name (line B 0 to 99) or else the constant printed
// with "%f" less its trailing zeros and point ("MA1上穿MA2", "RSI1大于2.5"). A line the formula
// info does not have has no name.
std::string conditionText(const FormulaEntry& entry, const tag_INDEXINFO& info);

// One member of a composite as its lists show it: formulaWithParamsText (formula_entry.h), and
// for a technical indicator with a condition whose descriptor is known, the condition after a
// space ("MA(5,10) MA1上穿MA2", "RSI(6) RSI1大于2.5"). info is the member's formula in the
// library, null when it has none.
std::string memberLineText(const FormulaEntry& member, const tag_INDEXINFO* info);

// The member lines of a composite, its members looked up in the library by type and number
// (library may be null: no descriptor is known).
std::vector<std::string> memberLineTexts(const std::vector<FormulaEntry>& members,
                                         CMainCalcInterface* library);

// What the description of a composite shows: the heading for its combine mode and one line per
// member. nullopt when index is not a position of store.compositeFormulas.
struct CompositeDescription {
    std::string heading;  // "以下公式相与" (all agree) or "以下公式相或" (any suffices)
    std::vector<std::string> lines;
};
std::optional<CompositeDescription> compositeDescription(const CompositeState& store, int index,
                                                         CMainCalcInterface* library);

}  // namespace kvt
