// Reading the data directory again while the terminal runs: changed files are read again,
// unchanged ones keep their bars, and what was handed out before stays readable.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "host/data/market_data.h"
#include "support/temp_dir.h"

namespace kvt::hostdata {
namespace {

const char* table =
    "market,code,name,kind,multiplier,tick,decimals\n"
    "0,000001,模拟一,stock,1,0.01,2\n"
    "1,600000,模拟二,stock,1,0.01,2\n";

const char* header = "date,open,high,low,close,volume,amount\n";

// Moves a file's time on, so that a rewrite within the clock's resolution is still seen.
void touchLater(const std::string& path) {
    auto t = std::filesystem::last_write_time(path);
    std::filesystem::last_write_time(path, t + std::chrono::seconds(5));
}

bool hasMessage(const MarketData& d, const std::string& part) {
    for (const LoadMessage& m : d.messages())
        if (m.text.find(part) != std::string::npos) return true;
    return false;
}

// A data directory of two instruments with a day each, loaded.
class MarketDataReload : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("instruments.csv", table);
        dir.write("day/0/000001.csv", std::string(header) + "2024-01-02,10,11,9,10.5,100,1050\n");
        dir.write("day/1/600000.csv", std::string(header) + "2024-01-02,20,21,19,20.5,200,4100\n");
        ASSERT_TRUE(data.load(dir.path()));
    }

    test::TempDir dir;
    MarketData data;
};

TEST_F(MarketDataReload, ReadsChangedFilesAgainKeepsTheOthersAndReportsABadOne) {
    int a = data.find(0, "000001"), b = data.find(1, "600000");
    const std::vector<BarRecord>& oldA = data.dayBars(a);
    const std::vector<BarRecord>& keptB = data.dayBars(b);
    auto seriesB = data.series(b, period::day, Adjust::None);
    ASSERT_EQ(oldA.size(), 1u);

    // 000001 gains a day and a bad row; 600000 is not touched; a third instrument arrives.
    dir.write("day/0/000001.csv", std::string(header) +
                                      "2024-01-02,10,11,9,10.5,100,1050\n"
                                      "2024-01-03,10.5,12,10,11.5,120,1380\n"
                                      "2024-01-04,abc,12,10,11,1,1\n");
    touchLater(dir.file("day/0/000001.csv"));
    dir.write("instruments.csv", std::string(table) + "2,430001,模拟三,stock,1,0.01,2\n");
    touchLater(dir.file("instruments.csv"));
    dir.write("day/2/430001.csv", std::string(header) + "2024-01-03,5,6,4,5.5,10,55\n");

    MarketData::Reload r = data.reload();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.changed, std::vector<std::string>{"0:000001"});
    EXPECT_EQ(r.added, std::vector<std::string>{"2:430001"});
    EXPECT_TRUE(r.removed.empty());
    ASSERT_EQ(data.size(), 3);

    int newA = data.find(0, "000001");
    ASSERT_EQ(data.dayBars(newA).size(), 2u);
    EXPECT_FLOAT_EQ(data.dayBars(newA).back().close, 11.5f);
    EXPECT_TRUE(hasMessage(data, "000001.csv:4"));  // the bad row, with its file and line
    // The unchanged instrument keeps its parsed bars and its built series.
    int newB = data.find(1, "600000");
    EXPECT_EQ(&data.dayBars(newB), &keptB);
    EXPECT_EQ(data.series(newB, period::day, Adjust::None), seriesB);
    // A reference taken before the reload still reads what it read.
    EXPECT_EQ(oldA.size(), 1u);
    EXPECT_FLOAT_EQ(oldA[0].close, 10.5f);
    EXPECT_EQ(data.dayBars(data.find(2, "430001")).size(), 1u);
    EXPECT_EQ(data.latestDate(), 20240103);
}

TEST_F(MarketDataReload, DropsRemovedInstrumentsAndRefusesAMissingTable) {
    dir.write("instruments.csv",
              "market,code,name,kind,multiplier,tick,decimals\n1,600000,模拟二,stock,1,0.01,2\n");
    touchLater(dir.file("instruments.csv"));
    MarketData::Reload r = data.reload();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.removed, std::vector<std::string>{"0:000001"});
    EXPECT_TRUE(r.changed.empty());
    EXPECT_EQ(data.size(), 1);
    EXPECT_EQ(data.find(0, "000001"), -1);

    std::filesystem::remove(dir.file("instruments.csv"));
    r = data.reload();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(data.size(), 1);  // nothing changed
    EXPECT_TRUE(hasMessage(data, "instrument table is missing"));
}

TEST_F(MarketDataReload, WaitsForTheCallbacksReadingMeanwhile) {
    // Readers as the callback server reads (each request under readers()) on four threads,
    // while the table is reloaded with a changed file each time: every reader sees a whole
    // series, before or after a reload.
    std::atomic<bool> done{false};
    std::atomic<int> bad{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!done.load()) {
                auto reading = data.readers();
                int i = data.find(t % 2 ? 1 : 0, t % 2 ? "600000" : "000001");
                if (i < 0) {
                    ++bad;
                    continue;
                }
                MarketData::Span s = data.span(i, period::day, Adjust::Forward, {}, {}, -1);
                if (s.count < 1 || s.first[s.count - 1].close <= 0) ++bad;
                ++reads;
            }
        });
    std::string rows = std::string(header) + "2024-01-02,10,11,9,10.5,100,1050\n";
    for (int k = 0; k < 20; ++k) {
        char row[64];
        std::snprintf(row, sizeof row, "2024-02-%02d,10,11,9,10.5,100,1050\n", k + 1);
        rows += row;
        // Written beside and renamed over, as a tool that writes bars should: a reader parsing
        // the file meanwhile sees the old rows or the new, never a part.
        dir.write("day/0/000001.next", rows);
        touchLater(dir.file("day/0/000001.next"));
        std::filesystem::rename(dir.file("day/0/000001.next"), dir.file("day/0/000001.csv"));
        EXPECT_TRUE(data.reload().ok);
    }
    done = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(data.dayBars(data.find(0, "000001")).size(), 21u);
}

}  // namespace
}  // namespace kvt::hostdata
