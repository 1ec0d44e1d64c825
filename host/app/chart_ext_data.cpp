#include "host/app/chart_ext_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/contract/calc_interface.h"

namespace kvt::hostapp {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t entrySize = 29;  // u16 market, char[23] code, u32 count
constexpr std::size_t pointSize = 12;  // u32 date, u32 time, f32 value

template <typename T>
T readAt(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

std::string readAll(const fs::path& path, bool& ok) {
    std::ifstream in(path, std::ios::binary);
    ok = static_cast<bool>(in);
    return ok ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

}  // namespace

ChartExtRead readChartExtData(const std::string& userDir, int number, int market,
                              const std::string& code) {
    ChartExtRead r;
    fs::path dir = fs::path(userDir) / "extdata";
    std::string base = "extdata_" + std::to_string(number);
    bool ok = false;
    std::string index = readAll(dir / (base + ".idx"), ok);
    if (!ok) {
        r.problem =
            "扩展数据 " + std::to_string(number) + " 还没有数据文件 (在扩展数据管理器中刷新)";
        return r;
    }
    std::ifstream values(dir / (base + ".dat"), std::ios::binary);
    if (!values) {
        r.problem = "扩展数据 " + std::to_string(number) + " 的数据文件无法打开";
        return r;
    }
    values.seekg(0, std::ios::end);
    auto valueBytes = static_cast<std::uint64_t>(std::max<std::streamoff>(0, values.tellg()));
    std::uint64_t offset = 0;  // of the entry's points, in points
    for (std::size_t at = 0; at + entrySize <= index.size(); at += entrySize) {
        const char* e = index.data() + at;
        auto m = readAt<std::uint16_t>(e);
        char name[23];
        std::memcpy(name, e + 2, sizeof name);
        name[22] = '\0';
        auto count = readAt<std::uint32_t>(e + 25);
        if (m != market || code != name) {
            offset += count;
            continue;
        }
        r.found = true;
        std::uint64_t available =
            valueBytes / pointSize > offset ? valueBytes / pointSize - offset : 0;
        std::uint64_t n = std::min<std::uint64_t>(count, available);
        std::string bytes(static_cast<std::size_t>(n * pointSize), '\0');
        values.seekg(static_cast<std::streamoff>(offset * pointSize));
        values.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        n = static_cast<std::uint64_t>(values.gcount()) / pointSize;
        for (std::uint64_t k = 0; k < n; ++k) {
            const char* p = bytes.data() + k * pointSize;
            ChartExtPoint point;
            point.date = static_cast<int>(readAt<std::uint32_t>(p));
            point.time = static_cast<int>(readAt<std::uint32_t>(p + 4));
            point.value = readAt<float>(p + 8);
            r.points.push_back(point);
        }
        return r;
    }
    r.problem = "扩展数据 " + std::to_string(number) + " 中没有这个品种";
    return r;
}

std::vector<double> alignChartExtData(const std::vector<ChartExtPoint>& points,
                                      const std::vector<BarRecord>& bars, bool intraday) {
    std::vector<double> out(bars.size(), std::nan(""));
    // Both are in time order: one pass.
    auto key = [&](int date, int time) {
        return static_cast<long long>(date) * 1000000 + (intraday ? time : 0);
    };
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
