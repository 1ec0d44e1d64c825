/*
 * Splits the window into header, chart, slider strip and list, then cuts the plot out of the
 * chart, scaling each design length before use.
 */
#include "core/charts/chart_layout.h"

namespace kvt {

SignalWindowLayout signalWindowLayout(int w, int h, const DesignScale& s) {
    SignalWindowLayout l;
    const int list = s(signalListHeight);
    const int strip = s(sliderStripHeight);
    l.header = {s(272), 0, w, s(26)};
    l.headerText = {s(420), s(7), s(945), s(27)};
    // Uses the same scaled list and strip heights as the boxes below, so the edges meet without
    // gaps.
    l.chart = {0, s(26), w, h - list - strip};
    l.sliderStrip = {0, h - list - strip, w, h - list};
    l.list = {0, h - list, w, h};
    l.exportButton = {w - s(153), s(2), w - s(153) + s(66), s(2) + s(21)};
    l.closeButton = {w - s(75), s(2), w - s(75) + s(66), s(2) + s(21)};
    l.markerCheck = {s(290), s(4), s(290) + s(120), s(4) + s(20)};
    return l;
}

ChartRect plotArea(const ChartRect& chart, ChartTab tab, const DesignScale& s) {
    // The monthly grid has no labels left of the plot, so a narrow margin suffices.
    const int left = tab == ChartTab::Monthly ? s(20) : s(70);
    return {chart.left + left, chart.top + s(20), chart.right - s(70), chart.bottom - s(20)};
}

}  // namespace kvt
