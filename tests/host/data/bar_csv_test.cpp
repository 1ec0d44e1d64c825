#include "host/data/bar_csv.h"

#include <gtest/gtest.h>

#include "support/packed.h"

namespace kvt::hostdata {

TEST(BarCsv, ReadsColumnsByNameInAnyOrderAndCase) {
    CsvBars r = parseBarCsv(
        "Close,DATE,Volume,High,Low,Open,Extra\r\n"
        "10.5,2024-01-02,1000,11,10,10.2,x\r\n"
        "11,20240103,2000,11.5,10.5,10.6,y\r\n",
        "a.csv");
    ASSERT_TRUE(r.problems.empty()) << r.problems[0];
    ASSERT_EQ(r.bars.size(), 2u);
    EXPECT_EQ(r.bars[0].stamp.yyyymmdd(), 20240102);
    EXPECT_EQ(test::val(r.bars[0].open), 10.2f);
    EXPECT_EQ(test::val(r.bars[1].volume), 2000.0f);
    EXPECT_EQ(test::val(r.bars[1].amount), 0.0f);
}

TEST(BarCsv, DateForms) {
    struct Case {
        const char* text;
        int date, time;
        bool ok;
    };
    const Case cases[] = {
        {"2024-03-08", 20240308, 0, true},      {"2024/3/8", 20240308, 0, true},
        {"20240308", 20240308, 0, true},        {"08/03/2024", 20240308, 0, true},
        {"2024-03-08 09:35", 20240308, 93500, true}, {"2024-03-08 14:00:30", 20240308, 140030, true},
        {"2023-02-29", 0, 0, false},            {"2024-13-01", 0, 0, false},
        {"24-03-08", 0, 0, false},              {"2024-03-08 25:00", 0, 0, false},
        {"hello", 0, 0, false},                 {"", 0, 0, false},
    };
    for (const Case& c : cases) {
        DateStamp s;
        EXPECT_EQ(parseStamp(c.text, s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s.yyyymmdd(), c.date) << c.text;
            EXPECT_EQ(s.hhmmss(), c.time) << c.text;
        }
    }
}

TEST(BarCsv, BadRowsAreReportedWithTheirLineAndSkipped) {
    CsvBars r = parseBarCsv(
        "date,open,high,low,close,volume\n"
        "2024-01-02,10,11,9,10.5,100\n"
        "2024-01-03,10,abc,9,10.5,100\n"  // line 3
        "2024-01-04,10,11\n"              // line 4: too short
        "2024-01-05,,,,,\n"               // blank values: skipped quietly
        "2024-01-06,10,9,9.5,10.5,100\n"  // line 6: high below close
        "2024-02-30,10,11,9,10.5,100\n"   // line 7: no such date
        "2024-01-08,10,11,9,-1,100\n"     // line 8
        "2024-01-09,10,11,9,10.5,100\n",
        "b.csv");
    ASSERT_EQ(r.problems.size(), 5u);
    EXPECT_EQ(r.problems[0], "b.csv:3: high 'abc' is not a number");
    EXPECT_EQ(r.problems[1].rfind("b.csv:4: expected 6 fields", 0), 0u) << r.problems[1];
    EXPECT_EQ(r.problems[2].rfind("b.csv:6:", 0), 0u);
    EXPECT_EQ(r.problems[3], "b.csv:7: '2024-02-30' is not a date");
    EXPECT_EQ(r.problems[4].rfind("b.csv:8:", 0), 0u);
    EXPECT_EQ(r.blankRows, 1);
    EXPECT_EQ(r.bars.size(), 2u);
}

TEST(BarCsv, DisorderedAndRepeatedDatesArePutRightWithANotice) {
    CsvBars r = parseBarCsv(
        "date,close\n2024-01-03,3\n2024-01-01,1\n2024-01-02,2\n2024-01-02,2.5\n", "c.csv");
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.bars.size(), 3u);
    EXPECT_EQ(r.bars[0].stamp.yyyymmdd(), 20240101);
    EXPECT_EQ(test::val(r.bars[1].close), 2.5f);  // the later of the repeated rows
    EXPECT_EQ(r.notices.size(), 2u);
}

TEST(BarCsv, MissingHeaderColumnsRefuseTheFile) {
    CsvBars r = parseBarCsv("when,price\n2024-01-01,1\n", "d.csv");
    EXPECT_FALSE(r.headerOk);
    EXPECT_TRUE(r.bars.empty());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("date and close"), std::string::npos);
}

}  // namespace kvt::hostdata
