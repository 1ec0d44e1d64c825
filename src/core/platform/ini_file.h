#pragma once
// INI files with the reading rules of the terminal's platform: sections and keys match without
// regard to case, the first occurrence of a key wins, values are trimmed and lose one pair of
// enclosing quotes, a NUL byte ends its line, a string read fills a buffer of a given size (so
// at most size − 1 bytes come back), and a missing file or key gives the caller's default.
// Writers produce exact text: each file format builds its own with IniTextWriter.

#include <string>
#include <string_view>
#include <vector>

namespace kvt {

class IniFile {
public:
    // Parses INI text (GBK bytes, CRLF or LF line ends).
    static IniFile fromText(std::string_view text);
    // Reads a file; a file that cannot be read behaves as an empty one.
    static IniFile fromFile(std::string_view gbkPath);

    // The value of key in section cut to bufferSize − 1 bytes, or defaultValue (cut likewise)
    // when the key is missing. bufferSize 0 gives "".
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue, std::size_t bufferSize) const;

    // The leading integer of the value (decimal, or hexadecimal after "0x"; a sign is
    // allowed); 0 when the value does not start with a number; defaultValue when the key is
    // missing or its value is empty.
    int readInt(std::string_view section, std::string_view key, int defaultValue) const;

private:
    struct Entry {
        std::string section;
        std::string key;
        std::string value;
    };
    const Entry* find(std::string_view section, std::string_view key) const;
    std::vector<Entry> m_entries;
};

// Builds INI text line by line with CRLF line ends.
class IniTextWriter {
public:
    IniTextWriter& section(std::string_view name);
    IniTextWriter& entry(std::string_view key, std::string_view value);
    IniTextWriter& entry(std::string_view key, long long value);
    IniTextWriter& blankLine();
    const std::string& text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace kvt
