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

// Fields compared as the record compares them: the bytes up to the first NUL.
template <std::size_t N>
bool fieldEquals(const char (&field)[N], std::string_view text) {
    return fieldText(field) == text;
}

}  // namespace kvt
