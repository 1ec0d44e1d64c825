/*
 * Turns a list's headers and rows into tab-separated text, writes it to a file and proposes a file
 * name built from a time.
 */
#include "core/results/export_file.h"

#include "core/platform/files.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

// The last cell takes the newline in place of a tab; a row with no cells adds nothing, not even an
// empty line.
void appendLine(std::string& out, const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out += cells[i];
        out += i + 1 < cells.size() ? '\t' : '\n';
    }
}

}  // namespace

std::string exportText(const ListTexts& list) {
    std::string out;
    appendLine(out, list.headers);
    for (const auto& row : list.rows) appendLine(out, row);
    return out;
}

bool writeExport(const std::string& gbkPath, const ListTexts& list) {
    return writeWholeFile(gbkPath, exportText(list));
}

std::string defaultExportName(const LocalTime& t, const std::string& title) {
    // Cuts between characters, so the name never receives half of a double-byte one.
    std::string name = title.substr(0, gbkPrefixLength(title, 127));
    if (!name.empty()) name += "-";
    return name + gbk(std::to_string(t.year) + "年" + std::to_string(t.month) + "月" +
                      std::to_string(t.day) + "日" + std::to_string(t.hour) + "点" +
                      std::to_string(t.minute) + "分" + std::to_string(t.second) + "秒.xls");
}

}  // namespace kvt
