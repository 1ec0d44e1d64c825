/*
 * Checks how MarketData turns CSV tables and bar files into series, and what it reports on the
 * way. Aggregation and price adjustment are tested first as plain functions on bars made by hand,
 * then ranges on an instrument added in memory, then whole directories written to a temporary
 * folder. Bar files are parsed at load with Loading::Whole and otherwise on first use, so several
 * tests depend on when they ask for bars and when they read the messages. The helpers compute
 * prices from the day number, which lets expected values and line numbers be worked out by hand.
 */
#include "host/data/market_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "host/data/table_text.h"
#include "support/expect_lines.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt::hostdata {
namespace {

using test::expectSameLines;

// The time is given as hhmm: 931 becomes hour 9 and minute 31, and the default 0 leaves a daily
// bar at midnight. The amount follows from volume and close.
BarRecord bar(int date, float open, float high, float low, float close, float volume,
              int hhmm = 0) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(date);
    b.stamp.hour = static_cast<std::uint8_t>(hhmm / 100);
    b.stamp.minute = static_cast<std::uint8_t>(hhmm % 100);
    b.open = open, b.high = high, b.low = low, b.close = close, b.volume = volume,
    b.amount = volume * close;
    return b;
}

// Each month gets 28 days, so every date exists: day 27 is 2024-01-28, day 28 is 2024-02-01. Day
// 335 is the last one that stays within the year.
std::string csvDate(int day) {  // day 0 is 2024-01-01; every day a trading day
    char text[32];
    std::snprintf(text, sizeof text, "2024-%02d-%02d", 1 + day / 28, 1 + day % 28);
    return text;
}

// Daily rows 2024-01-01 on, prices moving with the day; rows in the order given.
std::string dailyRows(const std::vector<int>& days, float base) {
    std::string out = "date,open,high,low,close,volume,amount\n";
    for (int d : days) {
        // Since 7 and 11 share no factor, the close runs through eleven different values before it
        // repeats. The volume 1000 + d differs on each day, so a row put under the wrong date
        // shows.
        float close = base + static_cast<float>((d * 7) % 11) * 0.13f;
        char row[128];
        std::snprintf(row, sizeof row, "%s,%.2f,%.2f,%.2f,%.2f,%d,%d\n", csvDate(d).c_str(),
                      close - 0.05, close + 0.2, close - 0.3, close, 1000 + d, 10000 + d * 3);
        out += row;
    }
    return out;
}

// Two days of 240 minute bars; the time in its own column when asked.
std::string minuteRows(bool timeColumn) {
    std::string out = timeColumn ? "date,time,open,high,low,close,volume\n"
                                 : "datetime,open,high,low,close,volume\n";
    for (int day = 0; day < 2; ++day)
        for (int m = 0; m < 240; ++m) {
            int minuteOfDay = 9 * 60 + 31 + m + (m >= 120 ? 89 : 0);  // 09:31..11:30, 13:01..15:00
            float close = 3000 + static_cast<float>((m * 13) % 17);
            char row[128];
            // The one character after the date is a comma or a space, so a single format writes
            // both layouts: time as its own column, or date and time in one.
            std::snprintf(row, sizeof row, "%s%c%02d:%02d,%.1f,%.1f,%.1f,%.1f,%d\n",
                          csvDate(day).c_str(), timeColumn ? ',' : ' ', minuteOfDay / 60,
                          minuteOfDay % 60, close, close + 2, close - 2, close, 10 + m);
            out += row;
        }
    return out;
}

// Gives 0 to n - 1; n itself is not a day in the list.
std::vector<int> daysUpTo(int n) {
    std::vector<int> days;
    for (int d = 0; d < n; ++d) days.push_back(d);
    return days;
}

// A directory with what the loader puts right or refuses: files newest first, out of order,
// with repeated and misdated rows, bad rows, a missing file, minute files in both layouts,
// events of every kind and one cash dividend as large as the price.
void writeAwkwardDirectory(const test::TempDir& dir) {
    // 000004 is listed here but gets no bar file below, which is the missing file the loader has
    // to report.
    dir.write("instruments.csv",
              "\xEF\xBB\xBFmarket,code,name,kind,multiplier,tick,decimals\n"
              "0,000001,一,stock,1,0.01,2\n0,000002,二,stock,1,0.01,2\n0,000003,三,stock,1,0.01,2\n"
              "0,000004,四,stock,1,0.01,2\n0,000005,五,stock,1,0.01,2\n1,600001,六,stock,1,0.01,2\n"
              "30,IF00,期货,futures,300,0.2,1\n");
    dir.write("day/0/000001.csv", dailyRows(daysUpTo(90), 10));
    // The same kind of rows as 000001 but reversed, so that every date goes backwards and no row
    // is lost by sorting.
    std::vector<int> newest = daysUpTo(90);
    std::reverse(newest.begin(), newest.end());
    dir.write("day/0/000002.csv", dailyRows(newest, 4));
    // Days 3 and 4 come after 5, day 6 comes twice in a row, day 30 jumps ahead, and day 2 returns
    // long after its first row. The tests below expect a different message for an adjacent repeat
    // and a distant one.
    dir.write("day/0/000003.csv",
              dailyRows({0, 1, 2, 5, 3, 4, 6, 6, 7, 30, 8, 9, 10, 2, 11, 12}, 20));
    dir.write("day/0/000005.csv",
              dailyRows(daysUpTo(40), 8) + "2024-03-01,1,x,1,1,1,1\n2024-02-30,1,1,1,1,1,1\n");
    dir.write("day/1/600001.csv", dailyRows(daysUpTo(60), 30));
    dir.write("day/30/IF00.csv", dailyRows(daysUpTo(60), 3000));
    dir.write("minute/1/600001.csv", minuteRows(false));
    dir.write("minute/30/IF00.csv", minuteRows(true));
    // The events cover cash with bonus, cash with transfer, rights alone, and a cash amount of 40
    // on a price near 5. The ex-date of 600001 falls on the second day of its minute bars, so
    // those are adjusted across it too.
    dir.write("adjustments.csv",
              "\xEF\xBB\xBFmarket,code,date,cash,bonus,transfer,rights,rights_price\n"
              "0,000001,2024-02-02,0.12,0.3,0,0,0\n0,000001,2024-03-05,0.1,0,0.1,0,0\n"
              "0,000002,2024-02-02,40,0,0,0,0\n0,000003,2024-01-05,0,0,0,0.2,3\n"
              "1,600001,2024-01-02,0.5,0,0,0,0\n");
}

// Compares every period and adjustment of every instrument. Asking for them also parses any bar
// file that either side has not read yet, so messages are complete only if they are taken after
// this call.
void expectSameSeries(const MarketData& a, const MarketData& b, const std::string& what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (int i = 0; i < a.size(); ++i)
        for (const PeriodInfo& p : periodList())
            for (Adjust adjust : {Adjust::None, Adjust::Forward, Adjust::Backward}) {
                auto x = a.series(i, p.id, adjust), y = b.series(i, p.id, adjust);
                ASSERT_EQ(x->size(), y->size())
                    << what << " " << a.at(i).code << " period " << p.id;
                // Records are compared byte by byte, so the results must be identical and not
                // merely close. Empty series are let through first because their data() may be
                // null.
                EXPECT_TRUE(x->empty() ||
                            std::memcmp(x->data(), y->data(), x->size() * sizeof(BarRecord)) == 0)
                    << what << " " << a.at(i).code << " period " << p.id << " adjust "
                    << static_cast<int>(adjust);
            }
    EXPECT_EQ(a.latestDate(), b.latestDate()) << what;
}

// Sorted because threads may parse the files in any order. Only the text is kept, and equal texts
// end up next to each other.
std::vector<std::string> texts(const std::vector<LoadMessage>& messages) {
    std::vector<std::string> out;
    for (const LoadMessage& m : messages) out.push_back(m.text);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(Aggregation, WeeksStartOnMondayAndMonthsFollowTheCalendar) {
    // 2024-01-04 is a Thursday; 01-08 a Monday.
    std::vector<BarRecord> days = {
        bar(20240104, 10, 11, 9, 10.5f, 100), bar(20240105, 10.5f, 12, 10, 11, 200),
        bar(20240108, 11, 11.5f, 8, 9, 300), bar(20240131, 9, 10, 9, 9.5f, 50),
        bar(20240201, 9.5f, 9.8f, 9.1f, 9.2f, 70)};
    // A bar takes the first open, the highest high, the lowest low, the last close and the summed
    // volume, and is stamped with its last day. The first week so gives 10, 12, 9, 11 and 100 +
    // 200 = 300 on 01-05.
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
    // January's low of 8 comes from 01-08, in the middle of the month, and its close from 01-31.
    // The bar of 02-01 stands alone in the second month although it shares a week with 01-31.
    auto months = aggregate(days, period::month);
    ASSERT_EQ(months.size(), 2u);
    EXPECT_EQ(test::val(months[0].low), 8.0f);
    EXPECT_EQ(test::val(months[0].close), 9.5f);
    // January and February belong to the same quarter, so all five days make one bar.
    EXPECT_EQ(aggregate(days, period::quarter).size(), 1u);
    EXPECT_EQ(aggregate(days, period::multiDay).size(), 2u);  // three trading days a bar
}

TEST(Aggregation, IntradayBarsGroupConsecutiveMinutesOfADay) {
    // The times 931 + m stay valid clock times for these seven minutes, 09:31 to 09:37; a longer
    // run would have to carry at the full hour.
    std::vector<BarRecord> minutes;
    for (int m = 0; m < 7; ++m)
        minutes.push_back(bar(20240102, 10.0f + m, 10.5f + m, 9.5f + m, 10.2f + m, 1, 931 + m));
    minutes.push_back(bar(20240103, 20, 21, 19, 20.5f, 1, 931));
    auto five = aggregate(minutes, period::min5);
    // Seven minutes split into five and two, and the next day's single minute makes the third bar:
    // a bar that is not full is closed at the end of its day.
    ASSERT_EQ(five.size(), 3u);
    // The bar of 09:31 to 09:35 carries the time of its last minute, and its close is that
    // minute's 10.2 + 4 = 14.2.
    EXPECT_EQ(five[0].stamp.hhmmss(), 93500);
    EXPECT_EQ(test::val(five[0].open), 10.0f);
    EXPECT_EQ(test::val(five[0].close), 14.2f);
    EXPECT_EQ(test::val(five[1].volume), 2.0f);     // the day's last two minutes
    EXPECT_EQ(five[2].stamp.yyyymmdd(), 20240103);  // a new day starts a new bar
}

TEST(Adjustment, ForwardAndBackwardMatchHandComputedPrices) {
    // Ex-date 2024-01-03: 0.5 cash and 0.2 bonus shares per share. Forward: (P − 0.5) / 1.2 before
    // it. Backward: P · 1.2 + 0.5 from it on.
    std::vector<BarRecord> days = {bar(20240102, 12.5f, 12.5f, 12.5f, 12.5f, 1),
                                   bar(20240103, 10, 10, 10, 10, 1)};
    // The values are date, cash, bonus, transfer, rights and rights price, each amount per share
    // held.
    std::vector<Adjustment> events = {{20240103, 0.5, 0.2, 0, 0, 0}};
    auto raw = adjusted(days, events, Adjust::None);
    EXPECT_EQ(test::val(raw[0].close), 12.5f);
    auto fwd = adjusted(days, events, Adjust::Forward);
    EXPECT_FLOAT_EQ(test::val(fwd[0].close), 10.0f);  // (12.5 − 0.5) / 1.2
    EXPECT_FLOAT_EQ(test::val(fwd[1].close), 10.0f);
    // Backward adjustment leaves the oldest prices as they are and raises the later ones. The fall
    // from 12.5 to 10 is wholly explained by the event, so both adjusted series come out level,
    // one at 10 and the other at 12.5.
    auto back = adjusted(days, events, Adjust::Backward);
    EXPECT_FLOAT_EQ(test::val(back[0].close), 12.5f);
    EXPECT_FLOAT_EQ(test::val(back[1].close), 12.5f);  // 10 · 1.2 + 0.5
    // Two events and rights: forward applies the nearer one last... to the earliest bar both.
    std::vector<Adjustment> two = {{20240103, 1, 0, 0, 0, 0}, {20240105, 0, 0, 0.5, 0.1, 8}};
    std::vector<BarRecord> three = {bar(20240102, 21, 21, 21, 21, 1),
                                    bar(20240104, 20, 20, 20, 20, 1),
                                    bar(20240105, 14, 14, 14, 14, 1)};
    auto f2 = adjusted(three, two, Adjust::Forward);
    // Bar 1: (20 + 0.1·8) / 1.6 = 13. Bar 0: ((21 − 1) + 0.8) / 1.6 = 13.
    EXPECT_FLOAT_EQ(test::val(f2[1].close), 13.0f);
    // The order of events matters here. With the later event first, bar 0 would be (21 + 0.8) /
    // 1.6 - 1 = 12.625 instead of 13.
    EXPECT_FLOAT_EQ(test::val(f2[0].close), 13.0f);
    // Going back, the later event is undone first. The other order would give (14 + 1) · 1.6 - 0.8
    // = 23.2 for the last bar.
    auto b2 = adjusted(three, two, Adjust::Backward);
    // Bar 2: 14 · 1.6 − 0.8 = 21.6, then + 1 = 22.6.
    EXPECT_FLOAT_EQ(test::val(b2[2].close), 22.6f);
    // This bar lies between the two ex-dates, so only the first event's cash counts: 20 + 1.
    EXPECT_FLOAT_EQ(test::val(b2[1].close), 21.0f);
}

TEST(MarketData, RangesAreInclusiveOpenEndedAndBounded) {
    MarketData data;
    Instrument ins;
    ins.market = 1;
    ins.code = "600000";
    InstrumentBars bars;
    // Each close equals the day of the month, so a price is enough to tell which bar a range
    // returned.
    for (int d = 1; d <= 9; ++d)
        bars.day.push_back(bar(20240100 + d, 1, 1, 1, static_cast<float>(d), 1));
    data.add(ins, bars);
    int i = data.find(1, "600000");
    ASSERT_EQ(i, 0);
    // The market is part of the key: the same code in another market is not found.
    EXPECT_EQ(data.find(0, "600000"), -1);
    DateStamp open{};
    // Zero stamps leave both ends open and -1 sets no limit on the number of bars.
    EXPECT_EQ(data.range(i, period::day, Adjust::None, open, open, -1).size(), 9u);
    auto mid = data.range(i, period::day, Adjust::None, DateStamp::fromDate(20240103),
                          DateStamp::fromDate(20240105), -1);
    ASSERT_EQ(mid.size(), 3u);
    EXPECT_EQ(test::val(mid[0].close), 3.0f);
    auto lastTwo = data.range(i, period::day, Adjust::None, open, open, 2);  // the most recent ones
    ASSERT_EQ(lastTwo.size(), 2u);
    EXPECT_EQ(test::val(lastTwo[0].close), 8.0f);
    // A range that starts after the last bar is empty, and so is one whose start lies after its
    // end; neither falls back to the nearest bar.
    EXPECT_EQ(
        data.range(i, period::day, Adjust::None, DateStamp::fromDate(20240110), open, -1).size(),
        0u);
    EXPECT_EQ(data.range(i, period::day, Adjust::None, DateStamp::fromDate(20240105),
                         DateStamp::fromDate(20240103), -1)
                  .size(),
              0u);
    EXPECT_EQ(data.range(i, period::sec5, Adjust::None, open, open, -1).size(), 0u);
    EXPECT_EQ(data.range(i, period::min5, Adjust::None, open, open, -1).size(), 0u);  // no minutes
    // A span is the range where it lies in the shared series, not a copy.
    MarketData::Span span = data.span(i, period::day, Adjust::None, DateStamp::fromDate(20240103),
                                      DateStamp::fromDate(20240105), -1);
    auto series = data.series(i, period::day, Adjust::None);
    ASSERT_EQ(span.count, 3u);
    // The same pointer, so both calls share one built series. The span starts at element 2 because
    // 01-01 and 01-02 lie before its start date.
    EXPECT_EQ(span.series, series);
    EXPECT_EQ(span.first, series->data() + 2);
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
    // The two good rows are in the wrong order and the third has no date, so one file gives both a
    // notice and a problem.
    dir.write("day/0/000001.csv",
              "date,open,high,low,close,volume\n2024-01-03,1,1,1,1,1\n2024-01-02,2,2,2,2,2\nbad,1,"
              "1,1,1,1\n");
    dir.write("adjustments.csv",
              "market,code,date,cash,bonus,transfer,rights,rights_price\n0,000001,2024-01-03,0.1,0,"
              "0,0,0\n9,999999,2024-01-03,0.1,0,0,0,0\n"
              "0,000001,2024-01-05,1e39,0,0,0,0\n");
    MarketData data;
    // A whole load parses the bar files too; otherwise the bad row in 000001.csv would not be
    // among the problems yet.
    ASSERT_TRUE(data.load(dir.path(), Loading::Whole));
    EXPECT_EQ(data.size(), 2);
    const char* expected[] = {"instruments.csv:3: market 'x'",
                              "instruments.csv:4: kind 'gadget'",
                              "instruments.csv:5: instrument 0:000001 is listed twice",
                              "000001.csv:4: 'bad' is not a date",
                              "adjustments.csv:3: unknown instrument",
                              "instruments.csv:7: multiplier, tick and decimals",
                              "adjustments.csv:4: adjustment amounts are out of range"};
    // The exact count matters as much as the search below: the reordered dates and the absent bar
    // file of IF00 must not be listed as problems.
    ASSERT_EQ(data.problems().size(), 7u);
    for (const char* e : expected) {
        bool found = false;
        // Matched by part of the text, since the full message contains the temporary directory's
        // path.
        for (const std::string& p : data.problems())
            found = found || p.find(e) != std::string::npos;
        EXPECT_TRUE(found) << "expected but missing: " << e;
    }
    const std::vector<BarRecord>& day = data.dayBars(0);
    ASSERT_EQ(day.size(), 2u);
    EXPECT_EQ(day[0].stamp.yyyymmdd(), 20240102);  // put in order, with a notice
    // Three events were listed; the one for an unknown instrument and the one with an amount out
    // of range are gone.
    EXPECT_EQ(data.adjustments(0).size(), 1u);
    EXPECT_EQ(data.at(1).multiplier, 300);
    MarketData missing;
    // Bad rows still let a load succeed, but a directory that is not there makes it fail.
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
        // A date and a close are enough for a bar file; the other columns are absent here.
        dir.write(std::string("day/0/") + c.code + ".csv",
                  "date,close\n2024-01-02,4\n2024-01-03,10\n2024-01-04,9\n");
    }
    dir.write("instruments.csv", table);
    dir.write("adjustments.csv", events);
    MarketData data;
    ASSERT_TRUE(data.load(dir.path()));
    // The message after << is evaluated only when the check fails, so element 0 is not read from
    // an empty list.
    EXPECT_TRUE(data.problems().empty()) << data.problems()[0];
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        // Asking for the series parses the bar file, and the closes are needed to judge a
        // dividend. The notices are therefore read only after this loop.
        auto forward = data.series(data.find(0, c.code), period::day, Adjust::Forward);
        ASSERT_EQ(forward->size(), 3u) << c.code;
        EXPECT_FLOAT_EQ(test::val((*forward)[0].close), c.forward0) << c.code;
        EXPECT_FLOAT_EQ(test::val((*forward)[1].close), c.forward1) << c.code;
        // The bar on the ex-date itself already trades without the dividend, so forward adjustment
        // leaves it alone.
        EXPECT_EQ(test::val((*forward)[2].close), 9.0f) << c.code;
        if (c.notice) expected.push_back(dir.path() + c.notice);
    }
    // notices() returns a new vector each time: one copy, so that begin and end are of the same.
    const std::vector<std::string> notices = data.notices();
    // Checked in both directions, so a missing notice and an extra one both fail, whatever order
    // they come in.
    for (const std::string& e : expected)
        EXPECT_TRUE(std::find(notices.begin(), notices.end(), e) != notices.end())
            << "expected but missing: " << e;
    for (const std::string& n : notices)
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
    // An exact count tied to the sample file; it has to change whenever that file gains or loses
    // rows.
    EXPECT_EQ(data.dayBars(spx).size(), 5105u);
    // Dividends and bonus shares make adjusted prices differ from raw ones.
    int stock = data.find(0, "000001");
    auto raw = data.series(stock, period::day, Adjust::None);
    auto fwd = data.series(stock, period::day, Adjust::Forward);
    // Forward adjustment changes old prices and keeps the newest, so the first closes must differ
    // and the last ones must agree.
    EXPECT_NE(test::val((*raw)[0].close), test::val((*fwd)[0].close));
    EXPECT_EQ(test::val(raw->back().close), test::val(fwd->back().close));
    EXPECT_FALSE(data.minuteBars(stock).empty());
    // Holds only if each day's minutes fill whole hours: 240 minutes give four bars, while one
    // minute more would start a fifth.
    EXPECT_EQ(data.series(stock, period::min60, Adjust::None)->size(),
              data.minuteBars(stock).size() / 60);
}

TEST(MarketData, OnDemandLoadingGivesTheBarsOfAWholeLoad) {
    // Every bar of every period and adjustment, and every message, are the same whether the
    // files are parsed at load or on first use by eight threads at once, each asking in its own
    // order. Each file is parsed once: no message comes twice.
    test::TempDir awkward;
    writeAwkwardDirectory(awkward);
    // The awkward directory brings the error paths and the sample the volume; both must give equal
    // results.
    for (const std::string& dir : {awkward.path(), std::string(KVT_SAMPLE_DIR)}) {
        MarketData whole, onDemand;
        ASSERT_TRUE(whole.load(dir, Loading::Whole));
        ASSERT_TRUE(onDemand.load(dir));
        std::vector<std::thread> workers;
        for (int t = 0; t < 8; ++t)
            workers.emplace_back([&, t] {
                for (int k = 0; k < onDemand.size(); ++k) {
                    // Threads start at different places and step by five. Among the seven
                    // instruments of the awkward directory, thread 0 visits 0 5 3 1 6 4 2 and
                    // thread 1 starts at 3, so first uses of a file overlap.
                    int i = (k * 5 + t * 3) % onDemand.size();
                    // Odd threads ask for days and even ones for minutes, in different
                    // adjustments, so daily and minute files are parsed at the same time.
                    onDemand.series(i, t % 2 ? period::day : period::min5,
                                    static_cast<Adjust>(t % 3));
                    onDemand.range(i, period::week, Adjust::Forward, DateStamp{}, DateStamp{}, 10);
                }
            });
        for (std::thread& w : workers) w.join();
        // Has to come before the messages are compared, because it asks for whatever the threads
        // did not and so completes the list.
        expectSameSeries(whole, onDemand, dir);
        std::vector<std::string> all = texts(onDemand.messages());
        EXPECT_EQ(texts(whole.messages()), all) << dir;
        // The texts are sorted, so a message reported twice would stand next to its copy.
        EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end())
            << dir << ": a file was parsed twice";
    }
}

TEST(MarketData, BarFilesAreParsedWhenFirstAskedForAndSayWhatTheyFound) {
    test::TempDir dir;
    writeAwkwardDirectory(dir);
    MarketData data;
    ASSERT_TRUE(data.load(dir.path()));
    // The table and the index speak at load: the missing file. No bar file is read yet.
    std::size_t seen = 0;
    // The position goes in as the place to start and comes back moved past what was returned, so
    // each later call gives only the messages since the one before.
    expectSameLines(texts(data.messagesFrom(seen, seen)),
                    {dir.path() + "day/0/000004.csv: no daily bars for 000004"}, "at load");
    // Path and size are known from the directory listing before the file is parsed. An instrument
    // without a minute file has an empty path, and that is not reported.
    EXPECT_EQ(dir.path() + "day/0/000005.csv", data.dayFile(data.find(0, "000005")).path);
    EXPECT_EQ(data.dayFile(data.find(0, "000005")).size, dir.size("day/0/000005.csv"));
    EXPECT_TRUE(data.minuteFile(data.find(0, "000001")).path.empty());
    struct Case {
        const char* code;
        bool minute;
        std::vector<std::string> messages;  // after the directory's path
    };
    // The cases run in this order on the same data, and each lists only what its own request adds.
    // The second 000003 expects nothing because the first has already parsed the file.
    const Case cases[] = {
        {"000005",
         false,
         {"day/0/000005.csv:42: high 'x' is not a number",
          "day/0/000005.csv:43: '2024-02-30' is not a date"}},
        {"000002",
         false,
         {"day/0/000002.csv: dates go backwards; the bars were put in date order",
          // The close of 2024-02-01, day 28: 4 + (28 · 7 mod 11) · 0.13.
          "adjustments.csv:4: the cash dividend 40 of 0:000002 on 2024-02-02 is not "
          "below the close 5.17 before it; it is left out of the adjusted prices"}},
        {"000003",
         false,
         {"day/0/000003.csv: dates go backwards; the bars were put in date order",
          // Days 0 1 2 5 3 4 6 6 7 30 8 9 10 2 11 12 on lines 2 to 17.
          "day/0/000003.csv:8: the date repeats on line 9; the later row is kept",
          "day/0/000003.csv:15: the date is out of order and repeats line 4; the row is dropped"}},
        {"000003", false, {}},  // parsed once
        {"000001", false, {}},
        {"600001", true, {}},
    };
    for (const Case& c : cases) {
        // A code that starts with 6 is in market 1, the others used here in market 0.
        int i = data.find(c.code[0] == '6' ? 1 : 0, c.code);
        // The bars are not used; the call is made to have the file parsed.
        c.minute ? data.minuteBars(i) : data.dayBars(i);
        std::vector<std::string> expected;
        for (const std::string& m : c.messages) expected.push_back(dir.path() + m);
        expectSameLines(texts(data.messagesFrom(seen, seen)), expected, c.code);
    }
    // Two days of 240 minutes.
    EXPECT_EQ(data.minuteBars(data.find(1, "600001")).size(), 480u);
    // The event stays in the list with its cash set to 0, so it no longer moves any price but
    // keeps its place.
    EXPECT_EQ(data.adjustments(data.find(0, "000002"))[0].cash, 0.0);  // left out
    EXPECT_EQ(data.adjustments(data.find(0, "000001")).size(), 2u);
}

TEST(MarketData, FileNamesThatDifferInCaseFromTheCodeAreReadWithANotice) {
    // A file named as a system that ignores case would still open it is read; a file that is
    // another instrument's by its exact name is never taken for a code that differs in case.
    test::TempDir dir;
    // The codes ab and AB differ only in case and are both listed, but only ab.csv is written. It
    // belongs to ab by its exact name, so AB must end up without bars.
    dir.write("instruments.csv",
              "market,code,name,kind,multiplier,tick,decimals\n"
              "30,IF00,a,futures,300,0.2,1\n30,ab,b,futures,1,1,0\n30,AB,c,futures,1,1,0\n"
              "0,000001,d,stock,1,0.01,2\n");
    dir.write("day/30/if00.csv", "date,close\n2024-01-02,5\n");
    dir.write("day/30/ab.csv", "date,close\n2024-01-02,6\n");
    dir.write("minute/30/If00.CSV", "datetime,close\n2024-01-02 09:31,7\n");
    dir.write("day/0/000001.CSV", "date,close\n2024-01-02,8\n");
    MarketData data;
    ASSERT_TRUE(data.load(dir.path()));
    // No bars have been asked for yet: file names are matched at load, so these notices do not
    // wait for parsing.
    expectSameLines(data.notices(),
                    {dir.path() + "day/30/if00.csv: the name differs in case from IF00.csv; read "
                                  "as the daily bars of 30:IF00",
                     dir.path() + "minute/30/If00.CSV: the name differs in case from IF00.csv; "
                                  "read as the minute bars of 30:IF00",
                     dir.path() + "day/0/000001.CSV: the name differs in case from 000001.csv; "
                                  "read as the daily bars of 0:000001",
                     dir.path() + "day/30/AB.csv: no daily bars for AB"},
                    "notices");
    // Each file holds a different close, 5 to 8, so the value read shows which file was taken.
    EXPECT_EQ(test::val(data.dayBars(data.find(30, "IF00")).at(0).close), 5.0f);
    EXPECT_EQ(test::val(data.minuteBars(data.find(30, "IF00")).at(0).close), 7.0f);
    EXPECT_EQ(test::val(data.dayBars(data.find(30, "ab")).at(0).close), 6.0f);
    EXPECT_TRUE(data.dayBars(data.find(30, "AB")).empty());
    EXPECT_EQ(test::val(data.dayBars(data.find(0, "000001")).at(0).close), 8.0f);
}

TEST(MarketData, TablesWithAByteOrderMarkAreReadAndOthersThanUtf8AreNamed) {
    // Spreadsheets save UTF-8 with a byte order mark; a table saved in GBK is refused row by
    // row with a message that says so, and no message carries the table's raw bytes.
    struct Case {
        const char* name;
        std::string table, events;
        int instruments, events0;
        std::vector<std::string> problems;  // after the directory's path
    };
    const std::string head = "market,code,name,kind,multiplier,tick,decimals\n";
    const std::string eventHead = "market,code,date,cash,bonus,transfer,rights,rights_price\n";
    const Case cases[] = {
        {"byte order marks",
         "\xEF\xBB\xBF" + head + "0,000001,平安,stock,1,0.01,2\n",
         "\xEF\xBB\xBF" + eventHead + "0,000001,2024-01-03,0.1,0,0,0,0\n",
         1,
         1,
         {}},
        {"a table in GBK",
         head + "0,000001,\xC6\xBD\xB0\xB2,stock,1,0.01,2\n0,000002,ok,stock,1,0.01,2\n"
                "0,000003,x,\xB9\xC9\xC6\xB1,1,0.01,2\n",
         eventHead + "0,\xB9\xC9,2024-01-03,0.1,0,0,0,0\n",
         1,
         0,
         {"instruments.csv:2: the name is not UTF-8 text; the table must be saved as UTF-8",
          "instruments.csv:4: kind (a field that is not UTF-8 text) is not one of stock, index, "
          "fund, bond, "
          "sector, futures, option, hkstock, usstock",
          "adjustments.csv:2: unknown instrument 0:(a field that is not UTF-8 text)"}},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        dir.write("instruments.csv", c.table);
        dir.write("adjustments.csv", c.events);
        // Both bar files are written in both cases. One whose instrument is not in the table must
        // not cause a problem, as the first case shows with 000002.
        dir.write("day/0/000001.csv", "date,close\n2024-01-02,4\n2024-01-03,5\n");
        dir.write("day/0/000002.csv", "date,close\n2024-01-02,4\n");
        MarketData data;
        ASSERT_TRUE(data.load(dir.path(), Loading::Whole)) << c.name;
        EXPECT_EQ(data.size(), c.instruments) << c.name;
        // Index 0 is the first row accepted, which is 000001 in the first case and 000002 in the
        // second.
        EXPECT_EQ(data.adjustments(0).size(), static_cast<std::size_t>(c.events0)) << c.name;
        std::vector<std::string> expected;
        for (const std::string& p : c.problems) expected.push_back(dir.path() + p);
        expectSameLines(data.problems(), expected, c.name);
        // Notices are checked along with problems, since either could quote text from the table.
        for (const LoadMessage& m : data.messages())
            EXPECT_TRUE(isUtf8(m.text)) << c.name << ": " << m.text;
    }
}

}  // namespace kvt::hostdata
