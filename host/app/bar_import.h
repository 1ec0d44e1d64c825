#pragma once
// Importing a CSV file of bars for an instrument into the data directory: the bars are read as
// the data store reads them, written to day/<market>/<code>.csv (or minute/...) in the
// directory's own layout, and the instrument is added to instruments.csv. No widgets: the import
// dialog collects the request and shows the result.

#include <string>
#include <vector>

#include "host/data/market_data.h"

namespace kvt::hostapp {

struct BarImportRequest {
    std::string source;  // the CSV file to read (UTF-8 path)
    int market = 0;
    std::string code;  // 1 to 22 letters or digits
    std::string name;  // UTF-8, at most 43 bytes in GBK
    hostdata::InstrumentKind kind = hostdata::InstrumentKind::Stock;
    int decimals = 2;
    bool minutes = false;  // one-minute bars, written under minute/
};

struct BarImportResult {
    bool ok = false;
    std::string error;                 // why nothing was written (UTF-8, Chinese)
    std::string written;               // the bar file written
    std::size_t bars = 0;              // bars written
    bool addedToTable = false;         // the instrument was new to instruments.csv
    std::vector<std::string> notices;  // what the reading of the source put right or skipped
};

// Checks the request, reads the source and writes the files, each replaced whole (a file
// written beside it and renamed over it). An instrument already in the table keeps its row and
// gets the new bars; a source without any readable bar writes nothing.
BarImportResult importBars(const std::string& dataDirectory, const BarImportRequest& request);

// The table row of an instrument as instruments.csv holds it (without the line break).
std::string instrumentRow(const BarImportRequest& request);

}  // namespace kvt::hostapp
