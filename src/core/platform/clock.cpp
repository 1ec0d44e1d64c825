/*
 * Answers with a fixed time while one is set, otherwise with the system clock converted to local
 * time.
 */
#include "core/platform/clock.h"

#include <ctime>

namespace kvt {
namespace {
std::optional<LocalTime>& fixedClock() {
    static std::optional<LocalTime> fixed;
    return fixed;
}
}  // namespace

LocalTime localNow() {
    if (fixedClock()) return *fixedClock();
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime now;
    // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    now.year = tm.tm_year + 1900;
    now.month = tm.tm_mon + 1;
    now.day = tm.tm_mday;
    now.hour = tm.tm_hour;
    now.minute = tm.tm_min;
    now.second = tm.tm_sec;
    now.epochSeconds = static_cast<std::int64_t>(t);
    return now;
}

void setClockForTesting(std::optional<LocalTime> fixed) {
    fixedClock() = fixed;
}

}  // namespace kvt
