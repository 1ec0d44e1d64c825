#pragma once
// The packed records that describe an evaluation. They are written to disk byte for byte and
// compared byte for byte; all are trivially copyable and zero when created.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kvt {

// The closed sets of the settings. The fields below hold them as the integers files carry, and a
// damaged or foreign file may carry any value: the typed reads of SchemeHead map such a value as
// the evaluation always has, and the fields keep it as it was.

// The integer a field stores for a value of one of the sets.
template <typename E>
constexpr std::underlying_type_t<E> fieldValue(E value) {
    static_assert(std::is_enum_v<E>);
    return static_cast<std::underlying_type_t<E>>(value);
}

// The price point table: the mid price ((open + high + low + close) / 4), open, high, low and
// close of the signal's bar, then the same of the bar after it.
enum class PricePoint : std::int32_t {
    Mid,
    Open,
    High,
    Low,
    Close,
    NextMid,
    NextOpen,
    NextHigh,
    NextLow,
    NextClose,
};
// A price point field's value; one outside 0..9 counts as the close of the signal's bar.
constexpr PricePoint pricePointOf(std::int32_t field) {
    return field < 0 || field > fieldValue(PricePoint::NextClose) ? PricePoint::Close
                                                                  : static_cast<PricePoint>(field);
}
// Whether a price point is taken from the bar after the signal's.
constexpr bool onNextBar(PricePoint p) {
    return fieldValue(p) >= fieldValue(PricePoint::NextMid);
}
// The same point of a single bar: NextOpen is Open, Open stays Open.
constexpr PricePoint ofOneBar(PricePoint p) {
    return onNextBar(p) ? static_cast<PricePoint>(fieldValue(p) - fieldValue(PricePoint::NextMid))
                        : p;
}

// The stop price table: the close, open, high or mid price of the bar a stop rule closes on, or
// the open of the bar after it.
enum class StopPrice : std::int32_t { Close, Open, High, Mid, NextOpen };
// A stop price field's value; one outside 0..4 counts as the close.
constexpr StopPrice stopPriceOf(std::int32_t field) {
    return field < 0 || field > fieldValue(StopPrice::NextOpen) ? StopPrice::Close
                                                                : static_cast<StopPrice>(field);
}

// How a side's fees are charged: a percentage of the turnover, or an amount per lot.
enum class FeeMode : std::int32_t { ByTurnover, PerLot };
// A fee mode field's value: 1 is per lot; any other value counts as by turnover, as the fee page
// shows it.
constexpr FeeMode feeModeOf(std::int32_t field) {
    return field == fieldValue(FeeMode::PerLot) ? FeeMode::PerLot : FeeMode::ByTurnover;
}

// How an entry is sized: from the capital, as the sizing mode says, or a fixed quantity. A value
// outside the set is kept; such an entry opens nothing.
enum class OpenBy : std::int32_t { Capital, Quantity };

// How much of the available capital an entry by capital takes: all of it, a percentage (the
// sizing value) or a fixed amount (the sizing value, at most the capital). A value outside the
// set is kept; it takes nothing.
enum class SizingMode : std::int32_t { AllCapital, PartOfCapital, FixedAmount };

#pragma pack(push, 1)
struct InstrumentRef {
    std::uint8_t market;  // 0, 1, 2 the stock markets; any other is a non-stock market
    char code[23];
    char name[44];
    std::uint16_t reserved;
};

struct ParamRange {
    std::uint32_t optimise;  // 1: vary this parameter in an optimisation run
    char name[16];
    float minimum;  // also the start of the optimisation range
    float maximum;  // its end
    float step;
    float value;  // current value
};

struct FormulaEntry {
    std::uint32_t id;     // creation time in seconds
    std::int32_t number;  // within its type; composite entries: index into the composites
    std::uint8_t type;    // FormulaType
    char shortName[14];
    char description[50];
    ParamRange params[16];
    std::uint16_t period;
    std::uint8_t paramCount;
    std::uint8_t optimiseMarker;
    std::uint8_t reserved1[3];
    std::int16_t conditionLineA;
    std::int16_t conditionOp;     // condition operator table index
    std::int16_t conditionLineB;  // negative: compare line A with the constant
    float conditionConstant;
    std::uint8_t reserved2[4];
};

// The settings of an evaluation: the first 165 bytes of a scheme record.
struct SchemeHead {
    std::uint16_t period;       // filled only in files
    std::uint16_t priceAdjust;  // filled only in files; negative as i16 marks a bad file
    // opening page (bytes 4 to 47)
    std::int32_t startDate;
    std::int32_t endDate;
    std::int32_t extraBars;
    std::int32_t sizingMode;  // SizingMode
    double sizingValue;
    double initialCapital;
    std::int32_t openBy;  // OpenBy
    std::int32_t stockQuantity;
    std::int32_t futuresQuantity;
    // fees page (bytes 48 to 107)
    std::int32_t stockFeeMode;  // FeeMode
    std::int32_t futuresFeeMode;
    float stockBuyFee;
    float stockSellFee;
    float stockFeePerLot;
    float futuresBuyFee;
    float futuresSellFee;
    float futuresFeePerLot;
    std::int32_t slippage;        // minimum price ticks
    std::int32_t futuresMargin;   // percent
    std::int32_t longEntryPrice;  // PricePoint
    std::int32_t longExitPrice;
    std::int32_t shortEntryPrice;
    std::int32_t shortExitPrice;
    std::uint32_t limitDelay;
    // closing page (bytes 108 to 164)
    std::int32_t maxLossOn;
    float maxLoss;
    std::int32_t maxProfitOn;
    float maxProfit;
    std::int32_t targetPeriodOn;
    std::int32_t targetPeriod;
    std::int32_t stopPriceChoice;  // StopPrice
    std::uint16_t referenceMarket;
    char referenceCode[23];
    std::uint32_t timeDimension;

    // The closed sets above, read and written by name.
    SizingMode sizing() const { return static_cast<SizingMode>(sizingMode); }
    void setSizing(SizingMode m) { sizingMode = fieldValue(m); }
    OpenBy opening() const { return static_cast<OpenBy>(openBy); }
    void setOpening(OpenBy o) { openBy = fieldValue(o); }
    // The stock fields' mode, or the futures fields' for a futures-like instrument.
    FeeMode feeMode(bool futuresLike) const {
        return futuresLike ? feeModeOf(futuresFeeMode) : feeModeOf(stockFeeMode);
    }
    void setFeeMode(bool futuresLike, FeeMode m) {
        if (futuresLike)
            futuresFeeMode = fieldValue(m);
        else
            stockFeeMode = fieldValue(m);
    }
    PricePoint longEntryPoint() const { return pricePointOf(longEntryPrice); }
    PricePoint longExitPoint() const { return pricePointOf(longExitPrice); }
    PricePoint shortEntryPoint() const { return pricePointOf(shortEntryPrice); }
    PricePoint shortExitPoint() const { return pricePointOf(shortExitPrice); }
    void setLongEntryPoint(PricePoint p) { longEntryPrice = fieldValue(p); }
    void setLongExitPoint(PricePoint p) { longExitPrice = fieldValue(p); }
    void setShortEntryPoint(PricePoint p) { shortEntryPrice = fieldValue(p); }
    void setShortExitPoint(PricePoint p) { shortExitPrice = fieldValue(p); }
    StopPrice stopPrice() const { return stopPriceOf(stopPriceChoice); }
    void setStopPrice(StopPrice s) { stopPriceChoice = fieldValue(s); }
};

struct CombinationItem {
    FormulaEntry formula;
    std::uint8_t settings[161];  // bytes 4 to 164 of a SchemeHead
    InstrumentRef instrument;
};

struct CompositeDef {
    char name[64];
    std::uint32_t combineMode;  // 0 all members agree, 1 any member suffices
};
#pragma pack(pop)

static_assert(sizeof(InstrumentRef) == 70);
static_assert(offsetof(InstrumentRef, code) == 1);
static_assert(offsetof(InstrumentRef, name) == 24);
static_assert(offsetof(InstrumentRef, reserved) == 68);

static_assert(sizeof(ParamRange) == 36);
static_assert(offsetof(ParamRange, minimum) == 20);
static_assert(offsetof(ParamRange, value) == 32);

static_assert(sizeof(FormulaEntry) == 670);
static_assert(offsetof(FormulaEntry, type) == 8);
static_assert(offsetof(FormulaEntry, shortName) == 9);
static_assert(offsetof(FormulaEntry, description) == 23);
static_assert(offsetof(FormulaEntry, params) == 73);
static_assert(offsetof(FormulaEntry, period) == 649);
static_assert(offsetof(FormulaEntry, paramCount) == 651);
static_assert(offsetof(FormulaEntry, optimiseMarker) == 652);
static_assert(offsetof(FormulaEntry, conditionLineA) == 656);
static_assert(offsetof(FormulaEntry, conditionOp) == 658);
static_assert(offsetof(FormulaEntry, conditionLineB) == 660);
static_assert(offsetof(FormulaEntry, conditionConstant) == 662);

static_assert(sizeof(SchemeHead) == 165);
static_assert(offsetof(SchemeHead, startDate) == 4);
static_assert(offsetof(SchemeHead, sizingValue) == 20);
static_assert(offsetof(SchemeHead, initialCapital) == 28);
static_assert(offsetof(SchemeHead, openBy) == 36);
static_assert(offsetof(SchemeHead, stockFeeMode) == 48);
static_assert(offsetof(SchemeHead, stockBuyFee) == 56);
static_assert(offsetof(SchemeHead, slippage) == 80);
static_assert(offsetof(SchemeHead, longEntryPrice) == 88);
static_assert(offsetof(SchemeHead, limitDelay) == 104);
static_assert(offsetof(SchemeHead, maxLossOn) == 108);
static_assert(offsetof(SchemeHead, targetPeriod) == 128);
static_assert(offsetof(SchemeHead, stopPriceChoice) == 132);
static_assert(offsetof(SchemeHead, referenceMarket) == 136);
static_assert(offsetof(SchemeHead, referenceCode) == 138);
static_assert(offsetof(SchemeHead, timeDimension) == 161);

static_assert(sizeof(CombinationItem) == 901);
static_assert(offsetof(CombinationItem, settings) == 670);
static_assert(offsetof(CombinationItem, instrument) == 831);

static_assert(sizeof(CompositeDef) == 68);

static_assert(std::is_trivially_copyable_v<SchemeHead> &&
              std::is_trivially_copyable_v<FormulaEntry> &&
              std::is_trivially_copyable_v<CombinationItem>);

// The blocks of the head that the three setting pages copy in and out whole.
inline constexpr std::size_t openingBlockBegin = 4, openingBlockEnd = 48;
inline constexpr std::size_t feesBlockBegin = 48, feesBlockEnd = 108;
inline constexpr std::size_t closingBlockBegin = 108, closingBlockEnd = 165;
// The part of the head that a combination item keeps.
inline constexpr std::size_t itemSettingsBegin = 4;
static_assert(closingBlockEnd - itemSettingsBegin == sizeof(CombinationItem::settings));

inline bool sameInstrument(const InstrumentRef& a, const InstrumentRef& b) {
    return a.market == b.market && std::strncmp(a.code, b.code, sizeof a.code) == 0;
}

// Byte-for-byte equality, as files and the unsaved-change test compare records.
template <typename Record>
bool sameBytes(const Record& a, const Record& b) {
    static_assert(std::is_trivially_copyable_v<Record>);
    return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// A zeroed record.
template <typename Record>
Record zeroed() {
    static_assert(std::is_trivially_copyable_v<Record>);
    Record r;
    std::memset(&r, 0, sizeof r);
    return r;
}

// The parameter count of an entry as far as it can be used: a damaged file may hold any
// byte here, and there are only 16 ranges.
inline int boundedParamCount(const FormulaEntry& e) {
    return e.paramCount > 16 ? 16 : e.paramCount;
}

// Every text field of a record read from a file ended inside its field (boundFieldText), so that
// a damaged or foreign file cannot make a reader run past a field.
void boundTexts(InstrumentRef& r);
void boundTexts(FormulaEntry& e);
void boundTexts(SchemeHead& h);
// An item's: its formula's, its settings' reference code and its instrument's.
void boundTexts(CombinationItem& item);

// The head's settings bytes 4 to 164 into an item, and back.
void storeItemSettings(CombinationItem& item, const SchemeHead& head);
void loadItemSettings(SchemeHead& head, const CombinationItem& item);

}  // namespace kvt
