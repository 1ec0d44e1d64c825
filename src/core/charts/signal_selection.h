#pragma once
// What a selected row of the trade signal window leads to: the capital point of an exit, found
// at the precision of the formula's period, and the settings of a combination item's job.

#include <cstdint>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/engine/eval_job.h"
#include "core/engine/eval_result.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// The week of a date: weeks run from Sunday to Saturday and are counted from Sunday
// 1979-12-30; a date before 1980 counts in its month and day of 1980.
int weekNumber(const DateStamp& d);

// Whether two stamps fall in one bar of the period: an hour for 60 minutes, a day for days, a
// week for weeks, a month for months, and to the minute for every other period.
bool sameStampAtPeriod(const DateStamp& a, const DateStamp& b, std::uint16_t period);

// Entries, ignored signals and reversals have no point on the capital curve.
bool hasCapitalPoint(const TradeSignal& record);

// The first capital-curve record of the record's time (at the period's precision) and capital
// after; −1 when there is none or the record has no point.
int capitalPointOf(const std::vector<TradeSignal>& curve, const TradeSignal& record,
                   std::uint16_t period);

// The scheme copy of a combination item as the signal window uses it: bytes 4 to 47 of the head
// (dates, extra bars, sizing, initial capital) from the item, every other byte 0.
SchemeRecord schemeCopyOfItem(const CombinationItem& item);

// The item of a job among items: its entry id, type and instrument must be the job's (ids alone
// collide for items made within a second of each other); the first of that id when none is.
// Null when no item has the id.
const CombinationItem* itemOfSignalJob(const std::vector<CombinationItem>& items,
                                       const EvalJob& job);

}  // namespace kvt
