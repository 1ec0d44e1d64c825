// The simulator on hand-computed cases. Unless a case says otherwise: a stock of market 1, fees
// 0, no slippage, fixed quantity 100 shares, capital 1,000,000, every price point the close.

#include <gtest/gtest.h>

#include <cstring>

#include "support/packed.h"
#include "support/sim_fixture.h"

namespace kvt {

using test::Sim;
using test::val;
using K = SignalKind;

TEST(Simulator, LongTradeMovesCapitalAndCounts) {
    Sim s;
    s.closes({10, 11, 12, 13}).signal(0, K::EnterLong).signal(2, K::ExitLong);
    s.run();
    ASSERT_EQ(s.signals.size(), 2u);
    EXPECT_EQ(val(s.signals[0].quantity), 100.0f);
    EXPECT_EQ(val(s.signals[0].capitalAfter), 999000.0f);
    EXPECT_EQ(val(s.signals[1].profit), 200.0f);
    EXPECT_FLOAT_EQ(val(s.signals[1].returnRatio), 0.2f);  // 200 / 1000 committed
    EXPECT_EQ(val(s.signals[1].capitalAfter), 1000200.0f);
    EXPECT_EQ(val(s.result.finalCapital), 1000200.0);
    EXPECT_EQ(val(s.result.trades[sideLong]), 1);
    EXPECT_EQ(val(s.result.wins[sideLong]), 1);
    EXPECT_EQ(val(s.result.grossProfit[sideLong]), 200.0);
    EXPECT_EQ(val(s.result.heldBars[sideLong]), 2.0f);
    EXPECT_EQ(val(s.result.turnover[sideLong]), 2200.0);  // 1000 in, 1200 out
}

TEST(Simulator, PricePoints) {
    struct Case {
        std::int32_t field;  // as a scheme file carries it
        float expected;
    };
    // Bar 0: open 10 high 12 low 9 close 11 (mid 10.5); bar 1: 11.5 13 11 12.5 (mid 12). A
    // field outside the table (a damaged file) counts as this bar's close.
    const Case cases[] = {{fieldValue(PricePoint::Mid), 10.5f},
                          {fieldValue(PricePoint::Open), 10},
                          {fieldValue(PricePoint::High), 12},
                          {fieldValue(PricePoint::Low), 9},
                          {fieldValue(PricePoint::Close), 11},
                          {fieldValue(PricePoint::NextMid), 12},
                          {fieldValue(PricePoint::NextOpen), 11.5f},
                          {fieldValue(PricePoint::NextHigh), 13},
                          {fieldValue(PricePoint::NextLow), 11},
                          {fieldValue(PricePoint::NextClose), 12.5f},
                          {10, 11},
                          {-1, 11},
                          {2147483647, 11}};
    for (const Case& c : cases) {
        Sim s;
        s.bar(10, 12, 9, 11).bar(11.5f, 13, 11, 12.5f).bar(12, 12, 12, 12);
        s.scheme.longEntryPrice = c.field;
        s.signal(0, K::EnterLong);
        s.run();
        EXPECT_FLOAT_EQ(val(s.signals[0].price), c.expected) << "point " << c.field;
    }
    // On the last bar the next bar is the bar itself.
    Sim last;
    last.bar(10, 12, 9, 11).bar(11.5f, 13, 11, 12.5f);
    last.scheme.setLongEntryPoint(PricePoint::NextOpen);
    last.signal(1, K::EnterLong);
    last.run();
    EXPECT_FLOAT_EQ(val(last.signals[0].price), 11.5f);
}

TEST(Simulator, SlippageFeesAndPerLotFees) {
    Sim slip;
    slip.terms.tick = 0.01f;
    slip.scheme.slippage = 2;
    slip.closes({10, 12}).signal(0, K::EnterLong).signal(1, K::ExitLong);
    slip.run();
    EXPECT_FLOAT_EQ(val(slip.signals[0].price), 10.02f);
    EXPECT_FLOAT_EQ(val(slip.signals[1].price), 11.98f);

    Sim fees;  // 0.05 % in, 0.15 % out: 0.5 and 1.8
    fees.scheme.stockBuyFee = 0.05f;
    fees.scheme.stockSellFee = 0.15f;
    fees.closes({10, 12}).signal(0, K::EnterLong).signal(1, K::ExitLong);
    fees.run();
    EXPECT_FLOAT_EQ(val(fees.signals[0].fee), 0.5f);
    EXPECT_FLOAT_EQ(val(fees.signals[1].fee), 1.8f);
    EXPECT_NEAR(val(fees.result.finalCapital), 1000197.7, 0.1);
    EXPECT_NEAR(val(fees.result.fees[sideLong]), 2.3, 1e-5);

    Sim lot;  // 10 yuan per lot of 100 shares
    lot.scheme.setFeeMode(false, FeeMode::PerLot);
    lot.scheme.stockFeePerLot = 10;
    lot.closes({10, 12}).signal(0, K::EnterLong).signal(1, K::ExitLong);
    lot.run();
    EXPECT_FLOAT_EQ(val(lot.signals[0].fee), 10.0f);
    EXPECT_FLOAT_EQ(val(lot.signals[1].fee), 10.0f);
    EXPECT_FLOAT_EQ(val(lot.signals[1].capitalAfter), 1000180.0f);

    struct Mode {
        bool futures;
        int mode;
        float entryFee, exitFee;
    };
    // 0.05 % in, 0.15 % out, or 10 a lot: only mode 1 charges per lot, every other value by
    // turnover. A stock lot is 100 shares at 10 (fees 0.5 and 1.8 or 10 and 10); a futures lot
    // is one contract of multiplier 10 at 4000 (fees 20 and 60 or 10 and 10).
    const Mode modes[] = {{false, 0, 0.5f, 1.8f},  {false, 1, 10, 10},     {false, 2, 0.5f, 1.8f},
                          {false, -1, 0.5f, 1.8f}, {false, 7, 0.5f, 1.8f}, {true, 0, 20, 60},
                          {true, 1, 10, 10},       {true, 7, 20, 60},      {true, -3, 20, 60}};
    for (const Mode& c : modes) {
        Sim s;
        s.scheme.stockBuyFee = s.scheme.futuresBuyFee = 0.05f;
        s.scheme.stockSellFee = s.scheme.futuresSellFee = 0.15f;
        s.scheme.stockFeePerLot = s.scheme.futuresFeePerLot = 10;
        (c.futures ? s.scheme.futuresFeeMode : s.scheme.stockFeeMode) = c.mode;
        if (c.futures) {
            s.market = 30;
            s.terms = {true, 10, 1};
            s.scheme.futuresQuantity = 1;
            s.closes({4000, 4000});
        } else {
            s.closes({10, 12});
        }
        s.signal(0, K::EnterLong).signal(1, K::ExitLong);
        s.run();
        EXPECT_FLOAT_EQ(val(s.signals[0].fee), c.entryFee) << c.futures << " mode " << c.mode;
        EXPECT_FLOAT_EQ(val(s.signals[1].fee), c.exitFee) << c.futures << " mode " << c.mode;
    }
}

TEST(Simulator, FuturesMarginAndMultiplier) {
    Sim f;
    f.market = 30;
    f.terms = {true, 300, 0.2f};
    f.scheme.futuresBuyFee = f.scheme.futuresSellFee = 0.0025f;
    f.closes({4000, 4010}).signal(0, K::EnterLong).signal(1, K::ExitLong);
    f.run();
    // One lot; margin 12 % of 300 × 4000 = 144000; fee 1.2e6 × 0.0025 % = 30.
    EXPECT_EQ(val(f.signals[0].quantity), 1.0f);
    EXPECT_FLOAT_EQ(val(f.signals[0].amount), 1200000.0f);
    EXPECT_FLOAT_EQ(val(f.signals[0].capitalAfter), 855970.0f);
    EXPECT_FLOAT_EQ(val(f.signals[1].profit), 3000.0f);
    EXPECT_NEAR(val(f.result.finalCapital), 1002939.925, 0.1);  // + 144000 + 3000 − 30.075
    EXPECT_EQ(val(f.result.maxPositionValue[sideLong]), 144000.0);
}

TEST(Simulator, SizingByCapitalAndTheCapitalFloor) {
    struct Case {
        SizingMode sizingMode;
        double sizingValue;
        float quantity;
    };
    // Capital 1000 at price 10: all → 100; 30 % → 30; a fixed 550 → 55; a fixed 5000 is capped →
    // 100.
    const Case cases[] = {{SizingMode::AllCapital, 0, 100},
                          {SizingMode::PartOfCapital, 30, 30},
                          {SizingMode::FixedAmount, 550, 55},
                          {SizingMode::FixedAmount, 5000, 100},
                          {static_cast<SizingMode>(3), 500, 0}};  // outside the set: nothing
    for (const Case& c : cases) {
        Sim s;
        s.scheme.initialCapital = 1000;
        s.scheme.setOpening(OpenBy::Capital);
        s.scheme.setSizing(c.sizingMode);
        s.scheme.sizingValue = c.sizingValue;
        s.closes({10, 10}).signal(0, K::EnterLong);
        s.run();
        EXPECT_EQ(val(s.signals[0].quantity), c.quantity)
            << fieldValue(c.sizingMode) << " " << c.sizingValue;
    }
    // An open-by value outside the set (a damaged file) opens nothing either.
    Sim other;
    other.scheme.openBy = 2;
    other.closes({10, 10}).signal(0, K::EnterLong);
    other.run();
    ASSERT_EQ(other.signals.size(), 1u);
    EXPECT_EQ(other.kind(0), K::Ignored);
    // Futures with a 10 % fee on 12 % margin: 75 lots cost 900 + 750; capital stops at 0.
    Sim f;
    f.market = 30;
    f.terms = {true, 1, 1};
    f.scheme.initialCapital = 1000;
    f.scheme.setOpening(OpenBy::Capital);
    f.scheme.futuresBuyFee = 10;
    f.closes({100, 100}).signal(0, K::EnterLong);
    f.run();
    EXPECT_EQ(val(f.signals[0].quantity), 75.0f);
    EXPECT_EQ(val(f.signals[0].capitalAfter), 0.0f);
}

TEST(Simulator, LimitDelayOnOnePriceBars) {
    struct Case {
        bool delayOn;
        std::uint8_t market;
        float expected;
    };
    // Bar 1 is a one-price limit-up bar (+10 %): with the delay a stock enters on bar 2 (close 12).
    const Case cases[] = {{false, 1, 11}, {true, 1, 12}, {true, 30, 11}, {true, 2, 12}};
    for (const Case& c : cases) {
        Sim s;
        s.market = c.market;
        s.scheme.limitDelay = c.delayOn;
        s.closes({10, 11, 12, 12});
        s.signal(1, K::EnterLong);
        s.run();
        EXPECT_FLOAT_EQ(val(s.signals[0].price), c.expected)
            << c.delayOn << " market " << int(c.market);
    }
    // An exit on a one-price limit-down bar (−5 %) waits a bar too; an ordinary bar does not.
    Sim down;
    down.scheme.limitDelay = 1;
    down.closes({10, 10}).bar(9.5f, 9.5f, 9.5f, 9.5f).bar(9, 9.6f, 8.9f, 9.2f);
    down.signal(0, K::EnterLong).signal(2, K::ExitLong);
    down.run();
    EXPECT_FLOAT_EQ(val(down.signals[1].price), 9.2f);
    Sim plain;
    plain.scheme.limitDelay = 1;
    plain.closes({10, 10}).bar(9.5f, 9.7f, 9.4f, 9.5f).bar(9, 9.6f, 8.9f, 9.2f);
    plain.signal(0, K::EnterLong).signal(2, K::ExitLong);
    plain.run();
    EXPECT_FLOAT_EQ(val(plain.signals[1].price), 9.5f);
}

TEST(Simulator, StopRulesAndStopPrices) {
    struct Case {
        const char* what;
        int rule;  // 0 max loss 5 %, 1 max profit 10 %, 2 target period
        StopPrice stopPrice;
        int target;
        K kind;
        int bar;
        float price;
    };
    // Entry at 10 on bar 0 (100 shares, 1000 committed). Bars after it:
    //   1: o 9.8 h 10.2 l 9.5 c 9.6   2: o 9.4 h 9.5 l 8.5 c 8.9   3: o 11 h 11.5 l 10.8 c 11.2
    const Case cases[] = {
        {"loss on the close", 0, StopPrice::Close, 0, K::StopLoss, 2,
         8.9f},  // bar 1 loses 4 %, bar 2 11 %
        {"loss on the open", 0, StopPrice::Open, 0, K::StopLoss, 2, 9.4f},  // 6 %
        {"loss on the mid", 0, StopPrice::Mid, 0, K::StopLoss, 2,
         9.075f},  // (9.4 + 9.5 + 8.5 + 8.9) / 4
        {"profit on the high", 1, StopPrice::High, 0, K::TakeProfit, 3, 11.5f},
        {"profit on the close", 1, StopPrice::Close, 0, K::TakeProfit, 3, 11.2f},
        {"profit on the next open", 1, StopPrice::NextOpen, 0, K::TakeProfit, 2,
         11.0f},  // bar 3 opens at +10 %
        {"target on the next open", 2, StopPrice::NextOpen, 2, K::TargetPeriod, 2, 11.0f},
        {"next open on the last bar is its close", 2, StopPrice::NextOpen, 3, K::TargetPeriod, 3,
         11.2f},
        // A choice outside the table (a damaged file) is the close.
        {"choice 5 is the close", 0, static_cast<StopPrice>(5), 0, K::StopLoss, 2, 8.9f},
        {"choice -1 is the close", 1, static_cast<StopPrice>(-1), 0, K::TakeProfit, 3, 11.2f},
    };
    for (const Case& c : cases) {
        Sim s;
        s.bar(10, 10, 10, 10)
            .bar(9.8f, 10.2f, 9.5f, 9.6f)
            .bar(9.4f, 9.5f, 8.5f, 8.9f)
            .bar(11, 11.5f, 10.8f, 11.2f);
        s.scheme.setStopPrice(c.stopPrice);
        s.scheme.maxLoss = 5;
        (c.rule == 0   ? s.scheme.maxLossOn
         : c.rule == 1 ? s.scheme.maxProfitOn
                       : s.scheme.targetPeriodOn) = 1;
        s.scheme.targetPeriod = c.target;
        s.signal(0, K::EnterLong);
        s.run();
        ASSERT_EQ(s.signals.size(), 2u) << c.what;
        EXPECT_EQ(s.kind(1), c.kind) << c.what;
        EXPECT_EQ(val(s.signals[1].barIndex), c.bar) << c.what;
        EXPECT_FLOAT_EQ(val(s.signals[1].price), c.price) << c.what;
        EXPECT_EQ(s.signals[1].stamp, s.bars[static_cast<std::size_t>(c.bar)].stamp) << c.what;
    }
}

TEST(Simulator, TargetPeriodNearTheI32LimitNeverComes) {
    // Entered on bar 1: start bar + period would wrap to a negative bar in 32 bits and stop at
    // once; no such bar exists, so the position is held to the final close.
    for (int target : {2147483647, 2147483646, 2147483600}) {
        Sim s;
        s.closes({10, 10, 11, 12});
        s.scheme.targetPeriodOn = 1;
        s.scheme.targetPeriod = target;
        s.signal(1, K::EnterLong);
        s.run();
        ASSERT_EQ(s.signals.size(), 2u) << target;
        EXPECT_EQ(s.kind(1), K::FinalClose) << target;
        EXPECT_EQ(val(s.signals[1].barIndex), 3) << target;
    }
}

TEST(Simulator, EntryOutsideTheBarsKeepsItsPriceAndScansTheBarsThatExist) {
    struct Case {
        int barIndex;
        K exitKind;
        int exitBar;
    };
    // An entry at its own price 10 with a 5 % stop loss over closes 10, 9, 8: an index before
    // the bars scans them all (the loss on bar 1 stops it); one after them scans none and the
    // position closes at the end. Found by the engine fuzz target: the scan read bar −4.
    const Case cases[] = {{-5, K::StopLoss, 1},
                          {-2147483647 - 1, K::StopLoss, 1},
                          {3, K::FinalClose, 2},
                          {2147483647, K::FinalClose, 2}};
    for (const Case& c : cases) {
        Sim s;
        s.closes({10, 9, 8});
        s.scheme.maxLossOn = 1;
        s.scheme.maxLoss = 5;
        TradeSignal entry{};
        entry.stamp = s.bars[0].stamp;
        entry.price = 10;
        entry.barIndex = c.barIndex;
        entry.kind = kindValue(K::EnterLong);
        s.signals.push_back(entry);
        s.run();
        ASSERT_EQ(s.signals.size(), 2u) << c.barIndex;
        EXPECT_FLOAT_EQ(val(s.signals[0].price), 10.0f) << c.barIndex;
        EXPECT_EQ(s.kind(1), c.exitKind) << c.barIndex;
        EXPECT_EQ(val(s.signals[1].barIndex), c.exitBar) << c.barIndex;
        EXPECT_EQ(val(s.result.trades[sideLong]), 1) << c.barIndex;
    }
}

TEST(Simulator, StopWaitsForEarlierSignalsAndBothSidesCloseTogether) {
    // A stop that would hit on bar 2 comes after the exit signal of bar 1.
    Sim s;
    s.closes({10, 9.5f, 8.0f, 8.0f});
    s.scheme.maxLossOn = 1;
    s.signal(0, K::EnterLong).signal(1, K::ExitLong);
    s.run();
    ASSERT_EQ(s.signals.size(), 2u);
    EXPECT_EQ(s.kind(1), K::ExitLong);
    EXPECT_FLOAT_EQ(val(s.signals[1].profit), -50.0f);

    // Long and short open at once: one stop record closes both, quantity 200.
    Sim both;
    both.closes({10, 10, 13, 13});
    both.scheme.targetPeriodOn = 1;
    both.scheme.targetPeriod = 2;
    both.signal(0, K::EnterLong).signal(1, K::EnterShort);
    both.run();
    ASSERT_EQ(both.signals.size(), 3u);
    EXPECT_EQ(both.kind(2), K::TargetPeriod);
    EXPECT_EQ(val(both.signals[2].quantity), 200.0f);
    EXPECT_FLOAT_EQ(val(both.signals[2].profit), 0.0f);  // +300 long, −300 short
    EXPECT_EQ(val(both.result.trades[sideLong]), 1);
    EXPECT_EQ(val(both.result.trades[sideShort]), 1);
}

TEST(Simulator, RepeatsReversesAndTheFinalClose) {
    Sim repeat;  // a buy every bar while long: one trade, the rest ignored
    repeat.closes({10, 11, 12, 13});
    for (int i = 0; i < 4; ++i) repeat.signal(i, K::EnterLong);
    repeat.run();
    ASSERT_EQ(repeat.signals.size(), 5u);
    EXPECT_EQ(repeat.kind(1), K::Ignored);
    EXPECT_EQ(val(repeat.signals[1].quantity), 0.0f);
    EXPECT_EQ(repeat.kind(4), K::FinalClose);  // still long at the end: closed on the last bar
    EXPECT_FLOAT_EQ(val(repeat.signals[4].profit), 300.0f);

    Sim reverse;  // long, then reverse to short: the long closes and a short opens
    reverse.closes({10, 12, 11});
    reverse.signal(0, K::EnterLong).signal(1, K::ReverseToShort);
    reverse.run();
    ASSERT_GE(reverse.signals.size(), 4u);
    EXPECT_EQ(reverse.kind(2), K::ExitLong);
    EXPECT_EQ(reverse.kind(3), K::EnterShort);
    EXPECT_FLOAT_EQ(val(reverse.signals[2].profit), 200.0f);
    EXPECT_EQ(reverse.kind(4), K::FinalClose);
    EXPECT_FLOAT_EQ(val(reverse.signals[4].profit), 100.0f);  // short 12 → 11

    Sim already;  // reverse to long with only a long open: both inserted records are ignored
    already.closes({10, 12, 11});
    already.signal(0, K::EnterLong).signal(1, K::ReverseToLong);
    already.run();
    EXPECT_EQ(already.kind(2), K::Ignored);
    EXPECT_EQ(already.kind(3), K::Ignored);
}

TEST(Simulator, FinalCloseStepsBackOverBadAndLimitDownBars) {
    Sim s;
    s.scheme.limitDelay = 1;
    s.closes({10, 11, 12})
        .bar(10.8f, 10.8f, 10.8f, 10.8f)
        .bar(0, 0, 0, 0);  // limit down, then no price
    s.signal(0, K::EnterLong);
    s.run();
    ASSERT_EQ(s.signals.size(), 2u);
    EXPECT_EQ(s.kind(1), K::FinalClose);
    EXPECT_EQ(val(s.signals[1].barIndex), 2);
    EXPECT_FLOAT_EQ(val(s.signals[1].price), 12.0f);
}

TEST(Simulator, BreakEvenLosesAndStreaksCount) {
    Sim s;  // trades: win, win, break-even, win
    s.closes({10, 11, 10, 12, 12, 12, 12, 13});
    s.signal(0, K::EnterLong).signal(1, K::ExitLong);  // +1
    s.signal(2, K::EnterLong).signal(3, K::ExitLong);  // +2
    s.signal(4, K::EnterLong).signal(5, K::ExitLong);  // 0: a loss
    s.signal(6, K::EnterLong).signal(7, K::ExitLong);  // +1
    s.run();
    EXPECT_EQ(val(s.result.wins[sideLong]), 3);
    EXPECT_EQ(val(s.result.losses[sideLong]), 1);
    EXPECT_EQ(val(s.result.grossLoss[sideLong]), 0.0);
    EXPECT_EQ(val(s.result.maxWinStreak[sideTotal]), 2);
    EXPECT_EQ(val(s.result.maxLossStreak[sideTotal]), 1);
    EXPECT_EQ(val(s.result.maxWinStreak[sideShort]), 0);
}

TEST(Simulator, BreakEvenAtIndexPricesLoses) {
    struct Case {
        const char* what;
        float price;  // in and out
        bool futures;
        K entry, exit;
    };
    // Above a few hundred a float cannot hold price + 0.00001: the comparison must not be
    // made in single precision, or an unchanged price would count as a win.
    const Case cases[] = {
        {"S&P 500 long", 1343.25f, false, K::EnterLong, K::ExitLong},
        {"S&P 500 short", 1343.0f, false, K::EnterShort, K::ExitShort},
        {"index futures long", 2150.0f, true, K::EnterLong, K::ExitLong},
        {"index futures short", 2150.4f, true, K::EnterShort, K::ExitShort},
    };
    for (const Case& c : cases) {
        Sim s;
        if (c.futures) {
            s.market = 30;
            s.terms = {true, 300, 0.2f};
        }
        s.closes({c.price, c.price}).signal(0, c.entry).signal(1, c.exit);
        s.run();
        EXPECT_EQ(val(s.result.trades[sideLong]) + val(s.result.trades[sideShort]), 1) << c.what;
        EXPECT_EQ(val(s.result.wins[sideLong]) + val(s.result.wins[sideShort]), 0) << c.what;
        EXPECT_EQ(val(s.result.losses[sideLong]) + val(s.result.losses[sideShort]), 1) << c.what;
        EXPECT_EQ(val(s.result.maxLossStreak[sideTotal]), 1) << c.what;
    }
}

TEST(Simulator, RelativeReturnAgainstTheReference) {
    Sim s;
    s.closes({10, 11});
    BarRecord r0 = s.bars[0], r1 = s.bars[1];
    r0.close = 100, r1.close = 104;  // the reference rose 4 %
    s.reference = {r0, r1};
    s.signal(0, K::EnterLong).signal(1, K::ExitLong);
    s.run();
    EXPECT_NEAR(val(s.signals[1].alphaPct), 10.0f - 4.0f, 1e-4);
    EXPECT_NEAR(val(s.result.alphaSum[sideLong]), 6.0f, 1e-4);
}

TEST(Simulator, ReferenceSearchedFromTheLastTradeFindsWhatAWholeSearchFinds) {
    // 300 bars; the reference lacks every 7th of them (its first or last close stands in) and
    // rises by its own steps. Long and short trades of every length, some overlapping, and stops
    // that close both sides at the earlier entry: the same figures either way.
    auto simulate = [](bool ordered) {
        Sim s;
        s.referenceOrdered = ordered;
        for (int i = 0; i < 300; ++i) s.closes({10.0f + static_cast<float>(i % 17)});
        for (int i = 0; i < 300; ++i) {
            if (i % 7 == 3) continue;
            BarRecord r = s.bars[static_cast<std::size_t>(i)];
            r.close = 100.0f + static_cast<float>(i * i % 101);
            s.reference.push_back(r);
        }
        s.scheme.targetPeriodOn = 1;
        s.scheme.targetPeriod = 9;
        for (int i = 0; i + 5 < 300; i += 1 + i % 11) {
            s.signal(i, i % 3 ? K::EnterLong : K::EnterShort);
            s.signal(i + 1 + i % 5, i % 3 ? K::ExitLong : K::ExitShort);
        }
        s.run();
        return s;
    };
    Sim searched = simulate(true), whole = simulate(false);
    ASSERT_EQ(searched.signals.size(), whole.signals.size());
    int trades = 0;
    for (std::size_t i = 0; i < whole.signals.size(); ++i) {
        EXPECT_EQ(val(searched.signals[i].alphaPct), val(whole.signals[i].alphaPct)) << i;
        trades += whole.signals[i].alphaPct != 0;
    }
    EXPECT_GT(trades, 20);
    for (int side : {sideLong, sideShort, sideTotal})
        EXPECT_EQ(val(searched.result.alphaSum[side]), val(whole.result.alphaSum[side])) << side;
    EXPECT_EQ(std::memcmp(&searched.result, &whole.result, sizeof(EvalResult)), 0);
}

}  // namespace kvt
