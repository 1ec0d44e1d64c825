#pragma once
// Bars from CSV text. A header row names the columns, in any order and case: date (also
// "datetime"), time (optional), open, high, low, close, volume (or "vol"), amount, or their
// Chinese names (日期, 时间, 开盘, 最高, 最低, 收盘, 成交量, 成交额; UTF-8 or GBK); other
// columns are ignored, and a column named twice is read from its first field. Dates may be
// written YYYY-MM-DD, YYYY/MM/DD, YYYYMMDD or DD/MM/YYYY, optionally followed by HH:MM or
// HH:MM:SS. Every value must be finite as a float.

#include <string>
#include <string_view>
#include <vector>

#include "core/contract/bar_record.h"

namespace kvt::hostdata {

struct CsvBars {
    std::vector<BarRecord> bars;        // oldest first, one bar per stamp
    std::vector<std::string> problems;  // "file:line: what is wrong"; each such row was skipped
    std::vector<std::string> notices;   // order put right, repeated stamps and misdated rows
                                        // dropped, repeated columns
    int blankRows = 0;                  // rows with a date but no values (skipped quietly)
    bool headerOk = false;
};

CsvBars parseBarCsv(std::string_view text, const std::string& fileName);
CsvBars readBarCsv(const std::string& path);

// Parses a date with an optional time into a stamp; false when it is not one of the forms.
bool parseStamp(std::string_view text, DateStamp& stamp);

}  // namespace kvt::hostdata
