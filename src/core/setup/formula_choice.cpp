/*
 * Takes a snapshot of the formula page's choice and puts it into words. formulaChoiceNow copies
 * the global state into a FormulaChoice, and the other functions work from that copy, so later
 * changes to the globals do not affect a description.
 */
#include "core/setup/formula_choice.h"

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/period_id.h"
#include "core/scheme/value_tables.h"
#include "core/setup/setting_numbers.h"
#include "core/state/global_state.h"

namespace kvt {

FormulaChoice formulaChoiceNow() {
    FormulaChoice c;
    c.selected = formulaSelected != 0;
    c.tradable = tradableSelected != 0;
    c.composite = compositeMode != 0;
    c.formula = currentFormula;
    c.compositeIndex = compositeIndex;
    c.compositePeriod = compositePeriod;
    const auto& defs = composites.compositeFormulas;
    // An index that names no composite leaves the name empty, and the description then ends after
    // the period.
    if (compositeIndex >= 0 && compositeIndex < static_cast<int>(defs.size()))
        c.compositeName =
            std::string(fieldText(defs[static_cast<std::size_t>(compositeIndex)].name));
    return c;
}

std::uint16_t choicePeriod(const FormulaChoice& choice) {
    return choice.composite ? choice.compositePeriod : choice.formula.period;
}

std::string formulaDescription(const FormulaChoice& choice, const PeriodTable& table) {
    if (!choice.selected) return gbk("未设置条件");
    const std::string period = "-(" + periodName(choicePeriod(choice), table) + ")-";
    if (choice.composite) return compositeFormulaText() + period + choice.compositeName;
    const FormulaEntry& f = choice.formula;
    // A tradable indicator shares type 0 with ordinary ones, so the flag must be asked before the
    // type table.
    std::string text = (choice.tradable ? tradableFormulaText() : formulaTypeTable().text(f.type)) +
                       period + std::string(fieldText(f.shortName));
    const int n = boundedParamCount(f);
    // For 12, 26 and 9.5 the loop adds "(12", ",26" and ",9.5"; the bracket is closed only if it
    // was opened.
    for (int i = 0; i < n; ++i) text += (i == 0 ? "(" : ",") + trimmedNumber(f.params[i].value);
    if (n > 0) text += ")";
    return text;
}

}  // namespace kvt
