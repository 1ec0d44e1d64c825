#pragma once
// The extended data the manager writes, read back for the chart: the points of one instrument
// from the two files of a definition (extdata/extdata_N.idx and .dat under the user directory),
// and their values lined up with a series of bars.

#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/bar_record.h"

namespace kvt::hostapp {

struct ChartExtPoint {
    int date = 0;  // yyyymmdd
    int time = 0;  // hhmmss
    float value = 0;
};

struct ChartExtRead {
    bool found = false;   // the instrument has an index entry
    std::string problem;  // why nothing could be read (UTF-8, Chinese); empty otherwise
    std::vector<ChartExtPoint> points;
};

// Reads the points of market:code of definition number (1..200) through the terminal's reader of
// the pair (hostdata::readExtDataPair): a pair cut short by a refresh that stopped part-way gives
// the points there are; a pair whose files disagree gives none, and a problem. userDir: UTF-8.
ChartExtRead readChartExtData(const std::string& userDir, int number, int market,
                              const std::string& code);

// One value per bar, NaN where the data has none: a point meets the bar of its date and time;
// for bars of whole days (intraday false) its date alone.
std::vector<double> alignChartExtData(const std::vector<ChartExtPoint>& points,
                                      const std::vector<BarRecord>& bars, bool intraday);

}  // namespace kvt::hostapp
