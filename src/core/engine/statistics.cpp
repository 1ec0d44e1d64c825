/*
 * Turns the long and short figures already in an EvalResult into its derived ones. The order is
 * fixed: totals come from the two sides, ratios from the totals, and the MAR ratio last, from the
 * annual return and the drawdown. rangeChange supplies the price moves of the instrument and the
 * reference. Drawdown and dispersion are both read from one curve, a start point for the initial
 * capital followed by the signals, and both drop points through skippedForCurve. Without range
 * bars the work ends after the price changes.
 */
#include "core/engine/statistics.h"

#include <algorithm>
#include <cmath>

#include "core/engine/signal_kind.h"
#include "core/engine/tolerance.h"

namespace kvt {
namespace {

using tolerance::clearlyAbove;

// Floor for divisors: zero, fractions and negative amounts all count as 1, so a ratio with nothing
// to divide by comes out as its numerator.
double atLeastOne(double v) {
    return std::max(v, 1.0);
}
// Stays in int, so that one count divided by another remains an integer division.
int atLeastOne(int v) {
    return std::max(v, 1);
}

// Both range dates are inclusive. Drawdown and dispersion share this test, so they are measured
// over the same points.
bool skippedForCurve(const TradeSignal& s, const SchemeHead& h) {
    int date = s.stamp.yyyymmdd();
    if (date < h.startDate || date > h.endDate) return true;
    return carriesNoOutcome(s.signalKind());
}

}  // namespace

// Takes one close per date and falls back to the first or the last bar when a date has none, so a
// range that starts on a day without a bar still gives a change. Pass timeOrdered only for bars
// sorted by stamp, since the binary search depends on it. Closes of 50 and 55 give a change of 5
// and a percent of 10.
RangeChange rangeChange(const std::vector<BarRecord>& bars, int startDate, int endDate,
                        bool timeOrdered) {
    RangeChange out;
    if (bars.empty()) return out;
    // The first bar of the date at midnight: in time order that is the first bar not before it,
    // when it is that stamp.
    auto dayBar = [&](int date, std::size_t none) {
        if (timeOrdered) {
            const DateStamp day = DateStamp::fromDate(date);
            auto found = std::lower_bound(
                bars.begin(), bars.end(), day,
                [](const BarRecord& b, const DateStamp& s) { return b.stamp < s; });
            return found != bars.end() && found->stamp == day
                       ? static_cast<std::size_t>(found - bars.begin())
                       : none;
        }
        // Without a known order every stamp may have to be looked at; the first match in stored
        // order is taken.
        for (std::size_t i = 0; i < bars.size(); ++i) {
            const DateStamp& s = bars[i].stamp;
            if (s.yyyymmdd() == date && s.hour == 0 && s.minute == 0 && s.second == 0) return i;
        }
        return none;
    };
    std::size_t i0 = dayBar(startDate, 0);
    std::size_t i1 = dayBar(endDate, bars.size() - 1);
    float c0 = bars[i0].close;
    out.change = bars[i1].close - c0;
    // The floor of 0.01 keeps a zero start close from dividing by zero and a negative one from
    // flipping the sign.
    out.percent = out.change * 100.0f / std::max(c0, 0.01f);
    out.valid = true;
    return out;
}

// Needs in.scheme set and the long and short entries of r filled. Sections read what earlier ones
// wrote into r, so they cannot be reordered freely.
void computeStatistics(EvalResult& r, const std::vector<TradeSignal>& signals,
                       const StatisticsInput& in) {
    const SchemeHead& h = *in.scheme;
    const double capital = atLeastOne(r.initialCapital);
    const int L = sideLong, S = sideShort, T = sideTotal;

    // 1. Totals.
    r.maxPositionValue[T] = std::max(+r.maxPositionValue[L], +r.maxPositionValue[S]);
    // The unary plus makes a copy: std::max takes references, which cannot bind to packed fields.
    // Extremes take the larger side, while amounts and counts further down are added.
    r.maxSingleProfit[T] = std::max(+r.maxSingleProfit[L], +r.maxSingleProfit[S]);
    r.maxSingleLoss[T] = std::max(+r.maxSingleLoss[L], +r.maxSingleLoss[S]);
    r.maxPositionQty[T] = std::max(+r.maxPositionQty[L], +r.maxPositionQty[S]);
    r.maxHeldBars[T] = std::max(+r.maxHeldBars[L], +r.maxHeldBars[S]);
    r.turnover[T] = r.turnover[L] + r.turnover[S];
    r.winHoldBars[T] = r.winHoldBars[L] + r.winHoldBars[S];
    r.lossHoldBars[T] = r.lossHoldBars[L] + r.lossHoldBars[S];
    r.grossProfit[T] = r.grossProfit[L] + r.grossProfit[S];
    r.grossLoss[T] = r.grossLoss[L] + r.grossLoss[S];
    r.fees[T] = r.fees[L] + r.fees[S];
    r.winQty[T] = r.winQty[L] + r.winQty[S];
    r.lossQty[T] = r.lossQty[L] + r.lossQty[S];
    r.trades[T] = r.trades[L] + r.trades[S];
    r.wins[T] = r.wins[L] + r.wins[S];
    r.losses[T] = r.losses[L] + r.losses[S];
    r.alphaSum[T] = r.alphaSum[L] + r.alphaSum[S];
    r.heldBars[T] = r.heldBars[L] + r.heldBars[S];  // the total of both sides, as the other sums

    // 2. Ratios per side and in total.
    for (int side : {L, S, T}) {
        r.winLossTimeRatio[side] = static_cast<float>(
            r.winHoldBars[side] / atLeastOne(static_cast<double>(r.lossHoldBars[side])));
        r.feeRatePct[side] =
            static_cast<float>(r.fees[side] * 100.0 / atLeastOne(r.turnover[side]));
        // The total is the sum of the two sides' net profits, so the loop must visit both sides
        // before the total.
        r.netProfit[side] = side == T ? r.netProfit[L] + r.netProfit[S]
                                      : r.grossProfit[side] - r.grossLoss[side] - r.fees[side];
        r.returnPct[side] = static_cast<float>(r.netProfit[side] * 100.0 / capital);
        // Scaled linearly by calendar days, without compounding: 1000 earned in 73 days becomes
        // 5000 a year.
        r.annualProfit[side] = r.netProfit[side] / atLeastOne(r.calendarDays) * 365.0;
        r.annualReturnPct[side] = static_cast<float>(r.annualProfit[side] * 100.0 / capital);
        r.profitFactor[side] =
            static_cast<float>(r.grossProfit[side] / atLeastOne(r.grossLoss[side]));
        r.tradedQty[side] = r.winQty[side] + r.lossQty[side];
        r.avgProfitPerUnit[side] = static_cast<float>(
            r.netProfit[side] / atLeastOne(static_cast<double>(r.tradedQty[side])));
        r.avgWinPerUnit[side] = static_cast<float>(r.grossProfit[side] /
                                                   atLeastOne(static_cast<double>(r.winQty[side])));
        r.avgLossPerUnit[side] = static_cast<float>(
            r.grossLoss[side] / atLeastOne(static_cast<double>(r.lossQty[side])));
        r.avgWinToAvgLoss[side] = r.avgWinPerUnit[side] / std::max(+r.avgLossPerUnit[side], 1.0f);
        // Integer division, so the rate is a whole percent: 1 loss in 3 trades gives 33. The
        // factor is long long so that a large count cannot overflow int.
        r.lossRatePct[side] =
            static_cast<float>(100LL * r.losses[side] / atLeastOne(r.trades[side]));
        r.winLossCountRatio[side] = static_cast<float>(r.wins[side] / atLeastOne(r.losses[side]));
        r.maxProfitShare[side] =
            static_cast<float>(r.maxSingleProfit[side] / atLeastOne(r.grossProfit[side]));
        r.maxLossShare[side] =
            static_cast<float>(r.maxSingleLoss[side] / atLeastOne(r.grossLoss[side]));
        r.netToMaxLoss[side] = static_cast<float>(
            r.netProfit[side] / atLeastOne(static_cast<double>(r.maxSingleLoss[side])));
        r.returnExMaxProfitPct[side] =
            static_cast<float>((r.netProfit[side] - r.maxSingleProfit[side]) * 100.0 / capital);
        // Losses are held as positive amounts, so adding the largest one undoes it: net 500,
        // largest loss 200 and capital 10000 give 7 percent.
        r.returnExMaxLossPct[side] =
            static_cast<float>((r.netProfit[side] + r.maxSingleLoss[side]) * 100.0 / capital);
        r.heldBarsPct[side] = static_cast<float>(r.heldBars[side] * 100.0 / atLeastOne(r.barCount));
    }
    r.winRatePct = static_cast<float>(100LL * r.wins[T] / atLeastOne(r.trades[T]));
    r.winMinusLossPerTrade =
        static_cast<float>((r.wins[T] - r.losses[T]) / atLeastOne(r.trades[T]));
    // A net profit below 1, a net loss included, counts as 1, and the field then equals the fees.
    r.feesToNet = static_cast<float>(r.fees[T] / atLeastOne(r.netProfit[T]));

    // 3. and 4. The instrument's and the reference's change over the range.
    static const std::vector<BarRecord> none;
    // A null pointer is treated like an empty list. The named empty vector lets both branches bind
    // by reference, without copying the bars.
    const auto& bars = in.rangeBars ? *in.rangeBars : none;
    const auto& ref = in.referenceBars ? *in.referenceBars : none;
    RangeChange own = rangeChange(bars, h.startDate, h.endDate, in.rangeOrdered);
    r.priceChange = own.change;
    r.priceChangePct = own.percent;
    RangeChange reference = rangeChange(ref, h.startDate, h.endDate, in.referenceOrdered);
    // With no reference bars the excess returns keep the values they came with.
    if (reference.valid)
        for (int side : {L, S, T}) r.excessReturnPct[side] = r.returnPct[side] - reference.percent;

    // 5. The capital curve starts with the initial capital at the first bar.
    if (bars.empty()) return;
    std::vector<TradeSignal> curve;
    curve.reserve(signals.size() + 1);
    TradeSignal start{};
    if (!signals.empty()) start = signals.front();
    // The start point may be a copy of the first signal, so the stamp and kind that
    // skippedForCurve tests, and the capital and return read later, are set explicitly.
    start.stamp = bars.front().stamp;
    start.setKind(SignalKind::ExitLong);
    start.capitalAfter = static_cast<float>(r.initialCapital);
    start.returnRatio = 0;
    curve.push_back(start);
    curve.insert(curve.end(), signals.begin(), signals.end());

    // 6. Maximum drawdown.
    float peak = 0, trough = 0;
    DateStamp peakStamp{}, troughStamp{};
    // Judges the span from the current peak to its lowest point. The running maximum is
    // r.maxDrawdownPct itself, so the value it holds on entry is the first threshold. Capitals
    // 100, 120, 90, 130 give (120 − 90) / 120 = 25 percent, found when 130 ends the span.
    auto evaluate = [&] {
        float dd = (peak - trough) * 100.0f / std::max(peak, 0.01f);
        if (clearlyAbove(dd, r.maxDrawdownPct)) {  // ties keep the earlier drawdown
            r.maxDrawdownPct = dd;
            r.maxDrawdown = peak - trough;
            r.drawdownStart = peakStamp;
            r.drawdownEnd = troughStamp;
        }
    };
    const std::size_t n = curve.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Runs before the skip test, so a span still open at the end is judged even if the last
        // point is skipped or moves neither peak nor trough.
        if (i == n - 1) evaluate();
        const TradeSignal& s = curve[i];
        if (skippedForCurve(s, h)) continue;
        float c = s.capitalAfter;
        // If the start point is skipped, the peak stays 0 and the first kept point with positive
        // capital opens the curve through the next branch.
        if (i == 0) {
            peak = trough = c;
            peakStamp = troughStamp = s.stamp;
        } else if (clearlyAbove(c, peak)) {
            evaluate();
            peak = trough = c;
            peakStamp = troughStamp = s.stamp;
        } else if (clearlyAbove(trough, c)) {  // a repeated value leaves the trough
            trough = c;
            troughStamp = s.stamp;
            // The call at the top of this pass saw the old trough, so a new low on the last point
            // needs another.
            if (i == n - 1) evaluate();
        }
    }

    // 7. Dispersion of trade returns, at most 10000 of them, in single precision.
    std::vector<float> returns;
    returns.reserve(std::min<std::size_t>(n, 10000));
    for (const TradeSignal& s : curve) {
        if (returns.size() >= 10000) break;
        // The start point's return of 0 is among these values when its bar lies in the range.
        if (!skippedForCurve(s, h)) returns.push_back(+s.returnRatio);
    }
    // At least 1, so that an empty list gives zeros instead of dividing by zero.
    float m = static_cast<float>(std::max<std::size_t>(returns.size(), 1));
    float sum = 0;
    for (float x : returns) sum += x;
    float mean = sum / m;
    float ss = 0;
    for (float x : returns) ss += (x - mean) * (x - mean);
    // Sample deviation, with a divisor of at least 1 for a single return. Returns 0, 2 and 4 have
    // squares summing to 8: this gives 2, the population form below about 1.63.
    r.tradeReturnStdDev = std::sqrt(ss / std::max(m - 1.0f, 1.0f));
    r.tradeReturnStdDevPop = std::sqrt(ss / m);
    // A mean below 1, negative ones included, counts as 1, so the result then equals the
    // population deviation.
    r.tradeReturnCv = r.tradeReturnStdDevPop / std::max(mean, 1.0f);

    // 8. MAR ratio.
    r.marRatio = tolerance::belowTolerance(r.maxDrawdownPct)
                     ? 0.0f
                     : r.annualReturnPct[T] / r.maxDrawdownPct;
}

}  // namespace kvt
