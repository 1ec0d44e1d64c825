#include "core/results/report.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    char buf[512];
    va_list args;
    va_start(args, f);
    std::vsnprintf(buf, sizeof buf, f, args);
    va_end(args);
    return buf;
}

class Report {
public:
    void line(const std::string& label, const std::string& total, const std::string& longSide = "",
              const std::string& shortSide = "") {
        m_text += format("%-25s%-20s%-20s%-20s\r\n", label.c_str(), total.c_str(), longSide.c_str(), shortSide.c_str());
    }
    void blank() { m_text += "\r\n"; }
    void separator() { m_text += std::string(73, '-') + "\r\n"; }
    std::string take() { return std::move(m_text); }

    // A row of three side values, shown total, long, short.
    template <typename T>
    void sides(const char* utf8Label, const char* f, const T (&v)[3]) {
        line(gbk(utf8Label), format(f, static_cast<double>(v[2])), format(f, static_cast<double>(v[0])),
             format(f, static_cast<double>(v[1])));
    }
    void sidesInt(const char* utf8Label, const std::int32_t (&v)[3]) {
        line(gbk(utf8Label), format("%d", v[2]), format("%d", v[0]), format("%d", v[1]));
    }
    void single(const char* utf8Label, const std::string& value) { line(gbk(utf8Label), value); }

private:
    std::string m_text;
};

std::string dateRange(int a, int b) {
    return format("%.4d/%.2d/%.2d-%.4d/%.2d/%.2d", a / 10000, a / 100 % 100, a % 100, b / 10000, b / 100 % 100, b % 100);
}

std::string stamp(const DateStamp& s) {
    return format("%04d/%02d/%02d %02d:%02d", s.year, s.month, s.day, s.hour, s.minute);
}

}  // namespace

std::string reportText(const EvalResult& r0) {
    EvalResult r = r0;  // an aligned copy: the fields are read by reference below
    Report t;
    t.line(gbk("指标名称"), gbk("全部交易"), gbk("多头"), gbk("空头"));
    t.separator();
    t.single("评测品种", std::string(fieldText(r.code)) + "-" + std::string(fieldText(r.name)));
    t.single("初始资金", format("%.2f", r.initialCapital));
    t.single("评测日期", dateRange(r.firstDate, r.lastDate));
    t.single("有效天数", format("%ld", static_cast<long>(r.calendarDays)));
    t.single("评测周期数", format("%ld", static_cast<long>(r.barCount)));
    t.single("期末权益", format("%.2f", r.finalCapital));
    t.sides("盈亏时间比", "%.2f", r.winLossTimeRatio);
    t.sides("总盈利", "%.2f", r.grossProfit);
    t.sides("总亏损", "%.2f", r.grossLoss);
    t.sides("净利润", "%.2f", r.netProfit);
    t.sides("年化收益", "%.2f", r.annualProfit);
    t.sides("收益率", "%.2f%%", r.returnPct);
    t.sides("年化收益率", "%.2f%%", r.annualReturnPct);
    t.sides("收益率(阿尔法)", "%.2f%%", r.alphaSum);
    t.sides("收益率(贝塔)", "%.2f%%", r.excessReturnPct);
    t.sides("平均利润", "%.2f", r.avgProfitPerUnit);
    t.sides("交易量(股/手)", "%.0f", r.tradedQty);
    t.sides("盈利量(股/手)", "%.0f", r.winQty);
    t.sides("亏损量(股/手)", "%.0f", r.lossQty);
    t.sidesInt("交易次数", r.trades);
    t.single("胜率", format("%.2f%%", static_cast<double>(r.winRatePct)));
    t.single("最大回撤比", format("%.2f%%", static_cast<double>(r.maxDrawdownPct)));
    t.single("最大回撤", format("%.2f", r.maxDrawdown));
    t.blank();
    t.single("区间涨幅", format("%.2f(%.2f%%)", static_cast<double>(r.priceChange), static_cast<double>(r.priceChangePct)));
    t.sides("成交额", "%.2f", r.turnover);
    t.sides("手续费", "%.2f", r.fees);
    t.sides("手续费率", "%.3f%%", r.feeRatePct);
    t.sides("最大持仓量", "%.0f", r.maxPositionQty);
    t.sides("持仓周期数", "%.0f", r.heldBars);
    t.sides("持仓周期比率", "%.2f%%", r.heldBarsPct);
    t.sides("最大连续持仓周期数", "%.0f", r.maxHeldBars);
    t.single("MAR比率", format("%.2f", static_cast<double>(r.marRatio)));
    t.single("年化波动率", format("%.2f", r.tradeReturnStdDev));
    t.single("标准离差", format("%.2f", r.tradeReturnStdDevPop));
    t.single("标准离差率", format("%.2f", r.tradeReturnCv));
    t.blank();
    t.sides("平均盈利", "%.2f", r.avgWinPerUnit);
    t.sides("平均亏损", "%.2f", r.avgLossPerUnit);
    t.sides("平均盈利/平均亏损", "%.2f", r.avgWinToAvgLoss);
    t.single("盈利系数", format("%.2f", static_cast<double>(r.winMinusLossPerTrade)));
    t.sides("亏损比率", "%.2f%%", r.lossRatePct);
    t.sidesInt("盈利次数", r.wins);
    t.sidesInt("亏损次数", r.losses);
    t.sides("盈亏次数比", "%.2f", r.winLossCountRatio);
    t.sides("总盈利/总亏损", "%.2f", r.profitFactor);
    t.sidesInt("最大持续盈利次数", r.maxWinStreak);
    t.sidesInt("最大持续亏损次数", r.maxLossStreak);
    t.blank();
    t.sides("最大盈利", "%.2f", r.maxSingleProfit);
    t.sides("最大亏损", "%.2f", r.maxSingleLoss);
    t.sides("最大盈利/总盈利", "%.2f", r.maxProfitShare);
    t.sides("最大亏损/总亏损", "%.2f", r.maxLossShare);
    t.sides("净利润/最大亏损", "%.2f", r.netToMaxLoss);
    t.sides("扣除最大盈利后收益率", "%.2f%%", r.returnExMaxProfitPct);
    t.sides("扣除最大亏损后收益率", "%.2f%%", r.returnExMaxLossPct);
    t.single("最大回撤开始时间", stamp(r.drawdownStart));
    t.single("最大回撤结束时间", stamp(r.drawdownEnd));
    return t.take();
}

}  // namespace kvt
