#pragma once
// Whether the results of a run can also be shown by time dimension, the view the closing page
// may request. Combination runs and optimisation runs never can; their start paths clear the
// request themselves.

#include <cstdint>

#include "core/contract/calc_interface.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// The closing rules the view needs: only the target-period close, no maximum-loss stop and no
// maximum-profit take.
bool closesOnTargetPeriodOnly(const SchemeHead& head);

// A single formula: a day period, the closing rules above, and a condition formula or a
// technical indicator that is no tradable indicator (its library record must exist). An expert
// system never qualifies. library may be null: then no indicator qualifies.
bool timeDimensionHolds(const FormulaEntry& formula, const SchemeHead& head,
                        CMainCalcInterface* library);

// A composite: a day period, the closing rules above, an index naming a composite with members,
// and every member a condition formula or a technical indicator with a record that is no
// tradable indicator.
bool timeDimensionHolds(int compositeIndex, std::uint16_t compositePeriod,
                        const CompositeState& composites, const SchemeHead& head,
                        CMainCalcInterface* library);

}  // namespace kvt
