/*
 * Fixes the byte layout of the extended data records, packed without padding so that they can be
 * exchanged as raw bytes. The assertions pin sizes and offsets, so moving or resizing a pinned
 * field stops the build instead of shifting the data behind it. Packed fields may be unaligned;
 * copy a value out before taking a reference or pointer to it.
 */
#pragma once
// Records of extended data: the definitions of the catalogue, and the two result files the
// host's formula engine reads.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kvt {

#pragma pack(push, 1)
struct ExtDataDef {
    std::int16_t number;  // 1..200; 0 or less marks an empty slot
    char name[64];
    std::int32_t lastDate;  // last complete computation, yyyymmdd; 0 never
    std::int32_t lastTime;  // hhmmss
    std::int32_t formulaNumber;
    std::uint8_t formulaType;  // always 0
    char shortName[14];
    float params[16];
    std::uint8_t paramCount;
    std::uint16_t period;
    std::uint8_t rangeMode;  // 0 last 500 bars, 1 dates, 2 all local bars
    std::int32_t rangeStart;
    std::int32_t rangeEnd;
    std::int16_t outputLine;
    // Holds the gap before universe: 169 + 2 + 4 = 175. Its length must not change.
    std::uint8_t reserved1[4];
    std::uint8_t universe;  // 0..9
    char blockStem[50];
    std::uint8_t exactAdjust;
    std::uint8_t ranking;
    std::uint8_t rankMethod;  // 0..5
    std::uint8_t excludeSt;
    std::uint8_t excludeNotTrading;
    // Fills the record up to its fixed size: 231 + 62 = 293.
    std::uint8_t reserved2[62];
};

// Packing puts count at the odd offset 2 + 23 = 25; with natural alignment it would move to 28.
struct ExtIndexEntry {
    std::uint16_t market;
    char code[23];
    std::uint32_t count;
};

struct ExtDataPoint {
    std::uint32_t date;  // yyyymmdd
    std::uint32_t time;  // hhmmss
    float value;
};
#pragma pack(pop)

static_assert(sizeof(ExtDataDef) == 293);
static_assert(offsetof(ExtDataDef, name) == 2);
static_assert(offsetof(ExtDataDef, lastDate) == 66);
static_assert(offsetof(ExtDataDef, formulaNumber) == 74);
static_assert(offsetof(ExtDataDef, formulaType) == 78);
static_assert(offsetof(ExtDataDef, shortName) == 79);
static_assert(offsetof(ExtDataDef, params) == 93);
static_assert(offsetof(ExtDataDef, paramCount) == 157);
static_assert(offsetof(ExtDataDef, period) == 158);
static_assert(offsetof(ExtDataDef, rangeMode) == 160);
static_assert(offsetof(ExtDataDef, rangeStart) == 161);
static_assert(offsetof(ExtDataDef, outputLine) == 169);
static_assert(offsetof(ExtDataDef, universe) == 175);
static_assert(offsetof(ExtDataDef, blockStem) == 176);
static_assert(offsetof(ExtDataDef, exactAdjust) == 226);
static_assert(offsetof(ExtDataDef, excludeNotTrading) == 230);

static_assert(sizeof(ExtIndexEntry) == 29);
static_assert(offsetof(ExtIndexEntry, count) == 25);
static_assert(sizeof(ExtDataPoint) == 12);

// Allows a definition to be copied or stored as plain bytes.
static_assert(std::is_trivially_copyable_v<ExtDataDef>);

}  // namespace kvt
