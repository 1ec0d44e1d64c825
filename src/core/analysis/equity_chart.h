#pragma once
// What the equity window's chart computes apart from painting: the visible window over the
// curve as the wheel zooms and a drag moves it, the value scales of its two panes, the point
// under a pixel column, and where the date labels go.

#include <vector>

#include "core/analysis/equity_curve.h"
#include "core/charts/chart_window.h"

namespace kvt {

// The least number of points the zoom keeps in view.
inline constexpr int analysisMinimumPoints = 10;

// Zooms by steps of the wheel (above 0 in, below 0 out) around the point anchor: each step in
// keeps four fifths of the window, each step out shows a quarter more; the anchor keeps its
// place in the window as nearly as integers allow. Never beyond the points, never below
// analysisMinimumPoints of them (all when there are fewer).
VisibleRange analysisZoom(VisibleRange window, int count, int anchor, int steps);

// Moves the window by shift points (later for shift > 0), keeping its size and the points.
VisibleRange analysisPan(VisibleRange window, int count, int shift);

// The pixel column of point i of the window over a plot [left, left + width), and the point
// nearest to column x (clamped to the window).
int analysisXOf(int i, VisibleRange window, int left, int width);
int analysisIndexAt(int x, VisibleRange window, int left, int width);

// The value range of the upper pane over the window (equity and, when there is one, the
// reference), widened by a twentieth on both sides and at least 1 wide; and the deepest
// drawdown of the window (at least 0.01 %) for the underwater pane.
struct AnalysisChartScale {
    double low = 0, high = 1;
    double deepestPct = 0.01;
};
AnalysisChartScale analysisChartScale(const AnalysisCurve& curve, VisibleRange window);

// The points of the window that begin a year, or, when fewer than two years begin in it, a
// month; at most maxLabels of them, every k-th when there are more.
std::vector<int> analysisDateLabels(const AnalysisCurve& curve, VisibleRange window, int maxLabels);

}  // namespace kvt
