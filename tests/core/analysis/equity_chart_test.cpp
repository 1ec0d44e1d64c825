// The equity window's chart arithmetic and the parameter-set heat map's grid, on small fixtures.

#include "core/analysis/equity_chart.h"

#include <gtest/gtest.h>

#include "core/analysis/heat_map.h"

namespace kvt {
namespace {

TEST(AnalysisChart, ZoomKeepsTheAnchorAndItsBounds) {
    struct Case {
        VisibleRange window;
        int count, anchor, steps;
        VisibleRange expected;
    };
    const Case cases[] = {
        {{0, 99}, 100, 50, 1, {10, 89}},   // four fifths, the anchor in the middle stays there
        {{0, 99}, 100, 0, 1, {0, 79}},     // anchored at the left edge
        {{0, 99}, 100, 99, 2, {36, 99}},   // two steps at the right edge: 64 points
        {{10, 89}, 100, 50, -1, {0, 99}},  // out again: a quarter more, bounded by the points
        {{0, 99}, 100, 50, 30, {45, 54}},  // never fewer than ten
        {{0, 5}, 6, 2, 3, {0, 5}},         // fewer than ten: all
        {{0, -1}, 50, 10, 0, {0, 49}},     // an empty window is the whole curve
    };
    for (const Case& c : cases)
        EXPECT_EQ(analysisZoom(c.window, c.count, c.anchor, c.steps), c.expected)
            << c.window.first << ".." << c.window.last << " " << c.steps;
    EXPECT_EQ(analysisPan({10, 19}, 30, 15), (VisibleRange{20, 29}));
    EXPECT_EQ(analysisPan({10, 19}, 30, -15), (VisibleRange{0, 9}));
}

TEST(AnalysisChart, PixelsAndPointsMapBothWays) {
    VisibleRange w{100, 110};
    EXPECT_EQ(analysisXOf(100, w, 50, 101), 50);
    EXPECT_EQ(analysisXOf(110, w, 50, 101), 150);
    EXPECT_EQ(analysisXOf(105, w, 50, 101), 100);
    for (int i = 100; i <= 110; ++i)
        EXPECT_EQ(analysisIndexAt(analysisXOf(i, w, 50, 101), w, 50, 101), i);
    EXPECT_EQ(analysisIndexAt(0, w, 50, 101), 100);
    EXPECT_EQ(analysisIndexAt(999, w, 50, 101), 110);
}

TEST(AnalysisChart, ScaleAndDateLabelsFollowTheWindow) {
    AnalysisCurve c;
    c.startEquity = 100;
    c.hasReference = true;
    const int dates[] = {20211230, 20211231, 20220103, 20220201, 20230102, 20230201};
    const double equity[] = {100, 120, 90, 110, 130, 125};
    const double reference[] = {100, 80, 95, 100, 140, 100};
    for (int i = 0; i < 6; ++i)
        c.points.push_back({DateStamp::fromDate(dates[i]), equity[i], 0, reference[i], false});
    setDrawdowns(c);
    AnalysisChartScale s = analysisChartScale(c, {1, 3});
    EXPECT_DOUBLE_EQ(s.low, 80 - 2);  // 80..120, a twentieth of 40 on each side
    EXPECT_DOUBLE_EQ(s.high, 120 + 2);
    EXPECT_DOUBLE_EQ(s.deepestPct, 25);  // 90 below 120
    // Two years begin in the whole curve: the labels go at the years.
    EXPECT_EQ(analysisDateLabels(c, {0, 5}, 10), (std::vector<int>{2, 4}));
    // One year in the window: at the months.
    EXPECT_EQ(analysisDateLabels(c, {2, 3}, 10), (std::vector<int>{2, 3}));
    EXPECT_EQ(analysisDateLabels(c, {0, 5}, 1), (std::vector<int>{2}));
}

std::vector<AnalysisHeatSet> threeParameterSets() {
    // FAST 3, 4, 5 × SLOW 20, 30 × a third parameter 1, 2; net profit FAST × 10 + SLOW + P3.
    std::vector<AnalysisHeatSet> sets;
    for (float p3 : {1.0f, 2.0f})
        for (float slow : {30.0f, 20.0f})
            for (float fast : {5.0f, 3.0f, 4.0f}) {
                if (fast == 4 && slow == 30 && p3 == 1) continue;  // a set the run left out
                AnalysisHeatSet s;
                s.key.paramCount = 3;
                s.key.params[0] = fast;
                s.key.params[1] = slow;
                s.key.params[2] = p3;
                s.result.netProfit[sideTotal] = fast * 10 + slow + p3;
                s.figures.maxDrawdownPct = fast;
                sets.push_back(s);
            }
    return sets;
}

TEST(AnalysisHeat, GridPlacesEachSetOfTheFixedValuesOnItsCell) {
    std::vector<AnalysisHeatSet> sets = threeParameterSets();
    EXPECT_EQ(analysisParamValues(sets, 0), (std::vector<float>{3, 4, 5}));
    AnalysisHeatGrid g = analysisHeatGrid(sets, 0, 1, {{2, 1.0f}}, AnalysisHeatFigure::NetProfit);
    ASSERT_EQ(g.xs, (std::vector<float>{3, 4, 5}));
    ASSERT_EQ(g.ys, (std::vector<float>{20, 30}));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            int i = g.at(x, y);
            if (x == 1 && y == 1) {
                EXPECT_EQ(i, -1);  // FAST 4, SLOW 30 with the third at 1 was not run
                continue;
            }
            ASSERT_GE(i, 0);
            EXPECT_EQ(+sets[static_cast<std::size_t>(i)].key.params[2], 1.0f);
            EXPECT_DOUBLE_EQ(
                g.value[static_cast<std::size_t>(x + 3 * y)],
                g.xs[static_cast<std::size_t>(x)] * 10 + g.ys[static_cast<std::size_t>(y)] + 1);
        }
    EXPECT_DOUBLE_EQ(g.low, 51);
    EXPECT_DOUBLE_EQ(g.high, 81);
    // The other value of the third parameter; and one axis only.
    g = analysisHeatGrid(sets, 0, 1, {{2, 2.0f}}, AnalysisHeatFigure::NetProfit);
    EXPECT_GE(g.at(1, 1), 0);
    EXPECT_DOUBLE_EQ(g.high, 82);
    g = analysisHeatGrid(sets, 1, -1, {{0, 5.0f}, {2, 2.0f}}, AnalysisHeatFigure::NetProfit);
    ASSERT_EQ(g.ys.size(), 1u);
    EXPECT_DOUBLE_EQ(g.value[0], 72);
    EXPECT_DOUBLE_EQ(g.value[1], 82);
}

TEST(AnalysisHeat, ShadesReadTheFiguresDirection) {
    EXPECT_DOUBLE_EQ(analysisHeatShade(AnalysisHeatFigure::NetProfit, 81, 51, 81), 1);
    EXPECT_DOUBLE_EQ(analysisHeatShade(AnalysisHeatFigure::NetProfit, 51, 51, 81), 0);
    EXPECT_DOUBLE_EQ(analysisHeatShade(AnalysisHeatFigure::MaxDrawdown, 3, 3, 5), 1);  // least
    EXPECT_DOUBLE_EQ(analysisHeatShade(AnalysisHeatFigure::Sharpe, 1, 1, 1), 0.5);
    EvalResult r{};
    r.wins[sideTotal] = 7;
    AnalysisFigures f;
    f.timeInMarketPct = 40;
    EXPECT_EQ(analysisHeatValue(AnalysisHeatFigure::Wins, r, f), 7);
    EXPECT_EQ(analysisHeatValue(AnalysisHeatFigure::TimeInMarket, r, f), 40);
}

}  // namespace
}  // namespace kvt
