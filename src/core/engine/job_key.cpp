/*
 * Orders two jobs field by field, as JobLess needs for keeping and finding them in a map. The mask
 * bits of both jobs and the extra ones are joined into one set of fields to skip; the first
 * remaining field that differs decides, and 0 means none does.
 */
#include "core/engine/job_key.h"

#include <cstring>

#include "core/engine/tolerance.h"

namespace kvt {
namespace {

template <typename T>
int order(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int compareJobs(const EvalJob& a, const EvalJob& b) {
    return compareJobs(a, b, 0);
}

int compareJobs(const EvalJob& a, const EvalJob& b, std::uint8_t extraMasks) {
    const std::uint8_t masks = a.keyMask | b.keyMask | extraMasks;
    auto compared = [&](std::uint8_t bit) { return (masks & bit) == 0; };
    if (compared(keymask::formulaId))
        if (int c = order(a.formulaId, b.formulaId)) return c;
    if (compared(keymask::type))
        if (int c = order(a.type, b.type)) return c;
    if (compared(keymask::number))
        if (int c = order(a.number, b.number)) return c;
    if (compared(keymask::params)) {
        if (int c = order(a.paramCount, b.paramCount)) return c;
        // The counts are equal here, so one bound serves both jobs; it keeps the index within 16
        // values whatever the count says.
        int n = a.paramCount < 0 ? 0 : (a.paramCount > 16 ? 16 : a.paramCount);
        for (int i = 0; i < n; ++i) {
            float x = a.params[i], y = b.params[i];
            if (tolerance::sameValue(x, y)) continue;
            return x < y ? -1 : 1;
        }
    }
    if (compared(keymask::market))
        if (int c = order(a.market, b.market)) return c;
    if (compared(keymask::code)) {
        int c = std::strncmp(a.code, b.code, sizeof a.code);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return 0;
}

}  // namespace kvt
