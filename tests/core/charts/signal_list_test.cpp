// The signal window's list, title and selection rules, without a window.

#include "core/charts/signal_list.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/charts/signal_selection.h"
#include "core/charts/signal_task.h"
#include "core/engine/signal_kind.h"
#include "core/engine/signal_kind_text.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"
#include "support/packed.h"

namespace kvt {
namespace {

using K = SignalKind;

DateStamp stamp(int date, int hour = 0, int minute = 0, int second = 0) {
    DateStamp d = DateStamp::fromDate(date);
    d.hour = static_cast<std::uint8_t>(hour);
    d.minute = static_cast<std::uint8_t>(minute);
    d.second = static_cast<std::uint8_t>(second);
    return d;
}

// Price, quantity, fee and the rest stay zero until a test sets them. An exit left at the default
// profit of 0 gets the image of a loss.
TradeSignal record(K kind, DateStamp when, float capital, float profit = 0) {
    TradeSignal s = zeroed<TradeSignal>();
    s.setKind(kind);
    s.stamp = when;
    s.capitalAfter = capital;
    s.profit = profit;
    return s;
}

// The name goes through gbk() and the code does not. The type stays 0, so a test that matches by
// formula type has to set it.
EvalJob job(std::uint32_t id, int market, const char* code, const char* name) {
    EvalJob j = zeroed<EvalJob>();
    j.formulaId = id;
    j.market = static_cast<std::uint16_t>(market);
    setFieldText(j.code, code);
    setFieldText(j.name, gbk(name));
    return j;
}

// A host that answers the instrument information and record of three instruments: a stock,
// a futures contract and an option with three decimals.
std::int32_t instrumentHost(const char* code, std::uint16_t, std::uint16_t request, void* buffer,
                            std::int16_t, const DateStamp*, const DateStamp*, std::uint8_t,
                            std::int32_t extra) {
    auto* b = static_cast<std::uint8_t*>(buffer);
    // A std::string must not be built from a null pointer, so a null code becomes empty and
    // matches none of the instruments.
    const std::string c = code ? code : "";
    switch (request) {
        case 105:
            // Byte 40 marks the futures contract and byte 48 the option. Both are written as 0 for
            // other codes, so the answer does not depend on what the buffer held.
            b[40] = c == "IF00" ? 1 : 0;
            b[48] = c == "OPT1" ? 1 : 0;
            return 1;
        case 125:
            // The 7 returned for the option has to come back as extra in request 126, which then
            // answers 3 decimals instead of 2.
            return c == "OPT1" ? 7 : -1;
        case 126: {
            std::uint16_t decimals = extra == 7 ? 3 : 2;
            // memcpy puts the 16-bit value into the byte buffer without breaking aliasing or
            // alignment rules.
            std::memcpy(b + 62, &decimals, 2);
            return 1;
        }
        default:
            return 0;
    }
}

}  // namespace

TEST(SignalList, ColumnsAndRowTexts) {
    std::vector<SignalColumn> columns = signalListColumns();
    ASSERT_EQ(columns.size(), 12u);
    const char* headers[] = {"品种代码",  "品种名称",       "时间",       "信号",
                             "价格(元)",  "交易量(股/手)",  "成交额(元)", "收益(元)",
                             "收益率(%)", "相对收益率α(%)", "手续费(元)", "可用资金(元)"};
    const int widths[] = {70, 70, 130, 65, 65, 100, 80, 80, 80, 110, 80, 90};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        EXPECT_EQ(columns[i].header, gbk(headers[i])) << i;
        EXPECT_EQ(columns[i].width, widths[i]) << i;
        EXPECT_EQ(columns[i].centred, i >= 1 && i <= 3) << i;
    }

    // The 15 seconds are there to show that the time column drops them.
    TradeSignal s = record(K::ExitLong, stamp(20240305, 9, 30, 15), 101234.5f, 234.5f);
    // As a float 12.345 lies slightly above that value, so two decimals round it up to 12.35,
    // while one decimal gives 12.3.
    s.price = 12.345f;
    s.quantity = 1000;
    s.amount = 12345;
    // The return is a ratio and is shown times 100, as 5.23; the alpha below is already in percent
    // and is shown unscaled.
    s.returnRatio = 0.0523f;
    s.alphaPct = 1.25f;
    s.fee = 5.5f;
    std::vector<std::string> expected = {
        "000001", gbk("模拟股份01"), "2024-03-05 09:30", gbk("卖平"), "12.35",
        "1000",   "12345.00",        "234.50",           "5.23",      "1.25",
        "5.50",   "101234.50"};
    EXPECT_EQ(signalRow(job(1, 0, "000001", "模拟股份01"), s, 2), expected);
    // The price column alone follows the instrument's decimals.
    EXPECT_EQ(signalRow(job(1, 0, "000001", ""), s, 1)[4], "12.3");
    EXPECT_EQ(signalRow(job(1, 0, "000001", ""), s, 3)[4], "12.345");
    EXPECT_EQ(signalRow(job(1, 0, "000001", ""), s, 0)[4], "12");
}

TEST(SignalList, KindsImagesAndListedRecords) {
    struct Case {
        K kind;
        float profit;
        const char* text;
        bool listed;
        SignalImage image;
    };
    const Case cases[] = {
        {K::EnterLong, 0, "买开", true, SignalImage::Entry},
        {K::EnterShort, 9, "卖开", true, SignalImage::Entry},  // an entry whatever its profit
        {K::ExitLong, 5, "卖平", true, SignalImage::Gain},
        {K::ExitShort, 0, "买平", true, SignalImage::Loss},  // no gain is a loss's image
        {K::TakeProfit, 1, "止赢", true, SignalImage::Gain},
        {K::StopLoss, -2, "止损", true, SignalImage::Loss},
        {K::TargetPeriod, 3, "目标周期", true, SignalImage::Gain},
        {K::ExitLongMid, -1, "清多仓", true, SignalImage::Loss},
        {K::ExitShortMid, 1, "清空仓", true, SignalImage::Gain},
        {K::FinalClose, 1, "平盘", true, SignalImage::Gain},
        {K::Ignored, 0, "", false, SignalImage::Loss},
        {K::ReverseToLong, 0, "", false, SignalImage::Loss},
        {K::ReverseToShort, 0, "", false, SignalImage::Loss},
    };
    for (const Case& c : cases) {
        TradeSignal s = record(c.kind, stamp(20240101), 0, c.profit);
        EXPECT_EQ(signalKindText(kindValue(c.kind)), gbk(c.text)) << kindValue(c.kind);
        EXPECT_EQ(listedSignal(s), c.listed) << kindValue(c.kind);
        // Kinds that are not listed need no image, so the one in their rows is a filler and is not
        // compared.
        if (c.listed) {
            EXPECT_EQ(signalImage(s), c.image) << kindValue(c.kind);
        }
    }
    EXPECT_EQ(signalImageIcon(SignalImage::Entry), 4122);
    EXPECT_EQ(signalImageIcon(SignalImage::Gain), 4120);
    EXPECT_EQ(signalImageIcon(SignalImage::Loss), 4119);
}

TEST(SignalList, PriceDecimalsByInstrument) {
    struct Case {
        bool futures, option;
        int decimals, expected;
    };
    // Futures win over the option mark and get 1 decimal. An option uses the decimals passed, held
    // within 0 and 4, so -1 becomes 0 and 6 becomes 4. Anything else has 2, even when 3 is passed.
    const Case cases[] = {
        {true, false, 3, 1},  {true, true, 3, 1},  {false, true, 3, 3},  {false, true, 0, 0},
        {false, true, -1, 0}, {false, true, 6, 4}, {false, false, 3, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(signalPriceDecimals(c.futures, c.option, c.decimals), c.expected)
            << c.futures << c.option << c.decimals;

    resetGlobalState();
    // The callback is global, so the state is reset before it is set and again at the end;
    // otherwise later tests could still reach this host.
    HostDataCallback = instrumentHost;
    EXPECT_EQ(signalPriceDecimalsOf(job(1, 0, "000001", "")), 2);
    EXPECT_EQ(signalPriceDecimalsOf(job(1, 30, "IF00", "")), 1);
    // The host answers 2 decimals unless it is handed its own 7, so a result of 3 shows that the
    // number was passed on to the second request.
    EXPECT_EQ(signalPriceDecimalsOf(job(1, 8, "OPT1", "")), 3);
    resetGlobalState();
}

TEST(SignalList, TitleByMode) {
    FormulaEntry expert = zeroed<FormulaEntry>();
    expert.type = formulaExpert;
    setFieldText(expert.shortName, "MAEXP");
    setFieldText(expert.description, gbk("均线专家系统"));
    FormulaEntry composite = zeroed<FormulaEntry>();
    // This entry has no names of its own, so its title text must come from compositeName.
    composite.type = formulaComposite;
    EvalJob key = job(1, 0, "000001", "模拟股份01");
    struct Case {
        bool multi, combination;
        const FormulaEntry* entry;
        const char* combinationName;
        const char* title;
    };
    const Case cases[] = {
        {false, false, &expert, "", "交易信号-MAEXP-均线专家系统-000001-模拟股份01"},
        {false, false, &composite, "", "交易信号-双均线-000001-模拟股份01"},
        {false, true, &expert, "组合一", "交易信号-MAEXP-均线专家系统-000001-模拟股份01"},
        {true, false, &expert, "", "交易信号-MAEXP-均线专家系统"},
        {true, false, &composite, "", "交易信号-双均线"},
        {true, true, &expert, "组合一", "交易信号 - 组合一"},
        {true, true, &expert, "", "交易信号"},
    };
    // The composite name is filled in whatever the mode, so the expert cases also show that it is
    // ignored there. With several jobs the instrument drops out of the title, and a combination
    // replaces the formula text too; with one job the combination name has no effect.
    for (const Case& c : cases) {
        SignalTitle t;
        t.multiJob = c.multi;
        t.combination = c.combination;
        t.entry = c.entry;
        t.job = &key;
        t.compositeName = gbk("双均线");
        t.combinationName = gbk(c.combinationName);
        EXPECT_EQ(signalWindowTitle(t), gbk(c.title)) << c.title;
    }
}

TEST(SignalSelection, StampsCompareAtThePeriodsPrecision) {
    struct Case {
        DateStamp a, b;
        PeriodId period;
        bool same;
    };
    // Min60 compares date and hour, Day the date, Month the year and month. The Min5, Quarter and
    // Sec5 rows go to the minute: 9:30 and 9:31 differ, while 9:30:00 and 9:30:05 do not.
    const Case cases[] = {
        {stamp(20240105, 10, 5), stamp(20240105, 10, 55), PeriodId::Min60, true},
        {stamp(20240105, 10, 5), stamp(20240105, 11, 5), PeriodId::Min60, false},
        {stamp(20240105, 9, 30), stamp(20240105, 15, 0), PeriodId::Day, true},
        {stamp(20240105), stamp(20240106), PeriodId::Day, false},
        // Weeks run from Sunday to Saturday.
        {stamp(20240107), stamp(20240113), PeriodId::Week, true},   // Sunday .. Saturday
        {stamp(20240106), stamp(20240107), PeriodId::Week, false},  // Saturday, Sunday
        {stamp(20240225), stamp(20240302), PeriodId::Week, true},   // across 29 February
        {stamp(20240302), stamp(20240303), PeriodId::Week, false},
        {stamp(20000227), stamp(20000304), PeriodId::Week, true},  // 2000 was a leap year
        {stamp(21000228), stamp(21000306), PeriodId::Week, true},  // 2100 will not be one
        {stamp(21000306), stamp(21000307), PeriodId::Week, false},
        {stamp(19751231), stamp(19801231), PeriodId::Week, true},  // before 1980: as 1980
        {stamp(20240131), stamp(20240101), PeriodId::Month, true},
        {stamp(20240131), stamp(20240201), PeriodId::Month, false},
        {stamp(20230131), stamp(20240131), PeriodId::Month, false},
        {stamp(20240105, 9, 30, 0), stamp(20240105, 9, 30, 59), PeriodId::Min5, true},
        {stamp(20240105, 9, 30), stamp(20240105, 9, 31), PeriodId::Min5, false},
        {stamp(20240105, 9, 30), stamp(20240105, 9, 31), PeriodId::Quarter, false},
        {stamp(20240105, 9, 30), stamp(20240105, 9, 30, 5), PeriodId::Sec5, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(sameStampAtPeriod(c.a, c.b, periodNumber(c.period)), c.same)
            << c.a.yyyymmdd() << " " << c.b.yyyymmdd() << " period " << periodNumber(c.period);
    // 1 January 1980 was a Tuesday, so week 0 has just the five days to Saturday the 5th, and
    // Sunday the 6th opens week 1.
    EXPECT_EQ(weekNumber(stamp(19800105)), 0);  // Saturday of the first week
    EXPECT_EQ(weekNumber(stamp(19800106)), 1);
}

TEST(SignalSelection, ExitSelectsItsCapitalPointAndEntryNone) {
    // Two exits fall on one day. At day precision their stamps are equal, so the capital has to
    // tell them apart: 1100 for point 1 and 1050 for point 2.
    const std::vector<TradeSignal> curve = {
        record(K::EnterLong, stamp(20240102), 1000),  // the start record, zeroed but its stamp
        record(K::ExitLong, stamp(20240105, 10), 1100),
        record(K::StopLoss, stamp(20240105, 14), 1050),
    };
    struct Case {
        TradeSignal r;
        PeriodId period;
        int point;
    };
    // A point matches when the capital and the stamp at the period's precision both agree. 9:00
    // and 10:00 match by day but not by hour, and Saturday 6 January is in the week of Friday the
    // 5th. The EnterLong row equals the start record in both and still finds none, because its
    // kind rules it out.
    const Case cases[] = {
        {record(K::StopLoss, stamp(20240105, 14), 1050), PeriodId::Day, 2},
        {record(K::ExitLong, stamp(20240105, 9), 1100), PeriodId::Day, 1},  // same day
        {record(K::ExitLong, stamp(20240105, 9), 1100), PeriodId::Min60, -1},
        {record(K::ExitLong, stamp(20240106), 1100), PeriodId::Week, 1},
        {record(K::ExitLong, stamp(20240105, 10), 1101), PeriodId::Day, -1},  // capital differs
        {record(K::EnterLong, stamp(20240102), 1000), PeriodId::Day, -1},     // entries: none
        {record(K::EnterShort, stamp(20240105, 10), 1100), PeriodId::Day, -1},
        {record(K::ReverseToLong, stamp(20240105, 10), 1100), PeriodId::Day, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(capitalPointOf(curve, c.r, periodNumber(c.period)), c.point)
            << c.r.kind << " " << c.r.stamp.hour;
}

TEST(SignalSelection, CombinationItemsAndTheirSchemeCopy) {
    auto item = [](std::uint32_t id, int market, const char* code) {
        CombinationItem it = zeroed<CombinationItem>();
        it.formula.id = id;
        it.formula.type = formulaExpert;
        it.instrument.market = static_cast<std::uint8_t>(market);
        setFieldText(it.instrument.code, code);
        return it;
    };
    std::vector<CombinationItem> items = {item(5, 0, "000001"), item(5, 1, "600001"),
                                          item(7, 0, "000001")};
    EvalJob second = job(5, 1, "600001", "");
    second.type = formulaExpert;
    // The result points into items, so the vector must outlive it and must not grow while it is in
    // use.
    EXPECT_EQ(itemOfSignalJob(items, second), &items[1]);  // ids alone collide
    // No item has this code, so the search falls back to the first with formula id 5. An id that
    // no item has, as below, gives null.
    EXPECT_EQ(itemOfSignalJob(items, job(5, 0, "999999", "")), &items[0]);
    EXPECT_EQ(itemOfSignalJob(items, job(9, 0, "000001", "")), nullptr);

    CombinationItem it = items[0];
    // Bytes that count up from 1 show both which settings are copied and where they land.
    for (std::size_t i = 0; i < sizeof it.settings; ++i)
        it.settings[i] = static_cast<std::uint8_t>(i + 1);
    SchemeRecord copy = schemeCopyOfItem(it);
    ASSERT_EQ(copy.size(), 239u);
    // The first 44 settings bytes go to offsets 4 to 47: byte 4 holds settings[0] = 1 and byte 47
    // holds settings[43] = 44. The rest of the 239 bytes must be zero.
    for (std::size_t i = 0; i < copy.size(); ++i)
        EXPECT_EQ(copy.data()[i], i >= 4 && i < 48 ? i - 3 : 0) << "byte " << i;
}

TEST(SignalTask, CancelKeepsOnlyTheFinishedParts) {
    struct Case {
        bool list, capital, floating, monthly;
        // True means the part is thrown away, in the order list, capital, floating, monthly.
        DiscardedParts discarded;
    };
    // The parts build on one another in that order, so the first unfinished one discards itself
    // and those after it. Finished floating and monthly parts are dropped when the capital is
    // missing, and without the list nothing is kept.
    const Case cases[] = {
        {true, true, true, true, {false, false, false, false}},
        {true, true, true, false, {false, false, false, true}},
        {true, true, false, false, {false, false, true, true}},  // cancelled in the floating
        {true, false, false, false, {false, true, true, true}},
        {false, false, false, false, {true, true, true, true}},
        // A part counts only with those it builds on.
        {false, true, true, true, {true, true, true, true}},
        {true, false, true, true, {false, true, true, true}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(discardedParts(c.list, c.capital, c.floating, c.monthly), c.discarded)
            << c.list << c.capital << c.floating << c.monthly;
}

}  // namespace kvt
