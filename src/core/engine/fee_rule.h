#pragma once
// What a trade pays in fees: the scheme's stock fields for a stock, its futures fields for a
// futures-like instrument, charged by turnover or per lot as the fee mode says.

#include "core/engine/instrument_terms.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

class FeeRule {
public:
    FeeRule(const SchemeHead& scheme, const InstrumentTerms& terms)
        : m_mode(scheme.feeMode(terms.futuresLike)),
          m_buyPercent(field(terms, scheme.futuresBuyFee, scheme.stockBuyFee)),
          m_sellPercent(field(terms, scheme.futuresSellFee, scheme.stockSellFee)),
          m_perLot(field(terms, scheme.futuresFeePerLot, scheme.stockFeePerLot)),
          m_multiplier(terms.tradeMultiplier()),
          m_lotUnit(static_cast<float>(terms.lotUnit())) {}

    // The fee of an entry, long or short, of quantity at price: the buy percentage of the
    // turnover (price × quantity × multiplier), or the per-lot fee for each lot.
    float entryFee(float price, float quantity) const { return fee(price, quantity, m_buyPercent); }
    // The fee of an exit, long or short: the sell percentage, or the per-lot fee.
    float exitFee(float price, float quantity) const { return fee(price, quantity, m_sellPercent); }
    // What an entry at price pays for one unit of quantity × multiplier, its entry fee included:
    // the divisor that turns an amount of capital into a quantity.
    float unitCost(float price) const {
        return m_mode == FeeMode::ByTurnover ? (1.0f + m_buyPercent * 0.01f) * price
                                             : price + m_perLot / (m_lotUnit * m_multiplier);
    }

    FeeMode mode() const { return m_mode; }
    // The buy percentage that applies, whichever the mode.
    float buyPercent() const { return m_buyPercent; }

private:
    // The futures field or the stock field, taken by value: the scheme's fields are packed.
    static float field(const InstrumentTerms& terms, float futures, float stock) {
        return terms.futuresLike ? futures : stock;
    }
    float fee(float price, float quantity, float percent) const {
        return m_mode == FeeMode::ByTurnover ? price * quantity * m_multiplier * percent * 0.01f
                                             : m_perLot * quantity / m_lotUnit;
    }

    FeeMode m_mode;
    float m_buyPercent, m_sellPercent, m_perLot;
    float m_multiplier, m_lotUnit;
};

}  // namespace kvt
