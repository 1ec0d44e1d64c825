#pragma once
// The trade simulator: turns a job's time-ordered signals into trades on a simulated account
// of one instrument and accumulates the trade figures of its result.

#include <atomic>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/engine/eval_result.h"
#include "core/engine/fee_rule.h"
#include "core/engine/instrument_terms.h"
#include "core/engine/signal_kind.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

struct SimulationInput {
    const SchemeHead* scheme = nullptr;  // the job's settings
    const BarRecord* bars = nullptr;     // the job's bars
    int barCount = 0;
    std::uint8_t market = 0;
    InstrumentTerms terms;
    const std::vector<BarRecord>* referenceBars = nullptr;  // may be null or empty
    bool referenceOrdered = false;                          // their stamps never fall
    bool timeDimension = false;                             // longs and shorts exclude each other
    const std::atomic<bool>* cancel = nullptr;              // stops the walk when set
};

// Account state between bars, for callers that run the simulator bar by bar.
struct SimAccount {
    float capital = 0;
    struct Side {
        bool open = false;
        float entry = 0;
        float quantity = 0;
        int entryBar = 0;
        DateStamp entryStamp{};
    } longSide, shortSide;
    int positionStartBar = -1;
    int longWins = 0, shortWins = 0, allWins = 0, longLosses = 0, shortLosses = 0, allLosses = 0;
};

class TradeSimulator {
public:
    TradeSimulator(const SimulationInput& input, EvalResult& result);

    // Walks the whole list (records may be inserted) and closes what is still open.
    void run(std::vector<TradeSignal>& tradeSignals);

    // Executes records [from, tradeSignals.size()) without stop scans (the caller tests stops).
    void execute(std::vector<TradeSignal>& tradeSignals, std::size_t from);
    // Tests the stop rules at bar j alone; true when they closed the positions, appending the
    // exit record.
    bool stopAt(std::vector<TradeSignal>& tradeSignals, int j);
    // Closes open positions at the end (kind 4 record appended).
    void finalClose(std::vector<TradeSignal>& tradeSignals);
    // Final capital and streak maxima into the result.
    void finish();

    const SimAccount& account() const { return m_account; }
    // Next-bar price points take the bar itself (a caller that knows no later bar).
    void setNoLookAhead(bool on) { m_noLookAhead = on; }

private:
    struct Params {
        float multiplier, marginRatio;
        float slippage;
    };

    bool inRange(const TradeSignal& s) const;
    bool isLimitBar(int i, bool up) const;
    int fillBar(const TradeSignal& s) const;
    float pricePoint(PricePoint point, int bar, int signalBar) const;
    float stopPrice(int j) const;
    void ignore(TradeSignal& s) const;
    float referenceChange(const DateStamp& entry, const DateStamp& exit) const;
    void closeSide(int side, float price, float quantity, float profit, float fee,
                   float returnRatio, int exitBar, const DateStamp& exitStamp);
    void enter(TradeSignal& s, int side, float price, int bar);
    void exit(TradeSignal& s, int side, float price, int bar);
    void updateStreakMaxima();
    bool stopRulesApply() const;
    // Whether a stop rule closes the open positions at bar j, at which price, by which kind.
    bool stopHit(int j, float& price, SignalKind& kind) const;
    // Runs the stop scan after an entry record at index idx; returns the number of records
    // inserted (0 or 1).
    int stopScan(std::vector<TradeSignal>& tradeSignals, std::size_t idx, int fromBar);
    // Closes both sides at p on bar j; fills rec with the trade values.
    void closeAll(TradeSignal& rec, float p, int j, SignalKind kind);

    SimulationInput m_in;
    EvalResult& m_result;
    Params m_p;
    FeeRule m_fees;
    SimAccount m_account;
    bool m_noLookAhead = false;
    bool m_sortedByBar = true;  // the unprocessed records are in bar order
    // The last reference change asked for, and the last stamp searched and where it was found.
    struct ReferenceMemo {
        bool known = false;
        DateStamp entry{}, exit{};
        float change = 0;
        bool searched = false;
        std::uint64_t lastKey = 0;
        std::size_t cursor = 0;
    };
    mutable ReferenceMemo m_reference;
};

}  // namespace kvt
