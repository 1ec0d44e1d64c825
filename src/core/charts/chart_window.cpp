/*
 * Computes which records stay visible after a slider or drag move, returning a new window instead
 * of changing the caller's.
 */
#include "core/charts/chart_window.h"

#include <algorithm>

namespace kvt {

VisibleRange wholeRange(int count) {
    return {0, count - 1};
}

int sliderMaximum(int count) {
    return count > 0 ? count / sliderStep : 0;
}

VisibleRange moveSlider(VisibleRange w, int count, int from, int to) {
    if (count <= 0 || to <= 0) return wholeRange(count);
    int first = w.first + sliderStep * (to - from);
    int last = w.last;
    // With 100 records, {10, 69} and one step left give first = -10, so last becomes min(99, 79) =
    // 79 and the result is {0, 79}.
    if (first < 0) {
        // Held at the start: the rest of the widening goes to the right edge.
        last = std::min(count - 1, last - first);
        first = 0;
    }
    first = std::min(first, last);
    return {first, last};
}

VisibleRange dragStep(VisibleRange w, int count, int dx) {
    const int step = std::max(w.count() / 40, 1);
    const int shift =
        dx <= 0 ? std::max(0, std::min(step, count - 1 - w.last)) : -std::min(step, w.first);
    return {w.first + shift, w.last + shift};
}

}  // namespace kvt
