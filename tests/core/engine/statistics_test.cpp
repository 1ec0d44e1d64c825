/*
 * Checks three calculations against hand-worked figures: days between dates, the statistics of a
 * simulated run, and the price change over a date range. A statistics case fills a simulator
 * fixture with bars and signals, then calls run() to book the trades and stats() to derive ratios,
 * drawdown and deviations from them. That order matters, because the derived figures rest on the
 * signals and result that run() leaves in the fixture. The date and range cases call their
 * functions directly and need no simulation.
 */
#include "core/engine/statistics.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/engine/day_count.h"
#include "support/packed.h"
#include "support/sim_fixture.h"

namespace kvt {

using test::Sim;
using test::val;
using K = SignalKind;

TEST(DayCount, GregorianDaysBetweenDates) {
    struct Case {
        int from, to, days;
    };
    // Dates are packed as yyyymmdd. 10 January to 10 March is 21 + 28 + 10 = 59 days, and 60 in a
    // leap year. The century rule is covered from both sides: 2000 has 366 days, while 1900 has
    // 365 and 2100 no 29 February. An end before the start counts negative.
    const Case cases[] = {
        {20140110, 20140310, 59}, {20160110, 20160310, 60}, {20000101, 20010101, 366},
        {20240101, 20240101, 0},  {20240110, 20240101, -9}, {19000101, 19010101, 365},
        {19691231, 19700101, 1},  {20491231, 20500101, 1},  {21000228, 21000301, 1}};
    for (const Case& c : cases)
        EXPECT_EQ(dayCount(c.from, c.to), c.days) << c.from << " → " << c.to;
}

// With no trades the trade count, gross loss and drawdown are all zero, so ratios over them must
// come out as 0, not NaN or infinity. The price change depends on the bars alone: 10 to 12 is 2,
// or 20 %.
TEST(Statistics, NoTradesGivesZeroRatios) {
    Sim s;
    s.closes({10, 11, 12});
    s.result.calendarDays = 2;
    s.run();
    s.stats();
    EXPECT_EQ(val(s.result.trades[sideTotal]), 0);
    EXPECT_EQ(val(s.result.winRatePct), 0.0f);
    EXPECT_EQ(val(s.result.profitFactor[sideTotal]), 0.0f);
    EXPECT_EQ(val(s.result.maxDrawdownPct), 0.0f);
    EXPECT_EQ(val(s.result.marRatio), 0.0f);
    EXPECT_EQ(val(s.result.tradeReturnStdDev), 0.0);
    EXPECT_FLOAT_EQ(val(s.result.priceChange), 2.0f);
    EXPECT_FLOAT_EQ(val(s.result.priceChangePct), 20.0f);
}

TEST(Statistics, TwoWinsAndALoss) {
    Sim s;  // +200, +100, −100 with 100 shares, no fees
    s.closes({10, 12, 10, 11, 11, 10});
    s.signal(0, K::EnterLong).signal(1, K::ExitLong);
    s.signal(2, K::EnterLong).signal(3, K::ExitLong);
    s.signal(4, K::EnterLong).signal(5, K::ExitLong);
    // The annual profit scales by this span: 200 / 5 × 365 = 14600.
    s.result.calendarDays = 5;
    s.run();
    s.stats();
    const EvalResult& r = s.result;
    EXPECT_EQ(val(r.winRatePct), 66.0f);  // 200 div 3
    // One win more than losses over three trades is a third; the expected 0 shows a whole-number
    // division, as with the two rates.
    EXPECT_EQ(val(r.winMinusLossPerTrade), 0.0f);
    EXPECT_EQ(val(r.winLossCountRatio[sideTotal]), 2.0f);
    EXPECT_EQ(val(r.lossRatePct[sideTotal]), 33.0f);
    EXPECT_EQ(val(r.netProfit[sideTotal]), 200.0);
    EXPECT_EQ(val(r.grossProfit[sideTotal]), 300.0);
    EXPECT_EQ(val(r.grossLoss[sideTotal]), 100.0);
    EXPECT_FLOAT_EQ(val(r.profitFactor[sideTotal]), 3.0f);
    // Percent of the initial capital: 200 / 1,000,000 is 0.02 %.
    EXPECT_FLOAT_EQ(val(r.returnPct[sideTotal]), 0.02f);
    EXPECT_DOUBLE_EQ(val(r.annualProfit[sideTotal]), 200.0 / 5 * 365);
    EXPECT_FLOAT_EQ(val(r.avgWinPerUnit[sideLong]), 1.5f);  // 300 over 200 shares
    EXPECT_FLOAT_EQ(val(r.avgLossPerUnit[sideLong]), 1.0f);
    // The largest win, 200, is set against the gross profit of 300; the next line sets the net 200
    // against the largest loss, 100.
    EXPECT_FLOAT_EQ(val(r.maxProfitShare[sideLong]), 200.0f / 300.0f);
    EXPECT_FLOAT_EQ(val(r.netToMaxLoss[sideLong]), 2.0f);
    // Without the best trade the net is 200 − 200 = 0; without the worst it is 200 + 100 = 300, or
    // 0.03 % of capital.
    EXPECT_FLOAT_EQ(val(r.returnExMaxProfitPct[sideTotal]), 0.0f);
    EXPECT_FLOAT_EQ(val(r.returnExMaxLossPct[sideTotal]), 0.03f);
    // Each trade spans one bar, so 3 of the 6 bars are held, 50 %.
    EXPECT_EQ(val(r.heldBars[sideTotal]), 3.0f);  // the total counts both sides
    EXPECT_FLOAT_EQ(val(r.heldBarsPct[sideTotal]), 50.0f);
    // Drawdown: capital peaks at 1000300 after trade 2 and falls to 1000200.
    EXPECT_NEAR(val(r.maxDrawdown), 100.0, 0.07);
    EXPECT_EQ(r.drawdownStart, s.bars[3].stamp);
    EXPECT_EQ(r.drawdownEnd, s.bars[5].stamp);
    // Trade returns 0 (the start record), 200/1000, 100/1000, −100/1100.
    const double x[] = {0, 0.2, 0.1, -100.0 / 1100};
    double mean = (x[0] + x[1] + x[2] + x[3]) / 4, ss = 0;
    for (double v : x) ss += (v - mean) * (v - mean);
    // The population form divides by all 4 records, the sample form by 3.
    EXPECT_NEAR(val(r.tradeReturnStdDevPop), std::sqrt(ss / 4), 1e-6);
    EXPECT_NEAR(val(r.tradeReturnStdDev), std::sqrt(ss / 3), 1e-6);
    EXPECT_NEAR(val(r.tradeReturnCv), val(r.tradeReturnStdDevPop), 1e-9);  // mean below 1
    EXPECT_GT(val(r.marRatio), 0.0f);
}

TEST(Statistics, EqualDrawdownKeepsTheEarlierOne) {
    Sim s;  // −100, +100, −100: two drawdowns of the same size
    // Capital runs 1000000, 999900, 1000000, 999900, so both falls are 100 and the second must not
    // replace the first.
    s.closes({10, 9, 9, 10, 10, 9});
    s.signal(0, K::EnterLong).signal(1, K::ExitLong);
    s.signal(2, K::EnterLong).signal(3, K::ExitLong);
    s.signal(4, K::EnterLong).signal(5, K::ExitLong);
    s.run();
    s.stats();
    EXPECT_EQ(s.result.drawdownStart, s.bars[0].stamp);  // the start record
    EXPECT_EQ(s.result.drawdownEnd, s.bars[1].stamp);
}

TEST(Statistics, RepeatedCapitalLeavesTheDrawdownWhereItWas) {
    struct Case {
        const char* what;
        std::vector<float> closes;
        int troughBar;
    };
    // 100 S&P 500 shares a trade, no fees. A break-even trade repeats the capital value: in
    // single precision 999900 + 0.00001 == 999900, which moved the trough to the repeat.
    const Case cases[] = {
        {"loss, then break-even", {1343, 1342, 1342, 1342}, 1},  // 999900, 999900
        {"loss, break-even, loss",
         {1343, 1342, 1342, 1342, 1342, 1341},
         5},  // 999900 twice, 999800
    };
    for (const Case& c : cases) {
        Sim s;
        for (float x : c.closes) s.bar(x, x, x, x);
        // Entries fall on even bars and exits on the odd bar after, so four closes make two trades
        // and six make three.
        for (int i = 0; i + 1 < static_cast<int>(c.closes.size()); i += 2)
            s.signal(i, K::EnterLong).signal(i + 1, K::ExitLong);
        s.run();
        s.stats();
        EXPECT_EQ(s.result.drawdownStart, s.bars[0].stamp) << c.what;  // the start record
        EXPECT_EQ(s.result.drawdownEnd, s.bars[static_cast<std::size_t>(c.troughBar)].stamp)
            << c.what;
        EXPECT_EQ(val(s.result.losses[sideTotal]), c.troughBar == 1 ? 2 : 3)
            << c.what;  // break-even loses
    }
}

TEST(Statistics, ReferenceChangeGivesExcessReturn) {
    Sim s;
    s.closes({10, 11});
    // Copying the bars keeps their stamps, so the reference covers the same times and differs only
    // in its closes.
    BarRecord r0 = s.bars[0], r1 = s.bars[1];
    r0.close = 50, r1.close = 55;  // +10 %
    s.reference = {r0, r1};
    s.signal(0, K::EnterLong).signal(1, K::ExitLong);
    s.run();
    s.stats();
    // The strategy earned 100 on 1,000,000, or 0.01 %, against the reference's 10 %.
    EXPECT_NEAR(val(s.result.excessReturnPct[sideTotal]), 0.01f - 10.0f, 1e-4);
}

}  // namespace kvt

namespace kvt {

TEST(Statistics, RangeChangeTakesTheMidnightBarsOfTheRangesDates) {
    // Closes 10, 11, 12, 13, 15; the 3rd of January has a bar at midnight and one at 09:30, the
    // 4th only one at 09:30. A date without a midnight bar takes the first (start) or the last
    // (end) bar. Searched in time order or walked, the same bars.
    auto bar = [](int date, int hour, int minute, float close) {
        BarRecord b{};
        // The date is set first, then the time of day is written over it; 0 and 0 make a midnight
        // bar.
        b.stamp = DateStamp::fromDate(date);
        b.stamp.hour = static_cast<std::uint8_t>(hour);
        b.stamp.minute = static_cast<std::uint8_t>(minute);
        b.close = close;
        return b;
    };
    const std::vector<BarRecord> bars = {bar(20240102, 0, 0, 10), bar(20240103, 0, 0, 11),
                                         bar(20240103, 9, 30, 12), bar(20240104, 9, 30, 13),
                                         bar(20240105, 0, 0, 15)};
    struct Case {
        int start, end;
        float change, percent;
    };
    const Case cases[] = {
        {20240102, 20240105, 5, 50},          // 10 → 15
        {20240104, 20240105, 5, 50},          // no midnight bar on the 4th: the first bar
        {20240103, 20240104, 4, 400 / 11.f},  // 11 → the last bar
        {20240101, 20240110, 5, 50},          // neither date has a bar
        {20240103, 20240103, 0, 0},           // 11 → 11
    };
    for (const Case& c : cases) {
        // Both search paths must agree, so each range runs through each of them.
        for (bool ordered : {false, true}) {
            RangeChange r = rangeChange(bars, c.start, c.end, ordered);
            EXPECT_TRUE(r.valid);
            EXPECT_FLOAT_EQ(r.change, c.change) << c.start << " " << c.end << " " << ordered;
            EXPECT_FLOAT_EQ(r.percent, c.percent) << c.start << " " << c.end << " " << ordered;
        }
    }
    // With no bars there is no price to compare, and the result is marked invalid.
    EXPECT_FALSE(rangeChange({}, 20240101, 20240110, true).valid);
}

}  // namespace kvt
