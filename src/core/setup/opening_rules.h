#pragma once
// What the opening page shows for its block: the dates its pickers can hold and the labels
// around the sizing value.

#include <cstdint>
#include <string>

namespace kvt {

// The range of the opening page's date pickers, yyyymmdd.
inline constexpr std::int32_t pickerFirstDate = 19800101;
inline constexpr std::int32_t pickerLastDate = 20380101;

// The date a picker shows for a stored yyyymmdd, so that every stored date can be shown and is
// stored back as a calendar day. A day beyond its month's last is that last day: the default
// start a year before a 29 February, 20230229, shows 20230228. A number that names no day at all
// (year before 1900, month outside 1 to 12, day outside 1 to 31, as a damaged file carries)
// shows today. The result is then moved into the pickers' range.
std::int32_t shownDate(std::int32_t stored, std::int32_t today);

// The labels before and after the sizing value edit for a sizing mode (GBK), and whether the
// three show at all: mode 1 "每次投入" … "%的可用资金", mode 2 "每次固定投入" … "元购买"; mode 0
// (all the capital) and a mode outside the set need no value.
struct SizingLabels {
    bool shown = false;
    std::string before;
    std::string after;
};
SizingLabels sizingLabels(std::int32_t sizingMode);

}  // namespace kvt
