#pragma once
// How the trade lists name a record's kind: the signal window's list, its export and the
// command line's trade table show the same words.

#include <cstdint>
#include <string>
#include <string_view>

namespace kvt {

// The name (UTF-8 source text) of a kind the lists show; "" for ignored signals, reversals (the
// exit and the entry that follow a reversal carry its trades) and values outside the set.
std::string_view signalKindName(std::uint32_t kind);
// The same as GBK text, for the windows and their exports.
std::string signalKindText(std::uint32_t kind);

}  // namespace kvt
