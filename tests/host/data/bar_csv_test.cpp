/*
 * Feeds small CSV texts, held in the tests themselves, to parseBarCsv and checks what comes back:
 * the bars, the problems that cost a row or the whole file, and the notices about things put
 * right. parseStamp, which reads one date field, is also checked on its own. The larger tests are
 * tables of cases run through one loop, where expectBars compares the bars and expectSameLines the
 * messages. Expected messages carry the file name given to the parser and a line number counted
 * from 1 at the top of the text, so adding or moving a row in a case changes the messages it must
 * expect.
 */
#include "host/data/bar_csv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/expect_lines.h"
#include "support/packed.h"

namespace kvt::hostdata {
namespace {

using test::expectSameLines;

// A bar cut down to what the tables compare. The time of day is left out, so bars within one day
// can be told apart here only by their close.
struct DatedClose {
    int date;
    float close;
};

// Compares by position, so the order of the bars is checked as well as their values. The size
// check must be an ASSERT: it leaves this helper before the loop can index past the shorter list.
// It does not end the calling test, which goes on to compare its messages.
void expectBars(const CsvBars& r, const std::vector<DatedClose>& expected,
                const std::string& what) {
    ASSERT_EQ(r.bars.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(r.bars[i].stamp.yyyymmdd(), expected[i].date) << what << " bar " << i;
        EXPECT_EQ(test::val(r.bars[i].close), expected[i].close) << what << " bar " << i;
    }
}

}  // namespace

// Mixed-case names, shuffled columns, an unknown column, CRLF line ends and two ways of writing a
// date, all in one file that must read without a problem.
TEST(BarCsv, ReadsColumnsByNameInAnyOrderAndCase) {
    CsvBars r = parseBarCsv(
        "Close,DATE,Volume,High,Low,Open,Extra\r\n"
        "10.5,2024-01-02,1000,11,10,10.2,x\r\n"
        "11,20240103,2000,11.5,10.5,10.6,y\r\n",
        "a.csv");
    // The message is evaluated only when the check fails, so problems[0] is never touched while
    // the list is empty.
    ASSERT_TRUE(r.problems.empty()) << r.problems[0];
    ASSERT_EQ(r.bars.size(), 2u);
    EXPECT_EQ(r.bars[0].stamp.yyyymmdd(), 20240102);
    // 10.2 has no exact binary form, so this equality also demands that the parser round to the
    // same float as the compiler does for the literal.
    EXPECT_EQ(test::val(r.bars[0].open), 10.2f);
    EXPECT_EQ(test::val(r.bars[1].volume), 2000.0f);
    // The header has no amount column, and the bar then holds 0.
    EXPECT_EQ(test::val(r.bars[1].amount), 0.0f);
}

TEST(BarCsv, TheOpenInterestOfFuturesFillsTheBarsThirdFurtherValue) {
    for (const char* name : {"openinterest", "OI", "持仓量"}) {
        // Three rows, one for each outcome: a plain figure, an empty field and a negative one.
        // Only the negative figure costs its row, which leaves two bars and one problem.
        CsvBars r = parseBarCsv(std::string("date,close,") + name +
                                    "\n2024-01-02,10,1500\n2024-01-03,11,\n2024-01-04,12,-1\n",
                                "f.csv");
        ASSERT_EQ(r.bars.size(), 2u) << name;
        EXPECT_EQ(test::val(r.bars[0].extra), 1500.0f) << name;
        EXPECT_EQ(test::val(r.bars[1].extra), 0.0f) << name;  // empty: 0
        ASSERT_EQ(r.problems.size(), 1u) << name;
        EXPECT_NE(r.problems[0].find("the open interest cannot be negative"), std::string::npos);
    }
    // A file without the column gives the same 0 as an empty field.
    EXPECT_EQ(test::val(parseBarCsv("date,close\n2024-01-02,10\n", "s.csv").bars[0].extra), 0.0f);
}

TEST(BarCsv, DateForms) {
    // time is hours, minutes and seconds run together as one number: 09:35 becomes 9 * 10000 + 35
    // * 100 = 93500. Where ok is false, date and time are not looked at.
    struct Case {
        const char* text;
        int date, time;
        bool ok;
    };
    // With slashes and the year last, the day comes first: 08/03/2024 is 8 March. The refused
    // dates include one that exists only in leap years, 2023-02-29, and a year of two digits.
    const Case cases[] = {
        {"2024-03-08", 20240308, 0, true},
        {"2024/3/8", 20240308, 0, true},
        {"20240308", 20240308, 0, true},
        {"08/03/2024", 20240308, 0, true},
        {"2024-03-08 09:35", 20240308, 93500, true},
        {"2024-03-08 14:00:30", 20240308, 140030, true},
        {"2023-02-29", 0, 0, false},
        {"2024-13-01", 0, 0, false},
        {"24-03-08", 0, 0, false},
        {"2024-03-08 25:00", 0, 0, false},
        {"hello", 0, 0, false},
        {"", 0, 0, false},
        // A month of 2^32 + 1 once wrapped to January.
        {"2024-4294967297-08", 0, 0, false},
        {"08/4294967297/2024", 0, 0, false},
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
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves the
    // rest of the wording free.
    EXPECT_EQ(r.problems[1].rfind("b.csv:4: expected 6 fields", 0), 0u) << r.problems[1];
    EXPECT_EQ(r.problems[2].rfind("b.csv:6:", 0), 0u);
    EXPECT_EQ(r.problems[3], "b.csv:7: '2024-02-30' is not a date");
    EXPECT_EQ(r.problems[4].rfind("b.csv:8:", 0), 0u);
    EXPECT_EQ(r.blankRows, 1);
    EXPECT_EQ(r.bars.size(), 2u);
}

// Here the repeated rows stand next to each other, and the later one wins. A repeat that is itself
// out of order is treated differently; see MisdatedRowsNeverReplaceRealBars.
TEST(BarCsv, DisorderedAndRepeatedDatesArePutRightWithANotice) {
    CsvBars r = parseBarCsv(
        "date,close\n2024-01-03,3\n2024-01-01,1\n2024-01-02,2\n2024-01-02,2.5\n", "c.csv");
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.bars.size(), 3u);
    EXPECT_EQ(r.bars[0].stamp.yyyymmdd(), 20240101);
    EXPECT_EQ(test::val(r.bars[1].close), 2.5f);  // the later of the repeated rows
    EXPECT_EQ(r.notices.size(), 2u);
}

// Neither name is known, so the header alone decides: one problem for the file, and none for the
// data row below it.
TEST(BarCsv, MissingHeaderColumnsRefuseTheFile) {
    CsvBars r = parseBarCsv("when,price\n2024-01-01,1\n", "d.csv");
    EXPECT_FALSE(r.headerOk);
    EXPECT_TRUE(r.bars.empty());
    ASSERT_EQ(r.problems.size(), 1u);
    EXPECT_NE(r.problems[0].find("date and close"), std::string::npos);
}

TEST(BarCsv, AnyHeaderShapeReadsOnlyRowsThatHoldEveryUsedColumn) {
    struct Case {
        const char* name;
        const char* text;
        std::vector<DatedClose> bars;
        std::vector<std::string> problems, notices;
    };
    // A row needs to reach only the last column that is used. With "date,close,note,extra" two
    // fields are enough, while "x,x,x,date,close" needs all five. Of columns with the same meaning
    // the first is read, and the notice counts fields from 1; it is given even when the header is
    // then refused, as in "no close". The byte order mark is a literal of its own because the d
    // and a of "date" are hex digits and would otherwise be taken into the last escape.
    const Case cases[] = {
        // A repeated ignored column once made the short row look complete, and the date field
        // beyond its end was read from freed memory.
        {"repeated ignored column",
         "x,x,x,date,close\n2020-01-01,1,2\n2020-01-02,1,2,2020-01-02,5\n",
         {{20200102, 5}},
         {"h.csv:2: expected 5 fields, found 3"},
         {}},
        {"repeated close",
         "date,close,close\n2024-01-02,5,6\n",
         {{20240102, 5}},
         {},
         {"h.csv:1: the column 'close' repeats one before it; field 2 is read"}},
        {"date and datetime",
         "DateTime,date,close\n2024-01-02,2024-01-09,7\n",
         {{20240102, 7}},
         {},
         {"h.csv:1: the column 'date' repeats one before it; field 1 is read"}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "date,close\n2024-01-02,3\n",
         {{20240102, 3}},
         {},
         {}},
        {"blank names and a late header",
         "\n\n,date,,close,\n,2024-01-02,,4\n",
         {{20240102, 4}},
         {},
         {}},
        {"used columns end early",
         "date,close,note,extra\n2024-01-02,4\n",
         {{20240102, 4}},
         {},
         {}},
        {"no close",
         "date,date,open\n2024-01-02,1,1\n",
         {},
         {"h.csv:1: the header row needs at least the columns date and close"},
         {"h.csv:1: the column 'date' repeats one before it; field 1 is read"}},
        {"no rows at all", "", {}, {"h.csv: no header row"}, {}},
        // As Chinese terminals export bars, in UTF-8 and in GBK; 时间 is the time column.
        {"Chinese names",
         "日期,开盘,最高,最低,收盘,成交量,成交额\n2024-01-02,10,11,9,10.5,100,1050\n",
         {{20240102, 10.5f}},
         {},
         {}},
        {"Chinese names in GBK",
         "\xC8\xD5\xC6\xDA,\xCA\xB1\xBC\xE4,\xCA\xD5\xC5\xCC\n2024-01-02,09:31,6\n",
         {{20240102, 6}},
         {},
         {}},
        {"a Chinese name beside its English one",
         "date,日期,close\n2024-01-02,2024-01-09,7\n",
         {{20240102, 7}},
         {},
         {"h.csv:1: the column '日期' repeats one before it; field 1 is read"}},
        {"a GBK name beside its English one",
         "close,date,\xCA\xD5\xC5\xCC\n5,2024-01-02,6\n",
         {{20240102, 5}},
         {},
         {"h.csv:1: the column '收盘' repeats one before it; field 1 is read"}},
        {"a header not in UTF-8",
         "date,close,\xB1\xB8\xD7\xA2\n2024-01-02,\xB9\xFD\n",
         {},
         {"h.csv:2: close (a field that is not UTF-8 text) is not a number"},
         {}},
    };
    for (const Case& c : cases) {
        CsvBars r = parseBarCsv(c.text, "h.csv");
        expectBars(r, c.bars, c.name);
        expectSameLines(r.problems, c.problems, c.name);
        expectSameLines(r.notices, c.notices, c.name);
    }
}

// Infinity, written out or reached by overflow, is out of range, while nan is not a number at all.
// Range comes before sign: -1e39 as an open is reported as out of range, not as a price below
// zero.
TEST(BarCsv, RefusesNumbersABarCannotHold) {
    // Each value goes into the row "2024-01-02,10,11,9,10,100,1000" in its column; a float holds
    // nothing above 3.4028235e38, so 1e39 would become infinity in the bar.
    struct Case {
        // Used directly as the index into fields below, where 0 is the date.
        int column;  // 1 open .. 4 close, 5 volume, 6 amount
        const char* value;
        const char* problem;  // null: the row is read
    };
    // A value too small to hold becomes 0, and the column decides what follows: 1e-60 is refused
    // as a low, since prices must be above zero, but 1e-400 passes as a volume.
    const Case cases[] = {
        {4, "1e39", "close '1e39' is out of range"},
        {1, "-1e39", "open '-1e39' is out of range"},
        {2, "inf", "high 'inf' is out of range"},
        {4, "nan", "close 'nan' is not a number"},
        {4, "NAN", "close 'NAN' is not a number"},
        {5, "1e39", "volume '1e39' is out of range"},
        {6, "-INFINITY", "amount '-INFINITY' is out of range"},
        {4, "-10", "prices must be above zero"},
        {3, "1e-60", "prices must be above zero"},  // rounds to 0 in a float
        {5, "-1", "volume and amount cannot be negative"},
        {2, "3e38", nullptr},
        {5, "3.4e38", nullptr},
        {4, "10.", nullptr},
        // Numbers from_chars leaves to the slower reading, which takes them as ever.
        {4, "+10", nullptr},
        {5, "1e-400", nullptr},  // below a double: 0
        {6, "1e400", "amount '1e400' is out of range"},
        {5, "0x1P3", nullptr},  // 8, hexadecimal
        {2, "\xB8\xDF", "high (a field that is not UTF-8 text) is not a number"},
    };
    for (const Case& c : cases) {
        // The untouched row is valid, with open and close of 10 between a low of 9 and a high of
        // 11, so any problem comes from the one field replaced.
        std::string fields[] = {"2024-01-02", "10", "11", "9", "10", "100", "1000"};
        fields[c.column] = c.value;
        std::string text = "date,open,high,low,close,volume,amount\n";
        for (int i = 0; i < 7; ++i) text += fields[i] + (i < 6 ? "," : "\n");
        CsvBars r = parseBarCsv(text, "n.csv");
        if (!c.problem) {
            EXPECT_TRUE(r.problems.empty()) << c.value << ": " << r.problems[0];
            EXPECT_EQ(r.bars.size(), 1u) << c.value;
            continue;
        }
        EXPECT_TRUE(r.bars.empty()) << c.value;
        expectSameLines(r.problems, {std::string("n.csv:2: ") + c.problem}, c.value);
    }
}

// Of two rows with the same stamp, one that breaks the order of the file gives way to one that
// fits it. If both fit, or neither does, the later is kept.
TEST(BarCsv, MisdatedRowsNeverReplaceRealBars) {
    struct Case {
        const char* name;
        const char* rows;  // after the header "date,close" on line 1
        std::vector<DatedClose> bars;
        std::vector<std::string> notices;
    };
    const Case cases[] = {
        // Line 5 says 01-03 where 01-05 was meant; the real 01-03 of line 3 stays.
        {"misdated repeat",
         "2024-01-02,2\n2024-01-03,3\n2024-01-04,4\n2024-01-03,5\n2024-01-08,8\n",
         {{20240102, 2}, {20240103, 3}, {20240104, 4}, {20240108, 8}},
         {"m.csv:5: the date is out of order and repeats line 3; the row is dropped"}},
        // Line 3 says 01-30 where 01-04 was meant; the rows after it are still in order, and
        // the real 01-30 further down is kept.
        {"misdated too late",
         "2024-01-02,2\n2024-01-30,4\n2024-01-05,5\n2024-01-08,8\n2024-01-30,30\n",
         {{20240102, 2}, {20240105, 5}, {20240108, 8}, {20240130, 30}},
         {"m.csv:3: the date is out of order and repeats line 6; the row is dropped"}},
        {"newest first",
         "2024-01-04,4\n2024-01-03,3\n2024-01-02,2\n",
         {{20240102, 2}, {20240103, 3}, {20240104, 4}},
         {"m.csv: dates go backwards; the bars were put in date order"}},
        {"newest first, misdated and repeated",
         "2024-01-05,5\n2024-01-04,4\n2024-01-03,3\n2024-01-04,9\n2024-01-02,2\n2024-01-02,2.5\n",
         {{20240102, 2.5f}, {20240103, 3}, {20240104, 4}, {20240105, 5}},
         {"m.csv: dates go backwards; the bars were put in date order",
          "m.csv:5: the date is out of order and repeats line 3; the row is dropped",
          "m.csv:6: the date repeats on line 7; the later row is kept"}},
        {"a stamp of its own moves into place",
         "2024-01-02,2\n2024-01-05,5\n2024-01-03,3\n2024-01-08,8\n",
         {{20240102, 2}, {20240103, 3}, {20240105, 5}, {20240108, 8}},
         {"m.csv: dates go backwards; the bars were put in date order"}},
        {"repeats out of place keep the later",
         "2024-01-05,5\n2024-01-06,6\n2024-01-02,1\n2024-01-07,7\n2024-01-02,2\n"
         "2024-01-08,8\n",
         {{20240102, 2}, {20240105, 5}, {20240106, 6}, {20240107, 7}, {20240108, 8}},
         {"m.csv: dates go backwards; the bars were put in date order",
          "m.csv:4: the date repeats on line 6; the later row is kept"}},
        {"minutes of a day",
         "2024-01-02 09:31,1\n2024-01-02 09:32,2\n2024-01-02 09:31,3\n2024-01-02 09:33,4\n",
         {{20240102, 1}, {20240102, 2}, {20240102, 4}},
         {"m.csv:4: the date is out of order and repeats line 2; the row is dropped"}},
    };
    for (const Case& c : cases) {
        CsvBars r = parseBarCsv(std::string("date,close\n") + c.rows, "m.csv");
        // Dropping or moving a row for its date is reported as a notice, never as a problem.
        EXPECT_TRUE(r.problems.empty()) << c.name;
        expectBars(r, c.bars, c.name);
        expectSameLines(r.notices, c.notices, c.name);
    }
}

}  // namespace kvt::hostdata
