#pragma once
// The results window's title and its condition combo: which formula entries it offers and how
// each is named. Texts are GBK.

#include <optional>
#include <string>
#include <vector>

#include "core/results/results_inputs.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// An entry of the condition combo: its text and the formula entry's index.
struct ConditionComboEntry {
    std::string text;
    int entryIndex = 0;
};

// The entries the combo lists: those with a number of 0 or more and an id of 1 or more, by
// their display text (their name when the display text is empty).
std::vector<ConditionComboEntry> conditionChoices(const std::vector<FormulaEntry>& formulas);

// An entry's display text, or its name when it has none.
std::string entryDisplayText(const FormulaEntry& entry);

// The window's title after it has built its rows:
// - single run, one row per job: "display text-name", the template's parameter list when it
//   carries parameters ("(5,30)"), and "-instrument name" when the scheme has one instrument;
// - single run, one row per parameter set: the display text, and the instrument as above;
// - combination: "组合评测结果 - name" of the current combination, "组合评测结果" without one;
// - composite: "复合公式评测结果 - name"; nothing (the title stays) when the index names no
//   composite.
std::optional<std::string> resultsTitle(const ResultsInputs& inputs,
                                        const CombinationState& combinations,
                                        const std::vector<CompositeDef>& compositeDefs);

// The title after the condition combo chose another entry: that entry's display text.
std::string conditionChangeTitle(const FormulaEntry& entry);

}  // namespace kvt
