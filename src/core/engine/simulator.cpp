/*
 * Replays signals in list order against one simulated account and rewrites each executed record
 * with its fill price, quantity, fee and profit, or marks it ignored. execute chooses the bar and
 * price and hands the record to enter or exit; after an entry it also scans later bars for a stop,
 * unless look-ahead is off and the caller uses stopAt. Closings end in closeSide, which books the
 * trade in the result, while m_account carries capital, open positions and running streaks between
 * records. The order is execute, finalClose, finish: the final close needs the positions left
 * over, and finish copies the capital it leaves.
 */
#include "core/engine/simulator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/engine/tolerance.h"

namespace kvt {
namespace {

using tolerance::belowTolerance;
using tolerance::clearlyAbove;

// The values double as indices into the result's per-side arrays, such as trades and fees, so they
// cannot be renumbered on their own.
enum { longSide = 0, shortSide = 1 };

// The mean of all four prices, not the middle of high and low: open 10, high 16, low 10 and close
// 12 give 12, not 13.
float midPrice(const BarRecord& b) {
    return (b.open + b.high + b.low + b.close) * 0.25f;
}

// What an entry by capital may spend of the capital, before the capital caps it.
float sizedAmount(const SchemeHead& h, float capital) {
    // With a capital of 50000, PartOfCapital and a sizingValue of 30 give 15000. FixedAmount
    // returns its value even when the account holds less; enter takes the smaller of the two.
    switch (h.sizing()) {
        case SizingMode::AllCapital:
            return capital;
        case SizingMode::PartOfCapital:
            return capital * 0.01f * static_cast<float>(h.sizingValue);
        case SizingMode::FixedAmount:
            return static_cast<float>(h.sizingValue);
    }
    return 0;  // a mode outside the set opens nothing
}

}  // namespace

// The input is copied but its pointers are not followed, and the result is held by reference, so
// scheme, bars, reference bars and result must outlive the simulator. The scheme is read here and
// may not be null. Slippage turns from ticks into a price distance: 2 ticks of 0.01 become 0.02.
TradeSimulator::TradeSimulator(const SimulationInput& input, EvalResult& result)
    : m_in(input), m_result(result), m_fees(*input.scheme, input.terms) {
    const SchemeHead& h = *m_in.scheme;
    m_p.multiplier = m_in.terms.tradeMultiplier();
    m_p.marginRatio = m_in.terms.marginRatio(h);
    m_p.slippage = static_cast<float>(h.slippage) * m_in.terms.tick;
    m_account.capital = static_cast<float>(h.initialCapital);
}

// Both end dates are included, and the signal's own date decides, not that of the bar it is later
// filled on.
bool TradeSimulator::inRange(const TradeSignal& s) const {
    int date = s.stamp.yyyymmdd();
    return date >= m_in.scheme->startDate && date <= m_in.scheme->endDate;
}

// Needs a bar with equal high and low whose close moved more than 4.8 percent: 10.00 to 10.50 is 5
// percent and counts, 10.00 to 10.40 does not. The first bar has no earlier close, and an earlier
// close of zero cannot be divided by, so both give false.
bool TradeSimulator::isLimitBar(int i, bool up) const {
    if (i < 1 || i >= m_in.barCount) return false;
    const BarRecord& b = m_in.bars[i];
    float previous = m_in.bars[i - 1].close;
    if (!tolerance::sameValue(b.high, b.low) || previous == 0.0f) return false;
    float change = (b.close - previous) / previous * 100.0f;
    return up ? change > 4.8f : change < -4.8f;
}

// Returns -1 for a record outside the bars, which makes execute fall back on the record's own
// price. A delay moves the fill by one bar at most, and on the last bar it stays there.
int TradeSimulator::fillBar(const TradeSignal& s) const {
    int b = s.barIndex;
    if (b < 0 || b >= m_in.barCount) return -1;
    bool delay = m_in.scheme->limitDelay != 0 && m_in.market <= 2;
    SignalKind k = s.signalKind();
    bool entry = k == SignalKind::EnterLong || k == SignalKind::EnterShort;
    bool exitKind = k == SignalKind::ExitLong || k == SignalKind::ExitShort;
    // A one-price limit bar cannot be traded into (entries, limit up) or out of (exits, limit
    // down).
    if (delay && ((entry && isLimitBar(b, true)) || (exitKind && isLimitBar(b, false))))
        return std::min(b + 1, m_in.barCount - 1);
    return b;
}

// A next-bar point counts from the signal's bar, not from the bar a limit delay chose, so the two
// do not add up: a signal on bar 10 delayed to bar 11 still takes its next-bar price from bar 11.
float TradeSimulator::pricePoint(PricePoint point, int bar, int signalBar) const {
    // Without a later bar (no look-ahead) a next-bar point takes the bar itself.
    int at = onNextBar(point) && !m_noLookAhead ? std::min(signalBar + 1, m_in.barCount - 1) : bar;
    const BarRecord& b = m_in.bars[at];
    switch (ofOneBar(point)) {
        case PricePoint::Mid:
            return midPrice(b);
        case PricePoint::Open:
            return b.open;
        case PricePoint::High:
            return b.high;
        case PricePoint::Low:
            return b.low;
        default:
            return b.close;
    }
}

float TradeSimulator::stopPrice(int j) const {
    const BarRecord& b = m_in.bars[j];
    switch (m_in.scheme->stopPrice()) {
        case StopPrice::Open:
            return b.open;
        case StopPrice::High:
            return b.high;
        case StopPrice::Mid:
            return midPrice(b);
        case StopPrice::NextOpen:
            // The last bar has no next open, so its close stands in.
            return j + 1 < m_in.barCount ? m_in.bars[j + 1].open : b.close;
        case StopPrice::Close:
            break;
    }
    return b.close;
}

// Changes the record alone and leaves the account as it was. The record stays in the list, so the
// indices of the records after it remain valid.
void TradeSimulator::ignore(TradeSignal& s) const {
    s.setKind(SignalKind::Ignored);
    s.quantity = 0;
    s.profit = 0;
}

// The percentage move of the reference closes between a trade's two stamps, which callers subtract
// from the trade's own return. Without reference bars it is 0, so the trade's return then stands
// unreduced.
float TradeSimulator::referenceChange(const DateStamp& entry, const DateStamp& exit) const {
    const std::vector<BarRecord>* ref = m_in.referenceBars;
    if (!ref || ref->empty()) return 0;
    // A closing asks twice for the same trade (its record and its side's totals).
    if (m_reference.known && m_reference.entry == entry && m_reference.exit == exit)
        return m_reference.change;
    // Stamps compared as one number: the same order as field by field, in fewer steps.
    auto key = [](const DateStamp& s) {
        // Each field has its own bits, with the seconds lowest, so a later stamp gives a larger
        // number: 09:31:00 ends in 31 * 256 = 7936, above 30 * 256 + 59 = 7739 for 09:30:59.
        return std::uint64_t{s.year} << 40 | std::uint64_t{s.month} << 32 |
               std::uint64_t{s.day} << 24 | std::uint64_t{s.hour} << 16 |
               std::uint64_t{s.minute} << 8 | s.second;
    };
    auto before = [&](const BarRecord& b, std::uint64_t x) { return key(b.stamp) < x; };
    auto find = [&](const DateStamp& s, bool first) -> const BarRecord& {
        const std::uint64_t k = key(s);
        const std::size_t size = ref->size();
        auto from = ref->begin(), to = ref->end();
        // Trades move forward through time. In time-ordered bars a stamp not before the last one
        // searched lies at or after where that search ended: it is looked for from there with
        // steps that double, and found where the whole search finds it.
        ReferenceMemo& memo = m_reference;
        if (m_in.referenceOrdered && memo.searched && k >= memo.lastKey && memo.cursor <= size) {
            std::size_t lo = memo.cursor, probe = memo.cursor, step = 1;
            // From a cursor of 100 the probes are 100, 101, 103, 107 and so on. If bar 103 is
            // before the stamp and bar 107 is not, the binary search is left with bars 104 to 106,
            // and returns 107 when all three are before it.
            while (probe < size && before((*ref)[probe], k)) {
                lo = probe + 1;
                probe += step;
                step *= 2;
            }
            from = ref->begin() + static_cast<std::ptrdiff_t>(lo);
            to = ref->begin() + static_cast<std::ptrdiff_t>(std::min(probe, size));
        }
        auto it = std::lower_bound(from, to, k, before);
        memo.searched = true;
        memo.lastKey = k;
        memo.cursor = static_cast<std::size_t>(it - ref->begin());
        // Only an exact stamp counts as found. Otherwise the entry takes the first reference bar
        // and the exit the last, not the nearest one.
        if (it != ref->end() && it->stamp == s) return *it;
        return first ? ref->front() : ref->back();
    };
    float from = find(entry, true).close;
    float to = find(exit, false).close;
    // Closes of 40 and 42 give 5. The floor of 0.01 keeps a zero close from being a divisor.
    float change = (to - from) * 100.0f / std::max(from, 0.01f);
    m_reference.known = true;
    m_reference.entry = entry;
    m_reference.exit = exit;
    m_reference.change = change;
    return change;
}

// Books one finished trade in the side's totals and streaks, then frees the position. It does not
// touch the capital, which the caller has already settled, and it reads the entry price, bar and
// stamp, so these must still be those of the trade being closed.
void TradeSimulator::closeSide(int side, float price, float quantity, float profit, float fee,
                               float returnRatio, int exitBar, const DateStamp& exitStamp) {
    SimAccount::Side& pos = side == longSide ? m_account.longSide : m_account.shortSide;
    EvalResult& r = m_result;
    r.trades[side] += 1;
    // In 64 bits: a record outside the bars may carry any index.
    float held = static_cast<float>(static_cast<long long>(exitBar) - pos.entryBar);
    r.heldBars[side] += held;
    // The unary plus yields a plain value, so std::max takes no reference to the result's field
    // itself.
    r.maxHeldBars[side] = std::max(+r.maxHeldBars[side], held);
    // Break-even loses: a win needs the exit clearly beyond the entry.
    bool win = side == longSide ? clearlyAbove(price, pos.entry) : clearlyAbove(pos.entry, price);
    int& sideWins = side == longSide ? m_account.longWins : m_account.shortWins;
    int& sideLosses = side == longSide ? m_account.longLosses : m_account.shortLosses;
    // Prices alone decide: a long entered at 10 and closed at 11 is a win even if its fees exceed
    // the gain.
    if (win) {
        r.wins[side] += 1;
        r.winQty[side] += quantity;
        r.grossProfit[side] += profit;
        r.maxSingleProfit[side] = std::max(+r.maxSingleProfit[side], profit);
        r.winHoldBars[side] += held;
        ++sideWins;
        ++m_account.allWins;
        // A win on either side ends the loss streaks of both: a long loss, a short win and another
        // long loss leave longLosses at 1, not 2. The other branch does the same to the wins.
        m_account.longLosses = m_account.shortLosses = m_account.allLosses = 0;
    } else {
        r.losses[side] += 1;
        r.lossQty[side] += quantity;
        // Losses are kept as positive amounts: a profit of -30 adds 30.
        r.grossLoss[side] += -profit;
        r.maxSingleLoss[side] = std::max(+r.maxSingleLoss[side], -profit);
        r.lossHoldBars[side] += held;
        ++sideLosses;
        ++m_account.allLosses;
        m_account.longWins = m_account.shortWins = m_account.allWins = 0;
    }
    // Must run after each trade, because the next opposite outcome sets the counters back to zero.
    updateStreakMaxima();
    r.fees[side] += fee;
    r.turnover[side] += static_cast<double>(price * quantity * m_p.multiplier);
    // In percentage points: a return ratio of 0.08 against a reference move of 5 percent adds 3.
    r.alphaSum[side] += returnRatio * 100.0f - referenceChange(pos.entryStamp, exitStamp);
    pos.open = false;
    pos.quantity = 0;
}

// Opens a side only when it is flat, so a repeated entry is ignored instead of adding to the
// position. Every refusal comes before the account is changed.
void TradeSimulator::enter(TradeSignal& s, int side, float price, int bar) {
    const SchemeHead& h = *m_in.scheme;
    SimAccount::Side& pos = side == longSide ? m_account.longSide : m_account.shortSide;
    const SimAccount::Side& other = side == longSide ? m_account.shortSide : m_account.longSide;
    if (pos.open || (m_in.timeDimension && other.open)) return ignore(s);
    const float m = m_p.multiplier;
    const bool fut = m_in.terms.futuresLike;
    // Slippage worsens the fill: with 0.02, an entry at 10.00 buys at 10.02 or sells short at
    // 9.98.
    float P = side == longSide ? price + m_p.slippage : price - m_p.slippage;
    float c = m_fees.unitCost(P);
    // The negated comparison also refuses NaN, which a test for c <= 0 would let through to the
    // divisions below.
    if (!(c > 0)) return ignore(s);
    float capital = m_account.capital;
    float margin = static_cast<float>(std::max(+h.futuresMargin, 1));
    // For futures the amount is first scaled up by the margin percentage: 10000 at a margin of 10
    // carries 100000, and with m = 10 and c = 2000 that is 5 lots. Otherwise it is divided by the
    // unit cost alone. Fractions are cut off, so an amount too small for one unit gives 0 and the
    // entry is ignored.
    auto lots = [&](float amount) {
        return fut ? std::trunc(amount * 100.0f / margin / (m * c)) : std::trunc(amount / c);
    };
    float q = 0;
    switch (h.opening()) {
        case OpenBy::Quantity:
            q = std::min(static_cast<float>(fut ? h.futuresQuantity : h.stockQuantity),
                         lots(capital));
            break;
        case OpenBy::Capital:
            q = lots(std::min(sizedAmount(h, capital), capital));
            break;
    }
    if (!(q > 0)) return ignore(s);
    float fee = m_fees.entryFee(P, q);
    // Only the margin part of the position's value leaves the capital: at a ratio of 0.1, a value
    // of 200000 ties up 20000, while s.amount records the full 200000.
    float cost = m * q * P * m_p.marginRatio;
    // The floor keeps the capital from turning negative when cost and fee together exceed it.
    m_account.capital = std::max(capital - (cost + fee), 0.0f);
    pos.open = true;
    pos.entry = P;
    pos.quantity = q;
    pos.entryBar = bar;
    pos.entryStamp = bar >= 0 && bar < m_in.barCount ? m_in.bars[bar].stamp : s.stamp;
    // An entry on the second side does not move the start, so the target period runs on from the
    // first entry.
    if (m_account.positionStartBar == -1) m_account.positionStartBar = bar;
    s.price = P;
    s.quantity = q;
    s.amount = P * q * m;
    s.profit = 0;
    s.fee = fee;
    s.capitalAfter = m_account.capital;
    EvalResult& r = m_result;
    r.fees[side] += fee;
    r.turnover[side] += static_cast<double>(P * q * m);
    r.maxPositionValue[side] = std::max(+r.maxPositionValue[side], static_cast<double>(cost));
    r.maxPositionQty[side] = std::max(+r.maxPositionQty[side], q);
}

// Closes the side's whole quantity; there are no partial exits. A record that finds nothing to
// close is ignored.
void TradeSimulator::exit(TradeSignal& s, int side, float price, int bar) {
    SimAccount::Side& pos = side == longSide ? m_account.longSide : m_account.shortSide;
    SignalKind k = s.signalKind();
    bool plain = k == SignalKind::ExitLong || k == SignalKind::ExitShort;
    if (!pos.open || (plain && !(pos.quantity > 0))) return ignore(s);
    const float m = m_p.multiplier;
    float P = side == longSide ? price - m_p.slippage : price + m_p.slippage;
    float q = pos.quantity;
    float profit = side == longSide ? (P - pos.entry) * q * m : (pos.entry - P) * q * m;
    float fee = m_fees.exitFee(P, q);
    float cost = q * pos.entry * m * m_p.marginRatio;
    // Gives back what the entry tied up, along with the outcome: 100 units entered at 10 and
    // closed at 11, with multiplier and margin ratio 1 and a fee of 5, add 1000 + 100 - 5 = 1095.
    m_account.capital += cost + profit - fee;
    DateStamp exitStamp = bar >= 0 && bar < m_in.barCount ? m_in.bars[bar].stamp : s.stamp;
    // Measured against the margin tied up and before fees: at a margin ratio of 0.1, a 5 percent
    // gain in price is a ratio of 0.5. The floor of 1 avoids a division by zero.
    float ratio = profit / std::max(cost, 1.0f);
    s.price = P;
    s.quantity = q;
    s.amount = P * q * m;
    s.profit = profit;
    s.returnRatio = ratio;
    s.alphaPct = ratio * 100.0f - referenceChange(pos.entryStamp, exitStamp);
    s.fee = fee;
    s.capitalAfter = m_account.capital;
    m_account.positionStartBar = -1;
    closeSide(side, P, q, profit, fee, ratio, bar, exitStamp);
}

// Writes one record for both sides but books each side as its own trade. A long of 100 from 10 and
// a short of 50 from 12, closed at 11 with multiplier 1, give one record with quantity 150 and
// profit 150. The price is used as given, without slippage, and j must be a valid bar since it is
// not checked here.
void TradeSimulator::closeAll(TradeSignal& rec, float p, int j, SignalKind kind) {
    SimAccount::Side& L = m_account.longSide;
    SimAccount::Side& S = m_account.shortSide;
    const float m = m_p.multiplier;
    // A closed side keeps its old entry price, so a quantity of zero is what removes it from the
    // sums below.
    float lq = L.open ? L.quantity : 0, sq = S.open ? S.quantity : 0;
    float longProfit = (p - L.entry) * lq * m, shortProfit = (S.entry - p) * sq * m;
    float longFee = lq > 0 ? m_fees.exitFee(p, lq) : 0,
          shortFee = sq > 0 ? m_fees.exitFee(p, sq) : 0;
    float longCost = lq * L.entry * m * m_p.marginRatio,
          shortCost = sq * S.entry * m * m_p.marginRatio;
    m_account.capital += longCost + shortCost + longProfit + shortProfit - longFee - shortFee;
    const DateStamp& stamp = m_in.bars[j].stamp;
    // The combined record measures the reference from the earlier of two entries; closeSide still
    // uses each side's own.
    DateStamp earlier = L.open && S.open
                            ? (S.entryStamp < L.entryStamp ? S.entryStamp : L.entryStamp)
                            : (L.open ? L.entryStamp : S.entryStamp);
    float profit = longProfit + shortProfit;
    float ratio = profit / std::max(longCost + shortCost, 1.0f);
    rec.stamp = stamp;
    rec.barIndex = j;
    rec.price = p;
    rec.quantity = lq + sq;
    rec.amount = (lq + sq) * p * m;
    rec.profit = profit;
    rec.returnRatio = ratio;
    rec.alphaPct = ratio * 100.0f - referenceChange(earlier, stamp);
    rec.fee = longFee + shortFee;
    rec.capitalAfter = m_account.capital;
    rec.setKind(kind);
    rec.flag = 0;
    if (lq > 0)
        closeSide(longSide, p, lq, longProfit, longFee, longProfit / std::max(longCost, 1.0f), j,
                  stamp);
    if (sq > 0)
        closeSide(shortSide, p, sq, shortProfit, shortFee, shortProfit / std::max(shortCost, 1.0f),
                  j, stamp);
    L.open = S.open = false;
    m_account.positionStartBar = -1;
}

bool TradeSimulator::stopRulesApply() const {
    const SchemeHead& h = *m_in.scheme;
    return (m_account.longSide.open || m_account.shortSide.open) &&
           (h.maxLossOn || h.maxProfitOn || h.targetPeriodOn);
}

// Measures both sides as one net position relative to the margin tied up. A long of 100 from 10,
// with multiplier and margin ratio 1, has D = 1000; at a stop price of 9.4 the loss is 60 / 1000 =
// 0.06, which reaches a maxLoss of 5. price and kind are written only when the result is true.
bool TradeSimulator::stopHit(int j, float& price, SignalKind& kind) const {
    const SchemeHead& h = *m_in.scheme;
    const SimAccount::Side& L = m_account.longSide;
    const SimAccount::Side& S = m_account.shortSide;
    const float m = m_p.multiplier;
    float lq = L.open ? L.quantity : 0, sq = S.open ? S.quantity : 0;
    float D = std::max((sq * S.entry + lq * L.entry) * m * m_p.marginRatio, 1.0f);
    float p = stopPrice(j);
    float loss = ((L.entry - p) * lq + (p - S.entry) * sq) * m / D;
    float gain = ((S.entry - p) * sq + (p - L.entry) * lq) * m / D;
    // In 64 bits: a target period near the i32 limit must not wrap to a bar long past.
    const long long targetBar = static_cast<long long>(m_account.positionStartBar) + h.targetPeriod;
    // The first rule that holds names the kind, so a bar meeting both the loss limit and the
    // target period is recorded as StopLoss. A position started on bar 20 with a target period of
    // 5 is due from bar 25.
    if (h.maxLossOn && tolerance::reaches(loss, h.maxLoss / 100.0f))
        kind = SignalKind::StopLoss;
    else if (h.maxProfitOn && tolerance::reaches(gain, h.maxProfit / 100.0f))
        kind = SignalKind::TakeProfit;
    else if (h.targetPeriodOn && m_account.positionStartBar >= 0 && j >= targetBar)
        kind = SignalKind::TargetPeriod;
    else
        return false;
    price = p;
    return true;
}

// Looks for the first bar after the fill where a stop rule holds and puts the exit record directly
// behind the entry. The bar of the fill itself is not tested.
int TradeSimulator::stopScan(std::vector<TradeSignal>& signals, std::size_t idx, int fromBar) {
    if (!stopRulesApply()) return 0;
    // A record outside the bars keeps its own index: the scan covers the bars after it that exist.
    const long long after = static_cast<long long>(fromBar) + 1;
    for (int j = static_cast<int>(std::clamp<long long>(after, 0, m_in.barCount));
         j < m_in.barCount; ++j) {
        float p;
        SignalKind kind;
        if (!stopHit(j, p, kind)) continue;
        // Later records before bar j come first; the stop is tested again after the next entry.
        std::size_t lastBefore = 0;
        // Zero can stand for "no such record" because the search begins at idx + 1.
        if (m_sortedByBar) {
            // In bar order the later records before j are those up to the first at j or after.
            auto first = std::lower_bound(
                signals.begin() + static_cast<std::ptrdiff_t>(idx) + 1, signals.end(), j,
                [](const TradeSignal& t, int bar) { return t.barIndex < bar; });
            // With idx = 4, j = 14 and records 5 and 6 on bars 12 and 15, the search ends at 6 and
            // lastBefore becomes 5.
            std::size_t at = static_cast<std::size_t>(first - signals.begin());
            if (at > idx + 1) lastBefore = at - 1;
        } else {
            for (std::size_t k = idx + 1; k < signals.size(); ++k)
                if (signals[k].barIndex < j) lastBefore = k;
        }
        if (lastBefore) {
            bool outOfOrder =
                idx + 1 < signals.size() && signals[lastBefore].stamp < signals[idx + 1].stamp;
            // Normally the records before bar j must act first, since they may close or change the
            // position, so no stop is taken yet. Only when their stamps run backwards are they
            // ignored and the stop carried out now.
            if (!outOfOrder) return 0;
            for (std::size_t k = idx + 1; k < signals.size(); ++k)
                if (signals[k].barIndex < j) ignore(signals[k]);
            m_sortedByBar = false;  // the ignored records stay where they are
        }
        // A copy, because closeAll overwrites only some fields and the entry itself must stay
        // intact.
        TradeSignal exitRecord = signals[idx];
        closeAll(exitRecord, p, j, kind);
        signals.insert(signals.begin() + static_cast<std::ptrdiff_t>(idx) + 1, exitRecord);
        return 1;
    }
    return 0;
}

// The first record serves as the template for the exit, so an empty list cannot be handled and
// gives false.
bool TradeSimulator::stopAt(std::vector<TradeSignal>& signals, int j) {
    float p;
    SignalKind kind;
    if (signals.empty() || j < 0 || j >= m_in.barCount || !stopRulesApply() || !stopHit(j, p, kind))
        return false;
    TradeSignal exitRecord = signals.front();
    closeAll(exitRecord, p, j, kind);
    signals.push_back(exitRecord);
    return true;
}

// Works by index and reads the size anew each round, because reversals and stops insert records
// during the walk.
void TradeSimulator::execute(std::vector<TradeSignal>& signals, std::size_t from) {
    m_sortedByBar = std::is_sorted(
        signals.begin() + static_cast<std::ptrdiff_t>(std::min(from, signals.size())),
        signals.end(),
        [](const TradeSignal& a, const TradeSignal& b) { return a.barIndex < b.barIndex; });
    for (std::size_t idx = from; idx < signals.size(); ++idx) {
        // Cancelling leaves the remaining records unexecuted and open positions open.
        if (m_in.cancel && m_in.cancel->load(std::memory_order_relaxed)) break;
        TradeSignal& s = signals[idx];
        SignalKind k = s.signalKind();
        // A record outside the dates is passed over with its kind unchanged, not marked ignored.
        if (k == SignalKind::Ignored || !inRange(s)) continue;
        if (k == SignalKind::ReverseToLong || k == SignalKind::ReverseToShort) {
            TradeSignal close = s, open = s;
            close.flag = open.flag = 0;
            close.setKind(k == SignalKind::ReverseToLong ? SignalKind::ExitShort
                                                         : SignalKind::ExitLong);
            open.setKind(k == SignalKind::ReverseToLong ? SignalKind::EnterLong
                                                        : SignalKind::EnterShort);
            // Both copies are made before the insert, which may move the list's storage and leave
            // s dangling. A ReverseToLong at index 3 puts ExitShort at 4 and EnterLong at 5, and
            // the next rounds execute them in that order, so the exit frees its capital before the
            // entry is sized.
            signals.insert(signals.begin() + static_cast<std::ptrdiff_t>(idx) + 1, {close, open});
            continue;
        }
        const SchemeHead& h = *m_in.scheme;
        PricePoint point;
        switch (k) {
            case SignalKind::EnterLong:
                point = h.longEntryPoint();
                break;
            case SignalKind::ExitLong:
                point = h.longExitPoint();
                break;
            case SignalKind::EnterShort:
                point = h.shortEntryPoint();
                break;
            case SignalKind::ExitShort:
                point = h.shortExitPoint();
                break;
            // These two kinds use the bar's mean price whatever exit point the scheme sets.
            case SignalKind::ExitLongMid:
            case SignalKind::ExitShortMid:
                point = PricePoint::Mid;
                break;
            default:
                ignore(s);
                continue;  // stop and final records read back, unknown kinds
        }
        int bar = fillBar(s);
        float price = bar < 0 ? s.price : pricePoint(point, bar, s.barIndex);
        if (bar < 0) bar = s.barIndex;
        bool entry = k == SignalKind::EnterLong || k == SignalKind::EnterShort;
        // Tested before enter or exit is called, so a rejected price leaves the account unchanged.
        if (belowTolerance(price))
            ignore(s);
        else if (k == SignalKind::EnterLong)
            enter(s, longSide, price, bar);
        else if (k == SignalKind::EnterShort)
            enter(s, shortSide, price, bar);
        else if (k == SignalKind::ExitLong || k == SignalKind::ExitLongMid)
            exit(s, longSide, price, bar);
        else
            exit(s, shortSide, price, bar);
        // The returned count skips the inserted stop record; otherwise the next round would reach
        // it and the default case above would mark it ignored. The insert may also move the list,
        // so s must not be used after this call.
        if (entry && !m_noLookAhead) idx += static_cast<std::size_t>(stopScan(signals, idx, bar));
    }
}

// Closes on the last bar dated inside the scheme's range, stepping back further over closes too
// small to use. Every step stops at bar 0, so k stays a valid index.
void TradeSimulator::finalClose(std::vector<TradeSignal>& signals) {
    if (!(m_account.longSide.open || m_account.shortSide.open) || signals.empty() ||
        m_in.barCount < 1)
        return;
    int k = m_in.barCount - 1;
    while (k > 0) {
        int date = m_in.bars[k].stamp.yyyymmdd();
        if (date >= m_in.scheme->startDate && date <= m_in.scheme->endDate) break;
        --k;
    }
    while (k > 0 && belowTolerance(m_in.bars[k].close)) --k;
    if (k > 0 && m_in.scheme->limitDelay != 0 && m_in.market <= 2 && isLimitBar(k, false)) --k;
    TradeSignal record = signals.front();
    closeAll(record, m_in.bars[k].close, k, SignalKind::FinalClose);
    signals.push_back(record);
}

// Only ever raises the stored maxima, so finish can call it again after closeSide without changing
// a correct value.
void TradeSimulator::updateStreakMaxima() {
    EvalResult& r = m_result;
    r.maxWinStreak[sideLong] = std::max(+r.maxWinStreak[sideLong], m_account.longWins);
    r.maxWinStreak[sideShort] = std::max(+r.maxWinStreak[sideShort], m_account.shortWins);
    r.maxWinStreak[sideTotal] = std::max(+r.maxWinStreak[sideTotal], m_account.allWins);
    r.maxLossStreak[sideLong] = std::max(+r.maxLossStreak[sideLong], m_account.longLosses);
    r.maxLossStreak[sideShort] = std::max(+r.maxLossStreak[sideShort], m_account.shortLosses);
    r.maxLossStreak[sideTotal] = std::max(+r.maxLossStreak[sideTotal], m_account.allLosses);
}

// Positions still open are not valued here; finalCapital holds only what the account has after the
// closings.
void TradeSimulator::finish() {
    EvalResult& r = m_result;
    r.finalCapital = m_account.capital;
    updateStreakMaxima();
}

// The final record is appended once the walk is over; execute would mark a record of that kind
// ignored.
void TradeSimulator::run(std::vector<TradeSignal>& signals) {
    execute(signals, 0);
    finalClose(signals);
    finish();
}

}  // namespace kvt
