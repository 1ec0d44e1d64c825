/*
 * Builds the settings report as one GBK string, section by section, from the chosen formula and
 * the scheme's head. buildSettingsReport first runs the formula test and then resolves the opening
 * condition, since either can end the report before any text is written. The section helpers only
 * format what they are given, and they must be appended in the order used there because some
 * sections begin with the line end that the previous one leaves out.
 */
#include "core/setup/settings_report.h"

#include <cstdio>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/value_tables.h"
#include "core/setup/entry_texts.h"
#include "core/setup/setting_numbers.h"

namespace kvt {
namespace {

// Text of the report from a format of our own source (UTF-8, made GBK first: no GBK trail
// byte is '%', so the format's directives survive the conversion).
template <typename... Args>
std::string printed(const char* utf8Format, Args... args) {
    // Only the format is converted; the arguments go in as they are, so text for a %s must already
    // be GBK. A result longer than 1023 bytes is cut.
    const std::string format = gbk(utf8Format);
    char b[1024];
    std::snprintf(b, sizeof b, format.c_str(), args...);
    return b;
}

// "开仓条件：…" without its line end. False when the chosen indicator is missing.
bool openingCondition(const FormulaChoice& choice, CMainCalcInterface* library, std::string& out) {
    // The tests run in order of precedence: a composite choice wins over a tradable one, and both
    // win over the formula's type.
    const FormulaEntry& f = choice.formula;
    if (choice.composite) {
        out = gbk("开仓条件：复合公式发出的开仓信号");
    } else if (choice.tradable) {
        out = gbk("开仓条件：可交易指标公式发出的开仓信号");
    } else if (f.type == formulaCondition) {
        out = gbk("开仓条件：条件选股公式发出的开仓信号");
    } else if (f.type == formulaExpert) {
        out = gbk("开仓条件：专家系统公式发出的开仓信号");
    } else {
        // Only this last case asks the library, so a null library matters for no other kind of
        // choice. On failure out is left untouched.
        const tag_INDEXINFO* info = library ? library->GetIndexInfo(f.type, f.number) : nullptr;
        if (!info) return false;
        out = gbk("开仓条件：技术指标公式") + conditionText(f, *info);
    }
    return true;
}

// An openBy or sizing mode that matches no case leaves just the heading and its line end. The
// leading line end closes the opening condition's line.
std::string openingMethod(const SchemeHead& h) {
    std::string out = gbk("\r\n开仓方式：");
    if (h.openBy == fieldValue(OpenBy::Capital)) {
        // Trimmed so that a share of 50 reads "50%" rather than "50.000000%"; the doubled percent
        // sign in the formats prints one.
        const std::string value = trimmedNumber(h.sizingValue);
        switch (h.sizingMode) {
            case fieldValue(SizingMode::AllCapital):
                out += gbk("使用全部资金开仓");
                break;
            case fieldValue(SizingMode::PartOfCapital):
                out += printed("使用部分资金开仓,每次投入%s%%的可用资金", value.c_str());
                break;
            case fieldValue(SizingMode::FixedAmount):
                out += printed("使用固定资金开仓,每次投入%s元可用资金", value.c_str());
                break;
            default:
                break;
        }
    } else if (h.openBy == fieldValue(OpenBy::Quantity)) {
        out += printed("固定数量开仓\r\n\t   股票: %d股，期货/期权: %d手", h.stockQuantity,
                       h.futuresQuantity);
    }
    return out + "\r\n";
}

// The stop price line and the reference instrument are written whatever the settings. In between,
// each switched-on rule adds its own line, and a single line stands in when all three are off. The
// part ends with an empty line that sets off the trading section.
std::string closingRules(const SchemeHead& h) {
    std::string out = gbk("平仓条件：公式中定义的平仓条件\r\n") +
                      printed("止损平仓：按当日收盘价计算是否满足止损条件,按%s平仓",
                              stopPriceTable().text(fieldValue(h.stopPrice())).c_str()) +
                      "\r\n";
    if (h.maxLossOn)
        out += printed("\t   最大损失止损平仓：与开仓资金相比亏损达到%s%%,则全部数量平仓",
                       trimmedNumber(h.maxLoss).c_str()) +
               "\r\n";
    if (h.maxProfitOn)
        out += printed("\t   最大收益止盈平仓：与开仓资金相比收益达到%s%%,则全部数量平仓",
                       trimmedNumber(h.maxProfit).c_str()) +
               "\r\n";
    if (h.targetPeriodOn)
        out +=
            printed("\t   目标周期平仓：开仓达到%d个周期,则全部数量平仓", h.targetPeriod) + "\r\n";
    if (!h.maxLossOn && !h.maxProfitOn && !h.targetPeriodOn)
        out += gbk("\t   未设置止损平仓条件\r\n");
    // Depends on its own flag alone and may follow either the rules or the line saying that none
    // is set.
    if (h.timeDimension) out += gbk("\t   增加时间维度的显示方式\r\n");
    out += printed("\t   计算相对收益率选择的参照品种：%s",
                   InstrumentNameOf(h.referenceMarket, h.referenceCode).c_str()) +
           "\r\n\r\n";
    return out;
}

std::string pricePoint(PricePoint p) {
    return pricePointTable().text(fieldValue(p));
}

// The price points, the fees, the margin and the slippage; the price points' last line has no
// line end of its own, the fees' first starts with one.
std::string trading(const SchemeHead& h) {
    std::string out = gbk("交易类型：多头及空头评测\r\n交易时机与价位：\r\n");
    // The temporary strings behind c_str() live until the end of the full expression, so they are
    // still valid while printed copies them.
    out += printed("\t   多头开仓,%s\r\n\t   多头平仓,%s", pricePoint(h.longEntryPoint()).c_str(),
                   pricePoint(h.longExitPoint()).c_str()) +
           "\r\n";
    out += printed("\t   空头开仓,%s\r\n\t   空头平仓,%s", pricePoint(h.shortEntryPoint()).c_str(),
                   pricePoint(h.shortExitPoint()).c_str());
    // The fee modes as the simulator takes them: anything but per lot is by turnover.
    if (h.feeMode(false) == FeeMode::ByTurnover)
        out +=
            printed("\r\n股票交易费率：买入: %.4f%%  卖出: %.4f%%", h.stockBuyFee, h.stockSellFee);
    else
        out += printed("\r\n股票交易费率：%.2f 元/手", h.stockFeePerLot);
    out += "\r\n";
    // The argument of feeMode selects the market: false above for the stock fees, true here for
    // the futures fees. The two modes are independent, so one report can show a rate for one and
    // an amount per lot for the other.
    if (h.feeMode(true) == FeeMode::ByTurnover)
        out +=
            printed("期货交易费率：买入: %.4f%%  卖出: %.4f%%", h.futuresBuyFee, h.futuresSellFee);
    else
        out += printed("期货交易费率：%.2f 元/手", h.futuresFeePerLot);
    out += "\r\n";
    out += printed("期货保证金：%d%%", h.futuresMargin) + "\r\n";
    out += printed("滑点：%d个最小变动价位", h.slippage) + "\r\n";
    out += gbk("注：由于行情复权造成价格为负数时，此部分数据不参与评测。\r\n");
    return out;
}

}  // namespace

std::string indicatorMissingText() {
    return gbk("技术指标条件设置错误!请重新选择评测的公式!");
}

SettingsReport buildSettingsReport(const FormulaChoice& choice, const SchemeRecord& scheme,
                                   const PeriodTable& periods, CMainCalcInterface* library) {
    SettingsReport report;
    // Holds pointers to choice.formula and scheme, not copies, so both must outlive the check.
    SelectionState state{choice.selected, choice.tradable, choice.composite, &choice.formula,
                         &scheme};
    report.check = checkFormulaSelection(state);
    // The text stays empty on this return and on the next; callers tell the two apart by check and
    // indicatorMissing.
    if (report.check != SelectionCheck::Valid) return report;
    std::string condition;
    // Resolved before anything is written, so a missing indicator never leaves half a report
    // behind.
    if (!openingCondition(choice, library, condition)) {
        report.indicatorMissing = true;
        return report;
    }
    const SchemeHead h = scheme.head();
    std::string& t = report.text;
    t = std::string(34, ' ') + gbk("程序交易评测设置报告\r\n");
    t += gbk("评测公式：") + formulaDescription(choice, periods) + "\r\n";
    // Dates are whole numbers of the form yyyymmdd: 20240315 gives 20240315 / 10000 = 2024, then
    // 202403 % 100 = 3, printed as "03", and finally 15.
    t += printed(
             "评测时段：%.4d/%.2d/%.2d-%.4d/%.2d/%.2d 向前多取%d个数据用于计算 "
             "强制平仓计入收益\r\n评测品种：%d只 初始投入%s元",
             h.startDate / 10000, h.startDate / 100 % 100, h.startDate % 100, h.endDate / 10000,
             h.endDate / 100 % 100, h.endDate % 100, h.extraBars, scheme.instrumentCount(),
             trimmedNumber(h.initialCapital).c_str()) +
         "\r\n";
    t += condition;  // the opening method's part starts with the line end
    t += openingMethod(h);
    t += closingRules(h);
    t += trading(h);
    return report;
}

}  // namespace kvt
