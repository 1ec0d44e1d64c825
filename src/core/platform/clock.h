#pragma once
// The local clock. Tests set "now" so that defaults depending on today are reproducible.

#include <cstdint>
#include <optional>

namespace kvt {

struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t epochSeconds = 0;  // seconds since 1970 (UTC), used for new record ids

    int yyyymmdd() const { return year * 10000 + month * 100 + day; }
    int hhmmss() const { return hour * 10000 + minute * 100 + second; }
};

LocalTime localNow();

// Replaces the clock's answer until cleared with std::nullopt. Not thread-safe against
// concurrent readers; tests set it before they start anything.
void setClockForTesting(std::optional<LocalTime> fixed);

}  // namespace kvt
