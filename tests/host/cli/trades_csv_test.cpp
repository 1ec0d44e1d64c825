// The --trades table: the trade signal window's list as CSV, figures in full.

#include "host/cli/trades_csv.h"

#include <gtest/gtest.h>

#include "core/engine/signal_kind.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_types.h"

namespace kvt::hostapp {
namespace {

// As the amount is a float product, it can differ from the decimal one. Profit, ratios, fee and
// capital stay 0 until the test sets them.
TradeSignal record(int day, SignalKind kind, float price, float quantity) {
    TradeSignal s = zeroed<TradeSignal>();
    setFieldText(s.code, "000001");
    s.stamp = DateStamp::fromDate(20230100 + day);
    s.price = price;
    s.quantity = quantity;
    s.amount = price * quantity;
    s.kind = kindValue(kind);
    return s;
}

}  // namespace

// The list goes in with five records and comes out as three rows in the same order. The stop's
// amount appears as 1000000.06: floats near a million are 0.0625 apart, so these digits are enough
// to read back 1000000.0625.
TEST(TradesCsv, ListsTheExecutedRecordsWithTheWindowsColumns) {
    EvalJob job = zeroed<EvalJob>();
    setFieldText(job.code, "000001");
    TradeSignal entry = record(3, SignalKind::EnterLong, 10.5f, 100);
    entry.fee = 0.525f;
    entry.capitalAfter = 998949.5f;
    TradeSignal exit = record(25, SignalKind::ExitLong, 11.25f, 100);
    // The price difference 11.25 - 10.5 over 100 units; divided by the entry's amount of 1050 it
    // gives the ratio 0.0714 below.
    exit.profit = 75;
    exit.returnRatio = 0.0714f;  // listed in percent: 7.14
    exit.alphaPct = -1.5f;
    exit.fee = 1.6875f;
    exit.capitalAfter = 1000073.25f;
    // Its amount is the float 1000000.0625, written as such.
    TradeSignal stop = record(27, SignalKind::StopLoss, 0.001f, 1e9f);
    // The ratio is listed in percent, -12.5, while alpha_pct is already a percentage and is
    // written unchanged.
    stop.returnRatio = -0.125f;
    // Neither the ignored record nor the reversal is listed (the reversal's halves are).
    std::vector<TradeSignal> list = {entry, record(10, SignalKind::Ignored, 10.75f, 0),
                                     record(20, SignalKind::ReverseToShort, 11.0f, 0), exit, stop};
    // A name with a separator is quoted.
    EXPECT_EQ(tradesCsv(job, gbk("模拟,A"), list),
              "code,name,stamp,kind,signal,price,quantity,amount,profit,return_pct,alpha_pct,fee,"
              "capital_after\n"
              "000001,\"模拟,A\",2023-01-03 00:00:00,0,买开,"
              "10.5,100,1050,0,0,0,0.525,998949.5\n"
              "000001,\"模拟,A\",2023-01-25 00:00:00,1,卖平,"
              "11.25,100,1125,75,7.14,-1.5,1.6875,1000073.25\n"
              "000001,\"模拟,A\",2023-01-27 00:00:00,3,止损,"
              "0.001,1000000000,1000000.06,0,-12.5,0,0,0\n");
}

// Kinds that are not listed as trades, the ignored one and the two reversals, have an empty text,
// and so does a number outside the known kinds, such as 99.
TEST(TradesCsv, KindTextsAreTheWindowsAndQuotesAreDoubled) {
    struct Case {
        SignalKind kind;
        const char* text;
    };
    const Case cases[] = {
        {SignalKind::EnterLong, "买开"},
        {SignalKind::ExitLong, "卖平"},
        {SignalKind::EnterShort, "卖开"},
        {SignalKind::ExitShort, "买平"},
        {SignalKind::TakeProfit, "止赢"},
        {SignalKind::StopLoss, "止损"},
        {SignalKind::TargetPeriod, "目标周期"},
        {SignalKind::ExitLongMid, "清多仓"},
        {SignalKind::ExitShortMid, "清空仓"},
        {SignalKind::FinalClose, "平盘"},
        {SignalKind::Ignored, ""},
        {SignalKind::ReverseToLong, ""},
        {SignalKind::ReverseToShort, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tradeKindText(kindValue(c.kind)), c.text) << kindValue(c.kind);
    EXPECT_EQ(tradeKindText(99), "");

    EvalJob job = zeroed<EvalJob>();
    // The record below carries the code 000001, so finding this one in the row shows that the code
    // column is taken from the job.
    setFieldText(job.code, "A\"1");
    std::string csv = tradesCsv(job, "", {record(3, SignalKind::EnterLong, 1, 1)});
    // The leading newline ties the match to the start of a row. The quote inside the code is
    // doubled and the field wrapped in quotes, while the empty name leaves nothing between its
    // commas.
    EXPECT_NE(csv.find("\n\"A\"\"1\",,2023-01-03 00:00:00,0,"), std::string::npos) << csv;
}

}  // namespace kvt::hostapp
