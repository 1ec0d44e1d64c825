/*
 * Checks an import request, reads its bar file and writes the bars and, for a new instrument, its
 * table row into the data directory. importBars does this in a fixed order: it validates the
 * fields, reads the source, reads the instrument table, and only then writes. Both writes go
 * through replaceWhole, the bar file first and the table second. The other helpers turn bars into
 * CSV text and look an instrument up in the table.
 */
#include "host/app/bar_import.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/platform/gbk.h"
#include "host/data/bar_csv.h"

namespace kvt::hostapp {
namespace {

namespace fs = std::filesystem;

// Null means the file could not be opened; an empty file gives an empty string instead.
std::optional<std::string> readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes beside the file and renames over it, so that a failure leaves the old content whole.
bool replaceWhole(const fs::path& path, const std::string& text) {
    // The error code is not looked at here: without its directory the stream below fails to open
    // and the write is reported as failed.
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    fs::path temporary = path;
    temporary += ".importing";
    {
        // The inner scope closes the stream before the rename.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushed before the test, so that an error in text still buffered is seen.
        out.flush();
        if (!out) {
            fs::remove(temporary, ec);
            return false;
        }
    }
    fs::rename(temporary, path, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

std::string number(double v, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

std::string barRows(const std::vector<BarRecord>& bars, bool minutes, int decimals) {
    std::string out = "date,open,high,low,close,volume,amount\n";
    // A float holds about seven digits: two more places than shown keep every imported price.
    int places = std::clamp(decimals + 2, 2, 6);
    for (const BarRecord& b : bars) {
        // The unary plus promotes the stamp's fields to int or wider before they enter the
        // variable arguments.
        char date[32];
        if (minutes)
            std::snprintf(date, sizeof date, "%04d-%02d-%02d %02d:%02d", +b.stamp.year,
                          +b.stamp.month, +b.stamp.day, +b.stamp.hour, +b.stamp.minute);
        else
            std::snprintf(date, sizeof date, "%04d-%02d-%02d", +b.stamp.year, +b.stamp.month,
                          +b.stamp.day);
        out += std::string(date) + "," + number(b.open, places) + "," + number(b.high, places) +
               "," + number(b.low, places) + "," + number(b.close, places) + "," +
               number(b.volume, 0) + "," + number(b.amount, 0) + "\n";
    }
    return out;
}

bool tableHas(const std::string& table, int market, const std::string& code) {
    std::istringstream in(table);
    std::string line;
    // The closing comma makes the code match as a whole: "1,600," does not match a row that begins
    // "1,600000,".
    std::string key = std::to_string(market) + "," + code + ",";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return true;
    return false;
}

}  // namespace

std::string instrumentRow(const BarImportRequest& r) {
    return std::to_string(r.market) + "," + r.code + "," + r.name + "," +
           hostdata::kindName(r.kind) + ",1,0.01," + std::to_string(r.decimals);
}

BarImportResult importBars(const std::string& dataDirectory, const BarImportRequest& r) {
    BarImportResult result;
    auto refuse = [&](const std::string& why) {
        result.error = why;
        return result;
    };
    // The code becomes a file name and a CSV field, so separators are kept out of it. The cast is
    // needed because isalnum is undefined for negative char values.
    bool codeOk = !r.code.empty() && r.code.size() <= 22 &&
                  std::all_of(r.code.begin(), r.code.end(),
                              [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
    if (!codeOk) return refuse("代码须为 1 到 22 个字母或数字");
    if (r.market < 0 || r.market > 255) return refuse("市场须为 0 到 255 的数字");
    if (r.decimals < 0 || r.decimals > 6) return refuse("小数位须为 0 到 6");
    // The name is a field of a CSV row: it may not hold what would end the field or the row.
    if (r.name.empty() || r.name.find_first_of(",\"\r\n") != std::string::npos)
        return refuse("名称不能为空, 也不能含逗号、引号或换行");
    TextConversion gbkName = utf8ToGbk(r.name);
    if (!gbkName.ok || gbkName.text.size() > 43)
        return refuse("名称须能以 GBK 书写, 至多 43 个字节 (21 个汉字)");

    hostdata::CsvBars csv = hostdata::readBarCsv(r.source);
    if (!csv.headerOk && csv.bars.empty())
        return refuse("无法读取文件 " + r.source + ": 没有可识别的表头 (日期与收盘列)");
    result.notices = csv.problems;
    result.notices.insert(result.notices.end(), csv.notices.begin(), csv.notices.end());
    if (csv.bars.empty()) return refuse("文件 " + r.source + " 中没有可读的K线");

    fs::path dir = fs::path(dataDirectory);
    fs::path tablePath = dir / "instruments.csv";
    // Read before the bars are written, so that a directory without a table gets no bar file.
    std::optional<std::string> table = readAll(tablePath);
    if (!table) return refuse("数据目录中没有品种表 instruments.csv");
    fs::path barPath =
        dir / (r.minutes ? "minute" : "day") / std::to_string(r.market) / (r.code + ".csv");
    if (!replaceWhole(barPath, barRows(csv.bars, r.minutes, r.decimals)))
        return refuse("无法写入 " + barPath.string());
    result.written = barPath.string();
    result.bars = csv.bars.size();
    // If this step fails, ok stays false although written and bars are already set, because the
    // bar file is in place by then.
    if (!tableHas(*table, r.market, r.code)) {
        std::string text = *table;
        // Without a final line break the new row would be joined to the last one.
        if (!text.empty() && text.back() != '\n') text += '\n';
        text += instrumentRow(r) + "\n";
        if (!replaceWhole(tablePath, text))
            return refuse("K线已写入 " + result.written + ", 但无法更新品种表 instruments.csv");
        result.addedToTable = true;
    }
    result.ok = true;
    return result;
}

}  // namespace kvt::hostapp
