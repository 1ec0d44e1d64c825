/*
 * Matches signal records to curve points and jobs to combination items. capitalPointOf first rules
 * out kinds without a point, then searches the curve by sameStampAtPeriod and capital; weeks are
 * compared through weekNumber.
 */
#include "core/charts/signal_selection.h"

#include <cstring>

#include "core/engine/day_count.h"
#include "core/engine/signal_kind.h"
#include "core/scheme/period_id.h"

namespace kvt {

// 1980-01-05, a Saturday, is day 6 and so in week 0; 1980-01-06 is day 7 and opens week 1.
int weekNumber(const DateStamp& d) {
    const int year = d.year < 1980 ? 1980 : d.year;
    // 1979-12-30 was a Sunday: day 0 of week 0.
    return dayCount(19791230, year * 10000 + d.month * 100 + d.day) / 7;
}

bool sameStampAtPeriod(const DateStamp& a, const DateStamp& b, std::uint16_t period) {
    const bool month = a.year == b.year && a.month == b.month;
    const bool day = month && a.day == b.day;
    switch (static_cast<PeriodId>(period)) {
        case PeriodId::Min60:
            return day && a.hour == b.hour;
        case PeriodId::Day:
            return day;
        case PeriodId::Week:
            // Week numbers run on across New Year, so 2024-12-31 and 2025-01-01 match here
            // although year and month differ.
            return weekNumber(a) == weekNumber(b);
        case PeriodId::Month:
            return month;
        default:
            return day && a.hour == b.hour && a.minute == b.minute;
    }
}

bool hasCapitalPoint(const TradeSignal& record) {
    auto k = record.signalKind();
    return k != SignalKind::EnterLong && k != SignalKind::EnterShort && k != SignalKind::Ignored &&
           k != SignalKind::ReverseToLong && k != SignalKind::ReverseToShort;
}

int capitalPointOf(const std::vector<TradeSignal>& curve, const TradeSignal& record,
                   std::uint16_t period) {
    if (!hasCapitalPoint(record)) return -1;
    // Capital tells apart several exits within one period. Exact comparison works because
    // buildCapitalCurve copies the records unchanged.
    for (std::size_t i = 0; i < curve.size(); ++i)
        if (sameStampAtPeriod(curve[i].stamp, record.stamp, period) &&
            curve[i].capitalAfter == record.capitalAfter)
            return static_cast<int>(i);
    return -1;
}

SchemeRecord schemeCopyOfItem(const CombinationItem& item) {
    SchemeRecord copy;  // all zero, 239 bytes
    // The item's 44 bytes are copied raw, so they must keep the order of the head's fields.
    std::memcpy(copy.data() + 4, item.settings, 44);
    return copy;
}

// The result points into items and holds only while that vector is unchanged.
const CombinationItem* itemOfSignalJob(const std::vector<CombinationItem>& items,
                                       const EvalJob& job) {
    const CombinationItem* first = nullptr;
    for (const CombinationItem& it : items) {
        if (it.formula.id != job.formulaId) continue;
        if (!first) first = &it;
        if (it.formula.type == job.type && it.instrument.market == job.market &&
            std::strncmp(it.instrument.code, job.code, 22) == 0)
            return &it;
    }
    return first;
}

}  // namespace kvt
