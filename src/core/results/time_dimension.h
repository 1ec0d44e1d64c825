#pragma once
// The results by entry date: the trades opened on each date and how they fared.

#include <map>
#include <string>
#include <vector>

#include "core/engine/result_store.h"
#include "core/results/export_file.h"
#include "core/results/result_list.h"

namespace kvt {

struct ClosedTrade {
    std::uint16_t market = 0;
    char code[23] = {};
    float quantity = 0;
    std::int32_t entryDate = 0;
    SignalKind entryKind = SignalKind::EnterLong;  // or EnterShort
    float entryPrice = 0;
    std::int32_t exitDate = 0;
    SignalKind exitKind = SignalKind::EnterLong;  // TargetPeriod or FinalClose once set
    float exitPrice = 0;
    float profit = 0;
    float returnRatio = 0;
    float alphaPct = 0;
    float fees = 0;  // entry and exit
};

struct TimeSummary {
    std::int32_t date = 0;
    std::int32_t trades = 0;
    std::int32_t wins = 0;
    std::int32_t losses = 0;
    float winRatePct = 0;
    float fees = 0;
    float netProfit = 0;
    float avgReturnPct = 0;
    float avgAlphaPct = 0;
};

inline constexpr std::int32_t overallDate = -1;

struct TimeDimension {
    std::map<std::int32_t, std::vector<ClosedTrade>> tradesByDate;  // −1: every trade
    std::map<std::int32_t, TimeSummary> timeSummaryMap;             // −1 first: the overall row

    // The trades of a date; empty when there are none.
    std::vector<ClosedTrade> showDate(std::int32_t date) const;
};

TimeDimension buildTimeDimension(const SignalMap& signals);

std::vector<ListColumn> dateListColumns();
std::vector<ListColumn> tradeListColumns();
std::vector<std::string> dateListRow(const TimeSummary& s);
// instrumentName is the host's name of the trade's instrument (GBK, "" when unknown).
std::vector<std::string> tradeListRow(const ClosedTrade& t, const std::string& instrumentName);

}  // namespace kvt
