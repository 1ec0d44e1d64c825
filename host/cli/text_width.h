#pragma once
// How many terminal columns a UTF-8 text takes, for lists printed in columns.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::hostapp {

// The display width of a text: two columns for each wide or fullwidth character of the East
// Asian width property (CJK ideographs, kana, hangul, fullwidth forms), none for combining marks,
// zero-width characters and control characters, one for every other character, including the
// ambiguous ones (α, β, …), which terminals outside CJK locales draw one column wide. A byte that
// begins no valid UTF-8 sequence counts as one column.
std::size_t displayWidth(std::string_view utf8);

// Lines of UTF-8 cells in columns by display width, as many columns as the first line (the
// headers) has: a column for which leftAligned(column) holds (names, formula texts) padded after
// its text, the others (figures) before it, two spaces between neighbours, no spaces at the end
// of a line, every line ended by '\n'.
std::string columnsText(const std::vector<std::vector<std::string>>& lines,
                        const std::function<bool(std::size_t column)>& leftAligned);

}  // namespace kvt::hostapp
