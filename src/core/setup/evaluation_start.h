#pragma once
// What the main evaluation window decides when "开始评测" is pressed and when a scheme enters
// the open combination: which kind of run starts, the run request built from the pages and the
// global state, the refusals of the scheme commands, and the time-dimension question. The run
// itself starts through the core's one start sequence (EvalRun).

#include <cstdint>
#include <string>

#include "core/engine/run_mode.h"
#include "core/run/run_request.h"
#include "core/scheme/scheme_record.h"

namespace kvt {

// The kind of run a start begins: the combination while the combination panel is open, else
// the composite while a composite is chosen, else the single formula.
RunMode startPathOf(bool combinationOpen, bool compositeChosen);

// The request of a start of that kind: the scheme as the pages stored it (bytes 0 to 3 zero),
// and from the global state the formula page's choice (currentFormula when formulaSelected,
// the tradable flags; compositeIndex and compositePeriod) or the open combination's items.
// priceAdjust is the condition panel's combo. The time dimension is left off: it is decided
// once the checks have passed (timeDimensionStart).
RunRequest pagesRunRequest(RunMode mode, const SchemeRecord& pages, std::uint32_t priceAdjust);

// What a start does with the closing page's request for the time-dimension view: nothing when
// none is requested, the view when its precondition holds and the run is not an optimisation
// (whose rows are parameter sets), and otherwise it asks whether to go on without it.
enum class TimeDimensionStart { Off, On, Ask };
TimeDimensionStart timeDimensionStart(bool requested, bool holds, bool optimised);
// The question (GBK), asked with Yes and No; No abandons the start.
std::string timeDimensionQuestion();

// The scheme commands of the combination panel that take the pages' scheme into the open
// combination.
enum class SchemeCommand { Add, Update };

// The start's checks as the scheme commands make them (request from pagesRunRequest for the
// single or composite kind): the formula, the instruments, the closing rule, the dates, the
// futures margin, the account functions and, for Add only, the second-based period. What only
// an evaluation needs (the library's record and its output lines) is not asked.
StartCheck schemeCommandCheck(const RunRequest& request, SchemeCommand command);
// The page a refusal of a scheme command selects: the start's, and the formula page for a
// tradable formula with account functions (a start selects none for it). −1 when none.
int schemeCommandPage(StartRefusal refusal);

}  // namespace kvt
