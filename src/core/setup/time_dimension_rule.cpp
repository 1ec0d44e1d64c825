/*
 * Decides whether a run's results can be placed on a time axis, for a single formula and for a
 * composite. Both overloads of timeDimensionHolds require the day period and
 * closesOnTargetPeriodOnly, then put the formula, or each member of the composite, through
 * formulaQualifies.
 */
#include "core/setup/time_dimension_rule.h"

#include <string>

#include "core/platform/fixed_text.h"
#include "core/scheme/period_id.h"

namespace kvt {
namespace {

// A formula whose signals the view can place in time: a condition formula, or an indicator that
// the library knows and that is no tradable indicator.
bool formulaQualifies(std::uint8_t type, std::int32_t number, CMainCalcInterface* library) {
    // Accepted before the library is looked at, so a condition formula qualifies even with a null
    // library.
    if (type == formulaCondition) return true;
    if (type != formulaIndicator || !library) return false;
    const tag_INDEXINFO* info = library->GetIndexInfo(type, number);
    return info && (info->flags & indexFlagTradable) == 0;
}

bool isDayPeriod(std::uint16_t period) {
    return period == periodNumber(PeriodId::Day);
}

}  // namespace

bool closesOnTargetPeriodOnly(const SchemeHead& head) {
    return head.maxLossOn == 0 && head.maxProfitOn == 0 && head.targetPeriodOn != 0;
}

bool timeDimensionHolds(const FormulaEntry& formula, const SchemeHead& head,
                        CMainCalcInterface* library) {
    return isDayPeriod(formula.period) && closesOnTargetPeriodOnly(head) &&
           formulaQualifies(formula.type, formula.number, library);
}

bool timeDimensionHolds(int compositeIndex, std::uint16_t compositePeriod,
                        const CompositeState& composites, const SchemeHead& head,
                        CMainCalcInterface* library) {
    // The composite's own period decides; the periods of its members are not examined.
    if (!isDayPeriod(compositePeriod) || !closesOnTargetPeriodOnly(head)) return false;
    const auto& defs = composites.compositeFormulas;
    // A negative index must be refused before the cast below turns it into a huge one.
    if (compositeIndex < 0 || compositeIndex >= static_cast<int>(defs.size())) return false;
    const CompositeDef& def = defs[static_cast<std::size_t>(compositeIndex)];
    const auto members = composites.compositeMembers.find(std::string(fieldText(def.name)));
    // Without the test for an empty list, the loop below would check nothing and the composite
    // would hold.
    if (members == composites.compositeMembers.end() || members->second.empty()) return false;
    for (const FormulaEntry& m : members->second)
        if (!formulaQualifies(m.type, m.number, library)) return false;
    return true;
}

}  // namespace kvt
