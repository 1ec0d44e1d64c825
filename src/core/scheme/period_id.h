#pragma once
// The host's period ids, as a scheme, a formula entry, a combination item and every bar request
// carry them. The host's period table lists the periods it offers; a file may carry an id the
// table does not list, which stays representable.

#include <cstdint>
#include <string>

#include "core/contract/host_records.h"
#include "core/platform/fixed_text.h"

namespace kvt {

enum class PeriodId : std::uint16_t {
    Min5 = 0,
    Min15 = 1,
    Min30 = 2,
    Min60 = 3,
    Day = 4,
    Week = 5,
    Month = 6,
    Min1 = 7,
    MultiMinute = 8,  // several minutes (the host's: 10)
    MultiDay = 9,     // several days (the host's: 3)
    Quarter = 10,
    Year = 11,
    Sec5 = 12,
    Sec15 = 13,
};

// The id a period field stores.
constexpr std::uint16_t periodNumber(PeriodId p) {
    return static_cast<std::uint16_t>(p);
}

// The period of a new scheme, entry or run that names none.
inline constexpr std::uint16_t defaultPeriod = periodNumber(PeriodId::Day);

// The name of a period in the host's table (GBK), from the first entry with its id; "" when the
// table does not list it.
inline std::string periodName(int periodId, const PeriodTable& table) {
    for (int i = 0; i < table.count && i < 25; ++i)
        if (table.entries[i].id == periodId) return std::string(fieldText(table.entries[i].name));
    return {};
}

}  // namespace kvt
