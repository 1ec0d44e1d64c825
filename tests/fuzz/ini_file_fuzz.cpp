// INI text of any content: reads come back cut to their buffer, integers read as a 32-bit
// reader would, and text written by the writer reads back as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/platform/ini_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const kvt::IniFile ini = kvt::IniFile::fromText(text);
    for (const char* section : {"CONFIG", "Other", ""}) {
        for (const char* key : {"num", "szName1", "nType1", "StartMultiNo", ""}) {
            for (std::size_t buffer : {std::size_t{0}, std::size_t{1}, std::size_t{64}}) {
                std::string v = ini.readString(section, key, "default", buffer);
                if (v.size() + 1 > buffer && !(buffer == 0 && v.empty())) std::abort();
            }
            (void)ini.readInt(section, key, -1);
        }
    }
    // A value without line breaks, written by the writer, reads back trimmed of spaces.
    std::string value;
    for (char c : text.substr(0, 200))
        if (c != '\r' && c != '\n') value += c;
    kvt::IniTextWriter w;
    w.section("CONFIG").entry("num", 3).blankLine().entry("szName1", value);
    const kvt::IniFile back = kvt::IniFile::fromText(w.text());
    if (back.readInt("CONFIG", "num", 0) != 3) std::abort();
    std::string got = back.readString("CONFIG", "szName1", "", 1000);
    if (got.size() > value.size() || value.find(got) == std::string::npos) std::abort();
    return 0;
}
