#pragma once

#include <cstdint>

namespace kvt {

// What a TradeSignal does or did.
enum class SignalKind : std::uint32_t {
    EnterLong = 0,
    ExitLong = 1,
    TakeProfit = 2,  // max-profit stop
    StopLoss = 3,    // max-loss stop
    FinalClose = 4,  // close at the end of the evaluation
    Ignored = 5,
    TargetPeriod = 6,  // target-period stop
    EnterShort = 7,
    ExitShort = 8,
    ReverseToLong = 9,
    ReverseToShort = 10,
    ExitLongMid = 11,
    ExitShortMid = 12,
};

inline std::uint32_t kindValue(SignalKind k) {
    return static_cast<std::uint32_t>(k);
}

// Whether a record of this kind carries no trade's outcome: an ignored record, an entry, or a
// reverse (the records inserted after it carry the trades). Every other kind, one read back that
// is not in the set included, may carry one.
inline bool carriesNoOutcome(SignalKind k) {
    return k == SignalKind::Ignored || k == SignalKind::ReverseToLong ||
           k == SignalKind::ReverseToShort || k == SignalKind::EnterLong ||
           k == SignalKind::EnterShort;
}

}  // namespace kvt
