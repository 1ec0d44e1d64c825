#pragma once
// How far apart two names are, for the "did you mean" of a mistyped name.

#include <cstddef>
#include <string>

namespace kvt {

// The fewest edits that turn a into b: insertions, deletions and substitutions of one byte, and
// swaps of two neighbouring bytes (each part of the text edited once). Case counts.
std::size_t editDistance(const std::string& a, const std::string& b);

}  // namespace kvt
