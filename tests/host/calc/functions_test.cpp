// Known answers computed by hand on short series; "-" marks a bar without value.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <future>
#include <limits>
#include <tuple>

#include "host/calc/calc_fixture.h"
#include "host/data/bar_csv.h"

namespace kvt::calc {
namespace {

// Runs formulas over small bar series through the test fixture and checks the lines that come
// back. Table tests pair a formula with one expected value per bar and pass both to expectLine,
// while the others read single values with at(line, bar). Where hand-worked numbers would not
// cover enough, a plain second computation (referenceSar, Direct) supplies the expected values. X
// stands for a bar without value; since NaN does not equal itself, the checks test for it with
// isnan and not by comparing. The tests build their own bars and share no state, so they can run
// in any order.
constexpr double X = std::numeric_limits<double>::quiet_NaN();  // no value

void expectLine(const test::Run& run, const std::vector<double>& expected,
                const std::string& what) {
    ASSERT_EQ(run.rc, 1) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        double got = run.at(0, i);
        // EXPECT_NEAR fails when either side is NaN, so a missing value needs its own check.
        // Otherwise the tolerance is 1e-4 up to a magnitude of 100 and relative above it: for 1e20
        // it is 1e14.
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(got)) << what << " bar " << i << " got " << got;
        else
            EXPECT_NEAR(got, expected[i], std::max(1e-4, 1e-6 * std::fabs(expected[i])))
                << what << " bar " << i;
    }
}

}  // namespace

TEST(Functions, KnownAnswers) {
    // The dip back to 11 at bar 3 creates a tie that fixes which bar wins. LLVBARS(C,3) there sees
    // 11, 12, 11 and expects 0, the latest lowest bar, not 2.
    const std::vector<double> c = {10, 11, 12, 11, 13, 14};
    struct Case {
        const char* formula;
        std::vector<double> expected;
    };
    // Mind how functions differ while the window is incomplete: MA, SUM and STD have no value,
    // HHV, LLV and COUNT use the bars there are, EVERY gives 0. A length of 0 means all bars so
    // far for SUM and HHV. FILTER(C>10,2) fires at bar 1, is silent for bars 2 and 3 and fires
    // again at bar 4. BETWEEN includes its bounds and takes them in either order.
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
    for (const Case& cs : cases)
        expectLine(test::runCloses(cs.formula, c), cs.expected, cs.formula);
}

TEST(Functions, KnownAnswersOfTheFunctionsTradersBring) {
    const std::vector<double> c = {10, 11, 12, 11, 13, 14};
    struct Case {
        const char* formula;
        std::vector<double> expected;
    };
    // Some rows worked out: SUMBARS(C,25) at bar 5 needs 14 + 13 = 27, so 2 bars, while at bar 2
    // it needs 12 + 11 + 10 = 33, so 3. FORCAST(C,3) at bar 4 is the mean 12 plus one bar of slope
    // 0.5, so 12.5. LONGCROSS(C,11.5,2) stays 0 at bar 4 because bar 2 was already above the
    // level. RANGE, unlike BETWEEN, leaves its bounds out: only 12 lies in 11 to 13.
    const Case cases[] = {
        {"BARSLASTCOUNT(C>10.5);", {0, 1, 2, 3, 4, 5}},
        {"BARSLASTCOUNT(C>11);", {0, 0, 1, 0, 1, 2}},
        {"BARSLASTCOUNT(REF(C,1)>10);", {X, 0, 1, 2, 3, 4}},
        {"BARSLASTCOUNT(C<>11);", {1, 0, 1, 0, 1, 2}},
        {"BARSSINCE(C>11);", {X, X, 0, 1, 2, 3}},
        {"VALUEWHEN(C<12,C);", {10, 11, 11, 11, 11, 11}},
        {"VALUEWHEN(C>12,C*2);", {X, X, X, X, 26, 28}},
        {"VALUEWHEN(C>11,REF(C,1));", {X, X, 11, 11, 11, 13}},
        // True on each bar from 3 bars ago to 1 bar ago; 0 while those bars do not exist.
        {"LAST(C>10,3,1);", {0, 0, 0, 0, 1, 1}},
        {"LAST(C>10.5,2,0);", {0, 0, 0, 1, 1, 1}},
        {"LAST(C>9,0,0);", {1, 1, 1, 1, 1, 1}},
        {"LAST(C>10.5,0,1);", {0, 0, 0, 0, 0, 0}},
        {"LAST(C>9,1,2);", {0, 0, 0, 0, 0, 0}},
        // Above 11.5 now after 2 bars at or below it.
        {"LONGCROSS(C,11.5,2);", {X, 0, 1, 0, 0, 0}},
        {"LONGCROSS(C,11.5,1);", {X, 0, 1, 0, 1, 0}},
        {"NDAY(C,11.5,2);", {0, 0, 0, 0, 0, 1}},
        {"NDAY(C,9,3);", {0, 0, 1, 1, 1, 1}},
        {"UPNDAY(C,2);", {0, 0, 1, 0, 0, 1}},
        {"DOWNNDAY(C,1);", {0, 0, 0, 1, 0, 0}},
        // Bars back until the closes add up to 25: none before enough bars exist.
        {"SUMBARS(C,25);", {X, X, 3, 3, 3, 2}},
        {"SUMBARS(C,10);", {1, 1, 1, 1, 1, 1}},
        {"SUMBARS(C-12,1);", {X, X, X, X, 1, 1}},
        {"INTPART(-C/4);", {-2, -2, -3, -2, -3, -3}},
        {"FRACPART(C/4);", {0.5, 0.75, 0, 0.75, 0.25, 0.5}},
        {"FRACPART(-C/4);", {-0.5, -0.75, 0, -0.75, -0.25, -0.5}},
        // The regression line's value at the current bar.
        {"FORCAST(C,3);", {X, X, 12, 11.333333, 12.5, 14.166667}},
        {"DEVSQ(C,3);", {X, X, 2, 0.666667, 2, 4.666667}},
        {"VARP(C,3);", {X, X, 0.666667, 0.222222, 0.666667, 1.555556}},
        {"SIN(C-11);", {-0.841471, 0, 0.841471, 0, 0.909297, 0.141120}},
        {"COS(C-11);", {0.540302, 1, 0.540302, 1, -0.416147, -0.989992}},
        {"TAN(C-11);", {-1.557408, 0, 1.557408, 0, -2.185040, -0.142547}},
        {"ASIN(C-11);", {-1.570796, 0, 1.570796, 0, X, X}},
        {"ACOS(C-11);", {3.141593, 1.570796, 0, 1.570796, X, X}},
        {"ATAN(C-11);", {-0.785398, 0, 0.785398, 0, 1.107149, 1.249046}},
        {"RANGE(C,11,13);", {0, 0, 1, 0, 0, 0}},
        {"REVERSE(C);", {-10, -11, -12, -11, -13, -14}},
        {"DRAWNULL;", {X, X, X, X, X, X}},
        {"C+DRAWNULL();", {X, X, X, X, X, X}},
        {"ISLASTBAR;", {0, 0, 0, 0, 0, 1}},
        {"TOTALBARSCOUNT;", {6, 6, 6, 6, 6, 6}},
        {"AMO=AMOUNT;", {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& cs : cases)
        expectLine(test::runCloses(cs.formula, c), cs.expected, cs.formula);
}

TEST(Functions, OpiIsTheBarsThirdFurtherValue) {
    std::vector<BarRecord> bars = test::barsFromCloses({10, 11, 12});
    // These values are exact in single precision, which lets the checks below use EXPECT_EQ. The 0
    // at the last bar is a real value, not a missing one: the difference there is 0 − 1625.5.
    const float interest[] = {1500, 1625.5f, 0};
    for (std::size_t i = 0; i < bars.size(); ++i) bars[i].extra = interest[i];
    test::Run r = test::runFormula("OPI;OPI-REF(OPI,1);", bars);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.at(0, 0), 1500);
    EXPECT_EQ(r.at(0, 1), 1625.5);
    EXPECT_EQ(r.at(0, 2), 0);
    EXPECT_TRUE(std::isnan(r.at(1, 0)));
    EXPECT_EQ(r.at(1, 2), -1625.5);
}

namespace {

// Takes (high, low) pairs in that order. Open and close are placed midway so that they lie within
// the bar's range.
std::vector<BarRecord> highLowBars(const std::vector<std::pair<double, double>>& highLow) {
    std::vector<BarRecord> bars;
    for (const auto& [h, l] : highLow) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(20240102);
        b.high = static_cast<float>(h);
        b.low = static_cast<float>(l);
        b.open = b.close = static_cast<float>((h + l) / 2);
        bars.push_back(b);
    }
    return bars;
}

// The stop and reverse written out bar by bar from its definition, apart from the library's
// code: the trend of each bar, its stop, extreme point and acceleration in arrays.
std::vector<double> referenceSar(const std::vector<BarRecord>& bars, int n, double step,
                                 double maximum) {
    // step and maximum are percentages, hence the divisions by 100 below. n must be at least 1,
    // because bar n − 1 is used as an index.
    const int count = static_cast<int>(bars.size());
    std::vector<double> sar(bars.size(), X), ep(bars.size()), af(bars.size());
    std::vector<int> up(bars.size());
    auto H = [&](int i) { return static_cast<double>(bars[static_cast<std::size_t>(i)].high); };
    auto L = [&](int i) { return static_cast<double>(bars[static_cast<std::size_t>(i)].low); };
    const int s = n - 1;
    // With fewer than n bars there is no first stop, and the whole line stays without value.
    if (s >= count) return sar;
    double hi = H(0), lo = L(0);
    for (int k = 0; k <= s; ++k) hi = std::max(hi, H(k)), lo = std::min(lo, L(k));
    // The first trend is up if the high has risen since bar 0 at least as much as the low has
    // fallen; a tie counts as up. For highs 10, 11 and lows 9, 10 that is 1 >= −1, so up, with the
    // stop at 9 and the extreme at 11.
    up[s] = H(s) - H(0) >= L(0) - L(s);
    sar[s] = up[s] ? lo : hi;
    ep[s] = up[s] ? hi : lo;
    af[s] = std::min(step, maximum) / 100;
    for (int i = s + 1; i < count; ++i) {
        // The stop of bar i uses only the state of bar i − 1; the extreme and acceleration updated
        // below first act on bar i + 1. In the hand-worked series, bar 3 gets 9.2 + 0.2·(12 − 9.2)
        // = 9.76.
        double next = sar[i - 1] + af[i - 1] * (ep[i - 1] - sar[i - 1]);
        up[i] = up[i - 1];
        ep[i] = ep[i - 1];
        af[i] = af[i - 1];
        if (up[i]) {
            // A rising stop may not lie above the lows of the two bars before. This must come
            // before the reversal test, which compares the bar with the limited stop.
            next = std::min(next, L(i - 1));
            // Bars before s are left out, as no stop existed there yet.
            if (i - 2 >= s) next = std::min(next, L(i - 2));
            // Strictly below: a low that just touches the stop does not turn the trend.
            if (L(i) < next) {
                // On a reversal the stop jumps to the old trend's extreme, the new extreme starts
                // from this bar and the acceleration starts again from one step.
                next = ep[i - 1], up[i] = 0, ep[i] = L(i), af[i] = step / 100;
            } else if (H(i) > ep[i - 1]) {
                // The acceleration grows only on a bar that sets a new extreme, and stops growing
                // at the maximum.
                ep[i] = H(i), af[i] = std::min(af[i - 1] + step / 100, maximum / 100);
            }
        } else {
            // The falling trend mirrors the rising one: the stop may not lie below the last two
            // highs, a high above it reverses, and a new low speeds it up.
            next = std::max(next, H(i - 1));
            if (i - 2 >= s) next = std::max(next, H(i - 2));
            if (H(i) > next) {
                next = ep[i - 1], up[i] = 1, ep[i] = H(i), af[i] = step / 100;
            } else if (L(i) < ep[i - 1]) {
                ep[i] = L(i), af[i] = std::min(af[i - 1] + step / 100, maximum / 100);
            }
        }
        sar[i] = next;
    }
    return sar;
}

}  // namespace

TEST(Functions, SarFollowsTheTrendAndReversesBeyondItsStop) {
    // Worked by hand with a step of 10 % and a maximum of 20 %: rising from bar 1 (stop at the
    // lowest low 9, extreme 11); bar 2 makes a new high (factor 0.2); bar 4 falls through the
    // stop 10.208, which jumps to the extreme 12 and turns the trend; bar 5 moves it down.
    std::vector<BarRecord> bars =
        highLowBars({{10, 9}, {11, 10}, {12, 11}, {11.5, 10.5}, {10, 8}, {9, 7}});
    test::Run r = test::runFormula("SAR(2,10,20);", bars);
    ASSERT_EQ(r.rc, 1);
    const double expected[] = {X, 9, 9.2, 9.76, 12, 11.6};
    for (std::size_t i = 0; i < bars.size(); ++i)
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(r.at(0, i))) << i;
        else
            EXPECT_NEAR(r.at(0, i), expected[i], 1e-5) << i;

    // Over real bars, against the computation written out from the definition.
    hostdata::CsvBars spx = hostdata::readBarCsv(std::string(KVT_SAMPLE_DIR) + "/day/74/SPX.csv");
    // Guards the slice below, which would run past the end with fewer than 600 bars. It is an
    // ASSERT so that the test stops here.
    ASSERT_GT(spx.bars.size(), 600u);
    std::vector<BarRecord> real(spx.bars.begin(), spx.bars.begin() + 600);
    // Two settings, so that the start bar (9 and 3), the step and the cap all differ. They reach
    // the formula as the parameters N, S and M instead of as literals.
    for (auto [n, step, maximum] : {std::tuple{10, 2.0, 20.0}, std::tuple{4, 3.0, 15.0}}) {
        test::Run sar =
            test::runFormula("SAR(N,S,M);", real, {{"N", n}, {"S", step}, {"M", maximum}});
        ASSERT_EQ(sar.rc, 1);
        std::vector<double> want = referenceSar(real, n, step, maximum);
        int reversals = 0;
        for (std::size_t i = 0; i < real.size(); ++i) {
            if (std::isnan(want[i])) {
                EXPECT_TRUE(std::isnan(sar.at(0, i))) << i;
                continue;
            }
            EXPECT_NEAR(sar.at(0, i), want[i], 1e-4 * std::fabs(want[i])) << "bar " << i;
            // A stop above the bar's high is read as a falling trend, so a change of side between
            // neighbouring bars counts as a reversal. Both bars need a value, which skips the
            // first bar with a stop.
            if (i > 0 && !std::isnan(want[i - 1]) &&
                (want[i] > real[i].high) != (want[i - 1] > real[i - 1].high))
                ++reversals;
        }
        // Without enough turns the comparison could pass while hardly touching the reversal
        // branches.
        EXPECT_GT(reversals, 10) << "the series should turn often";
    }
}

TEST(Functions, MissingValuesPropagate) {
    // REF(C,1) has no value at bar 0: every dependent line starts later.
    const std::vector<double> c = {10, 11, 12, 13, 14};
    struct Case {
        const char* formula;
        std::vector<double> expected;
    };
    // A window needs all its bars to have values: MA(REF(C,1),2) starts at bar 2 with (10 + 11)/2.
    // EMA instead takes its seed from the first value present, 10 at bar 1. A length of 0 gives MA
    // no value, unlike SUM. REF(C,BARPOS-1) reaches back to bar 0 from every bar.
    const Case cases[] = {
        {"MA(REF(C,1),2);", {X, X, 10.5, 11.5, 12.5}},
        {"EMA(REF(C,1),3);", {X, 10, 10.5, 11.25, 12.125}},
        {"REF(C,1)>0 AND 1;", {X, 1, 1, 1, 1}},
        {"IF(REF(C,1)>10,1,0);", {X, 0, 1, 1, 1}},
        {"HHV(REF(C,1),2);", {X, 10, 11, 12, 13}},
        {"MA(C,0);", {X, X, X, X, X}},
        {"REF(C,-1);", {X, X, X, X, X}},              // never the future
        {"MA(C,BARPOS);", {10, 10.5, 11, 11.5, 12}},  // a window that grows bar by bar
        {"REF(C,BARPOS-1);", {10, 10, 10, 10, 10}},
    };
    for (const Case& cs : cases)
        expectLine(test::runCloses(cs.formula, c), cs.expected, cs.formula);
}

TEST(Functions, DateFieldsComeFromTheBarStamp) {
    std::vector<BarRecord> bars(2);
    bars[0].stamp = {2024, 3, 8, 9, 35, 0};    // a Friday
    bars[1].stamp = {2024, 3, 10, 14, 0, 30};  // a Sunday
    for (auto& b : bars) b.open = b.high = b.low = b.close = 1;
    // Each statement yields one output line in the order written, so row k of expected belongs to
    // the k-th name. TIME is hour·10000 + minute·100 + second, giving 140030 for 14:00:30, and
    // WEEKDAY counts from Sunday as 0.
    test::Run r = test::runFormula("DATE;TIME;YEAR;MONTH;DAY;HOUR;MINUTE;WEEKDAY;", bars);
    ASSERT_EQ(r.rc, 1);
    // DATE is (year − 1900)·10000 + month·100 + day.
    const double expected[8][2] = {{1240308, 1240310},
                                   {93500, 140030},
                                   {2024, 2024},
                                   {3, 3},
                                   {8, 10},
                                   {9, 14},
                                   {35, 0},
                                   {5, 0}};
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(r.at(static_cast<std::size_t>(k), static_cast<std::size_t>(i)),
                      expected[k][i])
                << k;
}

TEST(Functions, DateSurvivesTheSinglePrecisionLine) {
    // As yyyymmdd these three days all came out as 20000104 from a float line buffer.
    std::vector<BarRecord> bars(5);
    const DateStamp days[] = {{2000, 1, 3, 0, 0, 0},
                              {2000, 1, 4, 0, 0, 0},
                              {2000, 1, 5, 0, 0, 0},
                              {1999, 12, 31, 0, 0, 0},
                              {2099, 12, 31, 0, 0, 0}};
    // Counting years from 1900 keeps these numbers below 2^24 = 16777216, up to which a float
    // holds every integer. That is why exact comparison works: 31 December 2099 is 199·10000 +
    // 1231 = 1991231.
    const double expected[] = {1000103, 1000104, 1000105, 991231, 1991231};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        bars[i].stamp = days[i];
        bars[i].open = bars[i].high = bars[i].low = bars[i].close = 1;
    }
    test::Run r = test::runFormula("D:DATE;AFTER:DATE>=1000104;", bars);
    ASSERT_EQ(r.rc, 1);
    for (std::size_t i = 0; i < bars.size(); ++i) {
        EXPECT_EQ(r.at(0, i), expected[i]) << i;
        // The comparison inside the formula must tell neighbouring days apart too: 1000103 gives 0
        // and 1000104 gives 1.
        EXPECT_EQ(r.at(1, i), expected[i] >= 1000104 ? 1 : 0) << i;
    }
}

TEST(Functions, WindowLengthsBeyondAnIntAreCutOrRefused) {
    // N far outside an int, or without value: never an overflowing conversion. Negative N has
    // no value; a huge N is cut to a window longer than any series ("fewer at the start" where
    // the function allows it).
    const std::vector<double> c = {10, 11, 12, 11};
    struct Case {
        const char* formula;
        std::vector<double> expected;
    };
    // Adding 0*C turns a constant length into one given bar by bar, so both forms are tried. With
    // a huge length HHV still covers the bars so far, MA never fills its window, and FILTER stays
    // silent after its first signal. SMA's weight 1/N becomes so small that the line stays at its
    // seed of 10.
    const Case cases[] = {
        {"HHV(C,-1e308);", {X, X, X, X}},       {"LLV(C,-1e308+0*C);", {X, X, X, X}},
        {"HHV(C,1e308);", {10, 11, 12, 12}},    {"LLVBARS(C,1e308+0*C);", {0, 1, 2, 3}},
        {"HHVBARS(C,SQRT(-1));", {X, X, X, X}}, {"MA(C,1e308);", {X, X, X, X}},
        {"MA(C,-1e308+0*C);", {X, X, X, X}},    {"SUM(C,1e308);", {X, X, X, X}},
        {"SUM(C,-1e308+0*C);", {X, X, X, X}},   {"WMA(C,1e300);", {X, X, X, X}},
        {"REF(C,1e300);", {X, X, X, X}},        {"REF(C,-1e300);", {X, X, X, X}},
        {"COUNT(C>10,1e300);", {0, 1, 2, 3}},   {"EVERY(C>10,-1e300);", {X, X, X, X}},
        {"FILTER(C>10,1e300);", {0, 1, 0, 0}},  {"STD(C,1e300);", {X, X, X, X}},
        {"EMA(C,-1e300);", {X, X, X, X}},       {"SMA(C,1e300,1);", {10, 10, 10, 10}},
    };
    for (const Case& cs : cases)
        expectLine(test::runCloses(cs.formula, c), cs.expected, cs.formula);
}

TEST(Functions, WmaWeightsDoNotOverflowForLongWindows) {
    // 1 + 2 + … + 50000 = 1250025000 is above the largest int.
    std::vector<double> closes(50001, 2.0);
    // The last close is 50001 above the others, so the mean rises by 50001·50000/1250025000 = 2.
    closes.back() = 50003;  // weight 50000 of 1250025000: the mean moves up by exactly 2
    test::Run r = test::runCloses("WMA(C,50000);", closes);
    ASSERT_EQ(r.rc, 1);
    // Bar 49998 has only 49999 bars behind it, one short of the window; bar 49999 is the first
    // full one and holds nothing but 2s.
    EXPECT_TRUE(std::isnan(r.at(0, 49998)));
    EXPECT_EQ(r.at(0, 49999), 2.0);
    EXPECT_NEAR(r.at(0, 50000), 4.0, 1e-5);
}

TEST(Functions, AHugeValueLeavesNoTraceOnceOutOfTheWindow) {
    // Sums that subtracted whole-series totals lost every digit after the 1e20.
    const std::vector<double> c = {1, 2, 1e20, 3, 4, 5, 6, 7};
    const double big = static_cast<float>(1e20);  // as a single-precision close holds it
    struct Case {
        const char* formula;
        std::vector<double> expected;
    };
    // Beside 1e20 the small closes vanish in a double, so windows holding it expect big itself or
    // its share. Bar 4 is the telling one: its window is just 3 and 4, and a running total that
    // had absorbed the 3 into 1e20 could not give back 7.
    const Case cases[] = {
        {"SUM(C,2);", {X, 3, big, big, 7, 9, 11, 13}},
        {"MA(C,2);", {X, 1.5, big / 2, big / 2, 3.5, 4.5, 5.5, 6.5}},
        // The same windows given bar by bar.
        {"SUM(C,2+0*C);", {X, 3, big, big, 7, 9, 11, 13}},
        {"MA(C,2+0*C);", {X, 1.5, big / 2, big / 2, 3.5, 4.5, 5.5, 6.5}},
        // A window that grows over the 1e20 and then shrinks past it.
        {"SUM(C,IF(BARPOS<5,BARPOS,2));", {1, 3, big, big, 7, 9, 11, 13}},
        {"MA(C,IF(BARPOS<6,BARPOS,1));", {1, 1.5, big / 3, big / 4, big / 5, 5, 6, 7}},
    };
    for (const Case& cs : cases)
        expectLine(test::runCloses(cs.formula, c), cs.expected, cs.formula);
}

namespace {

// Bars whose close is X and whose volume is N, pseudo-random with ties, repeats and every kind
// of window length: negative, 0, longer than the bars so far, beyond an int.
std::vector<BarRecord> windowBars(int count) {
    std::vector<BarRecord> bars;
    // The fixed seed yields the same bars on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    // Unsigned arithmetic wraps by definition. The result is taken from the upper bits because the
    // lowest bits of such a generator repeat after very few steps. The comma makes the lambda
    // return the masked bits, not the seed.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < count; ++i) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(20240101);
        // Only 20 different prices, 100 to 119, so ties within a window are common.
        b.close = b.open = b.high = b.low = static_cast<float>(100 + next() % 20);
        int pick = static_cast<int>(next() % 50);
        // Of 50 picks, two give a negative length, two give 0, one gives a length beyond an int
        // and the rest give 0 to 59. The last branch draws once more, so changing the picks shifts
        // all later bars.
        b.volume = pick < 2   ? -1.0f
                   : pick < 4 ? 0.0f
                   : pick < 5 ? 1e12f
                              : static_cast<float>(next() % 60);
        bars.push_back(b);
    }
    return bars;
}

// The slow but plain counterpart of the window functions: it scans each window afresh and carries
// nothing from bar to bar. x and w run in parallel, one entry per bar.
struct Direct {
    std::vector<double> x;  // NaN: no value
    std::vector<int> w;     // −1: no window
    // The window [from, i] of bar i, or false.
    bool window(int i, int& from, bool growsAtStart) const {
        // Leaves from untouched when there is no window, so callers must check the result first.
        if (w[i] < 0) return false;
        // Length 0 means all bars so far. A window longer than that, such as 5 at bar 2, starts at
        // bar 0 for the extremes but does not exist for sums.
        if (w[i] == 0)
            from = 0;
        else if (i - w[i] + 1 >= 0)
            from = i - w[i] + 1;
        else if (growsAtStart)
            from = 0;
        else
            return false;
        return true;
    }
    double extremeBar(int i, double sign) const {
        // Returns the bar index, not the value, as a double so that NaN can say there is none. A
        // sign of −1 turns the search for the highest into one for the lowest, and >= lets the
        // latest of equal bars win. Missing values are skipped.
        int from = 0, at = -1;
        if (!window(i, from, true)) return X;
        for (int k = from; k <= i; ++k)
            if (!std::isnan(x[k]) && (at < 0 || sign * x[k] >= sign * x[at])) at = k;
        return at < 0 ? X : at;
    }
    double sum(int i, bool mean) const {
        int from = 0;
        // Length 0 is a special case: a total since the first bar in which missing values count as
        // 0, though a bar whose own value is missing gets no total. A mean of length 0 has no
        // value.
        if (w[i] == 0) {
            if (mean || std::isnan(x[i])) return X;
            double s = 0;
            for (int k = 0; k <= i; ++k) s += std::isnan(x[k]) ? 0 : x[k];
            return s;
        }
        if (!window(i, from, false)) return X;
        double s = 0;
        // No check for missing values here: a single NaN in the window makes the sum NaN, which is
        // the expected outcome.
        for (int k = from; k <= i; ++k) s += x[k];
        return mean ? s / w[i] : s;
    }
};

}  // namespace

TEST(Functions, WindowsGivenBarByBarMatchADirectScan) {
    std::vector<BarRecord> bars = windowBars(600);
    Direct direct;
    for (std::size_t i = 0; i < bars.size(); ++i) {
        // Must match the formula below: BARPOS is i + 1, so MOD(BARPOS,7)=0 holds at i = 6, 13 and
        // so on, where 1/0 gives no value.
        direct.x.push_back(i % 7 == 6 ? X : bars[i].close);
        double v = bars[i].volume;
        // The huge length becomes 2^30, longer than the series yet small enough for i − w + 1 to
        // stay within an int.
        direct.w.push_back(v < 0 ? -1 : v > 1e9 ? 1 << 30 : static_cast<int>(v));
    }
    test::Run r = test::runFormula(
        "X:=IF(MOD(BARPOS,7)=0,1/"
        "0,C);HHV(X,V);LLV(X,V);HHVBARS(X,V);LLVBARS(X,V);SUM(X,V);MA(X,V);",
        bars);
    ASSERT_EQ(r.rc, 1);
    for (int i = 0; i < static_cast<int>(bars.size()); ++i) {
        auto bar = static_cast<std::size_t>(i);
        double high = direct.extremeBar(i, 1), low = direct.extremeBar(i, -1);
        // Test for NaN before the cast, as converting it to an index is undefined. The distances
        // need no such guard, because i − NaN is NaN.
        const double expected[6] = {std::isnan(high) ? X : direct.x[static_cast<std::size_t>(high)],
                                    std::isnan(low) ? X : direct.x[static_cast<std::size_t>(low)],
                                    i - high,
                                    i - low,
                                    direct.sum(i, false),
                                    direct.sum(i, true)};
        // The tolerance is purely relative, so an expected 0, such as a distance to the current
        // bar itself, must match exactly.
        for (std::size_t k = 0; k < 6; ++k) {
            double got = r.at(k, bar);
            if (std::isnan(expected[k]))
                EXPECT_TRUE(std::isnan(got)) << "line " << k << " bar " << i << " got " << got;
            else
                EXPECT_NEAR(got, expected[k], 1e-6 * std::fabs(expected[k]))
                    << "line " << k << " bar " << i;
        }
    }
}

TEST(Functions, WindowsGivenBarByBarTakeLinearTime) {
    // 300,000 bars with the window growing over all of them: a scan per bar would take minutes.
    std::vector<double> closes;
    // A slow wave with a three-bar ripple keeps highs and lows changing.
    for (int i = 0; i < 300000; ++i) closes.push_back(100 + std::sin(i / 50.0) + (i % 3));
    // Run on another thread so that the time can be limited. The future is declared after closes,
    // so if the wait below fails, its destructor waits for the thread before closes, captured by
    // reference, is destroyed.
    auto running = std::async(std::launch::async, [&] {
        return test::runCloses("HHV(H,BARPOS);LLVBARS(L,BARPOS);SUM(C,BARPOS);MA(C,BARPOS/2);",
                               closes);
    });
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    test::Run r = running.get();
    ASSERT_EQ(r.rc, 1);
    // Kept in single precision like the prices of a bar, so that the high can be compared exactly.
    float high = 0, low = 1e9f;
    std::size_t lowAt = 0;
    for (std::size_t i = 0; i < closes.size(); ++i) {
        auto v = static_cast<float>(closes[i]);
        high = std::max(high, v);
        // <= moves lowAt to the latest of equal lows, the tie rule LLVBARS follows.
        if (v <= low) low = v, lowAt = i;
    }
    // At the last bar BARPOS is 300000, so the window covers the whole series and one running pass
    // gives the answer. The SUM and MA lines take part only in the timing.
    EXPECT_EQ(r.at(0, 299999), high);
    EXPECT_EQ(r.at(1, 299999), static_cast<double>(299999 - lowAt));
}

}  // namespace kvt::calc
