#pragma once
// The keyboard wizard of the terminal's lists: typed text finds instruments by code first, then
// by the initials of their names (模拟股份 → MNGF), then by any part of the name; and the
// markets' names the lists show.

#include <string>
#include <vector>

#include "host/data/market_data.h"

namespace kvt::hostapp {

// The initials of a GBK name, upper case: a letter or digit stands for itself, a Chinese
// character of the common set for its pinyin initial; other characters are left out.
std::string nameInitials(const std::string& gbkName);

// The instruments that match typed text (UTF-8, case ignored), best first: those whose code
// starts with it, by code; then those whose name's initials start with it; then those whose code
// or name contains it; each group in table order, an instrument once. No text: none.
std::vector<int> wizardMatches(const hostdata::MarketData& data, const std::string& typed);

// The name of a market (深圳, 上海, …) in UTF-8; an unknown market's number.
std::string marketNameUtf8(int market);

}  // namespace kvt::hostapp
