// The fee rule on hand-computed rows: stocks and futures, by turnover and per lot, and fee mode
// fields outside the set, which count as by turnover.

#include "core/engine/fee_rule.h"

#include <gtest/gtest.h>

#include "core/scheme/scheme_rules.h"

namespace kvt {
namespace {

TEST(FeeRule, EntryExitAndUnitCostByInstrumentAndMode) {
    struct Row {
        const char* what;
        bool futures;
        int multiplier;     // the host's; a stock's is not used, below 1 counts as 1
        std::int32_t mode;  // the fee mode field, as a scheme file carries it
        float price, quantity;
        FeeMode expectedMode;
        float entryFee, exitFee, unitCost;
    };
    // Stock fields: 0.05 % in, 0.15 % out, 10 a lot of 100 shares. Futures fields: 0.02 % in,
    // 0.03 % out, 3 a contract.
    //   300 shares at 10: turnover 3000, fees 1.5 and 4.5; per lot 3 lots × 10 = 30 each way.
    //   Unit cost 10 × 1.0005 = 10.005 by turnover, 10 + 10 / 100 = 10.1 per lot.
    //   2 contracts at 4000, multiplier 10: turnover 80000, fees 16 and 24; per lot 2 × 3 = 6.
    //   Unit cost 4000 × 1.0002 = 4000.8 by turnover, 4000 + 3 / 10 = 4000.3 per lot.
    const Row rows[] = {
        {"stock by turnover", false, 1, 0, 10, 300, FeeMode::ByTurnover, 1.5f, 4.5f, 10.005f},
        {"stock per lot", false, 1, 1, 10, 300, FeeMode::PerLot, 30, 30, 10.1f},
        {"stock mode 7", false, 1, 7, 10, 300, FeeMode::ByTurnover, 1.5f, 4.5f, 10.005f},
        {"stock mode -1", false, 1, -1, 10, 300, FeeMode::ByTurnover, 1.5f, 4.5f, 10.005f},
        {"stock ignores a multiplier", false, 300, 0, 10, 300, FeeMode::ByTurnover, 1.5f, 4.5f,
         10.005f},
        {"stock per lot ignores a multiplier", false, 300, 1, 10, 300, FeeMode::PerLot, 30, 30,
         10.1f},
        {"futures by turnover", true, 10, 0, 4000, 2, FeeMode::ByTurnover, 16, 24, 4000.8f},
        {"futures per lot", true, 10, 1, 4000, 2, FeeMode::PerLot, 6, 6, 4000.3f},
        {"futures mode 7", true, 10, 7, 4000, 2, FeeMode::ByTurnover, 16, 24, 4000.8f},
        // Multiplier 0 counts as 1: turnover 8000, fees 1.6 and 2.4; 4000 + 3 / 1 per lot.
        {"futures multiplier 0 by turnover", true, 0, 0, 4000, 2, FeeMode::ByTurnover, 1.6f, 2.4f,
         4000.8f},
        {"futures multiplier 0 per lot", true, 0, 1, 4000, 2, FeeMode::PerLot, 6, 6, 4003},
    };
    for (const Row& r : rows) {
        SchemeHead h = defaultSchemeRecord().head();
        h.stockBuyFee = 0.05f, h.stockSellFee = 0.15f, h.stockFeePerLot = 10;
        h.futuresBuyFee = 0.02f, h.futuresSellFee = 0.03f, h.futuresFeePerLot = 3;
        // The other kind's field holds the opposite mode, so that reading the wrong one shows.
        const std::int32_t opposite = feeModeOf(r.mode) == FeeMode::PerLot ? 0 : 1;
        h.stockFeeMode = r.futures ? opposite : r.mode;
        h.futuresFeeMode = r.futures ? r.mode : opposite;
        InstrumentTerms terms{r.futures, r.multiplier, 1};
        FeeRule rule(h, terms);
        EXPECT_EQ(rule.mode(), r.expectedMode) << r.what;
        EXPECT_EQ(rule.buyPercent(), r.futures ? 0.02f : 0.05f) << r.what;
        EXPECT_NEAR(rule.entryFee(r.price, r.quantity), r.entryFee, 1e-3) << r.what;
        EXPECT_NEAR(rule.exitFee(r.price, r.quantity), r.exitFee, 1e-3) << r.what;
        EXPECT_NEAR(rule.unitCost(r.price), r.unitCost, 1e-3) << r.what;
    }
}

}  // namespace
}  // namespace kvt
