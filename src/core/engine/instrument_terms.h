#pragma once
// The instrument a job trades, as the host describes it (request 105), and what the trade
// arithmetic takes from it.

#include <algorithm>

#include "core/scheme/scheme_types.h"

namespace kvt {

struct InstrumentTerms {
    bool futuresLike = false;
    int multiplier = 1;  // the contract's; below 1 counts as 1
    float tick = 0;

    // Price × quantity × this is a trade's value: the contract multiplier of a futures-like
    // instrument, 1 for a stock.
    float tradeMultiplier() const {
        return futuresLike ? static_cast<float>(std::max(multiplier, 1)) : 1.0f;
    }
    // Units of quantity per lot, the divisor of per-lot fees: 100 shares, or one contract.
    int lotUnit() const { return futuresLike ? 1 : 100; }
    // The part of a position's value that the capital pays: the scheme's futures margin for a
    // futures-like instrument, all of it for a stock.
    float marginRatio(const SchemeHead& scheme) const {
        return futuresLike ? static_cast<float>(scheme.futuresMargin) / 100.0f : 1.0f;
    }
};

}  // namespace kvt
