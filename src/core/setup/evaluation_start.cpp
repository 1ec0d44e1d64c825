/*
 * Settles what a press of the start button or a scheme command leads to, without starting
 * anything. startPathOf picks the kind of run, and pagesRunRequest gathers the matching request
 * from the pages and the global state. schemeCommandCheck passes that request through the start's
 * own checks and drops refusals that do not concern the command. The global state is only read
 * here.
 */
#include "core/setup/evaluation_start.h"

#include "core/platform/gbk.h"
#include "core/state/global_state.h"

namespace kvt {

RunMode startPathOf(bool combinationOpen, bool compositeChosen) {
    // An open combination wins even if a composite is chosen as well.
    if (combinationOpen) return RunMode::Combination;
    return compositeChosen ? RunMode::Composite : RunMode::Single;
}

RunRequest pagesRunRequest(RunMode mode, const SchemeRecord& pages, std::uint32_t priceAdjust) {
    RunRequest r;
    r.mode = mode;
    r.scheme = pages;
    // The head's price adjustment is cleared in the request's copy; the value that counts travels
    // in r.priceAdjust.
    r.scheme.editHead([](SchemeHead& h) { h.period = h.priceAdjust = 0; });
    r.priceAdjust = priceAdjust;
    switch (mode) {
        case RunMode::Single:
            // Without a selection the list stays empty, so whatever currentFormula still holds is
            // not taken for a choice.
            if (formulaSelected) r.formulas = {currentFormula};
            r.tradable = tradableSelected != 0;
            r.barwise = tradableBarwise != 0;
            r.accountFunctions = tradableHasAccountFunctions != 0;
            break;
        case RunMode::Composite:
            // A composite folder without a composite is no choice: its index names none.
            r.compositeIndex = formulaSelected ? compositeIndex : -1;
            r.compositePeriod = compositePeriod;
            break;
        case RunMode::Combination:
            r.items = combinations.combinationItems;
            break;
    }
    return r;
}

TimeDimensionStart timeDimensionStart(bool requested, bool holds, bool optimised) {
    if (!requested) return TimeDimensionStart::Off;
    // Requested with the precondition met, an ordinary run gets On, but an optimisation gets Ask.
    return holds && !optimised ? TimeDimensionStart::On : TimeDimensionStart::Ask;
}

std::string timeDimensionQuestion() {
    return gbk(
        "时间维度方式的满足条件不成立，将只以品种维度方式显示评测结果。\r\n是否继续？\r\n\r\n");
}

StartCheck schemeCommandCheck(const RunRequest& request, SchemeCommand command) {
    StartCheck check = checkStart(request);
    switch (check.refusal) {
        case StartRefusal::NoFormulaRecord:
        case StartRefusal::NoOutputLine:
            // Asked by an evaluation only; the checks before them have passed.
            return {};
        case StartRefusal::SecondPeriod:
            if (command == SchemeCommand::Update) return {};
            return check;
        default:
            return check;
    }
}

int schemeCommandPage(StartRefusal refusal) {
    // Handled before startRefusalPage, which has no page for this refusal. Page 0 is the first of
    // pageTitles.
    if (refusal == StartRefusal::AccountFunctions) return 0;
    return startRefusalPage(refusal);
}

}  // namespace kvt
