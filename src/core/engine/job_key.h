#pragma once
// The order of job keys in the result maps. Stored keys carry mask 0; a search key sets mask
// bits to ignore fields (see keymask).

#include "core/engine/eval_job.h"

namespace kvt {

// −1, 0 or 1. Formula id, type, number, then (unless 0x20) parameter count and each value
// (equal within 0.00001), then market, then code. A field is compared only when neither key
// carries its mask bit.
int compareJobs(const EvalJob& a, const EvalJob& b);
// The same with the mask bits of masks ignored too, neither key copied to carry them.
int compareJobs(const EvalJob& a, const EvalJob& b, std::uint8_t masks);

struct JobLess {
    bool operator()(const EvalJob& a, const EvalJob& b) const { return compareJobs(a, b) < 0; }
};

}  // namespace kvt
