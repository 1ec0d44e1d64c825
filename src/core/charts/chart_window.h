#pragma once
// The visible window of a chart over its records (bars, or floating records), as the zoom
// slider and dragging move it.

namespace kvt {

struct VisibleRange {
    int first = 0, last = -1;  // both shown; empty when last < first
    int count() const { return last < first ? 0 : last - first + 1; }
    bool operator==(const VisibleRange&) const = default;
};

// Every record of count.
VisibleRange wholeRange(int count);

// Records per slider step, and the slider's largest position: 0 .. count / 20.
inline constexpr int sliderStep = 20;
int sliderMaximum(int count);

// The slider moved from position from to position to: the first visible record moves by 20
// records per step and the last stays, so that moving right narrows the window from the left
// and moving left widens it. Once the first record is held at the start, the rest of a
// widening goes to the right edge. The window keeps at least its last record; position 0 shows
// every record.
VisibleRange moveSlider(VisibleRange window, int count, int from, int to);

// One mouse move of a drag by dx pixels: the window shifts by max(its count / 40, 1) records,
// towards later records for a move to the left (or none), earlier ones for a move to the right,
// never past the first or the last record.
VisibleRange dragStep(VisibleRange window, int count, int dx);

}  // namespace kvt
