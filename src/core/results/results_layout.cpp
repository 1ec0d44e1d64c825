/*
 * Answers a results window's layout questions from the arguments alone: the lower tabs and what
 * each shows, the upper pane and the lower tab that goes with it, the buttons, the list to export
 * and the column widths. No state is kept between calls, and the width alone is worked out through
 * the host.
 */
#include "core/results/results_layout.h"

#include <algorithm>

#include "core/contract/calc_interface.h"
#include "core/facade/host_facade.h"

namespace kvt {

std::vector<LowerTab> lowerTabs(bool timeDimension, bool explanationPage) {
    std::vector<LowerTab> tabs{LowerTab::Report};
    if (timeDimension) tabs.push_back(LowerTab::TimeDetails);
    if (explanationPage) tabs.push_back(LowerTab::Explanation);
    return tabs;
}

LowerPane lowerPaneOf(LowerTab tab) {
    switch (tab) {
        case LowerTab::Report:
            return {true, false, false, false};
        case LowerTab::TimeDetails:
            return {false, true, false, true};
        case LowerTab::Explanation:
            return {false, false, true, false};
    }
    return {};
}

UpperPane upperPaneOf(UpperTab tab) {
    if (tab == UpperTab::Dates) return {false, true, false, LowerTab::TimeDetails};
    return {true, false, true, LowerTab::Report};
}

ChartButtons chartButtons(const ResultsInputs& inputs) {
    ChartButtons b;
    if (inputs.kind() != ResultsKind::Single) return b;
    // A parameter-set row names no instrument, so a chart needs the scheme to have just one: with
    // 0 or 2 both buttons go.
    if (inputs.optimisationView) b.chart = b.indicator = inputs.instrumentCount() == 1;
    const FormulaEntry* shown = inputs.shownEntry();
    // Comes after the count check, whose assignment would otherwise switch the indicator back on.
    if (shown && shown->type == formulaCondition) b.indicator = false;
    return b;
}

ResultListKind exportedList(bool timeDimension, UpperTab shown) {
    return timeDimension && shown == UpperTab::Dates ? ResultListKind::Dates : ResultListKind::Main;
}

int resultsColumnWidth(void* window, int designWidth) {
    if (!HostServiceCallback) return designWidth;
    // A dpi under 96 counts as 96, which returns the design width unscaled.
    int dpi = std::max(host::windowDpi(window), 96);
    return dpi >= 97 ? host::scaledPixels(window, designWidth) : designWidth;
}

}  // namespace kvt
