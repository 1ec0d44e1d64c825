// The --series table: one CSV table in long format, figures in full and without exponents.

#include "host/cli/series_csv.h"

#include <gtest/gtest.h>

#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_types.h"

namespace kvt::hostapp {
namespace {

// Thirteen columns shared by the three series. A row fills the columns of its own series and
// leaves the others empty, so each row has twelve commas.
const char* header =
    "series,stamp,kind,profit,capital_after,long_quantity,long_cost,short_quantity,"
    "short_cost,settlement,floating,month,month_profit\n";

TradeSignal point(DateStamp stamp, std::uint32_t kind, float profit, float capitalAfter) {
    TradeSignal s = zeroed<TradeSignal>();
    s.stamp = stamp;
    s.kind = kind;
    s.profit = profit;
    s.capitalAfter = capitalAfter;
    return s;
}

}  // namespace

TEST(SeriesCsv, OneTableWithTheSeriesNamedInTheFirstColumn) {
    SeriesResult s;
    s.capitalCurve = {point(DateStamp::fromDate(20221230), 0, 0, 1000000),  // the start: no kind
                      point(DateStamp::fromDate(20230105), 1, 12.5f, 1000012.5f),
                      point(DateStamp{2023, 2, 1, 9, 35, 0}, 3, -0.1f, 1000012.4f)};
    // By position: long quantity 100 at cost 10.5, no short side, settlement 10.625, floating
    // profit (10.625 - 10.5) * 100 = 12.5. The short zeros are written as 0, unlike the empty
    // cells of columns that belong to other series.
    s.floatSeries = {{DateStamp::fromDate(20230104), 100, 10.5f, 0, 0, 10.625f, 12.5f}};
    // The month is a number of the form yyyymm, so 202301 is listed as 2023-01. The three profits
    // cover a large, a tiny and a many-digit double.
    s.monthlyPnl = {{202301, 1e20}, {202302, -1e-7}, {202303, 0.1 + 0.2}};
    EXPECT_EQ(seriesCsv(s), std::string(header) +
                                "capital,2022-12-30 00:00:00,,0,1000000,,,,,,,,\n"
                                "capital,2023-01-05 00:00:00,1,12.5,1000012.5,,,,,,,,\n"
                                "capital,2023-02-01 09:35:00,3,-0.1,1000012.4,,,,,,,,\n"
                                "floating,2023-01-04 00:00:00,,,,100,10.5,0,0,10.625,12.5,,\n"
                                "monthly,,,,,,,,,,,2023-01,100000000000000000000\n"
                                "monthly,,,,,,,,,,,2023-02,-0.0000001\n"
                                "monthly,,,,,,,,,,,2023-03,0.30000000000000004\n");
}

TEST(SeriesCsv, EmptySeriesGiveTheHeaderOnly) {
    // The header constant ends in a newline, so even an empty table is one complete line.
    EXPECT_EQ(seriesCsv({}), header);
}

}  // namespace kvt::hostapp
