#pragma once
// The text (GBK) with which the results show a notice of the run: a job evaluated on fewer bars
// than its range held, a combination item left out.

#include <string>

#include "core/engine/result_store.h"

namespace kvt {

std::string noticeText(const RunNotice& notice);

}  // namespace kvt
