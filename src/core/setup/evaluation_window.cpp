/*
 * Supplies the main window's texts, control lists and file requests as functions that keep no run
 * state. Pages are numbered from 0 in the order of pageTitles. For saving, saveSchemeRequest
 * extends the import request, and schemeSavePath then settles the extension of the chosen name.
 */
#include "core/setup/evaluation_window.h"

#include "core/platform/gbk.h"

namespace kvt {

std::vector<std::string> pageTitles() {
    return {gbk("评测公式"), gbk("建仓规则"), gbk("交易方式"),
            gbk("平仓规则"), gbk("评测品种"), gbk("设置报告")};
}

WizardButtons wizardButtons(int page, int pages) {
    // Of six pages, page 0 offers only "next" and page 5 only "previous".
    return {page > 0, page < pages - 1};
}

bool isPage(int page, int pages) {
    return page >= 0 && page < pages;
}

const RunningLayout& runningLayout() {
    using namespace mainwin;
    // Built on the first call; later calls return a reference to the same lists.
    static const RunningLayout layout{
        {importSchemeId, saveSchemeId, downloadDataId, previousPageId, nextPageId},
        {showResultsId, closeId, panelToggleId, addSchemeId, deleteSchemeId, updateSchemeId,
         newCombinationId, openCombinationId, saveCombinationId, deleteCombinationId, tabsId}};
    return layout;
}

std::string startButtonText(bool running) {
    return gbk(running ? "停止评测" : "开始评测");
}

int progressPosition(float fraction) {
    // The cast drops the fraction, so 0.999 shows as 99, not 100.
    return static_cast<int>(fraction * 100.0f);
}

std::string schemeFileFilter() {
    return gbk("程序交易评测方案(*.tes)|*.tes||");
}

FileRequest importSchemeRequest(std::string_view dir) {
    FileRequest r;
    r.filter = schemeFileFilter();
    r.defaultName = std::string(dir);
    return r;
}

FileRequest saveSchemeRequest(std::string_view dir) {
    FileRequest r = importSchemeRequest(dir);
    r.save = true;
    r.defaultSuffix = "tes";
    return r;
}

std::string schemeSavePath(std::string_view chosen) {
    const std::size_t slash = chosen.find_last_of('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = chosen.rfind('.');
    // A dot counts only inside the file name. In "/a.b/plan" the dot at 2 lies before the name's
    // start at 5, giving "/a.b/plan.tes"; "/a.b/plan.txt" is cut at 9 and gives the same path.
    const std::size_t stem =
        dot != std::string_view::npos && dot >= nameStart ? dot : chosen.size();
    return std::string(chosen.substr(0, stem)) + ".tes";
}

}  // namespace kvt
