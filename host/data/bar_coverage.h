#pragma once
// Which instruments of a run have bars in its date range. An evaluation passes over an
// instrument without bars in silence; the command line says how many there were.

#include <string>
#include <vector>

#include "core/scheme/scheme_record.h"
#include "host/data/market_data.h"

namespace kvt::hostdata {

// An instrument as a run evaluates it: with the period and the dates (yyyymmdd) of its scheme.
struct RunInstrument {
    int market = 0;
    std::string code;
    int periodId = period::day;
    int fromDate = 0, toDate = 0;
};

// The instruments of a single run (or a composite one) over a scheme, and of a combination,
// whose items each bring their own instrument, period and dates.
std::vector<RunInstrument> runInstruments(const SchemeRecord& scheme, int periodId);
std::vector<RunInstrument> runInstruments(const std::vector<CombinationItem>& items);

// "2 of 40 instruments had no bars in the range 2024-01-01 to 2024-12-31: 0:000001, 1:600001";
// empty when every instrument had bars. An instrument counts once, however many items name it,
// and has bars when any of its items has.
std::string noBarsNotice(const MarketData& data, const std::vector<RunInstrument>& run,
                         Adjust adjust);

}  // namespace kvt::hostdata
