#pragma once
// Records the host fills for the plug-in: its period list (request 32) and its custom blocks
// (the block list file of the user directory).

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace kvt {

#pragma pack(push, 1)
struct PeriodEntry {
    std::uint8_t id;
    char name[21];          // NUL-terminated when shorter than the field
    std::uint8_t unitKind;  // 3: second-based
    std::uint8_t unread[3];
};

// The host's period list as request 32 fills it.
struct PeriodTable {
    std::int32_t count;
    PeriodEntry entries[25];
};

struct BlockEntry {
    char name[50];  // display name; byte 49 forced to NUL when read
    char stem[50];  // block file stem; byte 99 forced to NUL when read
    std::uint8_t unread[20];
};
#pragma pack(pop)

static_assert(sizeof(PeriodEntry) == 26);
static_assert(offsetof(PeriodEntry, unitKind) == 22);
static_assert(sizeof(PeriodTable) == 654);
static_assert(sizeof(BlockEntry) == 120);
static_assert(offsetof(BlockEntry, stem) == 50);
static_assert(std::is_trivially_copyable_v<PeriodTable>);

// The host's custom blocks as the plug-in holds them: the first count entries of the block
// list file, at most 400.
struct BlockList {
    int count = 0;
    BlockEntry entries[400];
};

}  // namespace kvt
