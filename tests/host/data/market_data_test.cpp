#include "host/data/market_data.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt::hostdata {
namespace {

BarRecord bar(int date, float open, float high, float low, float close, float volume, int hhmm = 0) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(date);
    b.stamp.hour = static_cast<std::uint8_t>(hhmm / 100);
    b.stamp.minute = static_cast<std::uint8_t>(hhmm % 100);
    b.open = open, b.high = high, b.low = low, b.close = close, b.volume = volume, b.amount = volume * close;
    return b;
}

}  // namespace

TEST(Aggregation, WeeksStartOnMondayAndMonthsFollowTheCalendar) {
    // 2024-01-04 is a Thursday; 01-08 a Monday.
    std::vector<BarRecord> days = {bar(20240104, 10, 11, 9, 10.5f, 100), bar(20240105, 10.5f, 12, 10, 11, 200),
                                   bar(20240108, 11, 11.5f, 8, 9, 300),   bar(20240131, 9, 10, 9, 9.5f, 50),
                                   bar(20240201, 9.5f, 9.8f, 9.1f, 9.2f, 70)};
    auto weeks = aggregate(days, period::week);
    ASSERT_EQ(weeks.size(), 3u);  // 01-04..05, 01-08, 01-31..02-01 (a Wednesday and Thursday)
    EXPECT_EQ(weeks[0].stamp.yyyymmdd(), 20240105);
    EXPECT_EQ(test::val(weeks[0].open), 10.0f);
    EXPECT_EQ(test::val(weeks[0].high), 12.0f);
    EXPECT_EQ(test::val(weeks[0].low), 9.0f);
    EXPECT_EQ(test::val(weeks[0].close), 11.0f);
    EXPECT_EQ(test::val(weeks[0].volume), 300.0f);
    EXPECT_EQ(weeks[2].stamp.yyyymmdd(), 20240201);
    EXPECT_EQ(test::val(weeks[2].open), 9.0f);
    auto months = aggregate(days, period::month);
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(test::val(months[0].low), 8.0f);
    EXPECT_EQ(test::val(months[0].close), 9.5f);
    EXPECT_EQ(aggregate(days, period::quarter).size(), 1u);
    EXPECT_EQ(aggregate(days, period::multiDay).size(), 2u);  // three trading days a bar
}

TEST(Aggregation, IntradayBarsGroupConsecutiveMinutesOfADay) {
    std::vector<BarRecord> minutes;
    for (int m = 0; m < 7; ++m) minutes.push_back(bar(20240102, 10.0f + m, 10.5f + m, 9.5f + m, 10.2f + m, 1, 931 + m));
    minutes.push_back(bar(20240103, 20, 21, 19, 20.5f, 1, 931));
    auto five = aggregate(minutes, period::min5);
    ASSERT_EQ(five.size(), 3u);
    EXPECT_EQ(five[0].stamp.hhmmss(), 93500);
    EXPECT_EQ(test::val(five[0].open), 10.0f);
    EXPECT_EQ(test::val(five[0].close), 14.2f);
    EXPECT_EQ(test::val(five[1].volume), 2.0f);  // the day's last two minutes
    EXPECT_EQ(five[2].stamp.yyyymmdd(), 20240103);  // a new day starts a new bar
}

TEST(Adjustment, ForwardAndBackwardMatchHandComputedPrices) {
    // Ex-date 2024-01-03: 0.5 cash and 0.2 bonus shares per share. Forward: (P − 0.5) / 1.2 before
    // it. Backward: P · 1.2 + 0.5 from it on.
    std::vector<BarRecord> days = {bar(20240102, 12.5f, 12.5f, 12.5f, 12.5f, 1), bar(20240103, 10, 10, 10, 10, 1)};
    std::vector<Adjustment> events = {{20240103, 0.5, 0.2, 0, 0, 0}};
    auto raw = adjusted(days, events, Adjust::None);
    EXPECT_EQ(test::val(raw[0].close), 12.5f);
    auto fwd = adjusted(days, events, Adjust::Forward);
    EXPECT_FLOAT_EQ(test::val(fwd[0].close), 10.0f);  // (12.5 − 0.5) / 1.2
    EXPECT_FLOAT_EQ(test::val(fwd[1].close), 10.0f);
    auto back = adjusted(days, events, Adjust::Backward);
    EXPECT_FLOAT_EQ(test::val(back[0].close), 12.5f);
    EXPECT_FLOAT_EQ(test::val(back[1].close), 12.5f);  // 10 · 1.2 + 0.5
    // Two events and rights: forward applies the nearer one last... to the earliest bar both.
    std::vector<Adjustment> two = {{20240103, 1, 0, 0, 0, 0}, {20240105, 0, 0, 0.5, 0.1, 8}};
    std::vector<BarRecord> three = {bar(20240102, 21, 21, 21, 21, 1), bar(20240104, 20, 20, 20, 20, 1),
                                    bar(20240105, 14, 14, 14, 14, 1)};
    auto f2 = adjusted(three, two, Adjust::Forward);
    // Bar 1: (20 + 0.1·8) / 1.6 = 13. Bar 0: ((21 − 1) + 0.8) / 1.6 = 13.
    EXPECT_FLOAT_EQ(test::val(f2[1].close), 13.0f);
    EXPECT_FLOAT_EQ(test::val(f2[0].close), 13.0f);
    auto b2 = adjusted(three, two, Adjust::Backward);
    // Bar 2: 14 · 1.6 − 0.8 = 21.6, then + 1 = 22.6.
    EXPECT_FLOAT_EQ(test::val(b2[2].close), 22.6f);
    EXPECT_FLOAT_EQ(test::val(b2[1].close), 21.0f);
}

TEST(MarketData, RangesAreInclusiveOpenEndedAndBounded) {
    MarketData data;
    Instrument ins;
    ins.market = 1;
    ins.code = "600000";
    InstrumentBars bars;
    for (int d = 1; d <= 9; ++d) bars.day.push_back(bar(20240100 + d, 1, 1, 1, static_cast<float>(d), 1));
    data.add(ins, bars);
    int i = data.find(1, "600000");
    ASSERT_EQ(i, 0);
    EXPECT_EQ(data.find(0, "600000"), -1);
    DateStamp open{};
    EXPECT_EQ(data.range(i, period::day, Adjust::None, open, open, -1).size(), 9u);
    auto mid = data.range(i, period::day, Adjust::None, DateStamp::fromDate(20240103), DateStamp::fromDate(20240105), -1);
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_EQ(test::val(mid[0].close), 3.0f);
    auto lastTwo = data.range(i, period::day, Adjust::None, open, open, 2);  // the most recent ones
    ASSERT_EQ(lastTwo.size(), 2u);
    EXPECT_EQ(test::val(lastTwo[0].close), 8.0f);
    EXPECT_EQ(data.range(i, period::day, Adjust::None, DateStamp::fromDate(20240110), open, -1).size(), 0u);
    EXPECT_EQ(data.range(i, period::day, Adjust::None, DateStamp::fromDate(20240105), DateStamp::fromDate(20240103), -1).size(), 0u);
    EXPECT_EQ(data.range(i, period::sec5, Adjust::None, open, open, -1).size(), 0u);
    EXPECT_EQ(data.range(i, period::min5, Adjust::None, open, open, -1).size(), 0u);  // no minutes
}

TEST(MarketData, LoadReportsBadRowsAndKeepsTheRest) {
    test::TempDir dir;
    dir.write("instruments.csv",
              "market,code,name,kind,multiplier,tick,decimals\n"
              "0,000001,平安,stock,1,0.01,2\n"
              "x,000002,坏,stock,1,0.01,2\n"
              "0,000003,未知,gadget,1,0.01,2\n"
              "0,000001,重复,stock,1,0.01,2\n"
              "30,IF00,期货,futures,300,0.2,1\n"
              "0,000004,大,stock,1,1e39,2\n");
    dir.write("day/0/000001.csv", "date,open,high,low,close,volume\n2024-01-03,1,1,1,1,1\n2024-01-02,2,2,2,2,2\nbad,1,1,1,1,1\n");
    dir.write("adjustments.csv", "market,code,date,cash,bonus,transfer,rights,rights_price\n0,000001,2024-01-03,0.1,0,0,0,0\n9,999999,2024-01-03,0.1,0,0,0,0\n"
              "0,000001,2024-01-05,1e39,0,0,0,0\n");
    MarketData data;
    ASSERT_TRUE(data.load(dir.path(), Loading::Whole));
    EXPECT_EQ(data.size(), 2);
    const char* expected[] = {"instruments.csv:3: market 'x'", "instruments.csv:4: kind 'gadget'",
                              "instruments.csv:5: instrument 0:000001 is listed twice",
                              "000001.csv:4: 'bad' is not a date", "adjustments.csv:3: unknown instrument",
                              "instruments.csv:7: multiplier, tick and decimals",
                              "adjustments.csv:4: adjustment amounts are out of range"};
    ASSERT_EQ(data.problems().size(), 7u);
    for (const char* e : expected) {
        bool found = false;
        for (const std::string& p : data.problems()) found = found || p.find(e) != std::string::npos;
        EXPECT_TRUE(found) << "expected but missing: " << e;
    }
    const std::vector<BarRecord>& day = data.dayBars(0);
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(day[0].stamp.yyyymmdd(), 20240102);  // put in order, with a notice
    EXPECT_EQ(data.adjustments(0).size(), 1u);
    EXPECT_EQ(data.at(1).multiplier, 300);
    MarketData missing;
    EXPECT_FALSE(missing.load(dir.file("nowhere")));
}

TEST(MarketData, CashDividendsAsLargeAsThePriceAreLeftOutWithANotice) {
    // Every instrument closes at 4, 10 and 9 on 01-02, 01-03 and 01-04; each has one event.
    // Forward adjustment before an ex-date: (P − cash + rights · price) / (1 + rights).
    struct Case {
        const char* code;
        const char* event;  // date,cash,bonus,transfer,rights,rights_price
        float forward0, forward1;
        const char* notice;  // null: none
    };
    const Case cases[] = {
        {"A", "2024-01-04,0.5,0,0,0,0", 3.5f, 9.5f, nullptr},
        {"B", "2024-01-04,12,0,0,0,0", 4, 10,
         "adjustments.csv:3: the cash dividend 12 of 0:B on 2024-01-04 is not below the close 10 "
         "before it; it is left out of the adjusted prices"},
        {"C", "2024-01-04,10,0,0,0,0", 4, 10,
         "adjustments.csv:4: the cash dividend 10 of 0:C on 2024-01-04 is not below the close 10 "
         "before it; it is left out of the adjusted prices"},
        // Rights paid for: 12 − 5 is below the close. (4 − 7) / 2 < 0 all the same.
        {"D", "2024-01-04,12,0,0,1,5", -1.5f, 1.5f,
         "adjustments.csv: forward-adjusted prices of 0:D up to 2024-01-02 fall to zero or below; "
         "the later cash dividends exceed them"},
        // Below the price it is paid from, but above an older one: the rule stands, with a notice.
        {"E", "2024-01-04,5,0,0,0,0", -1, 5,
         "adjustments.csv: forward-adjusted prices of 0:E up to 2024-01-02 fall to zero or below; "
         "the later cash dividends exceed them"},
        {"F", "2023-12-01,50,0,0,0,0", 4, 10, nullptr},  // before the bars: nothing to adjust
    };
    test::TempDir dir;
    std::string table = "market,code,name,kind,multiplier,tick,decimals\n";
    std::string events = "market,code,date,cash,bonus,transfer,rights,rights_price\n";
    for (const Case& c : cases) {
        table += std::string("0,") + c.code + ",x,stock,1,0.01,2\n";
        events += std::string("0,") + c.code + "," + c.event + "\n";
        dir.write(std::string("day/0/") + c.code + ".csv",
                  "date,close\n2024-01-02,4\n2024-01-03,10\n2024-01-04,9\n");
    }
    dir.write("instruments.csv", table);
    dir.write("adjustments.csv", events);
    MarketData data;
    ASSERT_TRUE(data.load(dir.path()));
    EXPECT_TRUE(data.problems().empty()) << data.problems()[0];
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        auto forward = data.series(data.find(0, c.code), period::day, Adjust::Forward);
        ASSERT_EQ(forward->size(), 3u) << c.code;
        EXPECT_FLOAT_EQ(test::val((*forward)[0].close), c.forward0) << c.code;
        EXPECT_FLOAT_EQ(test::val((*forward)[1].close), c.forward1) << c.code;
        EXPECT_EQ(test::val((*forward)[2].close), 9.0f) << c.code;
        if (c.notice) expected.push_back(dir.path() + c.notice);
    }
    for (const std::string& e : expected)
        EXPECT_TRUE(std::find(data.notices().begin(), data.notices().end(), e) != data.notices().end())
            << "expected but missing: " << e;
    for (const std::string& n : data.notices())
        EXPECT_TRUE(std::find(expected.begin(), expected.end(), n) != expected.end())
            << "present but unexpected: " << n;
}

TEST(MarketData, ShippedSampleLoadsCleanly) {
    MarketData data;
    ASSERT_TRUE(data.load(KVT_SAMPLE_DIR));
    EXPECT_TRUE(data.problems().empty()) << data.problems()[0];
    EXPECT_GE(data.size(), 50);
    int hs300 = data.find(0, "399300");
    ASSERT_GE(hs300, 0);
    EXPECT_GT(data.dayBars(hs300).size(), 2000u);
    int spx = data.find(74, "SPX");
    ASSERT_GE(spx, 0);
    EXPECT_EQ(data.dayBars(spx).size(), 5105u);
    // Dividends and bonus shares make adjusted prices differ from raw ones.
    int stock = data.find(0, "000001");
    auto raw = data.series(stock, period::day, Adjust::None);
    auto fwd = data.series(stock, period::day, Adjust::Forward);
    EXPECT_NE(test::val((*raw)[0].close), test::val((*fwd)[0].close));
    EXPECT_EQ(test::val(raw->back().close), test::val(fwd->back().close));
    EXPECT_FALSE(data.minuteBars(stock).empty());
    EXPECT_EQ(data.series(stock, period::min60, Adjust::None)->size(), data.minuteBars(stock).size() / 60);
}

}  // namespace kvt::hostdata
