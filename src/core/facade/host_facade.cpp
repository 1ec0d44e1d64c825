/*
 * Turns typed calls into calls of the host's registered callbacks and decodes the raw answers.
 * Data requests pass through data() and services through serviceCall(), which both deal with an
 * absent callback and replace a null code by "". Record fields are copied out of byte buffers at
 * fixed offsets, and those buffers are zeroed before the request, so that an unanswered one reads
 * as zeros. The callbacks and the price-adjust mode are plain globals without a lock, shared by
 * all callers.
 */
#include "core/facade/host_facade.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/contract/host_records.h"
#include "core/platform/fixed_text.h"

namespace kvt {

HostDataCallbackFn HostDataCallback = nullptr;
HostServiceCallbackFn HostServiceCallback = nullptr;
HostDialogCallbackFn HostDialogCallback = nullptr;
// Used here by tradesNow and instrumentInfo; the bar requests take their mode as an argument
// instead.
std::uint32_t priceAdjustMode = 1;

}  // namespace kvt

namespace kvt::host {
namespace {

std::int32_t data(const char* code, std::uint16_t market, std::uint16_t req, void* buffer,
                  int count, const DateStamp* from, const DateStamp* to, std::uint8_t adjust,
                  std::int32_t extra) {
    if (!HostDataCallback) return 0;
    // The callback's count has 16 bits. Saturating turns 40000 into 32767, where a plain cast
    // would wrap it to −25536.
    auto shortCount =
        static_cast<std::int16_t>(std::clamp(count, int{std::numeric_limits<std::int16_t>::min()},
                                             int{std::numeric_limits<std::int16_t>::max()}));
    return HostDataCallback(code ? code : "", market, req, buffer, shortCount, from, to, adjust,
                            extra);
}

std::int32_t serviceCall(const char* code, std::int32_t market, const void* payload,
                         std::int64_t value, std::uint16_t svc, std::uint16_t sub, std::int32_t arg,
                         std::int32_t skipped) {
    // The caller picks the answer for an absent callback: 1 grants a question, 96 stands for an
    // unscaled window, and scaledPixels hands back its own value.
    if (!HostServiceCallback) return skipped;
    return HostServiceCallback(code ? code : "", market, payload, value, svc, sub, arg);
}

// A zero stamp leaves an end of the range open; requests that have no date range pass it for both
// ends.
const DateStamp openEnd{};

}  // namespace

int barCount(const char* code, std::uint16_t market, std::uint16_t period, const DateStamp& from,
             const DateStamp& to, std::uint8_t adjust) {
    // A null buffer with count −1 asks how many bars there are without fetching them.
    return data(code, market, period, nullptr, -1, &from, &to, adjust, 0);
}

int fetchBars(const char* code, std::uint16_t market, std::uint16_t period, BarRecord* bars, int n,
              const DateStamp& from, const DateStamp& to, std::uint8_t adjust) {
    if (n < 1) return 0;
    // n travels a second time as the last argument because the count is cut to 16 bits; there it
    // keeps its full value.
    int got = data(code, market, period, bars, n, &from, &to, adjust, n);
    // The result never exceeds n, but a negative answer passes through.
    return std::min(got, n);
}

std::vector<BarRecord> bars(const char* code, std::uint16_t market, std::uint16_t period,
                            const DateStamp& from, const DateStamp& to, std::uint8_t adjust) {
    int n = barCount(code, market, period, from, to, adjust);
    if (n < 1) return {};
    std::vector<BarRecord> out(static_cast<std::size_t>(n));
    int got = fetchBars(code, market, period, out.data(), n, from, to, adjust);
    // The second request may deliver fewer bars than the first one counted; the unfilled tail is
    // cut off, and a negative answer leaves the vector empty.
    out.resize(static_cast<std::size_t>(std::max(got, 0)));
    return out;
}

bool fetchPeriodTable(PeriodTable& table) {
    // Done before the callback check, so the caller gets an empty table even when the result is
    // false.
    std::memset(&table, 0, sizeof table);
    if (!HostDataCallback) return false;
    data("", 0, request::periodTable, &table, sizeof table, &openEnd, &openEnd, 0, 0);
    // Bounds the host's count, so that a loop over it runs at most 25 times.
    table.count = std::clamp(table.count, 0, 25);
    return true;
}

bool tradesNow(const char* code, std::uint16_t market) {
    std::uint8_t quote[quoteRecordSize] = {};
    data(code, market, request::quote, quote, quoteRecordSize, &openEnd, &openEnd,
         static_cast<std::uint8_t>(priceAdjustMode), 0);
    float price;
    std::uint32_t volume;
    std::memcpy(&price, quote + 8, sizeof price);
    std::memcpy(&volume, quote + 28, sizeof volume);
    // Either a price of at least 0.00001 or some volume is enough. A request that fills nothing
    // leaves both at zero and so counts as not trading.
    return !(price < 0.00001f && volume == 0);
}

InstrumentInfo instrumentInfo(const char* code, std::uint16_t market) {
    std::uint8_t rec[instrumentInfoSize] = {};
    data(code, market, request::instrumentInfo, rec, instrumentInfoSize, &openEnd, &openEnd,
         static_cast<std::uint8_t>(priceAdjustMode), 0);
    InstrumentInfo info;
    info.futures = rec[40] != 0;
    info.option = rec[48] != 0;
    info.futuresLike = info.futures || info.option;
    std::int16_t multiplier;
    std::memcpy(&multiplier, rec + 42, sizeof multiplier);
    // A zero or negative multiplier, also that of an unfilled record, becomes 1, so callers can
    // multiply and divide by it.
    info.multiplier = multiplier <= 0 ? 1 : multiplier;
    std::memcpy(&info.tick, rec + 44, sizeof info.tick);
    return info;
}

int instrumentListSize(int selector) {
    // Null buffer and count −1 ask for the size in bytes, which the caller then allocates for
    // fetchInstrumentList.
    return data("", 0, request::instrumentList, nullptr, -1, &openEnd, &openEnd, 0, selector);
}

int fetchInstrumentList(int selector, void* buffer, int size) {
    return data("", 0, request::instrumentList, buffer, size, &openEnd, &openEnd, 0, selector);
}

int hostIndexOf(const char* code, std::uint16_t market) {
    return data(code, market, request::hostIndex, nullptr, 0, &openEnd, &openEnd, 0, 0);
}

bool instrumentRecord(int hostIndex, std::uint8_t (&record)[instrumentRecordSize]) {
    // Zeroed here because callers pass an uninitialised array and read it without looking at the
    // result.
    std::memset(record, 0, sizeof record);
    return data(nullptr, 0, request::instrumentRecord, record, 1, &openEnd, &openEnd, 0,
                hostIndex) > 0;
}

int priceDecimalsOf(std::uint16_t market, const char* code) {
    int index = hostIndexOf(code, market);
    // Two decimals stand for an instrument the host does not know; a known one whose record is not
    // filled gives 0.
    if (index < 0) return 2;
    std::uint8_t rec[instrumentRecordSize];
    instrumentRecord(index, rec);
    std::uint16_t decimals;
    std::memcpy(&decimals, rec + 62, sizeof decimals);
    return decimals;
}

int fetchCategoryList(int category, void* buffer) {
    // The buffer must have room for categoryCapacity records, as that is the limit told to the
    // host; the category itself goes in the last argument.
    return data("", 0, request::categoryList, buffer, categoryCapacity, &openEnd, &openEnd, 0,
                category);
}

void showInstrument(const char* code, int market) {
    serviceCall(code, market, nullptr, -1, service::showInstrument, 0, 0, 0);
}

void hostCommand(const char* code, int market, const std::string& command) {
    serviceCall(code, market, command.c_str(), static_cast<std::int64_t>(command.size()),
                service::hostCommand, 0, 0, 0);
}

bool prepareData(const char* code, std::uint16_t market, std::uint16_t period, bool nonStock) {
    char padded[23] = {};
    // Copies at most 22 characters into 23 zeroed bytes, so the code stays terminated and the rest
    // of the array is zero.
    std::strncpy(padded, code ? code : "", 22);
    return serviceCall(padded, market, nullptr, 0, service::prepareData, period, nonStock ? 1 : 0,
                       1) != 0;
}

bool prepareExtData(bool nonStock) {
    return serviceCall("", 0, nullptr, 0, service::prepareExtData, 4, nonStock ? 1 : 0, 1) != 0;
}

void extDataBatchEnd() {
    serviceCall("", 0, nullptr, 0, service::extDataBatchEnd, 0, 0, 0);
}

int displayScalingSetting() {
    return serviceCall("", -1, nullptr, 0, service::displayScaling, 4, 0, 0);
}

int windowDpi(void* window) {
    return serviceCall("", -1, window, 0, service::displayScaling, 2, 0, 96);
}

int scaledPixels(void* window, int value) {
    return serviceCall("", -1, window, value, service::displayScaling, 3, 0, value);
}

std::vector<InstrumentRef> pickInstruments(bool single) {
    if (!HostDialogCallback) return {};
    std::vector<std::uint8_t> buffer(single ? pickedRecordSize : pickerBufferSize, 0);
    // Goes in as the buffer's capacity and comes back as the number of bytes the dialog filled.
    std::int32_t bytes = static_cast<std::int32_t>(buffer.size());
    std::int32_t rc =
        HostDialogCallback(instrumentPickerDialog, 0, 0, buffer.data(), &bytes, single ? 1 : 0);
    if (rc != 1) return {};
    if (single && bytes != pickedRecordSize) return {};
    // Clamping to the buffer comes before the division, which drops an incomplete last record.
    int count = std::clamp<std::int32_t>(bytes, 0, static_cast<std::int32_t>(buffer.size())) /
                pickedRecordSize;
    std::vector<InstrumentRef> out;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* rec = buffer.data() + i * pickedRecordSize;
        InstrumentRef ref = zeroed<InstrumentRef>();
        std::uint16_t market;
        std::memcpy(&market, rec, sizeof market);
        ref.market = static_cast<std::uint8_t>(market);
        char code[23];
        std::memcpy(code, rec + 2, 23);
        // Ends the copied code at 22 characters, even if the host left no terminator in the field.
        code[22] = '\0';
        setFieldText(ref.code, code);
        // The picked record supplies only market and code; the name is looked up with the code
        // just stored, and an unknown instrument gets an empty one.
        setFieldText(ref.name, InstrumentNameOf(ref.market, ref.code));
        out.push_back(ref);
    }
    return out;
}

}  // namespace kvt::host

namespace kvt {

std::string InstrumentNameOf(std::uint16_t market, const char* code) {
    int index = host::hostIndexOf(code, market);
    if (index < 0) return {};
    std::uint8_t rec[instrumentRecordSize];
    host::instrumentRecord(index, rec);
    // The name is read from offset 20 up to a terminator; forcing one into the last byte keeps
    // that read inside the record.
    rec[instrumentRecordSize - 1] = 0;
    return std::string(reinterpret_cast<const char*>(rec + 20));
}

}  // namespace kvt
