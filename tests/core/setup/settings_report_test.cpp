/*
 * Checks the text report that buildSettingsReport makes from a formula choice, a scheme record,
 * the period table and the formula library. The fixture first brings up the engine suite and reads
 * the periods from the host; macdChoice and twoInstruments then supply a valid baseline. That
 * baseline is compared whole once, then altered case by case to look for the affected lines, and
 * finally spoiled to see that a refusal names its reason and leaves no text. The report is GBK, so
 * expected texts pass through gbk() before they are compared.
 */
#include "core/setup/settings_report.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/engine_fixture.h"
#include "support/instrument_ref.h"

namespace kvt {
namespace {

using test::instrument;

// The baselines are built anew on every call, so a case can alter its own copy without touching
// the next one; only the period table is kept as a member for the length of a test.
class SettingsReportTest : public test::EngineSuite {
protected:
    void SetUp() override {
        // The base set-up runs before the host is asked for its periods. The period names in the
        // reports, such as 日线, are therefore the host's own and not texts planted by this fixture.
        EngineSuite::SetUp();
        host::fetchPeriodTable(periods);
    }

    // MACD(12,26,9) with DIF crossing above DEA, on two instruments from 5 January 2023 to
    // 5 January 2024, closed after 20 bars; the other settings are the defaults.
    static FormulaChoice macdChoice() {
        FormulaChoice c;
        c.selected = true;
        c.formula = entry(formulaIndicator, "MACD");
        // Lines are numbered from 0: 0 is DIF, 1 is DEA and 2, used in a case further down, is
        // MACD. Operator 3 is the upward cross; the cases below show 1 as above, 2 as below and 5
        // as a turn upwards.
        c.formula.conditionLineA = 0;
        c.formula.conditionOp = 3;
        c.formula.conditionLineB = 1;
        return c;
    }
    static SchemeRecord twoInstruments() {
        SchemeRecord r = defaultSchemeRecord();
        r.editHead([](SchemeHead& h) {
            h.startDate = 20230105;
            h.endDate = 20240105;
            // Gives the scheme one closing rule. Without one a condition formula is refused with
            // NoClosingRule, whereas an expert system still gets its report.
            h.targetPeriodOn = 1;
        });
        r.setInstruments({instrument(0, "000001"), instrument(1, "600001")});
        return r;
    }

    SettingsReport build(const FormulaChoice& c, const SchemeRecord& r) {
        return buildSettingsReport(c, r, periods, library);
    }

    PeriodTable periods = zeroed<PeriodTable>();
};

TEST_F(SettingsReportTest, ListsEverySettingInItsOrder) {
    const SettingsReport report = build(macdChoice(), twoInstruments());
    // Asserted before the text is compared, so a refused baseline shows up as that and not as a
    // long text difference.
    ASSERT_TRUE(report.built());
    // Comparing the whole text fixes the order of the lines, their indents and the CR LF ends. It
    // also pins the defaults: a change in defaultSchemeRecord to the capital, fees, margin or
    // price points fails here. Numbers follow their line's own format: the date 20230105 becomes
    // 2023/01/05, fee rates keep four decimals, and the margin is a bare 12.
    EXPECT_EQ(report.text,
              gbk("                                  程序交易评测设置报告\r\n"
                  "评测公式：技术指标公式-(日线)-MACD(12,26,9)\r\n"
                  "评测时段：2023/01/05-2024/01/05 向前多取100个数据用于计算 强制平仓计入收益\r\n"
                  "评测品种：2只 初始投入1000000元\r\n"
                  "开仓条件：技术指标公式DIF上穿DEA\r\n"
                  "开仓方式：固定数量开仓\r\n"
                  "\t   股票: 100股，期货/期权: 1手\r\n"
                  "平仓条件：公式中定义的平仓条件\r\n"
                  "止损平仓：按当日收盘价计算是否满足止损条件,按本周期收盘价平仓\r\n"
                  "\t   目标周期平仓：开仓达到20个周期,则全部数量平仓\r\n"
                  "\t   计算相对收益率选择的参照品种：模拟沪深300\r\n"
                  "\r\n"
                  "交易类型：多头及空头评测\r\n"
                  "交易时机与价位：\r\n"
                  "\t   多头开仓,本周期收盘价\r\n"
                  "\t   多头平仓,本周期收盘价\r\n"
                  "\t   空头开仓,本周期收盘价\r\n"
                  "\t   空头平仓,本周期收盘价\r\n"
                  "股票交易费率：买入: 0.0500%  卖出: 0.1500%\r\n"
                  "期货交易费率：买入: 0.0025%  卖出: 0.0025%\r\n"
                  "期货保证金：12%\r\n"
                  "滑点：0个最小变动价位\r\n"
                  "注：由于行情复权造成价格为负数时，此部分数据不参与评测。\r\n"));
}

TEST_F(SettingsReportTest, EachSettingChangesItsLine) {
    using Choice = std::function<void(FormulaChoice&)>;
    using Head = std::function<void(SchemeHead&)>;
    // Both edits are applied to a fresh baseline. The wanted text must occur as one unbroken
    // piece, so a case that spans several lines also proves that nothing stands between them. An
    // empty absent text switches the second search off.
    struct Case {
        const char* what;
        Choice choice;
        Head head;
        const char* lines;  // present in the report, line ends included
        const char* absent;
    };
    // Functions that do nothing, because calling an empty std::function would throw.
    const Choice same = [](FormulaChoice&) {};
    const Head unchanged = [](SchemeHead&) {};
    const Case cases[] = {
        {"an expert system without closing rules",
         [](FormulaChoice& c) { c.formula = entry(formulaExpert, "MAEXP"); },
         [](SchemeHead& h) { h.targetPeriodOn = 0; },
         "开仓条件：专家系统公式发出的开仓信号\r\n开仓方式：", "目标周期平仓"},
        {"no closing rule", [](FormulaChoice& c) { c.formula = entry(formulaExpert, "MAEXP"); },
         [](SchemeHead& h) { h.targetPeriodOn = 0; },
         "按本周期收盘价平仓\r\n\t   未设置止损平仓条件\r\n\t   计算相对收益率", ""},
        {"a condition formula",
         [](FormulaChoice& c) { c.formula = entry(formulaCondition, "MAGOLD"); }, unchanged,
         "开仓条件：条件选股公式发出的开仓信号\r\n", ""},
        {"a tradable indicator",
         [](FormulaChoice& c) {
             // The formula's type is still the indicator type; the flag alone changes the heading
             // and replaces the line condition with the formula's own signals.
             c.tradable = true;
             c.formula = entry(formulaIndicator, "TRMA");
         },
         unchanged, "评测公式：可交易指标公式-(日线)-TRMA(5,20)\r\n评测时段：", "技术指标公式"},
        {"a tradable indicator opens by its own signals",
         [](FormulaChoice& c) {
             c.tradable = true;
             c.formula = entry(formulaIndicator, "TRMA");
         },
         unchanged, "开仓条件：可交易指标公式发出的开仓信号\r\n", ""},
        {"a composite",
         [](FormulaChoice& c) {
             // The MACD formula stays in the choice, yet neither its name nor its condition may
             // appear once the composite flag is set. Period 5 differs from the formula's daily
             // one, so the weekly name can only come from compositePeriod.
             c.composite = true;
             c.compositePeriod = 5;
             c.compositeName = gbk("趋势");
         },
         unchanged, "评测公式：复合公式-(周线)-趋势\r\n", ""},
        {"a composite opens by its own signals",
         [](FormulaChoice& c) {
             c.composite = true;
             c.compositeName = gbk("趋势");
         },
         unchanged, "开仓条件：复合公式发出的开仓信号\r\n", ""},
        {"line A above a constant",
         [](FormulaChoice& c) {
             c.formula.conditionOp = 1;
             // -1 names no line, so the comparison falls to the constant, printed without trailing
             // zeros as 2.5.
             c.formula.conditionLineB = -1;
             c.formula.conditionConstant = 2.5f;
         },
         unchanged, "开仓条件：技术指标公式DIF大于2.5\r\n", ""},
        {"line A below line MACD",
         [](FormulaChoice& c) {
             c.formula.conditionOp = 2;
             c.formula.conditionLineB = 2;
         },
         unchanged, "开仓条件：技术指标公式DIF小于MACD\r\n", ""},
        {"a line number from 100 is the constant",
         [](FormulaChoice& c) {
             c.formula.conditionOp = 1;
             c.formula.conditionLineB = 100;
             c.formula.conditionConstant = 7;
         },
         unchanged, "开仓条件：技术指标公式DIF大于7\r\n", ""},
        {"a turn up compares with nothing", [](FormulaChoice& c) { c.formula.conditionOp = 5; },
         unchanged, "开仓条件：技术指标公式DIF上拐\r\n", ""},
        {"all the capital", same,
         [](SchemeHead& h) {
             // The baseline opens by fixed quantity, so openBy has to be 0 for sizingMode to
             // decide the wording; the two cases after this one do the same.
             h.openBy = 0;
             h.sizingMode = 0;
         },
         "\r\n开仓方式：使用全部资金开仓\r\n平仓条件：", "固定数量"},
        {"part of the capital", same,
         [](SchemeHead& h) {
             h.openBy = 0;
             h.sizingMode = 1;
             h.sizingValue = 30;
         },
         "\r\n开仓方式：使用部分资金开仓,每次投入30%的可用资金\r\n", ""},
        {"a fixed amount", same,
         [](SchemeHead& h) {
             h.openBy = 0;
             h.sizingMode = 2;
             h.sizingValue = 5000.5;
         },
         "\r\n开仓方式：使用固定资金开仓,每次投入5000.5元可用资金\r\n", ""},
        {"fixed quantities", same,
         [](SchemeHead& h) {
             h.stockQuantity = 300;
             h.futuresQuantity = 2;
         },
         "开仓方式：固定数量开仓\r\n\t   股票: 300股，期货/期权: 2手\r\n", ""},
        {"every closing rule on", same,
         [](SchemeHead& h) {
             // The target period rule is already on in the baseline, so three rules are listed:
             // loss, profit, then target period. With any rule listed, the line saying that none
             // is set has to go.
             h.maxLossOn = 1;
             h.maxLoss = 7.5f;
             h.maxProfitOn = 1;
             h.maxProfit = 12;
             h.targetPeriod = 15;
             // Stop prices have their own numbering: 4 is the next bar's open here, while the
             // entry and exit prices further down reach the same words with 6.
             h.stopPriceChoice = 4;
         },
         "按次周期开盘价平仓\r\n"
         "\t   最大损失止损平仓：与开仓资金相比亏损达到7.5%,则全部数量平仓\r\n"
         "\t   最大收益止盈平仓：与开仓资金相比收益达到12%,则全部数量平仓\r\n"
         "\t   目标周期平仓：开仓达到15个周期,则全部数量平仓\r\n"
         "\t   计算相对收益率",
         "未设置止损平仓条件"},
        {"the time dimension requested", same, [](SchemeHead& h) { h.timeDimension = 1; },
         "\t   增加时间维度的显示方式\r\n\t   计算相对收益率选择的参照品种：模拟沪深300\r\n", ""},
        {"a reference the host does not know", same,
         [](SchemeHead& h) { setFieldText(h.referenceCode, "NOPE"); },
         "\t   计算相对收益率选择的参照品种：\r\n\r\n交易类型：", ""},
        {"price points of the next bar", same,
         [](SchemeHead& h) {
             // Four different numbers make a mix-up between the lines visible: 6 is the next bar's
             // open, 0 the current bar's middle price and 9 the next bar's close.
             h.longEntryPrice = 6;
             h.longExitPrice = 0;
             h.shortEntryPrice = 9;
             h.shortExitPrice = 12;  // outside the table: the close, as the simulator takes it
         },
         "\t   多头开仓,次周期开盘价\r\n\t   多头平仓,本周期中价\r\n"
         "\t   空头开仓,次周期收盘价\r\n\t   空头平仓,本周期收盘价\r\n股票交易费率",
         ""},
        {"fees per lot", same,
         [](SchemeHead& h) {
             h.stockFeeMode = 1;
             h.futuresFeeMode = 1;
             // Only the stock fee is set, so the 3.00 expected for futures is the default record's
             // value. Fees per lot show two decimals, rates by turnover four.
             h.stockFeePerLot = 12.5f;
         },
         "股票交易费率：12.50 元/手\r\n期货交易费率：3.00 元/手\r\n", ""},
        {"a fee mode outside the set is by turnover", same,
         [](SchemeHead& h) { h.futuresFeeMode = 7; },
         "期货交易费率：买入: 0.0025%  卖出: 0.0025%\r\n", "元/手"},
        {"margin and slippage", same,
         [](SchemeHead& h) {
             h.futuresMargin = 15;
             h.slippage = 2;
         },
         "期货保证金：15%\r\n滑点：2个最小变动价位\r\n", ""},
        {"capital and warm-up", same,
         [](SchemeHead& h) {
             h.initialCapital = 2.5;
             h.extraBars = 250;
         },
         "向前多取250个数据用于计算 强制平仓计入收益\r\n评测品种：2只 初始投入2.5元\r\n", ""},
    };
    for (const Case& c : cases) {
        FormulaChoice choice = macdChoice();
        c.choice(choice);
        // Built inside the loop, so the settings of one case cannot leak into the next.
        SchemeRecord scheme = twoInstruments();
        scheme.editHead(c.head);
        const SettingsReport report = build(choice, scheme);
        ASSERT_TRUE(report.built()) << c.what;
        // On failure the report is printed as UTF-8, since its GBK bytes would be unreadable in
        // most test logs.
        EXPECT_NE(report.text.find(gbk(c.lines)), std::string::npos) << c.what << "\n"
                                                                     << gbkToUtf8Lossy(report.text);
        if (*c.absent) {
            EXPECT_EQ(report.text.find(gbk(c.absent)), std::string::npos) << c.what;
        }
    }
}

TEST_F(SettingsReportTest, RefusesAsTheStartDoesAndBuildsNothing) {
    FormulaChoice missing = macdChoice();
    // The name stays MACD and only the number changes, so the lookup in the library must go by
    // number to miss it.
    missing.formula.number = 999;
    FormulaChoice unselected = macdChoice();
    unselected.selected = false;
    FormulaChoice condition = macdChoice();
    condition.formula = entry(formulaCondition, "MAGOLD");
    SchemeRecord noInstrument = twoInstruments();
    noInstrument.setInstruments({});
    SchemeRecord noRule = twoInstruments();
    noRule.editHead([](SchemeHead& h) { h.targetPeriodOn = 0; });
    SchemeRecord reversed = twoInstruments();
    // One day past the end date 20240105, the smallest step that puts the dates in the wrong
    // order.
    reversed.editHead([](SchemeHead& h) { h.startDate = 20240106; });
    SchemeRecord noMargin = twoInstruments();
    noMargin.editHead([](SchemeHead& h) { h.futuresMargin = 0; });
    struct Case {
        const char* what;
        FormulaChoice choice;
        SchemeRecord scheme;
        // The two results are separate: a formula missing from the library leaves the check at
        // Valid and is reported by the flag alone. built() therefore has to be false for either
        // reason.
        SelectionCheck check;
        bool indicatorMissing;
    };
    const Case cases[] = {
        {"no formula", unselected, twoInstruments(), SelectionCheck::NoFormula, false},
        {"no instrument", macdChoice(), noInstrument, SelectionCheck::NoInstrument, false},
        {"a condition without closing rule", condition, noRule, SelectionCheck::NoClosingRule,
         false},
        {"start after end", macdChoice(), reversed, SelectionCheck::StartAfterEnd, false},
        {"no margin", macdChoice(), noMargin, SelectionCheck::NoMargin, false},
        {"an indicator the library lacks", missing, twoInstruments(), SelectionCheck::Valid, true},
    };
    for (const Case& c : cases) {
        const SettingsReport report = build(c.choice, c.scheme);
        EXPECT_EQ(report.check, c.check) << c.what;
        EXPECT_EQ(report.indicatorMissing, c.indicatorMissing) << c.what;
        EXPECT_FALSE(report.built()) << c.what;
        // A refusal leaves no half-written report behind.
        EXPECT_TRUE(report.text.empty()) << c.what;
    }
    EXPECT_EQ(indicatorMissingText(), gbk("技术指标条件设置错误!请重新选择评测的公式!"));
}

}  // namespace
}  // namespace kvt
