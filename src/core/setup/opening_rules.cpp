/*
 * Turns stored opening settings into what the page can show, replacing unusable dates and sizing
 * modes by defaults.
 */
#include "core/setup/opening_rules.h"

#include <algorithm>

#include "core/platform/gbk.h"
#include "core/scheme/scheme_types.h"

namespace kvt {
namespace {

int daysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be 1 to 12, which shownDate checks before calling. 2000 is a leap year, 1900
    // is not.
    return days[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

std::int32_t shownDate(std::int32_t stored, std::int32_t today) {
    std::int32_t date = today;
    const int year = stored / 10000, month = stored / 100 % 100, day = stored % 100;
    if (stored >= 0 && year >= 1900 && month >= 1 && month <= 12 && day >= 1 && day <= 31)
        date = year * 10000 + month * 100 + std::min(day, daysInMonth(year, month));
    // Applies to today as well: 19750310 becomes 19800101, and so would a today before 1980.
    return std::clamp(date, pickerFirstDate, pickerLastDate);
}

SizingLabels sizingLabels(std::int32_t sizingMode) {
    switch (sizingMode) {
        case fieldValue(SizingMode::PartOfCapital):
            return {true, gbk("每次投入"), gbk("%的可用资金")};
        case fieldValue(SizingMode::FixedAmount):
            return {true, gbk("每次固定投入"), gbk("元购买")};
        default:
            return {};
    }
}

}  // namespace kvt
