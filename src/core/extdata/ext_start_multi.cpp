/*
 * Reads and rewrites the one number that splits a sequential refresh of all slots, and builds the
 * question shown before such a refresh. Reading goes through IniFile, while writing takes the
 * whole file as text, lets withIniValue edit a single line of it and writes the result back whole.
 * The number is neither clamped on reading nor on writing; clampStartMultiNo is a separate step
 * for the caller.
 */
#include "core/extdata/ext_start_multi.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/platform/files.h"
#include "core/platform/gbk.h"
#include "core/platform/ini_file.h"

namespace kvt {
namespace {

std::string userIni(std::string_view userDir) {
    return std::string(userDir) + "user.ini";
}

std::string trimmed(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return std::string(s.substr(b, e - b));
}

bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative arguments, which the bytes of GBK text are
               // where char is signed, hence the cast.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

// The section a line opens, or nullopt.
bool sectionOf(std::string_view line, std::string& name) {
    std::string t = trimmed(line);
    if (t.size() < 2 || t.front() != '[') return false;
    std::size_t close = t.find(']');
    // Text after the bracket is ignored and blanks inside it are dropped, so "[ Other ] x" opens
    // section "Other".
    if (close == std::string::npos) return false;
    name = trimmed(std::string_view(t).substr(1, close - 1));
    return true;
}

}  // namespace

int readStartMultiNo(std::string_view userDir) {
    return IniFile::fromFile(userIni(userDir))
        .readInt("Other", "StartMultiNo", extStartMultiDefault);
}

int clampStartMultiNo(int value) {
    return std::clamp(value, 1, extStartMultiDefault);
}

std::string withIniValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value) {
    // A single CRLF anywhere, or an empty text, selects CRLF for all lines written.
    const std::string eol =
        text.find("\r\n") != std::string_view::npos || text.empty() ? "\r\n" : "\n";
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text.substr(at, end - at));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        at = end + 1;
    }
    const std::string entry = std::string(key) + "=" + std::string(value);
    // sectionLine is −1 while the section is not found, its header's index once found, and −2 when
    // the key was replaced. lastInSection follows the last line of the section that is not blank.
    int sectionLine = -1, lastInSection = -1;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string name;
        if (sectionOf(lines[i], name)) {
            // The next header ends the search, so a second section of the same name is not looked
            // at.
            if (inSection) break;
            inSection = sameText(name, section);
            if (inSection) sectionLine = lastInSection = static_cast<int>(i);
            continue;
        }
        if (!inSection) continue;
        std::string t = trimmed(lines[i]);
        if (!t.empty()) lastInSection = static_cast<int>(i);
        std::size_t eq = t.find('=');
        // The whole text before '=' must match, so a commented line such as ";StartMultiNo=5"
        // stays untouched.
        if (eq != std::string::npos && sameText(trimmed(std::string_view(t).substr(0, eq)), key)) {
            lines[i] = entry;
            sectionLine = -2;  // done
            break;
        }
    }
    if (sectionLine == -1) {
        if (!lines.empty() && !trimmed(lines.back()).empty()) lines.emplace_back();
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(entry);
    } else if (sectionLine >= 0) {
        // Inserting after the last line with text keeps the blank lines before the next section:
        // for "[Other]", "A=1", "", "[X]" the entry becomes line index 2, directly below "A=1".
        lines.insert(lines.begin() + lastInSection + 1, entry);
    }
    std::string out;
    for (const std::string& l : lines) out += l + eol;
    return out;
}

bool writeStartMultiNo(std::string_view userDir, int value) {
    std::string path = userIni(userDir);
    std::string text;
    // When no bytes come back, text stays empty and the new file holds just the section and its
    // entry.
    if (auto bytes = readWholeFile(path)) text.assign(bytes->begin(), bytes->end());
    return writeWholeFile(path, withIniValue(text, "Other", "StartMultiNo", std::to_string(value)));
}

std::string refreshAllQuestion(int startMultiNo) {
    std::string part;
    // At 201 no slot is left for the parallel part, so the clause about it is left out.
    if (startMultiNo < extStartMultiDefault)
        part = "(" + std::to_string(startMultiNo) + gbk("编号后仍采用并行计算)");
    return gbk("选择[是]将全部采用多路并行计算,\r\n选择[否]单路顺序计算") + part +
           gbk(".\r\n若紧接的扩展数据间存在相互调用时,不宜采用多路并行计算.\r\n刷新扩展数据将会覆盖"
               "原有数据，请确认?\r\n\r\n\r\n\r\n");
}

}  // namespace kvt
