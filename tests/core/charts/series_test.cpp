/*
 * Checks the capital curve, floating position and monthly profit builders, first one by one and
 * then together through buildSeries. Each test fills a Fixture with signals placed on its eight
 * bars and compares the result with values worked out by hand. The last test also writes the
 * global stop flag, so it has to restore it.
 */
#include "core/charts/series.h"

#include <gtest/gtest.h>

#include "core/engine/signal_kind.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "support/packed.h"

namespace kvt {

using test::val;
using K = SignalKind;

namespace {

struct Fixture {
    SchemeHead scheme = defaultSchemeRecord().head();
    std::vector<BarRecord> bars;
    std::vector<TradeSignal> list;
    Fixture() {
        // The range starts on the date of bar 2, so signals on bars 0 and 1 fall before it.
        scheme.startDate = 20240103;
        scheme.endDate = 20240228;
        for (int i = 0; i < 8; ++i) {
            BarRecord b{};
            // Bars 0 to 4 are 1 to 5 January and bars 5 to 7 are 6 to 8 February, which gives the
            // monthly test two months.
            b.stamp = DateStamp::fromDate(i < 5 ? 20240101 + i : 20240201 + i);
            // Bar i closes at 10 + i, so a trade priced at its own bar's close has no floating
            // profit on that bar.
            b.close = 10.0f + static_cast<float>(i);
            bars.push_back(b);
        }
    }
    // Takes date and index from the bar, which must exist, and returns the fixture so that calls
    // can be chained in time order.
    Fixture& add(int bar, K kind, float qty, float price, float profit = 0, float fee = 0) {
        TradeSignal s{};
        s.stamp = bars[static_cast<std::size_t>(bar)].stamp;
        s.barIndex = bar;
        s.kind = kindValue(kind);
        s.quantity = qty, s.price = price, s.profit = profit, s.fee = fee;
        s.capitalAfter = 1000 + profit;
        list.push_back(s);
        return *this;
    }
};

}  // namespace

TEST(Series, CapitalCurveKeepsClosingRecordsInRange) {
    Fixture f;
    f.add(0, K::EnterLong, 0, 10).add(1, K::ExitLong, 0, 11);  // warm-up: before the start date
    f.add(2, K::EnterLong, 100, 12).add(3, K::StopLoss, 100, 13, 100, 1).add(5, K::Ignored, 0, 0);
    std::vector<TradeSignal> curve;
    ASSERT_TRUE(buildCapitalCurve(f.list, f.bars, f.scheme, curve));
    // The two points are an opening one, stamped with the first bar, and the stop loss; the entry
    // on bar 2 and the ignored signal add none.
    ASSERT_EQ(curve.size(), 2u);
    EXPECT_EQ(curve[0].stamp, f.bars[0].stamp);
    EXPECT_EQ(val(curve[0].capitalAfter), 1000000.0f);
    EXPECT_EQ(val(curve[1].kind), kindValue(K::StopLoss));
}

TEST(Series, FloatingPositionsBothSidesAndReversals) {
    Fixture f;
    f.add(0, K::EnterLong, 0, 10);  // a warm-up signal moves the position but adds nothing
    f.add(1, K::EnterLong, 100, 11).add(2, K::EnterShort, 50, 12);  // both sides open
    f.add(3, K::ReverseToShort, 0, 13).add(3, K::ExitLong, 100, 13).add(3, K::EnterShort, 50, 13);
    f.add(4, K::StopLoss, 50, 14);                               // clears both
    f.add(6, K::EnterLong, 10, 16).add(6, K::ExitLong, 10, 16);  // in and out on one bar: flat
    std::vector<FloatRecord> series;
    ASSERT_TRUE(buildFloatSeries(f.list, f.bars, 1.0f, series));
    // Bar 0 has only the warm-up signal, bar 4 clears both sides and bar 6 ends flat, so none of
    // them yields a record.
    ASSERT_EQ(series.size(), 3u);  // bars 1, 2, 3
    EXPECT_EQ(val(series[0].longQuantity), 100.0f);
    EXPECT_FLOAT_EQ(val(series[0].floating), 0.0f);  // close 11 at cost 11
    // The long side gains 1 on each of 100 and the short side entered at 12 gains nothing, so the
    // sum is 100.
    EXPECT_FLOAT_EQ(val(series[1].floating), (12 - 11) * 100 + (12 - 12) * 50.0f);
    EXPECT_EQ(val(series[2].longQuantity),
              0.0f);  // the reversal's inserted records closed the long
    // The 50 sold short on bar 2 is not added to the new 50, and close 13 against cost 13 leaves
    // nothing floating.
    EXPECT_EQ(val(series[2].shortQuantity), 50.0f);
    EXPECT_FLOAT_EQ(val(series[2].floating), 0.0f);
}

TEST(Series, MonthlyProfitNetOfFees) {
    Fixture f;
    f.add(1, K::EnterLong, 100, 11, 0, 3);        // before the start date: left out
    f.add(2, K::EnterLong, 100, 12, 0, 2);        // January: an entry fee only
    f.add(5, K::ExitLong, 100, 15, 300, 4);       // February
    f.add(6, K::ReverseToLong, 0, 16, 999, 999);  // markers are left out
    std::map<std::int32_t, double> months;
    ASSERT_TRUE(buildMonthlyPnl(f.list, f.scheme, months));
    // The size is checked before the lookups, because operator[] would insert a missing month as
    // 0.
    ASSERT_EQ(months.size(), 2u);
    EXPECT_DOUBLE_EQ(months[202401], -2.0);  // a month with only an entry fee is negative
    // February is the profit of 300 less the fee of 4.
    EXPECT_DOUBLE_EQ(months[202402], 296.0);
}

TEST(Series, NothingWithoutSignalsAndStopsWhenAsked) {
    Fixture f;
    SeriesResult none = buildSeries({}, f.bars, f.scheme, 1);
    EXPECT_FALSE(none.capitalDone || none.floatDone || none.monthlyDone);
    f.add(2, K::EnterLong, 100, 12);
    SeriesResult noBars = buildSeries(f.list, {}, f.scheme, 1);
    EXPECT_FALSE(noBars.capitalDone || noBars.floatDone);
    // Monthly profit is built from signals and scheme alone, so it succeeds without bars.
    EXPECT_TRUE(noBars.monthlyDone);
    bgTaskDone = 1;
    SeriesResult stopped = buildSeries(f.list, f.bars, f.scheme, 1);
    EXPECT_FALSE(stopped.capitalDone || stopped.monthlyDone);
    // The flag is global and would also stop the next build, which is expected to finish all three
    // series.
    bgTaskDone = 0;
    SeriesResult all = buildSeries(f.list, f.bars, f.scheme, 1);
    EXPECT_TRUE(all.capitalDone && all.floatDone && all.monthlyDone);
    EXPECT_FLOAT_EQ(bgProgressFraction.load(), 1.0f);
}

}  // namespace kvt
