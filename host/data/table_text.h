#pragma once
// What the readers of the data directory's text tables share: the encoding checks and the way a
// field is quoted in a message. The tables are UTF-8; a field that is not must never reach a
// message as raw bytes, which a terminal would show as noise.

#include <string>
#include <string_view>

namespace kvt::hostdata {

// True when text is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isUtf8(std::string_view text);

// A field as a message shows it: 'text' when it is UTF-8, otherwise a note saying it is not.
std::string quotedField(std::string_view text);

// Text without the UTF-8 byte order mark that spreadsheet programs put at its start.
std::string_view withoutByteOrderMark(std::string_view text);

}  // namespace kvt::hostdata
