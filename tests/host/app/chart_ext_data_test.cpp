// The extended data's two files read back for the chart, and lined up with its bars.

#include "host/app/chart_ext_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/contract/calc_interface.h"
#include "support/temp_dir.h"

namespace kvt::hostapp {
namespace {

std::string entry(std::uint16_t market, const char* code, std::uint32_t count) {
    std::string e(29, '\0');
    std::memcpy(e.data(), &market, 2);
    std::memcpy(e.data() + 2, code, std::strlen(code));
    std::memcpy(e.data() + 25, &count, 4);
    return e;
}

std::string point(std::uint32_t date, std::uint32_t time, float value) {
    std::string p(12, '\0');
    std::memcpy(p.data(), &date, 4);
    std::memcpy(p.data() + 4, &time, 4);
    std::memcpy(p.data() + 8, &value, 4);
    return p;
}

BarRecord day(int date) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(date);
    return b;
}

TEST(ChartExtData, ReadsOneInstrumentsPointsAfterThoseBeforeIt) {
    test::TempDir dir;
    // Without ranking: points, then the entry; 31:00700 has five characters, 17 zero bytes.
    dir.write("extdata/extdata_7.idx", entry(0, "000001", 2) + entry(31, "00700", 3));
    dir.write("extdata/extdata_7.dat", point(20240102, 0, 1.5f) + point(20240103, 0, 2.5f) +
                                           point(20240102, 0, 10) + point(20240104, 0, 11) +
                                           point(20240105, 0, 12));
    ChartExtRead r = readChartExtData(dir.path(), 7, 31, "00700");
    ASSERT_TRUE(r.found);
    ASSERT_EQ(r.points.size(), 3u);
    EXPECT_EQ(r.points[1].date, 20240104);
    EXPECT_FLOAT_EQ(r.points[2].value, 12);
    EXPECT_FALSE(readChartExtData(dir.path(), 7, 0, "000002").found);
    EXPECT_FALSE(readChartExtData(dir.path(), 8, 0, "000001").problem.empty());

    // A refresh that stopped part-way: the entry counts more points than the file holds.
    dir.write("extdata/extdata_9.idx", entry(0, "000001", 4));
    dir.write("extdata/extdata_9.dat", point(20240102, 0, 1) + point(20240103, 0, 2) + "xyz");
    EXPECT_EQ(readChartExtData(dir.path(), 9, 0, "000001").points.size(), 2u);

    // Points beyond the entries (a new value file beside the old index): nothing, and why.
    dir.write("extdata/extdata_9.dat", point(20240102, 0, 1) + point(20240103, 0, 2) +
                                           point(20240104, 0, 3) + point(20240105, 0, 4) +
                                           point(20240106, 0, 5));
    ChartExtRead apart = readChartExtData(dir.path(), 9, 0, "000001");
    EXPECT_FALSE(apart.found);
    EXPECT_TRUE(apart.points.empty());
    EXPECT_FALSE(apart.problem.empty());
}

TEST(ChartExtData, LinesUpWithTheBarsByDateAndTime) {
    std::vector<BarRecord> bars = {day(20240102), day(20240103), day(20240104), day(20240105)};
    std::vector<ChartExtPoint> points = {
        {20240101, 0, 9}, {20240103, 0, 3}, {20240104, 0, invalidValue}, {20240105, 0, 5}};
    std::vector<double> v = alignChartExtData(points, bars, false);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_TRUE(std::isnan(v[0]));
    EXPECT_EQ(v[1], 3);
    EXPECT_TRUE(std::isnan(v[2]));  // the no-value marker is no value
    EXPECT_EQ(v[3], 5);
    BarRecord m = day(20240102);
    m.stamp.hour = 9, m.stamp.minute = 35;
    std::vector<ChartExtPoint> minute = {{20240102, 93000, 1}, {20240102, 93500, 2}};
    EXPECT_EQ(alignChartExtData(minute, {m}, true)[0], 2);
}

}  // namespace
}  // namespace kvt::hostapp
