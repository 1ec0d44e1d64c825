/*
 * Builds one CSV text from the three series of a result, one loop after the other. The rows share
 * the columns of the header, and a row leaves the columns of the other series empty. The runs of
 * commas in the literals therefore depend on the header: a column added or moved there must be
 * matched in the three loops.
 */
#include "host/cli/series_csv.h"

#include <cmath>
#include <cstdio>

#include "host/cli/number_text.h"

namespace kvt::hostapp {
namespace {

constexpr const char* header =
    "series,stamp,kind,profit,capital_after,long_quantity,long_cost,short_quantity,short_cost,"
    "settlement,floating,month,month_profit\n";

// A figure in full; a value that is not finite leaves its cell empty.
template <typename T>
void figure(std::string& out, T v) {
    if (std::isfinite(v)) appendFixed(out, v);
}

}  // namespace

std::string seriesCsv(const SeriesResult& series) {
    std::string out = header;
    bool start = true;
    for (const TradeSignal& t0 : series.capitalCurve) {
        TradeSignal t = t0;
        out += "capital,";
        appendStamp(out, t.stamp);
        out += ',';
        // The curve's first point is its start, the initial capital: no event, so no kind.
        if (!start) appendInteger(out, static_cast<unsigned long long>(t.kind));
        start = false;
        out += ',';
        figure(out, t.profit);
        out += ',';
        figure(out, t.capitalAfter);
        // The eight columns from long_quantity to month_profit stay empty.
        out += ",,,,,,,,\n";
    }
    for (const FloatRecord& f0 : series.floatSeries) {
        FloatRecord f = f0;
        out += "floating,";
        appendStamp(out, f.stamp);
        // Skips kind, profit and capital_after, so that the next figure falls under long_quantity.
        out += ",,,,";
        for (float v : {f.longQuantity, f.longCost, f.shortQuantity, f.shortCost, f.settlement}) {
            figure(out, v);
            out += ',';
        }
        figure(out, f.floating);
        out += ",,\n";
    }
    for (const auto& [month, value] : series.monthlyPnl) {
        char b[16];
        // The month is a yyyymm number: 202403 gives "2024-03".
        std::snprintf(b, sizeof b, "%04d-%02d", month / 100, month % 100);
        out += "monthly,,,,,,,,,,,";
        out += b;
        out += ',';
        figure(out, value);
        out += '\n';
    }
    return out;
}

}  // namespace kvt::hostapp
