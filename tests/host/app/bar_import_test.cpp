// Importing a CSV of bars writes the data directory's own files, which the store then reads.

#include "host/app/bar_import.h"

#include <gtest/gtest.h>

#include "core/platform/gbk.h"
#include "support/temp_dir.h"

namespace kvt::hostapp {
namespace {

// One row of another instrument, ending without a line break: an import that appends has to start
// a new line first, or its own row would run on from the last field, the 2.
const char* table =
    "market,code,name,kind,multiplier,tick,decimals\n0,000001,模拟一,stock,1,0.01,2";  // no end

// Goes the whole way round: import, load through MarketData, then import the same request a second
// time.
TEST(BarImport, WritesTheFilesTheDataStoreReads) {
    test::TempDir dir;
    dir.write("data/instruments.csv", table);
    // An export of a Chinese terminal: Chinese headers, newest first, one bad row.
    dir.write("export.csv",
              "日期,开盘,最高,最低,收盘,成交量,成交额\n"
              "2024/01/04,1.234,1.250,1.220,1.245,3000,3735\n"
              "2024/01/03,1.200,1.240,1.190,1.234,2000,2468\n"
              "2024/01/02,x,1.2,1.1,1.2,1,1\n");
    BarImportRequest r;
    r.source = dir.file("export.csv");
    r.market = 1;
    r.code = "510300";
    r.name = "样本300ETF";
    r.kind = hostdata::InstrumentKind::Fund;
    r.decimals = 3;
    BarImportResult done = importBars(dir.file("data"), r);
    ASSERT_TRUE(done.ok) << done.error;
    // Three rows go in; the one whose opening price is "x" is dropped, which leaves two.
    EXPECT_EQ(done.bars, 2u);
    EXPECT_TRUE(done.addedToTable);
    EXPECT_FALSE(done.notices.empty());  // the bad row and the order put right
    EXPECT_TRUE(dir.exists("data/day/1/510300.csv"));

    hostdata::MarketData data;
    ASSERT_TRUE(data.load(dir.file("data")));
    EXPECT_TRUE(data.problems().empty());
    int i = data.find(1, "510300");
    ASSERT_GE(i, 0);
    EXPECT_EQ(data.at(i).name, gbk("样本300ETF"));
    EXPECT_EQ(data.at(i).decimals, 3);
    EXPECT_EQ(data.at(i).kind, hostdata::InstrumentKind::Fund);
    // The store gives the oldest bar first although the export had the newest first, so bar 0 is 3
    // January and bar 1 is 4 January with its close of 1.245.
    ASSERT_EQ(data.dayBars(i).size(), 2u);
    EXPECT_EQ(data.dayBars(i)[0].stamp.yyyymmdd(), 20240103);
    EXPECT_FLOAT_EQ(data.dayBars(i)[1].close, 1.245f);
    EXPECT_GE(data.find(0, "000001"), 0);  // the row before is kept whole

    // Again for the same instrument: its bars are replaced, the table keeps one row.
    BarImportResult again = importBars(dir.file("data"), r);
    ASSERT_TRUE(again.ok);
    EXPECT_FALSE(again.addedToTable);
    std::string text = dir.read("data/instruments.csv");
    // The first and the last place of the code are the same only when it stands in the table once;
    // a second row would part them.
    EXPECT_EQ(text.find("510300"), text.rfind("510300"));
}

TEST(BarImport, RefusesWhatTheTableCannotHoldAndWritesNothing) {
    test::TempDir dir;
    dir.write("data/instruments.csv", table);
    dir.write("bars.csv", "date,close\n2024-01-02,5\n");
    dir.write("empty.csv", "date,close\n");
    struct Case {
        const char* what;
        const char* code;
        const char* name;
        int market;
        const char* source;
    };
    // Each case breaks one thing and is otherwise importable. The long name is 22 characters of
    // two GBK bytes each, 44 against 43; market 256 is one past the largest byte; the name on two
    // lines would bring in a row of its own for 666666.
    const Case cases[] = {
        {"a code with a path in it", "../x", "名称", 0, "bars.csv"},
        {"an empty code", "", "名称", 0, "bars.csv"},
        {"a name that ends the CSV field", "000002", "甲,乙", 0, "bars.csv"},
        {"a name on two lines", "000002", "甲\n0,666666,乙", 0, "bars.csv"},
        {"a name too long for GBK's 43 bytes", "000002",
         "一二三四五六七八九十一二三四五六七八九十一二", 0, "bars.csv"},
        {"a market beyond a byte", "000002", "名称", 256, "bars.csv"},
        {"a file without bars", "000002", "名称", 0, "empty.csv"},
        {"a missing file", "000002", "名称", 0, "none.csv"},
    };
    for (const Case& c : cases) {
        BarImportRequest r;
        r.source = dir.file(c.source);
        r.code = c.code;
        r.name = c.name;
        r.market = c.market;
        BarImportResult done = importBars(dir.file("data"), r);
        EXPECT_FALSE(done.ok) << c.what;
        EXPECT_FALSE(done.error.empty()) << c.what;
    }
    // Checked once after the loop: the cases share the directory, so a write by any of them would
    // still show here.
    EXPECT_EQ(dir.read("data/instruments.csv"), table);
    EXPECT_FALSE(dir.exists("data/day"));
    EXPECT_FALSE(dir.exists("x.csv"));
}

}  // namespace
}  // namespace kvt::hostapp
