#pragma once
// Texts in fixed-size record fields: NUL-terminated inside the field, the rest zero.

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "core/platform/gbk.h"

namespace kvt {

// The text of a field, up to its first NUL or the field's end.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N]) {
    return std::string_view(field, strnlen(field, N));
}

// Stores text in a field of N bytes: at most N − 1 bytes, never splitting a double-byte GBK
// character, NUL-terminated, the remaining bytes zero.
template <std::size_t N>
void setFieldText(char (&field)[N], std::string_view text) {
    static_assert(N >= 1);
    std::size_t n = gbkPrefixLength(text, N - 1);
    std::memset(field, 0, N);
    std::memcpy(field, text.data(), n);
}

// Ends a field that came from outside (a file, a peer's record) with a NUL inside it, so that no
// reader can run past it. A field without a NUL keeps its first N − 1 bytes, less a double-byte
// GBK character that would be cut in half, and the rest becomes zero. A field that already ends
// inside is left as it is, bytes after its NUL included, so that records still compare as stored.
template <std::size_t N>
void boundFieldText(char (&field)[N]) {
    static_assert(N >= 1);
    if (strnlen(field, N) < N) return;
    std::size_t n = gbkPrefixLength(std::string_view(field, N), N - 1);
    std::memset(field + n, 0, N - n);
}

// Fields compared as the record compares them: the bytes up to the first NUL.
template <std::size_t N>
bool fieldEquals(const char (&field)[N], std::string_view text) {
    return fieldText(field) == text;
}

}  // namespace kvt
