#include "core/engine/day_count.h"

namespace kvt {
namespace {

// Days since 1970-01-01 (the civil-from-days inverse of the proleptic Gregorian calendar).
long daysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153L * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

long daysOf(int yyyymmdd) {
    return daysFromCivil(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

}  // namespace

int dayCount(int from, int to) {
    return static_cast<int>(daysOf(to) - daysOf(from));
}

}  // namespace kvt
