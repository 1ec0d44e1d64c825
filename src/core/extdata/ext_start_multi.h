#pragma once
// "StartMultiNo" of section "Other" in the user directory's "user.ini": the number from which a
// sequential refresh of all extended data goes on eight at a time (201: never).

#include <string>
#include <string_view>

namespace kvt {

inline constexpr int extStartMultiDefault = 201;

// The value in userDir's user.ini, 201 when it has none.
int readStartMultiNo(std::string_view userDir);
// Below 1 becomes 1, above 201 becomes 201.
int clampStartMultiNo(int value);
// Stores the value as "%d" in user.ini, keeping every other line of the file as it was (the
// file is the terminal's); the file is replaced whole. False when it could not be written.
bool writeStartMultiNo(std::string_view userDir, int value);
// The same on INI text: the key's line replaced, or added to its section, or the section added.
std::string withIniValue(std::string_view text, std::string_view section, std::string_view key,
                         std::string_view value);

// The question of "全部刷新" for the clamped value (GBK, without the appended line break).
std::string refreshAllQuestion(int startMultiNo);

}  // namespace kvt
