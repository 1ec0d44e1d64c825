// The marked-to-market curve and its risk figures on a small fixture whose expected values were
// worked out apart from the code: the equities by hand from the trades, the ratios once with a
// short Python script over those equities (statistics.stdev, math.pow), kept here as numbers.

#include "core/analysis/equity_curve.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/analysis/risk_figures.h"
#include "core/engine/signal_kind.h"

namespace kvt {
namespace {

BarRecord bar(int date, float close, int time = 0) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(date);
    b.stamp.hour = static_cast<std::uint8_t>(time / 10000);
    b.stamp.minute = static_cast<std::uint8_t>(time / 100 % 100);
    b.close = b.open = b.high = b.low = close;
    return b;
}

TradeSignal record(SignalKind kind, int barIndex, float price, float quantity, float profit,
                   float fee) {
    TradeSignal s{};
    s.setKind(kind);
    s.barIndex = barIndex;
    s.price = price;
    s.quantity = quantity;
    s.profit = profit;
    s.fee = fee;
    return s;
}

// Two warm-up bars, nine bars from 2021-01-04 to 2021-03-03, one bar after the end. A long held
// over a month end, a short opened before the next, closed by the final close; an ignored record
// with a profit that must not count; a warm-up entry that was never executed.
class MarkedEquity : public ::testing::Test {
protected:
    std::vector<BarRecord> bars = {
        bar(20201230, 9.0f),  bar(20201231, 9.5f),  bar(20210104, 10.0f), bar(20210105, 10.0f),
        bar(20210129, 11.0f), bar(20210201, 9.0f),  bar(20210202, 12.0f), bar(20210226, 12.0f),
        bar(20210301, 13.0f), bar(20210302, 10.0f), bar(20210303, 11.0f), bar(20210304, 11.5f)};
    std::vector<TradeSignal> signals = {
        record(SignalKind::EnterLong, 1, 9.5f, 0, 0, 0),
        record(SignalKind::EnterLong, 3, 10.0f, 100, 0, 1),
        record(SignalKind::Ignored, 4, 11.0f, 0, 999, 9),
        record(SignalKind::ExitLong, 6, 12.0f, 100, 200, 2),
        record(SignalKind::EnterShort, 7, 12.0f, 50, 0, 1),
        record(SignalKind::FinalClose, 10, 11.0f, 50, 50, 1),
    };
    AnalysisCurve curve() const {
        return markedEquity(signals, bars.data(), static_cast<int>(bars.size()), 10000, 20210101,
                            20210303, 1.0f);
    }
};

TEST_F(MarkedEquity, MarksEveryBarOfTheRangeWithRealisedAndFloatingProfit) {
    AnalysisCurve c = curve();
    const double equity[] = {10000, 9999, 10099, 9899, 10197, 10196, 10146, 10296, 10245};
    const bool held[] = {false, true, true, true, false, true, true, true, false};
    const double drawdown[] = {0, 0.01,        0, 1.9803940984, 0, 0.0098068059, 0.5001471021,
                               0, 0.4953379953};
    ASSERT_EQ(c.points.size(), 9u);
    EXPECT_EQ(c.startEquity, 10000);
    EXPECT_EQ(c.points.front().stamp.yyyymmdd(), 20210104);
    EXPECT_EQ(c.points.back().stamp.yyyymmdd(), 20210303);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_DOUBLE_EQ(c.points[i].equity, equity[i]) << i;
        EXPECT_EQ(c.points[i].inMarket, held[i]) << i;
        EXPECT_NEAR(c.points[i].drawdownPct, drawdown[i], 1e-9) << i;
    }
    // A futures multiplier scales the floating profit, not the realised one.
    AnalysisCurve futures = markedEquity(signals, bars.data(), static_cast<int>(bars.size()), 10000,
                                         20210101, 20210303, 10.0f);
    EXPECT_DOUBLE_EQ(futures.points[2].equity, 9999 + 1000);  // (11 − 10) × 100 × 10
    EXPECT_DOUBLE_EQ(futures.points[4].equity, 10197);
}

TEST_F(MarkedEquity, FiguresMatchAnIndependentComputation) {
    AnalysisFigures f = analysisFigures(curve(), {0, 252});
    EXPECT_EQ(f.bars, 9);
    EXPECT_EQ(f.firstDate, 20210104);
    EXPECT_EQ(f.lastDate, 20210303);
    EXPECT_DOUBLE_EQ(f.endEquity, 10245);
    EXPECT_NEAR(f.totalReturnPct, 2.45, 1e-9);
    EXPECT_NEAR(f.annualReturnPct, 16.4535866640, 1e-8);  // 58 days
    EXPECT_NEAR(f.volatilityPct, 22.4221027605, 1e-8);
    EXPECT_NEAR(f.sharpe, 3.1256570107, 1e-8);
    EXPECT_NEAR(f.sortino, 6.3083818687, 1e-8);
    EXPECT_NEAR(f.calmar, 8.3082385860, 1e-8);
    // The deepest point: 9899 below the peak 10099 of 2021-01-29, back above it the next bar.
    EXPECT_NEAR(f.maxDrawdownPct, 1.9803940984, 1e-9);
    EXPECT_NEAR(f.maxDrawdown, 200, 1e-9);
    EXPECT_EQ(f.maxDrawdownBars, 1);
    EXPECT_EQ(f.maxDrawdownDays, 4);
    EXPECT_EQ(f.maxDrawdownPeak, 20210129);
    EXPECT_EQ(f.maxDrawdownTrough, 20210201);
    EXPECT_EQ(f.maxDrawdownRecovery, 20210202);
    // Four episodes; the longest two bars from 2021-02-02 to 2021-03-02; the last not recovered.
    EXPECT_EQ(f.drawdowns, 4);
    EXPECT_NEAR(f.averageDrawdownPct, 0.7464697990, 1e-9);
    EXPECT_EQ(f.longestDrawdownBars, 2);
    EXPECT_EQ(f.longestDrawdownDays, 28);
    EXPECT_NEAR(f.timeInMarketPct, 600.0 / 9, 1e-9);
    EXPECT_EQ(f.bestMonth, 202101);
    EXPECT_NEAR(f.bestMonthPct, 0.99, 1e-9);
    EXPECT_EQ(f.worstMonth, 202103);
    EXPECT_NEAR(f.worstMonthPct, 0.4805806199, 1e-9);
}

TEST_F(MarkedEquity, RiskFreeRateLowersBothRatios) {
    AnalysisFigures f = analysisFigures(curve(), {3.0, 252});
    EXPECT_NEAR(f.sharpe, 2.9938204198, 1e-8);
    EXPECT_NEAR(f.sortino, 5.9943016126, 1e-8);
    EXPECT_NEAR(f.volatilityPct, 22.4221027605, 1e-8);  // the rate moves no return's spread
}

TEST_F(MarkedEquity, YearByMonthTableChainsMonthEnds) {
    std::vector<AnalysisYear> years = yearMonthTable(curve());
    ASSERT_EQ(years.size(), 1u);
    EXPECT_EQ(years[0].year, 2021);
    EXPECT_NEAR(years[0].yearPct, 2.45, 1e-9);
    struct Month {
        int month;
        bool has;
        double pct;
    };
    for (Month m : {Month{1, true, 0.99}, Month{2, true, 0.9604911377},
                    Month{3, true, 0.4805806199}, Month{4, false, 0}, Month{12, false, 0}}) {
        auto k = static_cast<std::size_t>(m.month - 1);
        EXPECT_EQ(years[0].hasMonth[k], m.has) << m.month;
        EXPECT_NEAR(years[0].monthPct[k], m.pct, 1e-9) << m.month;
    }
}

TEST(AnalysisCurves, SumOverTheUnionOfStampsCarriesEachCurveForward) {
    AnalysisCurve a, b;
    a.startEquity = 100;
    b.startEquity = 50;
    for (auto [d, e] : {std::pair{20210104, 110.0}, {20210105, 105.0}, {20210107, 120.0}})
        a.points.push_back({DateStamp::fromDate(d), e, 0, 0, d == 20210105});
    for (auto [d, e] : {std::pair{20210105, 40.0}, {20210106, 60.0}})
        b.points.push_back({DateStamp::fromDate(d), e, 0, 0, false});
    AnalysisCurve s = combinedCurve({&a, &b});
    EXPECT_EQ(s.startEquity, 150);
    const int dates[] = {20210104, 20210105, 20210106, 20210107};
    const double equity[] = {160, 145, 165, 180};
    const double drawdown[] = {0, 9.375, 0, 0};
    const bool held[] = {false, true, true, false};
    ASSERT_EQ(s.points.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.points[i].stamp.yyyymmdd(), dates[i]);
        EXPECT_DOUBLE_EQ(s.points[i].equity, equity[i]) << i;
        EXPECT_DOUBLE_EQ(s.points[i].drawdownPct, drawdown[i]) << i;
        EXPECT_EQ(s.points[i].inMarket, held[i]) << i;
    }
    // On the same stamps the sum is bar by bar.
    AnalysisCurve twice = combinedCurve({&a, &a});
    ASSERT_EQ(twice.points.size(), 3u);
    EXPECT_DOUBLE_EQ(twice.points[2].equity, 240);
    EXPECT_DOUBLE_EQ(twice.points[1].drawdownPct, 100.0 * 10 / 220);
}

TEST(AnalysisCurves, ReferenceIsScaledToTheStartAndCarriedOverGaps) {
    AnalysisCurve a;
    a.startEquity = 100;
    for (int d : {20210104, 20210105, 20210107})
        a.points.push_back({DateStamp::fromDate(d), 100, 0, 0, false});
    std::vector<BarRecord> ref = {bar(20201231, 10), bar(20210104, 20), bar(20210106, 25)};
    attachReference(a, ref.data(), 3);
    ASSERT_TRUE(a.hasReference);
    // Scaled to the first point's close (20), not to the bar before the range.
    EXPECT_DOUBLE_EQ(a.points[0].reference, 100);
    EXPECT_DOUBLE_EQ(a.points[1].reference, 100);
    EXPECT_DOUBLE_EQ(a.points[2].reference, 125);
    // A sum takes the reference of its first curve that has one, scaled to the sum's start.
    AnalysisCurve b;
    b.startEquity = 300;
    b.points = a.points;
    for (AnalysisPoint& p : b.points) p.reference = 0;
    AnalysisCurve s = combinedCurve({&b, &a});
    EXPECT_DOUBLE_EQ(s.points[2].reference, 500);
}

TEST(AnalysisCurves, BarsPerYearFollowThePeriod) {
    AnalysisCurve intraday;
    for (auto [d, t] : {std::pair{20210104, 100000},
                        {20210104, 140000},
                        {20210105, 100000},
                        {20210105, 140000}}) {
        AnalysisPoint p;
        p.stamp = bar(d, 1, t).stamp;
        intraday.points.push_back(p);
    }
    struct Case {
        std::uint16_t period;
        double bars;
    };
    for (Case c : {Case{4, 252}, Case{5, 52}, Case{6, 12}, Case{10, 4}, Case{11, 1}, Case{3, 504}})
        EXPECT_DOUBLE_EQ(barsPerYearOf(c.period, intraday), c.bars) << c.period;
}

TEST(AnalysisCurves, EmptyAndFlatCurvesGiveZeroFigures) {
    AnalysisCurve empty;
    empty.startEquity = 1000;
    AnalysisFigures f = analysisFigures(empty, {});
    EXPECT_EQ(f.bars, 0);
    EXPECT_EQ(f.endEquity, 1000);
    AnalysisCurve flat = empty;
    for (int d : {20210104, 20210105, 20210106})
        flat.points.push_back({DateStamp::fromDate(d), 1000, 0, 0, false});
    f = analysisFigures(flat, {});
    EXPECT_EQ(f.sharpe, 0);
    EXPECT_EQ(f.sortino, 0);
    EXPECT_EQ(f.calmar, 0);
    EXPECT_EQ(f.maxDrawdownPct, 0);
    EXPECT_EQ(f.drawdowns, 0);
    EXPECT_EQ(f.timeInMarketPct, 0);
}

}  // namespace
}  // namespace kvt
