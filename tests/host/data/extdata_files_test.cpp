// The one reader of an extended data definition's two files: how a pair agrees (whole, cut short
// by a refresh that stopped part-way, disagreeing), the points each instrument has, the no-value
// marker, and what the formulas' service gives of each.

#include "host/data/extdata_files.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/extdata/ext_records.h"
#include "support/temp_dir.h"

namespace kvt::hostdata {
namespace {

std::string entry(std::uint16_t market, const char* code, std::uint32_t count) {
    std::string e(29, '\0');
    std::memcpy(e.data(), &market, 2);
    std::memcpy(e.data() + 2, code, std::min<std::size_t>(std::strlen(code), 23));
    std::memcpy(e.data() + 25, &count, 4);
    return e;
}

std::string points(int n, float value = 1) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        ExtDataPoint p{static_cast<std::uint32_t>(20240102 + i), 0, value + static_cast<float>(i)};
        out.append(reinterpret_cast<const char*>(&p), sizeof p);
    }
    return out;
}

const std::string a2 = entry(0, "000001", 2);
const std::string b3 = entry(31, "00700", 3);

TEST(ExtDataPair, HowTheTwoFilesAgreeAndWhatEachInstrumentHas) {
    using S = ExtDataPairState;
    struct Case {
        const char* what;
        std::optional<std::string> idx, dat;
        S state;
        int a, b;  // the points read for 0:000001 and 31:00700, −1 when not entered
    } cases[] = {
        {"whole", a2 + b3, points(5), S::Whole, 2, 3},
        {"empty", "", "", S::Whole, -1, -1},
        // Stopped while writing the last entry's points (entries go first with ranking).
        {"last entry cut", a2 + b3, points(4), S::CutShort, 2, 2},
        {"last entry without points", a2 + b3, points(2), S::CutShort, 2, 0},
        {"last point cut", a2 + b3, points(4) + "xyz", S::CutShort, 2, 2},
        {"points of a coming entry cut", a2 + b3, points(5) + "xyz", S::CutShort, 2, 3},
        {"last entry cut", a2 + b3.substr(0, 10), points(2), S::CutShort, 2, -1},
        {"points missing before the last entry", a2 + b3, points(1), S::Disagree, -1, -1},
        // What a new value file beside the old index shows: nothing is credited by offset.
        {"points beyond the entries", a2 + b3, points(6), S::Disagree, -1, -1},
        {"an instrument twice", a2 + entry(0, "000001", 3), points(5), S::Disagree, -1, -1},
        {"a code without its NUL", a2 + entry(0, "ABCDEFGHIJKLMNOPQRSTUVW", 3), points(5),
         S::Disagree, -1, -1},
        {"no value file", a2, std::nullopt, S::NoValues, -1, -1},
        {"no index file", std::nullopt, points(2), S::NoIndex, -1, -1},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        if (c.idx) dir.write("extdata/extdata_4.idx", *c.idx);
        if (c.dat) dir.write("extdata/extdata_4.dat", *c.dat);
        ExtDataPair pair = readExtDataPair(dir.path(), 4);
        EXPECT_EQ(pair.state, c.state) << c.what;
        auto held = [&](int market, const char* code) {
            auto it = pair.entries.find({market, code});
            return it == pair.entries.end() ? -1 : static_cast<int>(it->second.second);
        };
        EXPECT_EQ(held(0, "000001"), c.a) << c.what;
        EXPECT_EQ(held(31, "00700"), c.b) << c.what;
        if (c.b > 0) {
            // 31:00700's points start after 000001's two.
            ExtDataPoint p;
            std::memcpy(&p, pair.values.data() + pair.entries.at({31, "00700"}).first * sizeof p,
                        sizeof p);
            EXPECT_EQ(p.date, 20240104u) << c.what;
        }
        // Formulas take whole pairs only.
        ExtDataFiles files(dir.path());
        const std::size_t whole =
            c.state == S::Whole && c.a > 0 ? static_cast<std::size_t>(c.a) : 0;
        EXPECT_EQ(files.series(4, 0, "000001").count, whole) << c.what;
    }
    test::TempDir dir;
    dir.write("extdata/extdata_4.idx", a2);
    dir.write("extdata/extdata_4.dat", points(2));
    EXPECT_EQ(readExtDataPair(dir.path(), 0).state, ExtDataPairState::NoIndex);
    EXPECT_EQ(readExtDataPair(dir.path(), 201).state, ExtDataPairState::NoIndex);
}

TEST(ExtDataPair, TheNoValueMarkerAndValuesNotFiniteReadAsNoValue) {
    test::TempDir dir;
    const float inf = std::numeric_limits<float>::infinity();
    dir.write("extdata/extdata_2.idx", entry(0, "000001", 4));
    dir.write("extdata/extdata_2.dat",
              points(1, 5) + points(1, invalidValue) + points(1, inf) + points(1, -7));
    ExtDataPair pair = readExtDataPair(dir.path(), 2);
    ASSERT_EQ(pair.state, ExtDataPairState::Whole);
    std::vector<float> values;
    for (std::size_t k = 0; k < 4; ++k) {
        ExtDataPoint p;
        std::memcpy(&p, pair.values.data() + k * sizeof p, sizeof p);
        values.push_back(p.value);
    }
    EXPECT_EQ(values[0], 5);
    EXPECT_TRUE(std::isnan(values[1]));
    EXPECT_TRUE(std::isnan(values[2]));
    EXPECT_EQ(values[3], -7);
    // The formulas' service gives the same.
    ExtDataFiles files(dir.path());
    ExtDataSeries s = files.series(2, 0, "000001");
    ASSERT_EQ(s.count, 4u);
    float v;
    std::memcpy(&v, s.points + extDataPointBytes + 8, sizeof v);
    EXPECT_TRUE(std::isnan(v));
}

}  // namespace
}  // namespace kvt::hostdata
