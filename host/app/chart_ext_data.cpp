/*
 * Loads one instrument's points from a definition's pair of files and spreads them over a series
 * of bars. readChartExtData turns the state of the pair into a message or goes on to look up
 * market and code in the index and copy the records out. alignChartExtData merges such points with
 * the bars, which works only when both ascend by date and time.
 */
#include "host/app/chart_ext_data.h"

#include <cmath>
#include <cstring>

#include "core/contract/calc_interface.h"
#include "core/extdata/ext_records.h"
#include "core/platform/gbk.h"
#include "host/data/extdata_files.h"

namespace kvt::hostapp {

ChartExtRead readChartExtData(const std::string& userDir, int number, int market,
                              const std::string& code) {
    ChartExtRead r;
    const std::string n = std::to_string(number);
    hostdata::ExtDataPair pair = hostdata::readExtDataPair(utf8ToGbk(userDir).text, number);
    switch (pair.state) {
        case hostdata::ExtDataPairState::NoIndex:
            r.problem = "扩展数据 " + n + " 还没有数据文件 (在扩展数据管理器中刷新)";
            return r;
        case hostdata::ExtDataPairState::NoValues:
            r.problem = "扩展数据 " + n + " 的数据文件无法打开";
            return r;
        case hostdata::ExtDataPairState::Disagree:
            r.problem = "扩展数据 " + n + " 的两个文件不相符 (正在刷新或已损坏)";
            return r;
        case hostdata::ExtDataPairState::Whole:
        case hostdata::ExtDataPairState::CutShort:
            break;
    }
    auto it = pair.entries.find({market, code});
    if (it == pair.entries.end()) {
        r.problem = "扩展数据 " + n + " 中没有这个品种";
        return r;
    }
    r.found = true;
    // The entry counts in records, not bytes: first 10 and count 3 read records 10 to 12, each at
    // k times the record size.
    const auto [first, count] = it->second;
    r.points.reserve(count);
    for (std::size_t k = first; k < first + count; ++k) {
        ExtDataPoint p;
        std::memcpy(&p, pair.values.data() + k * sizeof p, sizeof p);
        r.points.push_back({static_cast<int>(p.date), static_cast<int>(p.time), p.value});
    }
    return r;
}

std::vector<double> alignChartExtData(const std::vector<ChartExtPoint>& points,
                                      const std::vector<BarRecord>& bars, bool intraday) {
    std::vector<double> out(bars.size(), std::nan(""));
    // Both are in time order: one pass.
    auto key = [&](int date, int time) {
        // 20240105 and 93500 join into 20240105093500, which needs more than 32 bits.
        return static_cast<long long>(date) * 1000000 + (intraday ? time : 0);
    };
    // p only moves forward and stays on a matched point, so bars with equal keys share its value;
    // of points with equal keys the first counts.
    std::size_t p = 0;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        long long k = key(bars[i].stamp.yyyymmdd(), bars[i].stamp.hhmmss());
        while (p < points.size() && key(points[p].date, points[p].time) < k) ++p;
        // A value the store's writer marks as none, or not finite, is no value.
        if (p < points.size() && key(points[p].date, points[p].time) == k &&
            std::isfinite(points[p].value) &&
            std::memcmp(&points[p].value, &invalidValue, sizeof(float)) != 0)
            out[i] = points[p].value;
    }
    return out;
}

}  // namespace kvt::hostapp
