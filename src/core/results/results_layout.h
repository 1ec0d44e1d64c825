#pragma once
// The results window's panes: which tabs its lower and upper tab controls offer, what each tab
// shows, which buttons the view offers, which list an export writes, and how wide its columns
// are on the host's screen.

#include <vector>

#include "core/results/list_sort.h"
#include "core/results/results_inputs.h"

namespace kvt {

// The lower tabs, in their order: the report always, the trades of a date in the time
// dimension, the metric explanation page when its file exists.
enum class LowerTab { Report, TimeDetails, Explanation };
std::vector<LowerTab> lowerTabs(bool timeDimension, bool explanationPage);

// What the lower pane shows for a tab: the report text, the trade list with its export button
// (4151), or the explanation page.
struct LowerPane {
    bool report = false;
    bool tradeList = false;
    bool webView = false;
    bool tradeExport = false;
};
LowerPane lowerPaneOf(LowerTab tab);

// The upper tabs of the time dimension, in their order: by instrument, by entry date.
enum class UpperTab { Instruments, Dates };
struct UpperPane {
    bool mainList = false;
    bool dateList = false;
    bool chartButton = false;  // 4148
    LowerTab lower = LowerTab::Report;
};
UpperPane upperPaneOf(UpperTab tab);

// The chart (4148) and indicator (4149) buttons of a single run: both with one row per job;
// with one row per parameter set only when the scheme has exactly one instrument; never the
// indicator for a condition formula. Combination and composite windows keep both.
struct ChartButtons {
    bool chart = true;
    bool indicator = true;
};
ChartButtons chartButtons(const ResultsInputs& inputs);

// The list the upper export button (4150) writes: the date list while the time dimension shows
// it, else the main list.
ResultListKind exportedList(bool timeDimension, UpperTab shown);

// A design width at 96 dpi in pixels for the window's screen: the host's dpi for the window
// (service 119, sub-code 2; 96 without a service callback or below 96), and from 97 dpi the
// host's scaled width (sub-code 3).
int resultsColumnWidth(void* window, int designWidth);

}  // namespace kvt
