#pragma once
// The three callbacks through which the host serves the plug-in.

#include <cstdint>

#include "core/contract/bar_record.h"

namespace kvt {

// Bars, instrument information and lists. request is a period id for bar counts and fetches,
// or one of the numbered requests. Returns a count; below 1 means nothing.
using HostDataCallbackFn = std::int32_t (*)(const char* code, std::uint16_t market,
                                            std::uint16_t request, void* buffer, std::int16_t count,
                                            const DateStamp* from, const DateStamp* to,
                                            std::uint8_t adjust, std::int32_t extra);

// Host services (show an instrument, host commands, data preparation, display scaling).
// market −1 means no instrument.
using HostServiceCallbackFn = std::int32_t (*)(const char* code, std::int32_t market,
                                               const void* data, std::int64_t value,
                                               std::uint16_t service, std::uint16_t sub,
                                               std::int32_t arg);

// Host dialogs; only dialog 10, the instrument picker, is used.
using HostDialogCallbackFn = std::int32_t (*)(std::int32_t dialog, std::int32_t, std::int32_t,
                                              void* buffer, std::int32_t* bytes,
                                              std::int32_t single);

// Numbered data requests.
namespace request {
inline constexpr std::uint16_t periodTable = 32;
inline constexpr std::uint16_t quote = 102;
inline constexpr std::uint16_t instrumentInfo = 105;
inline constexpr std::uint16_t instrumentList = 106;
inline constexpr std::uint16_t hostIndex = 125;
inline constexpr std::uint16_t instrumentRecord = 126;
inline constexpr std::uint16_t categoryList = 134;
}  // namespace request

namespace service {
inline constexpr std::uint16_t showInstrument = 12;
inline constexpr std::uint16_t hostCommand = 15;
inline constexpr std::uint16_t prepareData = 54;
inline constexpr std::uint16_t prepareExtData = 67;
inline constexpr std::uint16_t extDataBatchEnd = 68;
inline constexpr std::uint16_t displayScaling = 119;
}  // namespace service

inline constexpr std::int32_t instrumentPickerDialog = 10;

// Sizes of the buffers the requests fill.
inline constexpr int quoteRecordSize = 161;
inline constexpr int instrumentInfoSize = 201;
inline constexpr int instrumentListRecordSize = 15;
inline constexpr int instrumentRecordSize = 78;
inline constexpr int categoryRecordSize = 80;
inline constexpr int categoryBufferSize = 2000000;
inline constexpr int categoryCapacity = 25000;
inline constexpr int pickedRecordSize = 25;
inline constexpr int pickerBufferSize = 200000;

}  // namespace kvt
