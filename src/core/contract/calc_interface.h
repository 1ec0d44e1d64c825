#pragma once
// The formula library's contract: the library object, its calculation objects and its formula
// descriptors, exactly as the plug-in relies on them. Any library that meets these calls can
// stand in for the one the host ships.

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/contract/bar_record.h"

namespace kvt {

// The no-value marker of every formula output line: all four bytes 0xF8.
inline const float invalidValue = [] {
    const std::uint32_t bits = 0xF8F8F8F8u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}();

// True when v carries the no-value marker (compared by its bytes, since it is a pattern).
inline bool isInvalidValue(float v) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits == 0xF8F8F8F8u;
}

enum FormulaType : std::uint8_t {
    formulaIndicator = 0,
    formulaCondition = 1,
    formulaExpert = 2,
    formulaComposite = 10,  // only in formula entries and jobs, never in the library
};

inline constexpr std::uint32_t indexFlagIcon = 0x1;
inline constexpr std::uint32_t indexFlagTradable = 0x2000;
inline constexpr std::uint32_t indexFlagBarwise = 0x10000;
// A tradable formula that consults its own account (our library's account functions): the
// formula tree shows it as such, and it can only be evaluated bar by bar.
inline constexpr std::uint32_t indexFlagAccountFunctions = 0x20000;
// Our extension of the contract: a library that sets this bit on a record takes a job's
// parameters with the call (a CalcJobParams passed as Calc's reserved argument) and no longer
// needs them written into the shared per-period slots, so calculations of such records run in
// parallel without the engine's formula lock. A library without the bit keeps the slot path.
inline constexpr std::uint32_t indexFlagParamsByCall = 0x80000000u;
// The same extension's bar token: for a record with indexFlagParamsByCall the engine passes, as
// SetData's reserved argument, a nonzero token of the bars' content. Bars handed with the same
// token at the same address are the same values as when the token was first handed (the host's
// bars, which nothing changes while a run lasts; a count may differ), so the library need not
// compare them. 0: no token, the bars are compared as always.
using BarToken = std::int32_t;

inline constexpr int maxIndexParams = 16;
inline constexpr int maxIndexLines = 100;
inline constexpr int periodSlots = 25;

#pragma pack(push, 1)
struct IndexParam {
    char name[16];
    float minimum;
    float maximum;
    float step;
    float initial;                 // the explorer's starting value
    float perPeriod[periodSlots];  // current value per period id; Calc reads these
};

struct IndexLine {
    char name[28];
};

// One formula of the library, 5088 bytes. Records of a type lie contiguously.
struct tag_INDEXINFO {
    std::uint16_t number;  // number within its type
    std::uint8_t type;     // FormulaType 0, 1 or 2
    char shortName[14];
    char description[50];
    std::uint8_t reserved1[5];
    std::uint8_t paramCount;  // at most 16
    IndexParam params[maxIndexParams];
    std::uint8_t lineCount;
    IndexLine lines[maxIndexLines];
    std::uint8_t reserved2[74];
    const char* paramForm;  // parameter-form layout text; null when the formula has no form
    std::uint8_t reserved3[8];
    const char* usageNotes;  // NUL-terminated
    std::uint32_t flags;     // indexFlag… bits
};
#pragma pack(pop)

static_assert(sizeof(IndexParam) == 132);
static_assert(offsetof(IndexParam, initial) == 28);
static_assert(offsetof(IndexParam, perPeriod) == 32);
static_assert(sizeof(tag_INDEXINFO) == 5088);
static_assert(offsetof(tag_INDEXINFO, shortName) == 3);
static_assert(offsetof(tag_INDEXINFO, description) == 17);
static_assert(offsetof(tag_INDEXINFO, paramCount) == 72);
static_assert(offsetof(tag_INDEXINFO, params) == 73);
static_assert(offsetof(tag_INDEXINFO, lineCount) == 2185);
static_assert(offsetof(tag_INDEXINFO, lines) == 2186);
static_assert(offsetof(tag_INDEXINFO, paramForm) == 5060);
static_assert(offsetof(tag_INDEXINFO, usageNotes) == 5076);
static_assert(offsetof(tag_INDEXINFO, flags) == 5084);

// The parameter slot that Calc reads for parameter k in period id period. Copied by value:
// the records are packed, so a slot's address need not be aligned for a float.
inline float paramSlot(const tag_INDEXINFO& info, int k, int period) {
    assert(k >= 0 && k < maxIndexParams && period >= 0 && period < periodSlots);
    float v;
    std::memcpy(&v,
                reinterpret_cast<const char*>(&info.params[k]) + offsetof(IndexParam, perPeriod) +
                    sizeof(float) * static_cast<std::size_t>(period),
                sizeof v);
    return v;
}

inline void setParamSlot(tag_INDEXINFO& info, int k, int period, float value) {
    assert(k >= 0 && k < maxIndexParams && period >= 0 && period < periodSlots);
    std::memcpy(reinterpret_cast<char*>(&info.params[k]) + offsetof(IndexParam, perPeriod) +
                    sizeof(float) * static_cast<std::size_t>(period),
                &value, sizeof value);
}

// What Calc's reserved argument points to when the record has indexFlagParamsByCall: the job's
// parameter values, used instead of the record's per-period slots. Null: the slots, as always.
struct CalcJobParams {
    std::uint32_t size = sizeof(CalcJobParams);  // lets the record grow; a library checks it
    std::int32_t count = 0;                      // values given (at most maxIndexParams)
    float values[maxIndexParams] = {};
};

// One calculation object per worker; never shared between threads. Used only through these
// four operations, which are its virtual functions in this order.
class CCalcBase {
public:
    // Takes the bars to compute over; returns the number accepted, below 1 on failure. The bars
    // must stay valid until the next SetData.
    virtual std::int32_t SetData(const char* code, std::uint16_t market, std::uint16_t period,
                                 BarRecord* bars, std::int32_t count, std::uint8_t priceAdjustMode,
                                 BarToken reserved) = 0;
    // Computes formula (type, number) over the bars: line k of the formula into lines[k], one
    // value per bar, invalidValue where it has none; a tradable formula also writes each line's
    // signal code at element 6·count. barwiseFlag is the record's flags & 0x10000. accountId is
    // 0 except for tradable jobs computed bar by bar. Returns −1 on failure.
    virtual std::int32_t Calc(std::uint8_t type, std::int16_t number, float** lines,
                              std::uint32_t barwiseFlag, void* reserved,
                              std::int32_t accountId) = 0;
    // A line buffer for count bars, with room for at least 6·count + 1 values.
    virtual float* NewLineBuffer(std::int32_t count) = 0;
    // Releases a buffer of NewLineBuffer; null is accepted.
    virtual void DeleteLineBuffer(float* buffer) = 0;

protected:
    ~CCalcBase() = default;  // released through CMainCalcInterface::DelOneCalc
};

// The library object the host hands over. Lookups may run on any thread; the parameter slots
// of the records are shared and written under the engine's formula lock.
class CMainCalcInterface {
public:
    virtual int GetIndexNum(std::uint8_t type) = 0;
    // The first record of the type; record i is at (*this)[type] + i.
    virtual tag_INDEXINFO* operator[](std::uint8_t type) = 0;
    virtual tag_INDEXINFO* GetIndexInfo(std::uint8_t type, std::int32_t number) = 0;
    virtual tag_INDEXINFO* GetIndexInfo(std::uint8_t type, char* shortName) = 0;
    virtual CCalcBase* NewOneCalc(std::int32_t one, std::int32_t zero) = 0;
    virtual void DelOneCalc(CCalcBase*& calc) = 0;
    // Shows the library's own dialog for the formula; window is the owner (a QWidget*).
    virtual void PopupDlg(void* window, std::uint8_t type, std::int32_t number) = 0;
    // Makes calculations in progress return promptly.
    virtual void StopAllCalc() = 0;

protected:
    ~CMainCalcInterface() = default;
};

// Record i of a type, found as the contract lays the records out.
inline tag_INDEXINFO* indexRecord(CMainCalcInterface& calc, std::uint8_t type, int i) {
    tag_INDEXINFO* first = calc[type];
    return first ? first + i : nullptr;
}

// The host speaks of the library object as a signed 32-bit value; widening keeps its sign.
inline CMainCalcInterface* calcInterfaceFromHandle(std::int32_t handle) {
    return reinterpret_cast<CMainCalcInterface*>(static_cast<std::intptr_t>(handle));
}

}  // namespace kvt
