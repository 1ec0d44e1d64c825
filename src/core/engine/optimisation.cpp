#include "core/engine/optimisation.h"

#include "core/engine/tolerance.h"

namespace kvt {

bool isVaried(const ParamRange& p) {
    return p.optimise == 1 && p.step > 0;
}

long long combinationCount(const FormulaEntry& entry, long long limit) {
    FormulaEntry walk = entry;
    firstCombination(walk);
    long long count = 1;
    while (count <= limit && nextCombination(walk)) ++count;
    return count;
}

long long combinationCount(const std::vector<FormulaEntry>& entries, long long limit) {
    long long total = 0;
    for (const FormulaEntry& e : entries) {
        if (total > limit) break;
        total += combinationCount(e, limit - total);
    }
    return total;
}

void firstCombination(FormulaEntry& entry) {
    for (int i = 0; i < boundedParamCount(entry); ++i)
        if (isVaried(entry.params[i])) entry.params[i].value = entry.params[i].minimum;
}

bool nextCombination(FormulaEntry& entry) {
    for (int i = boundedParamCount(entry) - 1; i >= 0; --i) {
        ParamRange& p = entry.params[i];
        if (!isVaried(p)) continue;
        // In double: a float sum such as 500 + 0.00001 rounds back to 500, which would step
        // forever at the end value.
        // A value at its end stays there (an end of infinity is clearly above itself).
        if (p.value < p.maximum && tolerance::clearlyAbove(p.maximum, p.value)) {
            float next = p.value + p.step;
            p.value = next < p.maximum && next > p.value ? next : p.maximum;
            return true;
        }
        p.value = p.minimum;
    }
    return false;
}

}  // namespace kvt
