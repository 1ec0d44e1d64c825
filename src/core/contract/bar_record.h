#pragma once
// The host's bar format, shared with the formula library.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kvt {

#pragma pack(push, 1)
// A bar's date and time. All zero at either end of a requested range means that end is open.
struct DateStamp {
    std::uint16_t year;
    std::uint8_t month;
    std::uint8_t day;
    std::uint8_t hour;
    std::uint8_t minute;
    std::uint8_t second;

    int yyyymmdd() const { return year * 10000 + month * 100 + day; }
    int hhmmss() const { return hour * 10000 + minute * 100 + second; }
    bool isZero() const {
        return year == 0 && month == 0 && day == 0 && hour == 0 && minute == 0 && second == 0;
    }
    static DateStamp fromDate(int yyyymmdd) {
        DateStamp s{};
        s.year = static_cast<std::uint16_t>(yyyymmdd / 10000);
        s.month = static_cast<std::uint8_t>(yyyymmdd / 100 % 100);
        s.day = static_cast<std::uint8_t>(yyyymmdd % 100);
        return s;
    }
};

struct BarRecord {
    DateStamp stamp;
    float open;
    float high;
    float low;
    float close;
    float volume;  // the host's further values: volume, amount, and one of its own
    float amount;
    float extra;
};
#pragma pack(pop)

static_assert(sizeof(DateStamp) == 7);
static_assert(sizeof(BarRecord) == 35);
static_assert(offsetof(BarRecord, open) == 7);
static_assert(offsetof(BarRecord, close) == 19);

inline bool operator==(const DateStamp& a, const DateStamp& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Orders stamps by time (year, month, day, hour, minute, second).
inline bool operator<(const DateStamp& a, const DateStamp& b) {
    if (a.year != b.year) return a.year < b.year;
    if (a.month != b.month) return a.month < b.month;
    if (a.day != b.day) return a.day < b.day;
    if (a.hour != b.hour) return a.hour < b.hour;
    if (a.minute != b.minute) return a.minute < b.minute;
    return a.second < b.second;
}

}  // namespace kvt
