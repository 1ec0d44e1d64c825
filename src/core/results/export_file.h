#pragma once
// The ".xls" export of a list: plain GBK text, cells separated by TAB, lines ended by LF, the
// header line first. No quoting, no escaping, no byte-order mark.

#include <string>
#include <vector>

#include "core/platform/clock.h"

namespace kvt {

struct ListTexts {
    std::vector<std::string> headers;            // GBK
    std::vector<std::vector<std::string>> rows;  // GBK, in display order
};

std::string exportText(const ListTexts& list);
// Creates (truncating) the file and writes the text; false when it cannot be created.
bool writeExport(const std::string& gbkPath, const ListTexts& list);
// "%d年%d月%d日%d点%d分%d秒.xls" of the time (GBK); with a title "title-…" (title cut to 127
// bytes).
std::string defaultExportName(const LocalTime& t, const std::string& title = "");

}  // namespace kvt
