#include "core/engine/optimisation.h"

#include <cmath>

#include "core/engine/tolerance.h"

namespace kvt {

bool isVaried(const ParamRange& p) { return p.optimise == 1 && p.step > 0; }

long long combinationCount(const FormulaEntry& entry) {
    long long count = 1;
    for (int i = 0; i < boundedParamCount(entry); ++i) {
        const ParamRange& p = entry.params[i];
        if (!isVaried(p)) continue;
        float values = std::ceil((p.maximum - p.minimum) / p.step) + 1.0f;
        if (values < 1.0f) values = 1.0f;  // an end below the start still gives the start
        count = static_cast<long long>(static_cast<float>(count) * values);
    }
    return count;
}

long long combinationCount(const std::vector<FormulaEntry>& entries) {
    long long total = 0;
    for (const FormulaEntry& e : entries) total += combinationCount(e);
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
        if (tolerance::clearlyAbove(p.maximum, p.value)) {
            float next = p.value + p.step;
            p.value = next < p.maximum ? next : p.maximum;
            return true;
        }
        p.value = p.minimum;
    }
    return false;
}

}  // namespace kvt
