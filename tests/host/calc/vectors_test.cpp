// Our indicators against the published values of an independent library, on its own bars.
// That library's conventions: averages, bands and the MACD of the open, the RSI of the close;
// Bollinger bands over 10 bars with the sample deviation; a slow MACD average of 29 bars; its
// exponential averages are seeded with a simple average, so they are compared once the seed
// has decayed.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "host/calc/calc_fixture.h"
#include "host/data/bar_csv.h"

namespace kvt::calc {
namespace {

const std::string dir = KVT_TEST_DATA_DIR "/vectors/";

// Rows of a CSV after its header, each a list of fields (empty fields kept).
std::vector<std::vector<std::string>> rows(const std::string& file) {
    std::ifstream in(dir + file);
    std::vector<std::vector<std::string>> out;
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> fields;
        std::stringstream ss(line);
        std::string f;
        while (std::getline(ss, f, ',')) fields.push_back(f);
        if (!line.empty() && line.back() == ',') fields.emplace_back();
        out.push_back(fields);
    }
    return out;
}

class Vectors : public ::testing::Test {
protected:
    void SetUp() override {
        // Input rows with values, and for each the row number the expected files share.
        auto input = rows("input.csv");
        for (std::size_t r = 0; r < input.size(); ++r) {
            if (input[r].size() < 6 || input[r][4].empty()) continue;
            BarRecord b{};
            ASSERT_TRUE(hostdata::parseStamp(input[r][0], b.stamp)) << input[r][0];
            b.open = std::stof(input[r][1]);
            b.high = std::stof(input[r][2]);
            b.low = std::stof(input[r][3]);
            b.close = std::stof(input[r][4]);
            b.volume = std::stof(input[r][5]);
            bars.push_back(b);
            rowOfBar.push_back(r);
        }
        ASSERT_GE(bars.size(), 190u);
    }

    // Compares line `line` of the run with column `col` of `file` wherever the file has a
    // value and the bar index is at least from.
    void compare(const test::Run& run, std::size_t line, const std::string& file, std::size_t col,
                 double tolerance, std::size_t from = 0) {
        auto expected = rows(file);
        int compared = 0;
        for (std::size_t i = from; i < bars.size(); ++i) {
            std::size_t r = rowOfBar[i];
            if (r >= expected.size() || col >= expected[r].size() || expected[r][col].empty())
                continue;
            double want = std::stod(expected[r][col]);
            double got = run.at(line, i);
            ASSERT_FALSE(std::isnan(got)) << file << " col " << col << " bar " << i;
            EXPECT_NEAR(got, want, tolerance * std::max(1.0, std::fabs(want)))
                << file << " col " << col << " bar " << i;
            ++compared;
        }
        EXPECT_GT(compared, 30) << file;
    }

    std::vector<BarRecord> bars;
    std::vector<std::size_t> rowOfBar;
};

}  // namespace

TEST_F(Vectors, MovingAverageMatchesFromItsFirstValue) {
    test::Run r = test::runFormula("MA(OPEN,10);", bars);
    compare(r, 0, "movingAverage.csv", 0, 1e-6);
    EXPECT_TRUE(std::isnan(r.at(0, 8)));  // nine bars are not enough
}

TEST_F(Vectors, BollingerBandsWithSampleDeviation) {
    test::Run r =
        test::runFormula("MID:MA(O,10);UB:MID+2*STD(O,10);LB:MID-2*STD(O,10);SD:STD(O,10);", bars);
    compare(r, 0, "bollingerBands.csv", 0, 1e-6);
    compare(r, 3, "bollingerBands.csv", 1, 1e-5);
    compare(r, 1, "bollingerBands.csv", 2, 1e-6);
    compare(r, 2, "bollingerBands.csv", 3, 1e-6);
}

TEST_F(Vectors, StochasticFiveThree) {
    test::Run r = test::runFormula("HI:HHV(H,5);LO:LLV(L,5);K:100*(C-LO)/(HI-LO);D:MA(K,3);", bars);
    compare(r, 0, "stochastic.csv", 0, 1e-6, 4);
    compare(r, 1, "stochastic.csv", 1, 1e-6, 4);
    // %K divides small differences of single-precision prices.
    compare(r, 2, "stochastic.csv", 2, 1e-3);
    compare(r, 3, "stochastic.csv", 3, 1e-3);
}

TEST_F(Vectors, ExponentialAveragesOnceTheSeedHasDecayed) {
    test::Run ema = test::runFormula("EMA(OPEN,9);", bars);
    compare(ema, 0, "exponentialMovingAverage.csv", 0, 1e-5, 100);
    test::Run macd = test::runFormula(
        "FAST:EMA(O,12);SLOW:EMA(O,29);DIF:FAST-SLOW;DEA:EMA(DIF,9);HIST:DIF-DEA;", bars);
    compare(macd, 0, "macd.csv", 0, 1e-5, 100);
    // The 29-bar average keeps (1 − 2/30)^i of its seed difference: about 1e-5 by bar 160.
    compare(macd, 1, "macd.csv", 1, 1e-5, 160);
    compare(macd, 2, "macd.csv", 2, 1e-3, 160);
    compare(macd, 3, "macd.csv", 3, 1e-3, 160);
    compare(macd, 4, "macd.csv", 4, 1e-3, 160);
}

TEST_F(Vectors, RsiWithWildersSmoothing) {
    test::Run r = test::runFormula(
        "LC:=REF(CLOSE,1);UP:SMA(MAX(C-LC,0),14,1);DN:SMA(MAX(LC-C,0),14,1);RSI:100*UP/(UP+DN);",
        bars);
    compare(r, 2, "rsi.csv", 4, 1e-3, 120);
}

}  // namespace kvt::calc
