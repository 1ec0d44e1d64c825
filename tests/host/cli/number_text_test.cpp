// The numbers and stamps of kvt-backtest's outputs: texts that read back as the value stored.

#include "host/cli/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace kvt::hostapp {

TEST(NumberText, JsonNumbersAreShortestAndFixedBetweenTheBounds) {
    struct Case {
        double value;
        bool single;  // written as a float
        const char* text;
    };
    const Case cases[] = {
        {0.1, true, "0.1"},  // the float, not its double 0.10000000149011612
        {0.1, false, "0.1"},
        {0.1 + 0.2, false, "0.30000000000000004"},
        {1e6, false, "1000000"},
        {-0.0, false, "-0"},
        {1e-7, false, "0.0000001"},  // the smallest in fixed notation
        {9.9e-8, false, "9.9e-08"},
        {1e21, false, "1e+21"},  // from here on an exponent, as JavaScript writes
        {999999999999999900000.0, false, "999999999999999868928"},  // whole: its exact digits
        {16777217.0, true, "16777216"},  // what a float holds of 2^24 + 1
        {123456.789, true, "123456.79"},
    };
    for (const Case& c : cases) {
        std::string out;
        if (c.single)
            appendJsonNumber(out, static_cast<float>(c.value));
        else
            appendJsonNumber(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
        if (!c.single) {
            EXPECT_EQ(std::strtod(out.c_str(), nullptr), c.value) << out;  // round trip
        }
    }
}

// A figure without a value is null; every finite one is its JSON number.
TEST(NumberText, JsonNumbersWithoutAValueAreNull) {
    const std::pair<double, const char*> cases[] = {{std::nan(""), "null"}, {HUGE_VAL, "null"},
                                                    {-HUGE_VAL, "null"},    {0.25, "0.25"},
                                                    {-0.0, "-0"},           {1e21, "1e+21"}};
    for (const auto& [value, text] : cases) {
        std::string out = "[";
        appendJsonNumberOrNull(out, value);
        EXPECT_EQ(out, std::string("[") + text) << value;
    }
}

// Whole numbers below 2^24 (float) and 2^53 (double) are written as integers, a quicker way
// that must give the very text of the general one.
TEST(NumberText, WholeNumbersWrittenAsIntegersMatchTheGeneralText) {
    auto general = [](auto v) {
        char b[numberTextRoom];
        return std::string(b, std::to_chars(b, b + sizeof b, v, std::chars_format::fixed).ptr);
    };
    auto written = [](auto v) {
        std::string out;
        appendJsonNumber(out, v);
        return out;
    };
    for (float f : {1.0f, 7.0f, 100.0f, 145847.0f, 8388607.0f, 8388608.0f, 16777215.0f, 16777216.0f,
                    16777218.0f, 3e10f})
        for (float v : {f, -f}) EXPECT_EQ(written(v), general(v)) << v;
    for (double d : {1.0, 1e6, 123456789012.0, 4503599627370495.0, 4503599627370496.0,
                     9007199254740991.0, 9007199254740992.0, 9007199254740994.0})
        for (double v : {d, -d}) EXPECT_EQ(written(v), general(v)) << v;
    for (std::uint32_t i = 1; i < (1u << 24); i += 9973) {
        float v = static_cast<float>(i);
        ASSERT_EQ(written(v), general(v)) << v;
    }
}

TEST(NumberText, FixedTextsNeverHaveAnExponent) {
    struct Case {
        double value;
        bool single;
        const char* text;
    };
    const Case cases[] = {
        {1e20, false, "100000000000000000000"}, {-1e-7, false, "-0.0000001"},
        {1e-10f, true, "0.0000000001"},         {1000012.4f, true, "1000012.4"},
        {3e10f, true, "30000001024"},  // whole: the exact value of the float
    };
    for (const Case& c : cases) {
        std::string out;
        if (c.single)
            appendFixed(out, static_cast<float>(c.value));
        else
            appendFixed(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

TEST(NumberText, PercentsMoveTheDecimalPointOfTheRatio) {
    struct Case {
        float ratio;
        const char* text;
    };
    const Case cases[] = {
        {0.0714f, "7.14"},  // the float product 0.0714f * 100 is 7.1400003
        {-0.5f, "-50"},      {1.0f, "100"},      {0.001f, "0.1"},
        {-0.001f, "-0.1"},   {0.0f, "0"},        {-0.0f, "0"},
        {12.345f, "1234.5"}, {1e-7f, "0.00001"}, {2.5e8f, "25000000000"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendFixedPercent(out, c.ratio);
        EXPECT_EQ(out, c.text) << c.ratio;
    }
}

TEST(NumberText, StampsHaveFixedWidths) {
    struct Case {
        DateStamp stamp;
        const char* text;
    };
    const Case cases[] = {
        {{2023, 1, 3, 9, 5, 0}, "2023-01-03 09:05:00"},
        {{0, 0, 0, 0, 0, 0}, "0000-00-00 00:00:00"},
        {{999, 12, 31, 23, 59, 59}, "0999-12-31 23:59:59"},
        {{12345, 1, 1, 0, 0, 0}, "12345-01-01 00:00:00"},
    };
    for (const Case& c : cases) {
        std::string out;
        appendStamp(out, c.stamp);
        EXPECT_EQ(out, c.text);
    }
}

}  // namespace kvt::hostapp
