// Known answers computed by hand on short series; "-" marks a bar without value.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/calc/calc_fixture.h"

namespace kvt::calc {
namespace {

constexpr double X = std::numeric_limits<double>::quiet_NaN();  // no value

void expectLine(const test::Run& run, const std::vector<double>& expected, const std::string& what) {
    ASSERT_EQ(run.rc, 1) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        double got = run.at(0, i);
        if (std::isnan(expected[i])) EXPECT_TRUE(std::isnan(got)) << what << " bar " << i << " got " << got;
        else EXPECT_NEAR(got, expected[i], 1e-4) << what << " bar " << i;
    }
}

}  // namespace

TEST(Functions, KnownAnswers) {
    const std::vector<double> c = {10, 11, 12, 11, 13, 14};
    struct Case {
        const char* formula;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"MA(C,3);", {X, X, 11, 11.3333, 12, 12.6667}},
        {"SUM(C,2);", {X, 21, 23, 23, 24, 27}},
        {"SUM(C,0);", {10, 21, 33, 44, 57, 71}},
        // EMA(3): weight 0.5, seeded with the first close.
        {"EMA(C,3);", {10, 10.5, 11.25, 11.125, 12.0625, 13.03125}},
        {"EXPMA(C,3);", {10, 10.5, 11.25, 11.125, 12.0625, 13.03125}},
        // SMA(3,1): Y = (X + 2Y')/3.
        {"SMA(C,3,1);", {10, 10.3333, 10.8889, 10.9259, 11.6173, 12.4115}},
        {"DMA(C,0.5);", {10, 10.5, 11.25, 11.125, 12.0625, 13.03125}},
        // WMA(3) at bar 2: (1·10 + 2·11 + 3·12)/6.
        {"WMA(C,3);", {X, X, 11.3333, 11.3333, 12.1667, 13.1667}},
        {"REF(C,2);", {X, X, 10, 11, 12, 11}},
        {"REF(C,0);", {10, 11, 12, 11, 13, 14}},
        {"HHV(C,3);", {10, 11, 12, 12, 13, 14}},
        {"LLV(C,3);", {10, 10, 10, 11, 11, 11}},
        {"HHV(C,0);", {10, 11, 12, 12, 13, 14}},
        {"HHVBARS(C,3);", {0, 0, 0, 1, 0, 0}},
        {"LLVBARS(C,3);", {0, 1, 2, 0, 1, 2}},
        {"COUNT(C>10.5,3);", {0, 1, 2, 3, 3, 3}},
        {"EVERY(C>10.5,2);", {0, 0, 1, 1, 1, 1}},
        {"EXIST(C<11,2);", {1, 1, 0, 0, 0, 0}},
        {"CROSS(C,11.5);", {X, 0, 1, 0, 1, 0}},
        {"BARSLAST(C=11);", {X, 0, 1, 0, 1, 2}},
        {"BARSCOUNT(REF(C,2));", {X, X, 1, 2, 3, 4}},
        {"IF(C>11,1,-1);", {-1, -1, 1, -1, 1, 1}},
        {"ABS(C-12);", {2, 1, 0, 1, 1, 2}},
        {"MAX(C,11.5);", {11.5, 11.5, 12, 11.5, 13, 14}},
        {"MIN(C,11.5);", {10, 11, 11.5, 11, 11.5, 11.5}},
        // Sample and population deviation of 10, 11, 12: 1 and 0.8165.
        {"STD(C,3);", {X, X, 1, 0.57735, 1, 1.52753}},
        {"STDP(C,3);", {X, X, 0.816497, 0.471405, 0.816497, 1.247219}},
        {"VAR(C,3);", {X, X, 1, 0.333333, 1, 2.333333}},
        {"AVEDEV(C,3);", {X, X, 0.666667, 0.444444, 0.666667, 1.111111}},
        {"SLOPE(C,3);", {X, X, 1, 0, 0.5, 1.5}},
        {"MOD(C,4);", {2, 3, 0, 3, 1, 2}},
        {"MOD(C,0);", {X, X, X, X, X, X}},
        {"POW(C-10,2);", {0, 1, 4, 1, 9, 16}},
        {"SQRT(C-11);", {X, 0, 1, 0, 1.41421, 1.73205}},
        {"LN(C-10);", {X, 0, 0.693147, 0, 1.098612, 1.386294}},
        {"LOG(C*10-100);", {X, 1, 1.30103, 1, 1.47712, 1.60206}},
        {"EXP(C-11);", {0.367879, 1, 2.718282, 1, 7.389056, 20.085537}},
        {"ROUND(C/4);", {3, 3, 3, 3, 3, 4}},
        {"FLOOR(-C/4);", {-3, -3, -3, -3, -4, -4}},
        {"CEILING(C/4);", {3, 3, 3, 3, 4, 4}},
        {"BETWEEN(C,12,11);", {0, 1, 1, 1, 0, 0}},
        {"FILTER(C>10,2);", {0, 1, 0, 0, 1, 0}},
        {"CONST(REF(C,1));", {X, 10, 10, 10, 10, 10}},
        {"SIGN(C-11);", {-1, 0, 1, 0, 1, 1}},
        // Operators: precedence, 1/0 results, a zero divisor gives no value.
        {"1+2*3-4/2;", {5, 5, 5, 5, 5, 5}},
        {"-C+1;", {-9, -10, -11, -10, -12, -13}},
        {"C>11 AND C<14 OR C=10;", {1, 0, 1, 0, 1, 0}},
        {"C>=12 && NOT(C=13);", {0, 0, 1, 0, 0, 1}},
        {"C<>11;", {1, 0, 1, 0, 1, 1}},
        {"C!=11 || C<=10;", {1, 0, 1, 0, 1, 1}},
        {"1/(C-11);", {-1, X, 1, X, 0.5, 0.333333}},
        {"BARPOS;", {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& cs : cases) expectLine(test::runCloses(cs.formula, c), cs.expected, cs.formula);
}

TEST(Functions, MissingValuesPropagate) {
    // REF(C,1) has no value at bar 0: every dependent line starts later.
    const std::vector<double> c = {10, 11, 12, 13, 14};
    struct Case {
        const char* formula;
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"MA(REF(C,1),2);", {X, X, 10.5, 11.5, 12.5}},
        {"EMA(REF(C,1),3);", {X, 10, 10.5, 11.25, 12.125}},
        {"REF(C,1)>0 AND 1;", {X, 1, 1, 1, 1}},
        {"IF(REF(C,1)>10,1,0);", {X, 0, 1, 1, 1}},
        {"HHV(REF(C,1),2);", {X, 10, 11, 12, 13}},
        {"MA(C,0);", {X, X, X, X, X}},
        {"REF(C,-1);", {X, X, X, X, X}},  // never the future
        {"MA(C,BARPOS);", {10, 10.5, 11, 11.5, 12}},  // a window that grows bar by bar
        {"REF(C,BARPOS-1);", {10, 10, 10, 10, 10}},
    };
    for (const Case& cs : cases) expectLine(test::runCloses(cs.formula, c), cs.expected, cs.formula);
}

TEST(Functions, DateFieldsComeFromTheBarStamp) {
    std::vector<BarRecord> bars(2);
    bars[0].stamp = {2024, 3, 8, 9, 35, 0};  // a Friday
    bars[1].stamp = {2024, 3, 10, 14, 0, 30};  // a Sunday
    for (auto& b : bars) b.open = b.high = b.low = b.close = 1;
    test::Run r = test::runFormula("DATE;TIME;YEAR;MONTH;DAY;HOUR;MINUTE;WEEKDAY;", bars);
    ASSERT_EQ(r.rc, 1);
    const double expected[8][2] = {{20240308, 20240310}, {93500, 140030}, {2024, 2024}, {3, 3},
                                   {8, 10}, {9, 14}, {35, 0}, {5, 0}};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 2; ++i) EXPECT_EQ(r.at(static_cast<std::size_t>(k), static_cast<std::size_t>(i)), expected[k][i]) << k;
}

}  // namespace kvt::calc
