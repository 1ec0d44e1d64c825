#pragma once
// The metric report of one result row: GBK text with CR LF line ends, a label column of 25
// bytes and three value columns of 20 (total, long, short).

#include <string>

#include "core/engine/eval_result.h"

namespace kvt {

std::string reportText(const EvalResult& result);

}  // namespace kvt
