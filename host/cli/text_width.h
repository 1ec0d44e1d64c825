#pragma once
// How many terminal columns a UTF-8 text takes, for lists printed in columns.

#include <cstddef>
#include <string_view>

namespace kvt::hostapp {

// The display width of a text: two columns for each wide or fullwidth character of the East
// Asian width property (CJK ideographs, kana, hangul, fullwidth forms), none for combining marks,
// zero-width characters and control characters, one for every other character, including the
// ambiguous ones (α, β, …), which terminals outside CJK locales draw one column wide. A byte that
// begins no valid UTF-8 sequence counts as one column.
std::size_t displayWidth(std::string_view utf8);

}  // namespace kvt::hostapp
