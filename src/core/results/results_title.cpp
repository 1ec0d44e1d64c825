/*
 * Builds the GBK texts by which a results window names itself and its formula entries. The title
 * is chosen by the kind of run, and an index that names nothing gives either a plain title or no
 * title. The condition combo and the title after a switch share one rule for naming an entry.
 */
#include "core/results/results_title.h"

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/result_list.h"

namespace kvt {

std::string entryDisplayText(const FormulaEntry& entry) {
    std::string_view text = fieldText(entry.description);
    return std::string(text.empty() ? fieldText(entry.shortName) : text);
}

std::vector<ConditionComboEntry> conditionChoices(const std::vector<FormulaEntry>& formulas) {
    std::vector<ConditionComboEntry> out;
    for (std::size_t i = 0; i < formulas.size(); ++i) {
        const FormulaEntry& e = formulas[i];
        // Skipped entries leave gaps, so a choice carries its index in formulas, not its place in
        // the combo: with entry 0 skipped, the first choice has index 1.
        if (e.number < 0 || e.id < 1) continue;
        out.push_back({entryDisplayText(e), static_cast<int>(i)});
    }
    return out;
}

std::optional<std::string> resultsTitle(const ResultsInputs& inputs,
                                        const CombinationState& combinations,
                                        const std::vector<CompositeDef>& compositeDefs) {
    switch (inputs.kind()) {
        case ResultsKind::Combination: {
            int current = combinations.currentCombination;
            if (current >= 0 && current < static_cast<int>(combinations.combinationNames.size()))
                return gbk("组合评测结果 - ") +
                       combinations.combinationNames[static_cast<std::size_t>(current)];
            return gbk("组合评测结果");
        }
        case ResultsKind::Composite:
            if (inputs.compositeIndex < 0 ||
                inputs.compositeIndex >= static_cast<int>(compositeDefs.size()))
                return std::nullopt;
            return gbk("复合公式评测结果 - ") +
                   std::string(fieldText(
                       compositeDefs[static_cast<std::size_t>(inputs.compositeIndex)].name));
        case ResultsKind::Single:
            break;
    }
    const FormulaEntry* shown = inputs.shownEntry();
    if (!shown) return std::nullopt;
    std::string title(fieldText(shown->description));
    // With text T, name N, parameters 5 and 30 and instrument X, a window with one row per job is
    // titled "T-N(5,30)-X", one with a row per parameter set "T-X".
    if (!inputs.optimisationView)
        title += "-" + std::string(fieldText(shown->shortName)) + parameterList(inputs.rowTemplate);
    // The count is 0 without a scheme, so testing it first keeps a null scheme from being
    // dereferenced; the slot test then guards instrument(0).
    if (inputs.instrumentCount() == 1 && inputs.scheme->instrumentSlots() >= 1)
        title += "-" + std::string(fieldText(inputs.scheme->instrument(0).name));
    return title;
}

std::string conditionChangeTitle(const FormulaEntry& entry) {
    return entryDisplayText(entry);
}

}  // namespace kvt
