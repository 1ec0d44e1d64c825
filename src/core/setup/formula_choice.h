#pragma once
// What the formula page has chosen, as the other setting pages describe it: the opening page's
// formula description and the settings report's formula line.

#include <cstdint>
#include <string>

#include "core/contract/host_records.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

struct FormulaChoice {
    bool selected = false;   // a formula or a composite is selected
    bool tradable = false;   // the formula is a tradable indicator
    bool composite = false;  // a composite is selected, not a formula
    FormulaEntry formula = zeroed<FormulaEntry>();
    int compositeIndex = -1;
    std::uint16_t compositePeriod = 0;
    std::string compositeName;  // GBK; "" when the index names no composite
};

// The choice the global state holds (formulaSelected, tradableSelected, compositeMode,
// currentFormula, compositeIndex, compositePeriod and the composites).
FormulaChoice formulaChoiceNow();

// The period the choice is evaluated in: the composite period, or the formula's.
std::uint16_t choicePeriod(const FormulaChoice& choice);

// The choice described (GBK): "复合公式-(period)-name" for a composite; otherwise
// "type-(period)-short name", the type shown as "可交易指标公式" for a tradable formula, followed
// by the current parameter values when there are any: "MACD" with 12, 26 and 9.5 ends in
// "(12,26,9.5)". "未设置条件" when nothing is selected.
std::string formulaDescription(const FormulaChoice& choice, const PeriodTable& table);

}  // namespace kvt
