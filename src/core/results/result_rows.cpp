/*
 * Builds the row maps behind the results window from the stored results. buildRows narrows the
 * store to the template's key range, filters it, and either copies the entries or merges
 * neighbouring ones that share a parameter set; buildAllRows copies the store whole. Both finish
 * with addSummaryRow, which totals the rows present and looks up their signals by the same keys.
 * It has to run once and last, because a summary already in the map would be counted as a row.
 * RowIndex then gives access by position without copying.
 */
#include "core/results/result_rows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/engine/day_count.h"
#include "core/engine/signal_kind.h"
#include "core/engine/tolerance.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {
namespace {

constexpr int L = sideLong, S = sideShort, T = sideTotal;

// Lower limit for divisors that are counts or quantities, so a side without trades divides by 1
// and not by 0.
double m1(double x) {
    return x > 1 ? x : 1;
}
// Lower limit for divisors that are amounts. It bounds the ratio instead of blanking it: a gross
// profit of 50 with no gross loss gives a profit factor of 50 / 0.01 = 5000.
double m01(double x) {
    return x > 0.01 ? x : 0.01;
}

// Keeps the row's own market, code and name equal to those that summaryKey puts in the key.
void setSummaryTexts(EvalResult& r) {
    r.market = 0xFFFF;
    setFieldText(r.code, "------");
    setFieldText(r.name, gbk("综合统计"));
}

// The key that selects the template's range: every field from the first ignored one on is
// ignored too, so that the range is contiguous in the map's order.
EvalJob rangeKey(const EvalJob& t) {
    static const std::uint8_t order[] = {keymask::type, keymask::number, keymask::params,
                                         keymask::market, keymask::code};
    EvalJob k = t;
    bool ignoring = false;
    for (std::uint8_t bit : order) {
        // Once one field is ignored the flag stays set for the rest of the order. A template that
        // ignores the parameters thus also ignores market and code here, while type and number
        // still narrow the range. The range may be wider than the template, which is why buildRows
        // compares each entry again.
        ignoring = ignoring || (t.keyMask & bit);
        if (ignoring) k.keyMask |= bit;
    }
    return k;
}

// Percentages of a merged row are derived again from its sums, not averaged. Two wins of 4 and six
// of 16 give 8 * 100 / 20 = 40, where the mean of 50 and 37.5 would be 43.75. It must run after
// each change of the sums.
void recomputeGroup(EvalResult& r) {
    double c = r.initialCapital > 1 ? r.initialCapital : 1;
    r.winRatePct = static_cast<float>(r.wins[T] * 100.0 / std::max(+r.trades[T], 1));
    r.returnPct[T] = static_cast<float>(r.netProfit[T] * 100.0 / c);
    // Scales the profit to a year of 365 days: 1000 over 73 days becomes 5000. The limit of one
    // day avoids a division by zero.
    r.annualProfit[T] = r.netProfit[T] / std::max(+r.calendarDays, 1) * 365.0;
    r.annualReturnPct[T] = static_cast<float>(r.annualProfit[T] * 100.0 / c);
}

}  // namespace

EvalJob summaryKey() {
    EvalJob k{};
    k.market = 0xFFFF;
    setFieldText(k.code, "------");
    setFieldText(k.name, gbk("综合统计"));
    return k;
}

// The code text alone decides. Merged parameter-set rows also carry market 0xFFFF but use the code
// "000000", so they are not taken for the summary.
bool isSummaryRow(const EvalJob& key) {
    return fieldEquals(key.code, "------");
}

RowMap buildRows(const EvalJob& rowTemplate, RowView view, const ResultMap& results,
                 const SignalMap& signals) {
    RowMap rows;
    auto begin = results.begin(), end = results.end();
    // With the formula id ignored, the matching entries need not be neighbours in the map, so the
    // whole store is scanned.
    if (!(rowTemplate.keyMask & keymask::formulaId)) {
        EvalJob k = rangeKey(rowTemplate);
        auto range = results.equal_range(k);
        begin = range.first;
        end = range.second;
    }
    EvalJob groupKey = rowTemplate;
    // Clearing the parameter bit makes parameters count in comparisons again, while the other
    // fields the template ignores stay ignored. Two entries then compare equal exactly when they
    // belong to the same merged row.
    groupKey.keyMask &= static_cast<std::uint8_t>(~keymask::params);
    bool haveGroup = false;
    EvalJob currentGroupKey{};
    EvalResult* group = nullptr;
    int groupSize = 0;
    for (auto it = begin; it != end; ++it) {
        // Drops entries that lie in the wider range but differ from the template in a field it
        // does not ignore.
        if (compareJobs(it->first, rowTemplate) != 0) continue;
        if (view == RowView::Instruments) {
            rows.emplace(it->first, it->second);
            continue;
        }
        // Parameter sets arrive together: the map orders parameters before market and code.
        EvalJob probe = it->first;
        probe.keyMask = groupKey.keyMask;
        if (!haveGroup || compareJobs(probe, currentGroupKey) != 0) {
            EvalJob key = it->first;
            // The stored key must compare in full, so its mask is cleared. Market and code get
            // placeholder values because the row stands for several instruments.
            key.keyMask = 0;
            key.market = 0xFFFF;
            setFieldText(key.code, "000000");
            EvalResult first = it->second;
            first.market = 0xFFFF;
            setFieldText(first.code, "000000");
            // Even a group of one entry gets its percentages from the same formulas as a larger
            // one.
            recomputeGroup(first);
            // The pointer kept in group stays valid while later groups are inserted, since
            // std::map does not move its nodes.
            auto placed = rows.insert_or_assign(key, first).first;
            group = &placed->second;
            groupSize = 1;
            currentGroupKey = it->first;
            currentGroupKey.keyMask = groupKey.keyMask;
            haveGroup = true;
            continue;
        }
        const EvalResult& add = it->second;
        ++groupSize;
        group->wins[T] += add.wins[T];
        group->trades[T] += add.trades[T];
        group->fees[T] += add.fees[T];
        group->netProfit[T] += add.netProfit[T];
        group->initialCapital += add.initialCapital;
        // Running mean, which needs groupSize already raised for this entry. Values 2, 4 and 9
        // give 2, then 2 + (4 - 2) / 2 = 3, then 3 + (9 - 3) / 3 = 5.
        group->alphaSum[T] +=
            (add.alphaSum[T] - group->alphaSum[T]) / static_cast<float>(groupSize);
        group->excessReturnPct[T] +=
            (add.excessReturnPct[T] - group->excessReturnPct[T]) / static_cast<float>(groupSize);
        // The amount is taken from the entry with the larger percentage, so that both figures
        // describe the same drawdown. It need not be the largest amount in the group.
        if (add.maxDrawdownPct > group->maxDrawdownPct) {
            group->maxDrawdownPct = add.maxDrawdownPct;
            group->maxDrawdown = add.maxDrawdown;
        }
        recomputeGroup(*group);
    }
    addSummaryRow(rows, signals);
    return rows;
}

RowMap buildAllRows(const ResultMap& results, const SignalMap& signals) {
    RowMap rows(results.begin(), results.end());
    addSummaryRow(rows, signals);
    return rows;
}

RowIndex::RowIndex(const RowMap& rows) {
    m_rows.reserve(rows.size());
    // Row is the map's exact value type, so the loop reference is the map's own element and its
    // address can be kept. A pair type with a non-const key would bind to a temporary and leave
    // dangling pointers.
    for (const Row& row : rows) m_rows.push_back(&row);
}

const RowIndex::Row* RowIndex::at(int i) const {
    return i >= 0 && i < size() ? m_rows[static_cast<std::size_t>(i)] : nullptr;
}

// Works in three steps: sums, extremes and means over the rows, then ratios derived from those
// totals, then the spread of the single trade returns.
void addSummaryRow(RowMap& rows, const SignalMap& signals) {
    if (rows.empty()) return;
    EvalResult s{};
    setSummaryTexts(s);
    const double n = static_cast<double>(rows.size());
    bool first = true;
    bool haveDrawdown = false;
    std::vector<float> returns;
    for (const auto& [key, r] : rows) {
        // The first row seeds both dates. Starting from the zero of the empty record, the minimum
        // would stay 0.
        s.firstDate = first ? r.firstDate : std::min(+s.firstDate, +r.firstDate);
        s.lastDate = first ? r.lastDate : std::max(+s.lastDate, +r.lastDate);
        first = false;
        s.initialCapital += r.initialCapital;
        s.finalCapital += r.finalCapital;
        for (int side : {L, S, T}) {
            s.turnover[side] += r.turnover[side];
            s.fees[side] += r.fees[side];
            s.grossProfit[side] += r.grossProfit[side];
            s.grossLoss[side] += r.grossLoss[side];
            s.netProfit[side] += r.netProfit[side];
            s.tradedQty[side] += r.tradedQty[side];
            s.winQty[side] += r.winQty[side];
            s.lossQty[side] += r.lossQty[side];
            s.trades[side] += r.trades[side];
            s.wins[side] += r.wins[side];
            s.losses[side] += r.losses[side];
            s.heldBars[side] += r.heldBars[side];
            // The unary plus yields a plain value, so std::max takes its reference to a temporary
            // and not to the record's field.
            s.maxPositionQty[side] = std::max(+s.maxPositionQty[side], +r.maxPositionQty[side]);
            s.maxWinStreak[side] = std::max(+s.maxWinStreak[side], +r.maxWinStreak[side]);
            s.maxLossStreak[side] = std::max(+s.maxLossStreak[side], +r.maxLossStreak[side]);
            s.maxSingleProfit[side] = std::max(+s.maxSingleProfit[side], +r.maxSingleProfit[side]);
            s.maxSingleLoss[side] = std::max(+s.maxSingleLoss[side], +r.maxSingleLoss[side]);
            // Dividing each share by the row count gives an unweighted mean: 3 and 5 over two rows
            // add 1.5 and 2.5, which makes 4. A row with many trades weighs no more than one with
            // few.
            s.heldBarsPct[side] += static_cast<float>(r.heldBarsPct[side] / n);
            s.alphaSum[side] += static_cast<float>(r.alphaSum[side] / n);
            s.excessReturnPct[side] += static_cast<float>(r.excessReturnPct[side] / n);
        }
        // Holding times are gathered for long and short; their totals are formed from these two
        // after the loop.
        for (int side : {L, S}) {
            s.winHoldBars[side] += r.winHoldBars[side];
            s.lossHoldBars[side] += r.lossHoldBars[side];
            s.maxHeldBars[side] = std::max(+s.maxHeldBars[side], +r.maxHeldBars[side]);
        }
        // The first row is taken even with a drawdown of 0, so the amount and dates come from a
        // real row. Later rows replace it just when strictly deeper, and the four fields move
        // together.
        if (!haveDrawdown || r.maxDrawdownPct > s.maxDrawdownPct) {
            s.maxDrawdownPct = r.maxDrawdownPct;
            s.maxDrawdown = r.maxDrawdown;
            s.drawdownStart = r.drawdownStart;
            s.drawdownEnd = r.drawdownEnd;
            haveDrawdown = true;
        }
        auto found = signals.find(key);
        if (found != signals.end()) {
            for (const TradeSignal& t : found->second) {
                // The cap applies across the rows together, so rows late in the map order may
                // contribute no returns once it is reached.
                if (returns.size() >= maxSummaryReturns) break;
                if (carriesNoOutcome(t.signalKind())) continue;
                returns.push_back(+t.returnRatio);
            }
        }
    }
    // These totals must be set before the ratio loop, which reads the holding times for side T as
    // well.
    s.winHoldBars[T] = s.winHoldBars[L] + s.winHoldBars[S];
    s.lossHoldBars[T] = s.lossHoldBars[L] + s.lossHoldBars[S];
    s.maxHeldBars[T] = std::max(+s.maxHeldBars[L], +s.maxHeldBars[S]);
    s.calendarDays = dayCount(s.firstDate, s.lastDate);
    const double C = m01(s.initialCapital);
    for (int side : {L, S, T}) {
        s.winLossTimeRatio[side] =
            static_cast<float>(s.winHoldBars[side] / m1(s.lossHoldBars[side]));
        s.returnPct[side] = static_cast<float>(s.netProfit[side] * 100.0 / C);
        s.annualProfit[side] = s.netProfit[side] / std::max(+s.calendarDays, 1) * 365.0;
        s.annualReturnPct[side] = static_cast<float>(s.annualProfit[side] * 100.0 / C);
        s.feeRatePct[side] = static_cast<float>(s.fees[side] * 100.0 / m01(s.turnover[side]));
        s.avgProfitPerUnit[side] = static_cast<float>(s.netProfit[side] / m1(s.tradedQty[side]));
        s.avgWinPerUnit[side] = static_cast<float>(s.grossProfit[side] / m1(s.winQty[side]));
        s.avgLossPerUnit[side] = static_cast<float>(s.grossLoss[side] / m1(s.lossQty[side]));
        // Uses the two averages set just above, so the order matters. A gross profit of 600 on 3
        // units and a gross loss of 200 on 2 units give 200 / 100 = 2.
        s.avgWinToAvgLoss[side] =
            static_cast<float>(s.avgWinPerUnit[side] / m01(s.avgLossPerUnit[side]));
        // In 64 bits: the losses of many rows times 100 pass the i32 limit.
        s.lossRatePct[side] =
            static_cast<float>(100LL * s.losses[side] / std::max(+s.trades[side], 1));
        s.winLossCountRatio[side] = static_cast<float>(s.wins[side] / std::max(+s.losses[side], 1));
        s.profitFactor[side] = static_cast<float>(s.grossProfit[side] / m01(s.grossLoss[side]));
        s.maxProfitShare[side] =
            static_cast<float>(s.maxSingleProfit[side] / m01(s.grossProfit[side]));
        s.maxLossShare[side] = static_cast<float>(s.maxSingleLoss[side] / m01(s.grossLoss[side]));
        s.netToMaxLoss[side] = static_cast<float>(s.netProfit[side] / m01(s.maxSingleLoss[side]));
        // The return as it would be without the best trade, and below without the worst. The
        // largest loss is held as a positive amount, so it is added back: with net 500, best 200,
        // worst 100 and capital 10000 the figures are 3 and 6.
        s.returnExMaxProfitPct[side] =
            static_cast<float>((s.netProfit[side] - s.maxSingleProfit[side]) * 100.0 / C);
        s.returnExMaxLossPct[side] =
            static_cast<float>((s.netProfit[side] + s.maxSingleLoss[side]) * 100.0 / C);
    }
    s.winRatePct = static_cast<float>(s.wins[T] * 100.0 / std::max(+s.trades[T], 1));
    s.winMinusLossPerTrade =
        static_cast<float>((s.wins[T] - s.losses[T]) / std::max(+s.trades[T], 1));
    // With fewer than two returns the count is 1, which keeps the divisors valid. The loops also
    // stop at the list's size, so an empty list yields a mean and deviations of 0.
    std::size_t count = returns.size() >= 2 ? returns.size() : 1;
    float sum = 0;
    for (std::size_t i = 0; i < count && i < returns.size(); ++i) sum += returns[i];
    float mean = sum / static_cast<float>(count);
    float ss = 0;
    for (std::size_t i = 0; i < count && i < returns.size(); ++i)
        ss += (returns[i] - mean) * (returns[i] - mean);
    // The sample deviation divides by count - 1, the population one by count. Returns 1, 2 and 3
    // have a squared sum of 2, so the results are 1 and about 0.82.
    s.tradeReturnStdDev = std::sqrt(ss / static_cast<float>(count > 1 ? count - 1 : 1));
    s.tradeReturnStdDevPop = std::sqrt(ss / static_cast<float>(count));
    s.tradeReturnCv = s.tradeReturnStdDevPop / (mean > 1 ? mean : 1.0f);
    // A drawdown within the tolerance of zero gives a ratio of 0 instead of a division by almost
    // nothing.
    s.marRatio = !tolerance::belowTolerance(s.maxDrawdownPct)
                     ? s.annualReturnPct[T] / s.maxDrawdownPct
                     : 0.0f;
    // Inserted after the loop has finished reading the rows. emplace leaves an existing entry with
    // this key as it is.
    rows.emplace(summaryKey(), s);
}

}  // namespace kvt
