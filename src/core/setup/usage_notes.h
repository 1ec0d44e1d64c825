#pragma once
// The texts of the usage-notes dialog of a formula.

#include <string>

#include "core/contract/calc_interface.h"

namespace kvt {

// "[%s]指标用法" with the formula's short name (GBK).
std::string usageNotesTitle(const tag_INDEXINFO& info);
// "\r\n" and the record's usage notes, or "无用法注释" when it has none (GBK).
std::string usageNotesText(const tag_INDEXINFO& info);

}  // namespace kvt
