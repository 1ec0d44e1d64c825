#pragma once
// What one evaluated job leaves behind: its performance record and its time-ordered signals.
// Fields of three values hold the long side, the short side and the total, in that order.

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/contract/bar_record.h"
#include "core/engine/signal_kind.h"

namespace kvt {

enum Side { sideLong = 0, sideShort = 1, sideTotal = 2 };

#pragma pack(push, 1)
struct EvalResult {
    std::uint32_t formulaId;
    std::uint16_t market;
    char code[23];
    char name[45];
    std::int32_t firstDate;
    std::int32_t lastDate;
    std::int32_t calendarDays;
    std::int32_t barCount;
    float priceChange;
    float priceChangePct;
    std::int32_t signalCount;
    double initialCapital;
    double turnover[3];
    double finalCapital;
    double maxPositionValue[3];
    float maxDrawdownPct;
    double maxDrawdown;
    DateStamp drawdownStart;
    DateStamp drawdownEnd;
    float marRatio;
    float winHoldBars[3];
    float lossHoldBars[3];
    float winLossTimeRatio[3];
    double grossProfit[3];
    double grossLoss[3];
    double fees[3];
    float feeRatePct[3];
    double netProfit[3];
    float returnPct[3];
    float alphaSum[3];
    float excessReturnPct[3];
    double annualProfit[3];
    float annualReturnPct[3];
    float feesToNet;
    float profitFactor[3];
    float tradedQty[3];
    float winQty[3];
    float lossQty[3];
    float avgProfitPerUnit[3];
    float avgWinPerUnit[3];
    float avgLossPerUnit[3];
    float avgWinToAvgLoss[3];
    std::int32_t trades[3];
    std::int32_t wins[3];
    std::int32_t losses[3];
    float winMinusLossPerTrade;
    float winRatePct;
    float lossRatePct[3];
    float winLossCountRatio[3];
    std::int32_t maxWinStreak[3];
    std::int32_t maxLossStreak[3];
    float maxSingleProfit[3];
    float maxSingleLoss[3];
    float maxProfitShare[3];
    float maxLossShare[3];
    float netToMaxLoss[3];
    float returnExMaxProfitPct[3];
    float returnExMaxLossPct[3];
    float maxPositionQty[3];
    float heldBars[3];
    float heldBarsPct[3];
    float maxHeldBars[3];
    double tradeReturnStdDev;
    double tradeReturnStdDevPop;
    double tradeReturnCv;
};

struct TradeSignal {
    std::uint32_t formulaId;
    std::uint8_t market;
    char code[23];
    DateStamp stamp;
    float price;     // bar close when created; the fill price after simulation
    float quantity;  // shares or lots; 0 when ignored
    float amount;    // price × quantity × multiplier
    float profit;    // realised profit of a closing event
    float returnRatio;
    float alphaPct;
    float fee;
    float capitalAfter;
    std::int32_t barIndex;
    std::uint32_t kind;  // SignalKind
    std::uint32_t flag;  // 1 for kinds 9 and 10 from a tradable formula

    // The kind by name; a record read back may hold a value outside the set, which it keeps.
    SignalKind signalKind() const { return static_cast<SignalKind>(kind); }
    void setKind(SignalKind k) { kind = kindValue(k); }
};
#pragma pack(pop)

static_assert(sizeof(EvalResult) == 760);
static_assert(offsetof(EvalResult, firstDate) == 74);
static_assert(offsetof(EvalResult, initialCapital) == 102);
static_assert(offsetof(EvalResult, maxDrawdownPct) == 166);
static_assert(offsetof(EvalResult, drawdownStart) == 178);
static_assert(offsetof(EvalResult, marRatio) == 192);
static_assert(offsetof(EvalResult, netProfit) == 316);
static_assert(offsetof(EvalResult, feesToNet) == 412);
static_assert(offsetof(EvalResult, trades) == 512);
static_assert(offsetof(EvalResult, winRatePct) == 552);
static_assert(offsetof(EvalResult, maxHeldBars) == 724);
static_assert(offsetof(EvalResult, tradeReturnCv) == 752);
static_assert(std::is_trivially_copyable_v<EvalResult>);

static_assert(sizeof(TradeSignal) == 79);
static_assert(offsetof(TradeSignal, stamp) == 28);
static_assert(offsetof(TradeSignal, price) == 35);
static_assert(offsetof(TradeSignal, barIndex) == 67);
static_assert(offsetof(TradeSignal, kind) == 71);
static_assert(offsetof(TradeSignal, flag) == 75);
static_assert(std::is_trivially_copyable_v<TradeSignal>);

}  // namespace kvt
