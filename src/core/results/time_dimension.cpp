/*
 * Pairs entry and exit signals into closed trades, groups them by entry date and summarises each
 * date. buildTimeDimension fills the trade map first, then derives the daily summaries from it and
 * adds the overall entries last under overallDate. The column and row functions turn summaries and
 * trades into list texts; each column function and its row function must keep the same number and
 * order of cells.
 */
#include "core/results/time_dimension.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/engine/signal_kind.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

// Splits a yyyymmdd number by division: 20240315 gives 2024, then 202403 % 100 = 3, then 15,
// written as "2024-03-15".
std::string dateText(int d) {
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d / 10000, d / 100 % 100, d % 100);
    return b;
}

// centred holds zero-based column positions, so inserting a column means shifting the positions
// behind it.
std::vector<ListColumn> columns(std::initializer_list<std::pair<const char*, int>> cs,
                                std::vector<int> centred) {
    std::vector<ListColumn> out;
    int i = 0;
    for (auto [t, w] : cs) {
        bool c = std::find(centred.begin(), centred.end(), i) != centred.end();
        out.push_back({gbk(t), w, c});
        ++i;
    }
    return out;
}

}  // namespace

// Returns a copy, so the caller may keep it after the maps change. Passing overallDate yields the
// trades of all dates.
std::vector<ClosedTrade> TimeDimension::showDate(std::int32_t date) const {
    auto it = tradesByDate.find(date);
    return it == tradesByDate.end() ? std::vector<ClosedTrade>{} : it->second;
}

TimeDimension buildTimeDimension(const SignalMap& signals) {
    TimeDimension td;
    for (const auto& [job, list] : signals) {
        // Reset for each job, so an entry still open at the end of one list is dropped and cannot
        // pair with an exit of the next job.
        bool pending = false;
        ClosedTrade t;
        for (const TradeSignal& s : list) {
            SignalKind k = s.signalKind();
            bool entry = k == SignalKind::EnterLong || k == SignalKind::EnterShort;
            bool exit = k == SignalKind::TargetPeriod || k == SignalKind::FinalClose;
            // One position is followed at a time. An entry while one is open, an exit without one,
            // and signals of other kinds are passed over.
            if (entry && !pending) {
                t = ClosedTrade{};
                t.market = s.market;
                // Copies 22 of the 23 bytes. The last byte keeps the zero from the fresh
                // ClosedTrade and ends the text.
                std::memcpy(t.code, s.code, 22);
                t.quantity = s.quantity;
                t.entryDate = s.stamp.yyyymmdd();
                t.entryKind = k;
                t.entryPrice = s.price;
                t.fees = s.fee;
                pending = true;
            } else if (exit && pending) {
                t.exitDate = s.stamp.yyyymmdd();
                t.exitKind = k;
                t.exitPrice = s.price;
                t.profit = s.profit;
                t.returnRatio = s.returnRatio;
                t.alphaPct = s.alphaPct;
                // Adds the exit fee to the entry fee already stored: 3 and 5 give 8 for the round
                // trip.
                t.fees += s.fee;
                // The trade is filed under the day it was opened, whatever its exit date.
                td.tradesByDate[t.entryDate].push_back(t);
                pending = false;
            }
        }
    }
    TimeSummary overall;
    overall.date = overallDate;
    std::vector<ClosedTrade> all;
    double sumAvgReturn = 0, sumAvgAlpha = 0;
    int dates = 0;
    // Runs before the overallDate entry exists. With that entry present, every trade would be
    // counted twice in the overall row.
    for (const auto& [date, trades] : td.tradesByDate) {
        TimeSummary s;
        s.date = date;
        double returns = 0, alphas = 0;
        for (const ClosedTrade& t : trades) {
            // A profit of exactly 0 counts as a loss, so wins and losses add up to the trades. The
            // test uses the profit before fees, while netProfit subtracts them: a profit of 5 with
            // fees of 8 is a win that lowers the net by 3.
            ++s.trades;
            (t.profit > 0 ? s.wins : s.losses) += 1;
            s.fees += t.fees;
            s.netProfit += t.profit - t.fees;
            // The return is stored as a ratio and becomes a percentage here, 0.05 giving 5. The
            // alpha is already a percentage and is added unchanged.
            returns += t.returnRatio * 100.0;
            alphas += t.alphaPct;
        }
        // A date enters the map together with its first trade, so the trade count is at least 1.
        s.winRatePct = static_cast<float>(s.wins * 100.0 / s.trades);
        s.avgReturnPct = static_cast<float>(returns / std::max(+s.trades, 1));
        s.avgAlphaPct = static_cast<float>(alphas / std::max(+s.trades, 1));
        td.timeSummaryMap[date] = s;
        overall.trades += s.trades;
        overall.wins += s.wins;
        overall.losses += s.losses;
        overall.fees += s.fees;
        overall.netProfit += s.netProfit;
        // Days weigh equally, however many trades they hold. One trade at 10 on one day and three
        // averaging 2 on the next give 6, while the mean over the four trades would be 4.
        sumAvgReturn += s.avgReturnPct;
        sumAvgAlpha += s.avgAlphaPct;
        ++dates;
        all.insert(all.end(), trades.begin(), trades.end());
    }
    overall.winRatePct =
        overall.trades ? static_cast<float>(overall.wins * 100.0 / overall.trades) : 0.0f;
    // The overall averages are the mean of the daily averages.
    overall.avgReturnPct = dates ? static_cast<float>(sumAvgReturn / dates) : 0.0f;
    overall.avgAlphaPct = dates ? static_cast<float>(sumAvgAlpha / dates) : 0.0f;
    // Stored even when there are no trades, so the overall row exists with zeros. The key -1 sorts
    // before real dates and puts it first.
    td.tradesByDate[overallDate] = std::move(all);
    td.timeSummaryMap[overallDate] = overall;
    return td;
}

std::vector<ListColumn> dateListColumns() {
    return columns({{"开仓时间", 100},
                    {"总交易品种数", 100},
                    {"盈利品种数", 80},
                    {"亏损品种数", 80},
                    {"胜率(%)", 60},
                    {"手续费(元)", 80},
                    {"净利润(元)", 80},
                    {"收益率(%)", 75},
                    {"相对收益率α(%)", 120}},
                   {0, 1, 2, 3});
}

// The price header appears twice, once after the entry signal and once after the exit kind, so
// columns are told apart by position and not by text.
std::vector<ListColumn> tradeListColumns() {
    return columns({{"品种代码", 70},
                    {"品种名称", 80},
                    {"交易量", 60},
                    {"开仓时间", 90},
                    {"信号", 60},
                    {"价格", 55},
                    {"平仓时间", 90},
                    {"信号类型", 65},
                    {"价格", 55},
                    {"手续费(元)", 75},
                    {"收益(元)", 75},
                    {"收益率(%)", 75},
                    {"相对收益率α(%)", 115}},
                   {1, 2, 3, 6, 7});
}

std::vector<std::string> dateListRow(const TimeSummary& s) {
    // The marker -1 is not a date and must be replaced by its label before dateText would split
    // it.
    return {s.date == overallDate ? gbk("综合统计") : dateText(s.date),
            std::to_string(s.trades),
            std::to_string(s.wins),
            std::to_string(s.losses),
            twoDecimals(s.winRatePct),
            twoDecimals(s.fees),
            twoDecimals(s.netProfit),
            twoDecimals(s.avgReturnPct),
            twoDecimals(s.avgAlphaPct)};
}

// The profit cell shows the amount before fees, with the fees in the cell before it. An entry
// other than EnterShort reads as a long one, and an exit other than TargetPeriod as a final close.
// The return ratio is scaled to a percentage for display.
std::vector<std::string> tradeListRow(const ClosedTrade& t, const std::string& instrumentName) {
    char q[32];
    std::snprintf(q, sizeof q, "%.0f", static_cast<double>(t.quantity));
    return {std::string(fieldText(t.code)),
            instrumentName,
            q,
            dateText(t.entryDate),
            gbk(t.entryKind == SignalKind::EnterShort ? "卖开" : "买开"),
            twoDecimals(t.entryPrice),
            dateText(t.exitDate),
            gbk(t.exitKind == SignalKind::TargetPeriod ? "目标周期" : "平盘"),
            twoDecimals(t.exitPrice),
            twoDecimals(t.fees),
            twoDecimals(t.profit),
            twoDecimals(t.returnRatio * 100.0),
            twoDecimals(t.alphaPct)};
}

}  // namespace kvt
