/*
 * Parses INI text into a flat list of section, key and value entries, answers string and integer
 * lookups from it, and builds INI text for writing. Parsing trims and unquotes once, so lookups
 * work on finished values. Both read methods go through the same linear search, and differ in how
 * they treat an empty value. The writer appends to one string and returns itself, so calls can be
 * chained in output order.
 */
#include "core/platform/ini_file.h"

#include <cctype>
#include <cstdlib>
#include <string>

#include "core/platform/files.h"

namespace kvt {
namespace {

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // tolower needs a value in the unsigned char range; a plain char of 0x80 or more may be
        // negative.
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// Leaves room for the terminator of a C buffer: size 5 gives at most 4 bytes, size 1 gives none.
// Size 0 is handled first because 0 - 1 would wrap to a huge length and cut nothing.
std::string cut(std::string_view s, std::size_t bufferSize) {
    if (bufferSize == 0) return {};
    return std::string(s.substr(0, bufferSize - 1));
}

}  // namespace

IniFile IniFile::fromText(std::string_view text) {
    IniFile ini;
    std::string section;
    bool inSection = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // Without a further newline the rest becomes empty, which ends the loop after this last
        // line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The platform's reader hands lines on as C strings: a NUL ends the line.
        line = trim(line.substr(0, line.find('\0')));
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            // A header without a closing bracket takes the rest of the line as its name; text
            // after a closing bracket is ignored.
            std::size_t close = line.find(']');
            section = std::string(trim(line.substr(
                1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            inSection = true;
            continue;
        }
        // Entries ahead of the first section header are dropped, as are lines without an equals
        // sign.
        if (!inSection) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view value = trim(line.substr(eq + 1));
        // The length test keeps a lone quote from counting as both ends. Blanks inside the quotes
        // survive, as trimming came before.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        ini.m_entries.push_back(
            {section, std::string(trim(line.substr(0, eq))), std::string(value)});
    }
    return ini;
}

IniFile IniFile::fromFile(std::string_view gbkPath) {
    auto bytes = readWholeFile(gbkPath);
    if (!bytes) return IniFile();
    return fromText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

// Scans in file order, so the first of several equal keys wins, even when the section header
// itself is repeated.
const IniFile::Entry* IniFile::find(std::string_view section, std::string_view key) const {
    for (const Entry& e : m_entries) {
        if (equalsNoCase(e.section, section) && equalsNoCase(e.key, key)) return &e;
    }
    return nullptr;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue, std::size_t bufferSize) const {
    const Entry* e = find(section, key);
    // A key that is present but empty gives "", not the default; readInt falls back to the default
    // there.
    return cut(e ? std::string_view(e->value) : trim(defaultValue), bufferSize);
}

int IniFile::readInt(std::string_view section, std::string_view key, int defaultValue) const {
    const Entry* e = find(section, key);
    if (!e || e->value.empty()) return defaultValue;
    std::string_view v = e->value;
    bool negative = false;
    if (!v.empty() && (v.front() == '-' || v.front() == '+')) {
        negative = v.front() == '-';
        v.remove_prefix(1);
    }
    int base = 10;
    // Needs a character after the prefix: "0x10" gives 16, while a bare "0x" is read as decimal
    // and stops at the x with 0.
    if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        base = 16;
        v.remove_prefix(2);
    }
    unsigned long long value = 0;
    for (char c : v) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else
            break;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        // Masking after each digit keeps the accumulator from overflowing: 4294967297 comes out as
        // 1.
        if (value > 0xFFFFFFFFull) value &= 0xFFFFFFFFull;  // wraps like a 32-bit reader
    }
    auto u = static_cast<unsigned int>(value);
    // Negating as unsigned avoids signed overflow, so "-2147483648" is handled too.
    if (negative) u = 0u - u;
    return static_cast<int>(u);
}

IniTextWriter& IniTextWriter::section(std::string_view name) {
    m_text += '[';
    m_text += name;
    m_text += "]\r\n";
    return *this;
}

IniTextWriter& IniTextWriter::entry(std::string_view key, std::string_view value) {
    m_text += key;
    m_text += '=';
    m_text += value;
    m_text += "\r\n";
    return *this;
}

IniTextWriter& IniTextWriter::entry(std::string_view key, long long value) {
    // The string converts to a string_view, which selects the text overload rather than this one.
    return entry(key, std::to_string(value));
}

IniTextWriter& IniTextWriter::blankLine() {
    m_text += "\r\n";
    return *this;
}

}  // namespace kvt
