#pragma once
// What the main evaluation window shows around its pages: its controls by id, the wizard's
// navigation, the layout while a run is active, the progress it shows, and the scheme file
// commands' paths.

#include <string>
#include <string_view>
#include <vector>

#include "core/platform/prompter.h"

namespace kvt {

// The window's own controls (its pages and the dialogs have theirs).
namespace mainwin {
inline constexpr int tabsId = 4000;
inline constexpr int importSchemeId = 4001;
inline constexpr int previousPageId = 4003;
inline constexpr int nextPageId = 4004;
inline constexpr int startStopId = 4005;
inline constexpr int panelToggleId = 4006;
inline constexpr int showResultsId = 4007;
inline constexpr int schemeListId = 4028;
inline constexpr int progressBarId = 4034;
inline constexpr int saveSchemeId = 4109;
inline constexpr int downloadDataId = 4110;
inline constexpr int progressTextId = 4152;
inline constexpr int hintId = 4154;
inline constexpr int currentCombinationId = 4179;
inline constexpr int closeId = 2;
inline constexpr int addSchemeId = 3;
inline constexpr int deleteSchemeId = 4;
inline constexpr int updateSchemeId = 5;
inline constexpr int newCombinationId = 6;
inline constexpr int openCombinationId = 7;
inline constexpr int saveCombinationId = 8;
inline constexpr int deleteCombinationId = 9;
// Timer 16 polls the progress every 100 ms; timer 32 counts the seconds of a run.
inline constexpr int progressTimer = 16, progressTimerMs = 100;
inline constexpr int clockTimer = 32, clockTimerMs = 1000;
}  // namespace mainwin

// The six pages' tab titles, in page order (GBK).
std::vector<std::string> pageTitles();
inline constexpr int pageCount = 6;

// The navigation buttons on a page: "< 上一步" except on the first, "下一步 >" except on the last.
struct WizardButtons {
    bool previous = false;
    bool next = false;
};
WizardButtons wizardButtons(int page, int pages = pageCount);
// A page a go-to-page message may select.
bool isPage(int page, int pages = pageCount);

// While a run is active no control may change the settings, the scheme files or the
// combination, so that the global state the engine reads stays fixed: these controls are
// hidden, these disabled (the tab control among them), the progress bar shown and the close
// command greyed. Leaving the layout undoes each.
struct RunningLayout {
    std::vector<int> hidden;
    std::vector<int> disabled;
};
const RunningLayout& runningLayout();

// The start button's text: "停止评测" while a run is active, "开始评测" otherwise.
std::string startButtonText(bool running);

// The progress bar's position for a progress fraction: the percentage, truncated.
int progressPosition(float fraction);

// The scheme files' dialog filter, and the requests of "引入方案" and "保存方案" (the save
// dialog asks before it overwrites a file); dir is where the dialog opens (userDir).
std::string schemeFileFilter();
FileRequest importSchemeRequest(std::string_view dir);
FileRequest saveSchemeRequest(std::string_view dir);
// The file a chosen save name is written to: its extension, if the file name has one, replaced
// by ".tes" (a dot in a folder's name is no extension).
std::string schemeSavePath(std::string_view chosen);

}  // namespace kvt
