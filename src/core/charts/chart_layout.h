#pragma once
// The rectangles of the trade signal window: the header line, the chart, the slider strip,
// the signal list and the controls above the chart, and the plot area inside the chart. Sizes
// are design pixels at 96 dpi passed through the window's scaling.

#include <functional>

namespace kvt {

// A rectangle of window pixels; right and bottom lie just outside it.
struct ChartRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const ChartRect&) const = default;
};

struct ChartPoint {
    int x = 0, y = 0;
    bool operator==(const ChartPoint&) const = default;
};

// Design pixels to window pixels.
using DesignScale = std::function<int(int)>;

// The design size of the signal list at the window's bottom, and of the slider strip above it.
inline constexpr int signalListHeight = 327;
inline constexpr int sliderStripHeight = 24;
inline constexpr int signalWindowWidth = 1050;

struct SignalWindowLayout {
    ChartRect header;      // beside the tab, above the chart
    ChartRect headerText;  // the evaluated range, period and bar count
    ChartRect chart;
    ChartRect sliderStrip;
    ChartRect list;
    ChartRect exportButton, closeButton, markerCheck;
};
// For a client area of width × height window pixels.
SignalWindowLayout signalWindowLayout(int width, int height, const DesignScale& scale);

enum class ChartTab : int { Capital = 0, Floating = 1, Monthly = 2 };

// The chart less its margins: 70 on the left and right (20 on the left of the monthly chart),
// 20 at the top and bottom.
ChartRect plotArea(const ChartRect& chart, ChartTab tab, const DesignScale& scale);

}  // namespace kvt
