/*
 * The prompter picks the path and writeExport fills it, so both a cancelled dialog and a failed
 * write come back as false.
 */
#include "core/results/export_dialog.h"

#include "core/platform/gbk.h"

namespace kvt {

FileRequest exportFileRequest(const LocalTime& t, const std::string& title) {
    FileRequest r;
    r.save = true;
    r.title = gbk("保存文件");
    r.filter = "(*.xls)|*.xls||";
    r.defaultName = defaultExportName(t, title);
    r.defaultSuffix = "xls";
    return r;
}

bool exportWithDialog(void* owner, const ListTexts& list, const std::string& title) {
    std::optional<std::string> path =
        prompter().chooseFile(owner, exportFileRequest(localNow(), title));
    // An empty path counts as a cancel and never reaches writeExport.
    if (!path || path->empty()) return false;
    return writeExport(*path, list);
}

}  // namespace kvt
