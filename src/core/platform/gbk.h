#pragma once
// GBK text. Every text held in records, files and core strings is GBK bytes; source literals are
// UTF-8 and reach GBK through gbk(). Conversion is strict: an input that is not valid in its
// encoding gives an error naming the offending byte offset, never a silently altered text.

#include <cstddef>
#include <string>
#include <string_view>

namespace kvt {

struct TextConversion {
    bool ok = false;
    std::string text;   // the converted text when ok
    std::string error;  // what was wrong otherwise (UTF-8, English)
};

TextConversion utf8ToGbk(std::string_view utf8);
TextConversion gbkToUtf8(std::string_view gbk);

// A UTF-8 literal of our own source as GBK. The literal must be representable in GBK; anything
// else is a programming error and aborts with the literal named.
std::string gbk(std::string_view utf8Literal);

// GBK to UTF-8 for display; an invalid byte sequence shows as U+FFFD rather than failing, since
// the caller only wants something readable (logs, the console, window titles).
std::string gbkToUtf8Lossy(std::string_view gbk);

// Length of the longest prefix of text that is at most maxBytes long and does not split a
// double-byte GBK character.
std::size_t gbkPrefixLength(std::string_view text, std::size_t maxBytes);

// True when byte i of text begins a double-byte GBK character.
inline bool isGbkLeadByte(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

}  // namespace kvt
