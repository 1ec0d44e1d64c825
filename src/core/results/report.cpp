/*
 * Renders one evaluation result as a fixed-column GBK text report with CRLF line ends. The report
 * text function walks the record in display order and hands each figure to a small builder, which
 * converts the UTF-8 label, formats the values and appends a padded line. Figures split by side
 * fill three columns; the others fill just the first. The finished text is moved out of the
 * builder at the end.
 */
#include "core/results/report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

// The attribute lets the compiler check arguments against literal formats; the format is parameter
// 1 and the values start at 2.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    // vsnprintf stops at 511 bytes plus the terminator, so longer output is cut. This bounds a
    // whole report line as well as a single value.
    char buf[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buf, sizeof buf, f, args);
    va_end(args);
    return buf;
}

// Collects the report in call order, so the sequence of calls is the layout of the text.
class Report {
public:
    void line(const std::string& label, const std::string& total, const std::string& longSide = "",
              const std::string& shortSide = "") {
        // Widths count bytes, which is why labels are converted to GBK first: a three-character
        // Chinese label takes 6 bytes and gets 19 blanks. Widths are minimums, so a longer text is
        // kept whole and pushes the later columns right.
        m_text += format("%-25s%-20s%-20s%-20s\r\n", label.c_str(), total.c_str(), longSide.c_str(),
                         shortSide.c_str());
    }
    void blank() { m_text += "\r\n"; }
    void separator() { m_text += std::string(73, '-') + "\r\n"; }
    // Moves the text out, so it belongs at the end, after the last line is added.
    std::string take() { return std::move(m_text); }

    // A row of three side values, shown total, long, short. The values come by value: the
    // record is packed, and its arrays may not be bound by reference.
    void sides(const char* utf8Label, const char* f, double total, double longSide,
               double shortSide) {
        // One format serves all three values, so it must hold exactly one conversion for a double;
        // a literal percent sign is written as %%.
        line(gbk(utf8Label), format(f, total), format(f, longSide), format(f, shortSide));
    }
    void sidesInt(const char* utf8Label, int total, int longSide, int shortSide) {
        line(gbk(utf8Label), format("%d", total), format("%d", longSide), format("%d", shortSide));
    }
    // The side columns are left empty but still padded with blanks.
    void single(const char* utf8Label, const std::string& value) { line(gbk(utf8Label), value); }

private:
    std::string m_text;
};

// Splits dates held as yyyymmdd numbers: 20240105 / 10000 is 2024, 20240105 / 100 % 100 is 1 and
// 20240105 % 100 is 5, giving 2024/01/05. A full range is 21 characters, one over its column,
// which shifts only the blank columns after it.
std::string dateRange(int a, int b) {
    return format("%.4d/%.2d/%.2d-%.4d/%.2d/%.2d", a / 10000, a / 100 % 100, a % 100, b / 10000,
                  b / 100 % 100, b % 100);
}

// Zero-padded to the minute, as in 2024/01/05 09:30; its 16 characters fit the 20-byte column.
std::string stamp(const DateStamp& s) {
    return format("%04d/%02d/%02d %02d:%02d", s.year, s.month, s.day, s.hour, s.minute);
}

}  // namespace

std::string reportText(const EvalResult& r0) {
    const EvalResult& r = r0;
    Report t;
    t.line(gbk("指标名称"), gbk("全部交易"), gbk("多头"), gbk("空头"));
    t.separator();
    t.single("评测品种", std::string(fieldText(r.code)) + "-" + std::string(fieldText(r.name)));
    t.single("初始资金", format("%.2f", r.initialCapital));
    t.single("评测日期", dateRange(r.firstDate, r.lastDate));
    // The cast makes the argument match %ld whatever integer type the record uses.
    t.single("有效天数", format("%ld", static_cast<long>(r.calendarDays)));
    t.single("评测周期数", format("%ld", static_cast<long>(r.barCount)));
    t.single("期末权益", format("%.2f", r.finalCapital));
    // The record's arrays hold long at 0, short at 1 and the total at 2, while a row takes the
    // total first. Hence the 2, 0, 1 order here and in the rows below; a new row must keep it or
    // its figures land under the wrong heading.
    t.sides("盈亏时间比", "%.2f", r.winLossTimeRatio[2], r.winLossTimeRatio[0],
            r.winLossTimeRatio[1]);
    t.sides("总盈利", "%.2f", r.grossProfit[2], r.grossProfit[0], r.grossProfit[1]);
    t.sides("总亏损", "%.2f", r.grossLoss[2], r.grossLoss[0], r.grossLoss[1]);
    t.sides("净利润", "%.2f", r.netProfit[2], r.netProfit[0], r.netProfit[1]);
    t.sides("年化收益", "%.2f", r.annualProfit[2], r.annualProfit[0], r.annualProfit[1]);
    t.sides("收益率", "%.2f%%", r.returnPct[2], r.returnPct[0], r.returnPct[1]);
    t.sides("年化收益率", "%.2f%%", r.annualReturnPct[2], r.annualReturnPct[0],
            r.annualReturnPct[1]);
    t.sides("收益率(阿尔法)", "%.2f%%", r.alphaSum[2], r.alphaSum[0], r.alphaSum[1]);
    t.sides("收益率(贝塔)", "%.2f%%", r.excessReturnPct[2], r.excessReturnPct[0],
            r.excessReturnPct[1]);
    t.sides("平均利润", "%.2f", r.avgProfitPerUnit[2], r.avgProfitPerUnit[0],
            r.avgProfitPerUnit[1]);
    // Quantities are doubles printed without decimals, so a fraction is rounded away in the text.
    t.sides("交易量(股/手)", "%.0f", r.tradedQty[2], r.tradedQty[0], r.tradedQty[1]);
    t.sides("盈利量(股/手)", "%.0f", r.winQty[2], r.winQty[0], r.winQty[1]);
    t.sides("亏损量(股/手)", "%.0f", r.lossQty[2], r.lossQty[0], r.lossQty[1]);
    t.sidesInt("交易次数", r.trades[2], r.trades[0], r.trades[1]);
    t.single("胜率", format("%.2f%%", static_cast<double>(r.winRatePct)));
    t.single("最大回撤比", format("%.2f%%", static_cast<double>(r.maxDrawdownPct)));
    t.single("最大回撤", format("%.2f", r.maxDrawdown));
    t.blank();
    // Two figures share the first column: a change of 1.5 with 3 percent reads 1.50(3.00%).
    t.single("区间涨幅", format("%.2f(%.2f%%)", static_cast<double>(r.priceChange),
                                static_cast<double>(r.priceChangePct)));
    t.sides("成交额", "%.2f", r.turnover[2], r.turnover[0], r.turnover[1]);
    t.sides("手续费", "%.2f", r.fees[2], r.fees[0], r.fees[1]);
    // Printed with three decimals, unlike the other percentages: a rate of 0.025 would show as
    // 0.03 or 0.02 with two.
    t.sides("手续费率", "%.3f%%", r.feeRatePct[2], r.feeRatePct[0], r.feeRatePct[1]);
    t.sides("最大持仓量", "%.0f", r.maxPositionQty[2], r.maxPositionQty[0], r.maxPositionQty[1]);
    t.sides("持仓周期数", "%.0f", r.heldBars[2], r.heldBars[0], r.heldBars[1]);
    t.sides("持仓周期比率", "%.2f%%", r.heldBarsPct[2], r.heldBarsPct[0], r.heldBarsPct[1]);
    t.sides("最大连续持仓周期数", "%.0f", r.maxHeldBars[2], r.maxHeldBars[0], r.maxHeldBars[1]);
    t.single("MAR比率", format("%.2f", static_cast<double>(r.marRatio)));
    t.single("年化波动率", format("%.2f", r.tradeReturnStdDev));
    t.single("标准离差", format("%.2f", r.tradeReturnStdDevPop));
    t.single("标准离差率", format("%.2f", r.tradeReturnCv));
    t.blank();
    t.sides("平均盈利", "%.2f", r.avgWinPerUnit[2], r.avgWinPerUnit[0], r.avgWinPerUnit[1]);
    t.sides("平均亏损", "%.2f", r.avgLossPerUnit[2], r.avgLossPerUnit[0], r.avgLossPerUnit[1]);
    t.sides("平均盈利/平均亏损", "%.2f", r.avgWinToAvgLoss[2], r.avgWinToAvgLoss[0],
            r.avgWinToAvgLoss[1]);
    t.single("盈利系数", format("%.2f", static_cast<double>(r.winMinusLossPerTrade)));
    t.sides("亏损比率", "%.2f%%", r.lossRatePct[2], r.lossRatePct[0], r.lossRatePct[1]);
    t.sidesInt("盈利次数", r.wins[2], r.wins[0], r.wins[1]);
    t.sidesInt("亏损次数", r.losses[2], r.losses[0], r.losses[1]);
    t.sides("盈亏次数比", "%.2f", r.winLossCountRatio[2], r.winLossCountRatio[0],
            r.winLossCountRatio[1]);
    t.sides("总盈利/总亏损", "%.2f", r.profitFactor[2], r.profitFactor[0], r.profitFactor[1]);
    t.sidesInt("最大持续盈利次数", r.maxWinStreak[2], r.maxWinStreak[0], r.maxWinStreak[1]);
    t.sidesInt("最大持续亏损次数", r.maxLossStreak[2], r.maxLossStreak[0], r.maxLossStreak[1]);
    t.blank();
    t.sides("最大盈利", "%.2f", r.maxSingleProfit[2], r.maxSingleProfit[0], r.maxSingleProfit[1]);
    t.sides("最大亏损", "%.2f", r.maxSingleLoss[2], r.maxSingleLoss[0], r.maxSingleLoss[1]);
    // The share and ratio rows print the stored number with no percent sign, unlike the return
    // rows after them.
    t.sides("最大盈利/总盈利", "%.2f", r.maxProfitShare[2], r.maxProfitShare[0],
            r.maxProfitShare[1]);
    t.sides("最大亏损/总亏损", "%.2f", r.maxLossShare[2], r.maxLossShare[0], r.maxLossShare[1]);
    t.sides("净利润/最大亏损", "%.2f", r.netToMaxLoss[2], r.netToMaxLoss[0], r.netToMaxLoss[1]);
    t.sides("扣除最大盈利后收益率", "%.2f%%", r.returnExMaxProfitPct[2], r.returnExMaxProfitPct[0],
            r.returnExMaxProfitPct[1]);
    t.sides("扣除最大亏损后收益率", "%.2f%%", r.returnExMaxLossPct[2], r.returnExMaxLossPct[0],
            r.returnExMaxLossPct[1]);
    t.single("最大回撤开始时间", stamp(r.drawdownStart));
    t.single("最大回撤结束时间", stamp(r.drawdownEnd));
    return t.take();
}

}  // namespace kvt
