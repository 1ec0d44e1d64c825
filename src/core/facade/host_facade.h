#pragma once
// Typed calls of every host request and service the plug-in makes, over the registered
// callbacks, which the facade holds. The data and dialog callbacks are assumed registered; a
// service call without a service callback is skipped (and a question to the host then counts as
// granted).

#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/contract/host_callbacks.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

struct PeriodTable;

// The host's three callbacks: null until the host registers them (the plug-in's registration
// export, or a host that serves the core in its own process). Set only while no run is active.
extern HostDataCallbackFn HostDataCallback;
extern HostServiceCallbackFn HostServiceCallback;
extern HostDialogCallbackFn HostDialogCallback;

// The price-adjust mode that requests carry unless a call names its own: 0 none, 1 forward,
// 2 backward. Set at evaluation start.
extern std::uint32_t priceAdjustMode;

}  // namespace kvt

namespace kvt::host {

// Bars available for the range (zero stamps leave an end open); below 1 means none.
int barCount(const char* code, std::uint16_t market, std::uint16_t period, const DateStamp& from,
             const DateStamp& to, std::uint8_t adjust);
// Fetches at most n bars, oldest first; returns the number written.
int fetchBars(const char* code, std::uint16_t market, std::uint16_t period, BarRecord* bars, int n,
              const DateStamp& from, const DateStamp& to, std::uint8_t adjust);
// Both of the above: the bars of the range, empty when the host has none.
std::vector<BarRecord> bars(const char* code, std::uint16_t market, std::uint16_t period,
                            const DateStamp& from, const DateStamp& to, std::uint8_t adjust);

// Request 32 into table (zeroed first). False when no data callback is registered.
bool fetchPeriodTable(PeriodTable& table);

// Request 102: false when the instrument does not trade at present.
bool tradesNow(const char* code, std::uint16_t market);

struct InstrumentInfo {
    bool futuresLike = false;  // futures or option
    bool futures = false;      // the futures flag alone
    bool option = false;       // the option flag alone
    int multiplier = 1;        // contract multiplier, at least 1
    float tick = 0;            // minimum price tick
};
// Request 105.
InstrumentInfo instrumentInfo(const char* code, std::uint16_t market);

// Request 106 with selector 0 or 11: the size in bytes of the list block, and the block.
int instrumentListSize(int selector);
int fetchInstrumentList(int selector, void* buffer, int size);

// Request 125: the host's index of the instrument, negative when unknown.
int hostIndexOf(const char* code, std::uint16_t market);
// Request 126 into a 78-byte record; false when the host did not fill it.
bool instrumentRecord(int hostIndex, std::uint8_t (&record)[instrumentRecordSize]);
// Price decimals from the instrument record (2 when the host does not know the instrument).
int priceDecimalsOf(std::uint16_t market, const char* code);

// Request 134 for a category into a 2,000,000-byte buffer of 80-byte records; the count.
int fetchCategoryList(int category, void* buffer);

// Service 12: the host shows the instrument.
void showInstrument(const char* code, int market);
// Service 15: the host executes a command text (GBK).
void hostCommand(const char* code, int market, const std::string& command);
// The command of service 15 that shows a formula's lines on the host's chart of the instrument:
// this locator, then "zb_" (technical indicator) or "exp_" (expert system) and the formula's
// short name, e.g. "SHOWFORMULA:zb_MACD". The host computes the formula with the per-period
// parameter values its library holds at that moment.
inline constexpr const char* formulaCommandLocator = "SHOWFORMULA:";
// Service 54: true when the host has made the data ready; false refuses the run.
bool prepareData(const char* code, std::uint16_t market, std::uint16_t period, bool nonStock);
// Service 67 and 68, before and after an extended-data refresh batch.
bool prepareExtData(bool nonStock);
void extDataBatchEnd();
// Service 119.
int displayScalingSetting();
int windowDpi(void* window);
int scaledPixels(void* window, int value);

// Dialog 10, the instrument picker. single: one record; otherwise many. The chosen
// instruments, empty when the user cancelled or the answer was not one the caller accepts.
std::vector<InstrumentRef> pickInstruments(bool single);

}  // namespace kvt::host

namespace kvt {
// The host's name of an instrument; "" when the host does not know it.
std::string InstrumentNameOf(std::uint16_t market, const char* code);
}  // namespace kvt
