/*
 * Collects bars and signals through chained calls, runs the simulator over them and computes
 * statistics on the outcome. A signal copies its stamp and price from a bar, so the bars come
 * first; run then fills result, and stats works on that same result and the same signals.
 */
#pragma once
// A small account and bar series for hand-computed simulator and statistics cases.

#include <vector>

#include "core/engine/signal_kind.h"
#include "core/engine/simulator.h"
#include "core/engine/statistics.h"
#include "core/scheme/scheme_rules.h"

namespace kvt::test {

// Takes a day index from 0 to 365, as 2024 is a leap year.
inline DateStamp dayStamp(int i) {
    // Consecutive calendar days from 2024-01-01 (dates only matter for ranges here).
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Whole months are taken off until the rest fits: 59 less January's 31 leaves 28 in February,
    // which gives 20240229.
    int m = 0, d = i;
    while (d >= days[m]) d -= days[m++];
    return DateStamp::fromDate(20240000 + (m + 1) * 100 + d + 1);
}

struct Sim {
    SchemeHead scheme;
    std::vector<BarRecord> bars;
    std::vector<TradeSignal> signals;
    std::vector<BarRecord> reference;
    EvalResult result{};
    InstrumentTerms terms;
    // Copied into each signal when it is added and into the input by run, so a test sets it before
    // its first signal.
    std::uint8_t market = 1;
    bool timeDimension = false;
    bool referenceOrdered = false;  // the simulator may search the reference from where it was

    Sim() {
        SchemeRecord r = defaultSchemeRecord();
        scheme = r.head();
        // The whole of 2024, so every date dayStamp gives lies inside the range.
        scheme.startDate = 20240101;
        scheme.endDate = 20241231;
        scheme.stockBuyFee = scheme.stockSellFee = 0;
        scheme.futuresBuyFee = scheme.futuresSellFee = 0;
        // Copied once: a test that changes scheme.initialCapital afterwards has to change this
        // too.
        result.initialCapital = scheme.initialCapital;
    }
    // A bar at the next day.
    Sim& bar(float o, float h, float l, float c) {
        BarRecord b{};
        b.stamp = dayStamp(static_cast<int>(bars.size()));
        b.open = o, b.high = h, b.low = l, b.close = c;
        bars.push_back(b);
        return *this;
    }
    Sim& closes(std::initializer_list<float> cs) {
        for (float c : cs) bar(c, c, c, c);
        return *this;
    }
    // barIndex must name a bar already added; the signal's price is that bar's close.
    Sim& signal(int barIndex, SignalKind kind) {
        TradeSignal s{};
        s.formulaId = 7;
        s.market = market;
        s.stamp = bars[static_cast<std::size_t>(barIndex)].stamp;
        s.price = bars[static_cast<std::size_t>(barIndex)].close;
        s.barIndex = barIndex;
        s.kind = kindValue(kind);
        signals.push_back(s);
        return *this;
    }
    void run() {
        SimulationInput in;
        in.scheme = &scheme;
        // The input points into the fixture's own vectors, so they must not change while the
        // simulator runs.
        in.bars = bars.data();
        in.barCount = static_cast<int>(bars.size());
        in.market = market;
        in.terms = terms;
        in.referenceBars = &reference;
        in.referenceOrdered = referenceOrdered;
        in.timeDimension = timeDimension;
        TradeSimulator(in, result).run(signals);
    }
    void stats() {
        result.barCount = static_cast<int>(bars.size());
        StatisticsInput in{&scheme, &bars, &reference};
        computeStatistics(result, signals, in);
    }
    SignalKind kind(std::size_t i) const { return static_cast<SignalKind>(signals[i].kind); }
};

}  // namespace kvt::test
