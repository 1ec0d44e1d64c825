/*
 * Decides which rows and texts a results window gets from the inputs it holds. singleRunInputs
 * sets up the template and showEntry points it at one formula entry; resultsRows then selects the
 * stored results, and resultsListTexts turns those rows into cells. Both of these branch on
 * kind(), so the rows and the texts must be made from the same state of the inputs.
 */
#include "core/results/results_inputs.h"

#include "core/contract/host_records.h"
#include "core/platform/fixed_text.h"
#include "core/results/result_list.h"

namespace kvt {

// The combination flag wins when both flags are set.
ResultsKind ResultsInputs::kind() const {
    if (combinationView) return ResultsKind::Combination;
    if (compositeView) return ResultsKind::Composite;
    return ResultsKind::Single;
}

// optimisationView counts only for a single run; a composite window lists instruments whatever the
// flag says.
RowView ResultsInputs::rowView() const {
    switch (kind()) {
        case ResultsKind::Combination:
            return RowView::Combination;
        case ResultsKind::Composite:
            return RowView::Instruments;
        case ResultsKind::Single:
            break;
    }
    return optimisationView ? RowView::ParameterSets : RowView::Instruments;
}

// The list is held by pointer and can change size after showEntry stored the index, so the index
// is checked on each call.
const FormulaEntry* ResultsInputs::shownEntry() const {
    if (!formulas || entryIndex < 0 || entryIndex >= static_cast<int>(formulas->size()))
        return nullptr;
    return &(*formulas)[static_cast<std::size_t>(entryIndex)];
}

int ResultsInputs::instrumentCount() const {
    return scheme ? scheme->instrumentCount() : 0;
}

// The inputs keep the addresses of all three arguments, which must outlive them. With an empty
// formula list showEntry changes nothing, and the template keeps its default id, type and number.
ResultsInputs singleRunInputs(const ResultStore& results, const std::vector<FormulaEntry>& formulas,
                              const SchemeRecord& scheme) {
    ResultsInputs in;
    in.results = &results;
    in.formulas = &formulas;
    in.scheme = &scheme;
    in.rowTemplate.keyMask = runTemplateMask;
    showEntry(in, 0);
    return in;
}

// The template and the view flag change together, so rows built before this call belong to the
// former entry and must be built again. A bad index changes nothing.
bool showEntry(ResultsInputs& inputs, int index) {
    if (!inputs.formulas || index < 0 || index >= static_cast<int>(inputs.formulas->size()))
        return false;
    const FormulaEntry& e = (*inputs.formulas)[static_cast<std::size_t>(index)];
    inputs.entryIndex = index;
    inputs.rowTemplate.formulaId = e.id;
    inputs.rowTemplate.type = e.type;
    inputs.rowTemplate.number = e.number;
    inputs.optimisationView = e.optimiseMarker != 0;
    return true;
}

// Without a store the map is empty, with no summary row either. The template is used for single
// runs only.
RowMap resultsRows(const ResultsInputs& inputs) {
    if (!inputs.results) return {};
    const ResultStore& store = *inputs.results;
    if (inputs.kind() != ResultsKind::Single) return buildAllRows(store.resultMap, store.signalMap);
    return buildRows(inputs.rowTemplate, inputs.rowView(), store.resultMap, store.signalMap);
}

ListTexts resultsListTexts(const ResultsInputs& inputs, const RowMap& rows,
                           const std::vector<CompositeDef>& compositeDefs,
                           const PeriodTable* periods) {
    switch (inputs.kind()) {
        case ResultsKind::Combination:
            return combinationList(rows, {&inputs.items, &compositeDefs, periods});
        case ResultsKind::Composite:
            return mainList(RowView::Instruments, rows, {});
        case ResultsKind::Single:
            break;
    }
    const FormulaEntry* shown = inputs.shownEntry();
    return mainList(inputs.rowView(), rows,
                    shown ? std::string(fieldText(shown->shortName)) : std::string());
}

}  // namespace kvt
