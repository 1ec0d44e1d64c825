// The chart's window over the bars as zoom and scroll keys move it, and what the cross-hair
// writes for a known bar.

#include "host/app/chart_viewport.h"

#include <gtest/gtest.h>

namespace kvt::hostapp {
namespace {

BarRecord bar(int date, float open, float high, float low, float close, float volume, float amount,
              int hhmm = 0) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(date);
    b.stamp.hour = static_cast<std::uint8_t>(hhmm / 100);
    b.stamp.minute = static_cast<std::uint8_t>(hhmm % 100);
    b.open = open, b.high = high, b.low = low, b.close = close, b.volume = volume,
    b.amount = amount;
    return b;
}

// 1000 bars, 600 pixels at the default 6 pixels a bar: the latest 100 show.
ChartViewport thousandBars() {
    ChartViewport v;
    v.setWidth(600);
    v.setBarCount(1000);
    return v;
}

TEST(ChartViewport, ShowsTheLatestBarsAndKeepsTheWindowFullWhenScrolled) {
    ChartViewport v = thousandBars();
    EXPECT_EQ(v.first(), 900u);
    EXPECT_EQ(v.end(), 1000u);
    v.scroll(-250);  // older
    EXPECT_EQ(v.first(), 650u);
    EXPECT_EQ(v.end(), 750u);
    v.scroll(-5000);  // not before the first bar, and still a full window
    EXPECT_EQ(v.first(), 0u);
    EXPECT_EQ(v.end(), 100u);
    v.scroll(5000);
    EXPECT_EQ(v.end(), 1000u);
    v.home();
    EXPECT_EQ(v.first(), 0u);
    v.toEnd();
    EXPECT_EQ(v.end(), 1000u);

    ChartViewport few;  // fewer bars than fit: all of them
    few.setWidth(600);
    few.setBarCount(30);
    few.scroll(-10);
    EXPECT_EQ(few.first(), 0u);
    EXPECT_EQ(few.end(), 30u);
}

TEST(ChartViewport, ZoomKeepsTheCrossHairsBarInView) {
    struct Step {
        const char* key;
        std::size_t slot, first, end;
    };
    ChartViewport v = thousandBars();
    v.setCursor(920);
    // Up zooms in: 8 pixels, 75 bars; the cross-hair's bar 920 stays in view.
    ASSERT_TRUE(v.zoomIn());
    EXPECT_EQ(v.slot(), 8);
    EXPECT_EQ(v.end() - v.first(), 75u);
    EXPECT_LE(v.first(), 920u);
    EXPECT_GT(v.end(), 920u);
    // Zooming in until the widest slot: 600 / 29 = 20 bars, and 920 still shows.
    while (v.zoomIn()) {
    }
    EXPECT_EQ(v.slot(), 29);
    EXPECT_EQ(v.shown(), 20u);
    EXPECT_LE(v.first(), 920u);
    EXPECT_GT(v.end(), 920u);
    // Down to the narrowest: one pixel a bar, 600 bars ending at the latest kept.
    while (v.zoomOut()) {
    }
    EXPECT_EQ(v.slot(), 1);
    EXPECT_EQ(v.shown(), 600u);
    EXPECT_FALSE(v.zoomOut());

    ChartViewport w = thousandBars();  // no cross-hair: the latest bar stays
    w.zoomIn();
    EXPECT_EQ(w.end(), 1000u);
    EXPECT_EQ(w.first(), 925u);
}

TEST(ChartViewport, CrossHairKeysMoveTheBarAndScrollAtTheEdges) {
    ChartViewport v = thousandBars();
    v.moveCursor(-1);  // first press shows it on the latest shown bar
    EXPECT_EQ(v.cursor(), 999u);
    v.moveCursor(-99);
    EXPECT_EQ(v.cursor(), 900u);
    EXPECT_EQ(v.first(), 900u);  // still in view, no scroll yet
    v.moveCursor(-1);
    EXPECT_EQ(v.cursor(), 899u);
    EXPECT_EQ(v.first(), 899u);  // one bar older
    v.moveCursor(+5000);
    EXPECT_EQ(v.cursor(), 999u);
    EXPECT_EQ(v.end(), 1000u);
    v.home();
    EXPECT_EQ(v.cursor(), 0u);
    // The mouse: x within the area finds its bar.
    EXPECT_EQ(v.barAt(0.0), 0u);
    EXPECT_EQ(v.barAt(6.0 * 10 + 3), 10u);
    EXPECT_EQ(v.barAt(100000.0), 99u);
    EXPECT_DOUBLE_EQ(v.xOf(10), 63.0);
}

TEST(ChartBarTexts, WritesTheBarsValuesWithTheInstrumentsDecimals) {
    std::vector<BarRecord> bars = {
        bar(20240102, 3.100f, 3.150f, 3.080f, 3.120f, 1234567, 3.8e6f),
        bar(20240103, 3.125f, 3.300f, 3.110f, 3.276f, 98000, 3.2e8f),
    };
    ChartBarTexts t = chartBarTexts(bars, 1, 3, false);  // an ETF: three decimals
    EXPECT_EQ(t.date, "2024-01-03");
    EXPECT_EQ(t.open, "3.125");
    EXPECT_EQ(t.high, "3.300");
    EXPECT_EQ(t.low, "3.110");
    EXPECT_EQ(t.close, "3.276");
    EXPECT_EQ(t.change, "+5.00%");  // 3.276 / 3.120 = 1.05
    EXPECT_EQ(t.volume, "9.80万");
    EXPECT_EQ(t.amount, "3.20亿");
    ChartBarTexts first = chartBarTexts(bars, 0, 2, false);
    EXPECT_EQ(first.close, "3.12");
    EXPECT_EQ(first.change, "+0.65%");  // against its own open 3.10
    EXPECT_EQ(first.volume, "123.46万");

    std::vector<BarRecord> minutes = {bar(20240102, 10, 10, 10, 10, 500, 5000, 931)};
    EXPECT_EQ(chartBarTexts(minutes, 0, 2, true).date, "2024-01-02 09:31");
    EXPECT_EQ(chartBarTexts(minutes, 0, 2, true).volume, "500");
    EXPECT_EQ(chartBarTexts(minutes, 5, 2, true).date, "");  // no such bar
    // The date alone where the bars are not intraday, as the import's preview writes day files.
    EXPECT_EQ(chartDateText(minutes[0], false), "2024-01-02");
    EXPECT_EQ(chartDateText(minutes[0], true), "2024-01-02 09:31");
}

TEST(ChartDateTicks, LabelsMonthsDaysOrYearsAsTheBarsAllow) {
    std::vector<BarRecord> days;  // 2024-01-29 .. 2024-03-04: months begin at bars 3 and 32
    for (int d = 29; d <= 31; ++d) days.push_back(bar(20240100 + d, 1, 1, 1, 1, 0, 0));
    for (int d = 1; d <= 29; ++d) days.push_back(bar(20240200 + d, 1, 1, 1, 1, 0, 0));
    for (int d = 1; d <= 4; ++d) days.push_back(bar(20240300 + d, 1, 1, 1, 1, 0, 0));
    std::vector<ChartDateTick> ticks = chartDateTicks(days, 0, days.size(), false, 5);
    ASSERT_EQ(ticks.size(), 2u);
    EXPECT_EQ(ticks[0].bar, 3u);
    EXPECT_EQ(ticks[0].text, "2024-02");
    EXPECT_EQ(ticks[1].bar, 32u);
    EXPECT_EQ(ticks[1].text, "2024-03");
    // Labels closer than the gap give way: only a year's start when months crowd.
    std::vector<BarRecord> months;
    for (int y = 2020; y <= 2023; ++y)
        for (int m = 1; m <= 12; ++m)
            months.push_back(bar(y * 10000 + m * 100 + 28, 1, 1, 1, 1, 0, 0));
    ticks = chartDateTicks(months, 0, months.size(), false, 6);
    ASSERT_EQ(ticks.size(), 3u);
    EXPECT_EQ(ticks[0].text, "2021");
    EXPECT_EQ(ticks[0].bar, 12u);
    // Minute bars: a label where each day begins.
    std::vector<BarRecord> minutes;
    for (int d = 2; d <= 4; ++d)
        for (int m = 0; m < 10; ++m)
            minutes.push_back(bar(20240100 + d, 1, 1, 1, 1, 0, 0, 931 + m));
    // Ten bars a day, 09:31 to 09:40; labels at least 3 bars apart: each day's start, and
    // the five-minute marks 09:35 and 09:40 where no day's start is near.
    ticks = chartDateTicks(minutes, 0, minutes.size(), true, 3);
    std::vector<std::pair<std::size_t, std::string>> got;
    for (const ChartDateTick& t : ticks) got.emplace_back(t.bar, t.text);
    std::vector<std::pair<std::size_t, std::string>> expected = {
        {4, "09:35"}, {10, "01-03"}, {14, "09:35"}, {20, "01-04"}, {24, "09:35"}, {29, "09:40"}};
    EXPECT_EQ(got, expected);
    // A gap too wide for any mark within the days leaves the days' starts.
    ticks = chartDateTicks(minutes, 0, minutes.size(), true, 200);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_EQ(ticks[0].text, "01-03");
}

}  // namespace
}  // namespace kvt::hostapp
