// kvt-backtest end to end: options, exit statuses, the list, the report, the export, the series,
// the trade list and the JSON of small runs, checked against its schema; what goes to which
// stream; Ctrl-C; refused input and the choices its message lists; the printed columns.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"
#include "host/cli/text_width.h"
#include "support/json_check.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"
#include "support/user_runs.h"

namespace {

using CliRun = kvt::test::ShellRun;

// Runs a shell command line and reads its standard output.
CliRun shell(const std::string& command) {
    return kvt::test::runShell(command);
}

// Input comes from /dev/null by default, so a question meets the end of input at once instead of
// waiting. The redirections follow args, which lets a test put a redirection of standard output
// into args itself. Standard error goes through a temporary file, since the pipe carries standard
// output.
CliRun backtest(const std::string& args, const std::string& input = "/dev/null") {
    kvt::test::TempDir dir;
    CliRun r =
        shell(std::string(KVT_BACKTEST) + " " + args + " < " + input + " 2>" + dir.file("err"));
    // Must be read while dir still exists; the temporary directory is gone once this function
    // returns.
    r.err = dir.read("err");
    return r;
}

// The newline is dropped, and one at the very end adds no empty line: "a\nb\n" gives two lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// A printed cell and the display columns it spans.
struct Cell {
    // Half-open, counted from 0: end is one past the last column, so a figure's end can be
    // compared directly with its header's end.
    std::size_t start, end;
    std::string text;
};

// The cells of a list line: texts without spaces, between runs of spaces.
std::vector<Cell> cellsOf(const std::string& line) {
    // Byte position and display column advance separately, as a Chinese character takes three
    // bytes but two columns. In "综合 5" the first cell spans columns 0 to 4 and the second 5 to 6,
    // though the 5 is at byte 7.
    std::vector<Cell> out;
    std::size_t column = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++column, ++i;
            continue;
        }
        // A cell reaches to the next space or, for the last one, to the end of the line.
        std::size_t j = line.find(' ', i);
        if (j == std::string::npos) j = line.size();
        std::string text = line.substr(i, j - i);
        std::size_t width = kvt::hostapp::displayWidth(text);
        out.push_back({column, column + width, text});
        column += width;
        i = j;
    }
    return out;
}

// The list at the start of out (up to the first empty line) is in columns: every line as wide
// as the header, each cell either starting where the header of a text column starts (a text cell
// may be empty: the summary row names no formula) or ending where the header of a figure column
// ends, and every figure column filled.
void expectAligned(const std::string& out, std::size_t textColumns, const std::string& what) {
    // Without an empty line find returns npos and the whole output is taken as the list.
    std::vector<std::string> lines = linesOf(out.substr(0, out.find("\n\n")));
    ASSERT_GE(lines.size(), 2u) << what;
    std::vector<Cell> header = cellsOf(lines[0]);
    // Guarantees at least one figure column, so the subtraction at the end of the loop cannot wrap
    // below zero.
    ASSERT_GT(header.size(), textColumns) << what;
    for (std::size_t l = 1; l < lines.size(); ++l) {
        EXPECT_EQ(kvt::hostapp::displayWidth(lines[l]), kvt::hostapp::displayWidth(lines[0]))
            << what << ": " << lines[l];
        std::size_t figures = 0;
        for (const Cell& c : cellsOf(lines[l])) {
            // Each cell looks for the header it belongs to: among the first textColumns headers by
            // equal start, among the rest by equal end. The search stops at the first match, so a
            // cell counts once at most.
            bool placed = false;
            for (std::size_t i = 0; i < header.size() && !placed; ++i) {
                if (i < textColumns)
                    placed = c.start == header[i].start;
                else if (c.end == header[i].end)
                    placed = true, ++figures;
            }
            EXPECT_TRUE(placed) << what << ": " << c.text << " in " << lines[l];
        }
        // A blank figure would leave the count short. With twelve headers, two of them text, each
        // line must yield ten figures; text cells are not counted because they may be empty.
        EXPECT_EQ(figures, header.size() - textColumns) << what << ": " << lines[l];
    }
}

// The trailing space allows options to be appended. The list of such a run has three rows: the
// summary, then 000001 as row 1 and 600001 as row 2, the numbers that --series and --trades take
// below.
const std::string small =
    "--formula MAEXP --instruments 0:000001,1:600001 --from 20230101 --to 20231231 ";

// One header of thirteen cells serves all the series, and cells that a series does not use stay
// empty. Later tests read cells by position: 0 is the series, 1 the stamp, 4 the capital and 11
// the month.
const char* seriesHeader =
    "series,stamp,kind,profit,capital_after,long_quantity,long_cost,short_quantity,short_cost,"
    "settlement,floating,month,month_profit\n";
// Also thirteen cells. The trade list test reads positions from it: price is 5, fee 11 and
// capital_after 12.
const char* tradesHeader =
    "code,name,stamp,kind,signal,price,quantity,amount,profit,return_pct,alpha_pct,fee,"
    "capital_after\n";

// The lines of a table after its header, split at the separator (the tables here quote nothing).
std::vector<std::vector<std::string>> cellLines(const std::string& text, char separator,
                                                bool withHeader) {
    // Empty cells are kept, so positions stay true: "a,,b" gives three cells, and "a," gives two
    // with the last one empty.
    std::vector<std::vector<std::string>> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::vector<std::string> cells;
        std::size_t c = start;
        for (;;) {
            std::size_t next = text.find(separator, c);
            // The search runs over the whole text, so a separator found on a later line is pulled
            // back to the end of this one.
            if (next == std::string::npos || next > end) next = end;
            cells.push_back(text.substr(c, next - c));
            // The cell that ends at the line's end is the last. Testing after the push is what
            // keeps an empty last cell.
            if (next == end) break;
            c = next + 1;
        }
        lines.push_back(cells);
        start = end + 1;
    }
    // Erasing from an empty vector is undefined, hence the check for a text without any lines.
    if (!withHeader && !lines.empty()) lines.erase(lines.begin());
    return lines;
}
std::vector<std::vector<std::string>> csvLines(const std::string& text) {
    return cellLines(text, ',', false);
}

const kvt::test::Json& schema() {
    static const kvt::test::Json s = kvt::test::schemaFile(KVT_JSON_SCHEMA);
    return s;
}

// The document of a run, once it has been found to be JSON that follows the schema.
kvt::test::Json checkedJson(const std::string& text) {
    return kvt::test::checkedDocument(text, schema());
}

// What a script checks of every document: the list's cells are the export's (so the printed
// list's), every job was done and every stored list reconciles with the job's signal count.
void expectConsistent(const kvt::test::Json& doc, const std::string& exportGbk,
                      const std::string& what) {
    // The export is in GBK and separated by tabs, while the JSON is UTF-8; converting first makes
    // the cells comparable as plain strings. The header line is kept to be matched with the
    // columns.
    auto exported = cellLines(kvt::gbkToUtf8Lossy(exportGbk), '\t', true);
    ASSERT_FALSE(exported.empty()) << what;
    std::vector<std::string> columns;
    for (const kvt::test::Json& c : doc["columns"].items) columns.push_back(c.text);
    EXPECT_EQ(columns, exported[0]) << what;
    const auto& rows = doc["rows"].items;
    // The export has one line more than the JSON has rows: its header. The index i + 1 below
    // follows from that.
    ASSERT_EQ(rows.size() + 1, exported.size()) << what;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::string> cells;
        for (const kvt::test::Json& c : rows[i]["cells"].items) cells.push_back(c.text);
        EXPECT_EQ(cells, exported[i + 1]) << what << " row " << i;
    }
    EXPECT_FALSE(doc["interrupted"].boolean) << what;
    // Every job was done but those of the items skipped.
    double skipped = 0;
    // Adds 1 for each notice of kind itemSkipped. A combination of four items with one skipped
    // does three jobs, and 3 + 1 equals the total of 4.
    for (const kvt::test::Json& n : doc["notices"].items)
        skipped += n["kind"].text == "itemSkipped";
    EXPECT_EQ(doc["jobsDone"].number + skipped, doc["jobsTotal"].number) << what;
    for (const kvt::test::Json& job : doc["jobs"].items) {
        // The formula gave signalCount signals; the simulation added its stops, its final close
        // and the exit and entry of each reversal; the ignored ones were left out of the list.
        const auto& signals = job["signals"].items;
        // Counts the records the simulation put in beyond the formula's own. Kinds 2, 3, 4 and 6
        // are one extra record each; a record of kind 9 or 10 stands for two further ones.
        double added = 0;
        for (const kvt::test::Json& sig : signals) {
            int kind = static_cast<int>(sig["kind"].number);
            if (kind == 2 || kind == 3 || kind == 4 || kind == 6) added += 1;
            if (kind == 9 || kind == 10) added += 2;
        }
        // Suppose the formula gave 10 signals, 2 were ignored, and one stop and one reversal
        // occurred. The list then holds 8 + 1 + 2 = 11 records, and 11 + 2 − 10 = 3 matches the 1
        // + 2 counted above.
        EXPECT_EQ(static_cast<double>(signals.size()) + job["ignoredSignals"].number -
                      job["result"]["signalCount"].number,
                  added)
            << what << " " << job["job"]["code"].text;
    }
}

}  // namespace

// This test looks at the exit status alone; the wording of such refusals is covered by
// BadInputIsRefusedWithTheValidChoices.
TEST(BacktestCli, MistakesExitWithStatusTwo) {
    const char* cases[] = {
        "--formula MAEXP --bogus",
        "--formula NOPE",
        "--formula MAEXP --param NOPE=3",
        "--formula MAEXP --param FAST=999",  // outside the parameter's range
        "--formula MAEXP --instruments 0:999999",
        "--formula MAEXP --instruments nonsense",
        "--formula MAEXP --optimize FAST=5:2:1",
        "--formula MAEXP --optimize FAST=2:5:0",
        "--formula MACD --instruments 0:000001",  // an indicator needs a condition
        "--formula MACD --condition \"DIF x> NOPE\" --instruments 0:000001",
        "--formula MAGOLD --instruments 0:000001",  // a condition needs a closing rule
        "--formula MAEXP --from 20240101 --to 20230101 --instruments 0:000001",
        "--formula MAEXP --period 12 --instruments 0:000001",
        "--formula MAEXP --universe nowhere",
        "",
        "--formula MAEXP --from 20250230 --instruments 0:000001",  // no such day
        "--formula MAEXP --to 20230229 --instruments 0:000001",
        "--formula MAEXP --from 20240431 --instruments 0:000001",
        "--formula MAEXP --optimize FAST=1:5:1 --instruments 0:000001",  // FAST runs from 2 to 21
        "--formula MAEXP --optimize FAST=3:22:1 --instruments 0:000001",
        "--formula MAEXP --optimize SLOW=25:1e38:1 --instruments 0:000001",
        "--formula MAEXP --margin 0 --instruments 0:000001",
        "--formula MAEXP --margin -5 --instruments 0:000001",
        "--formula TRMA --barwise --bar-limit 0 --instruments 0:000001",
        "--formula TRMA --barwise --bar-limit x --instruments 0:000001",
    };
    for (const char* c : cases) EXPECT_EQ(backtest(c).status, 2) << c;
}

// An optimisation without --yes asks first. The end of input counts as a refusal just as "n" does,
// so a script without a terminal gets status 3 and no long run.
TEST(BacktestCli, DeclinedQuestionExitsWithStatusThree) {
    EXPECT_EQ(backtest(small + "--optimize FAST=3:4:1").status, 3);
    kvt::test::TempDir dir;
    dir.write("no", "n\n");
    EXPECT_EQ(backtest(small + "--optimize FAST=3:4:1", dir.file("no")).status, 3);
    dir.write("yes", "y\n");
    EXPECT_EQ(backtest(small + "--optimize FAST=3:4:1 --quiet", dir.file("yes")).status, 0);
}

TEST(BacktestCli, ListsRowsWithTheSummaryFirstAndReports) {
    CliRun r = backtest(small + "--report");
    ASSERT_EQ(r.status, 0);
    std::size_t header = r.out.find("品种代码");
    std::size_t summary = r.out.find("综合统计");
    std::size_t first = r.out.find("000001");
    std::size_t second = r.out.find("600001");
    ASSERT_NE(header, std::string::npos);
    // find gives the first occurrence of each text, so these comparisons fix the order from the
    // top of the output: header, summary, then the instruments as they were given.
    EXPECT_LT(header, summary);
    EXPECT_LT(summary, first);
    EXPECT_LT(first, second);
    EXPECT_NE(r.out.find("指标名称"), std::string::npos);
    // The padding between label and value is part of the expected text, so a change in the
    // report's column layout fails here.
    EXPECT_NE(r.out.find("评测品种                 000001-模拟股份01"), std::string::npos);

    // Two --optimize options form a grid: FAST 3 and 4 with SLOW 30 and 40 make four sets. Two
    // opposite corners, (3,30) and (4,40), are looked up.
    CliRun opt = backtest(small + "--optimize FAST=3:4:1 --optimize SLOW=30:40:10 --yes");
    ASSERT_EQ(opt.status, 0);
    EXPECT_NE(opt.out.find("计算参数"), std::string::npos);
    EXPECT_NE(opt.out.find("MAEXP综合统计"), std::string::npos);
    EXPECT_NE(opt.out.find("MAEXP(3,30)"), std::string::npos);
    EXPECT_NE(opt.out.find("MAEXP(4,40)"), std::string::npos);
}

TEST(BacktestCli, ExportAndSeriesFiles) {
    kvt::test::TempDir dir;
    CliRun r = backtest(small + "--quiet --export " + dir.file("out.xls") + " --series 1 " +
                        dir.file("series.csv"));
    ASSERT_EQ(r.status, 0);
    std::string xls = dir.read("out.xls");
    // The header is compared as GBK bytes, cell for cell with its tabs, because the file itself is
    // not UTF-8.
    std::string header = kvt::gbk(
        "品种代码\t品种名称\t盈利数\t总次数\t胜率(%)\t手续费(元)\t净利润(元)\t收益率(%)\t"
        "年化收益率(%)\t相对收益率α/β(%)\t最大回撤(元)\t最大回撤比(%)\n");
    EXPECT_EQ(xls.substr(0, header.size()), header);
    EXPECT_EQ(std::count(xls.begin(), xls.end(), '\n'), 4);  // header, summary, two instruments
    // Lines end with a bare line feed; a carriage return anywhere would fail.
    EXPECT_EQ(xls.find('\r'), std::string::npos);
    EXPECT_NE(xls.find("------\t" + kvt::gbk("综合统计") + "\t"), std::string::npos);
    // One table, every line with its thirteen cells, figures without exponents.
    std::string series = dir.read("series.csv");
    EXPECT_EQ(series.rfind(seriesHeader, 0), 0u);
    EXPECT_NE(series.find("\ncapital,2022-"), std::string::npos);  // the start: the first bar's
    EXPECT_NE(series.find("\nfloating,2023-"), std::string::npos);
    // The month stands in cell 11, so ten empty cells lie between it and the series name.
    EXPECT_NE(series.find("\nmonthly,,,,,,,,,,,2023-01,"), std::string::npos);
    // The search for an exponent covers every cell, names and stamps included, so a series whose
    // name held an e would fail here too.
    for (const std::vector<std::string>& line : csvLines(series)) {
        EXPECT_EQ(line.size(), 13u) << line[0];
        for (const std::string& cell : line)
            EXPECT_EQ(cell.find_first_of("eE"), std::string::npos) << cell;
    }
    // Row 0 adds up the other rows and has no job of its own whose series could be written. The
    // same holds for its trade list on the next check.
    EXPECT_EQ(backtest(small + "--quiet --series 0 " + dir.file("s.csv")).status,
              2);  // the summary row
    EXPECT_EQ(backtest(small + "--quiet --trades 0 " + dir.file("t.csv")).status, 2);
    EXPECT_EQ(backtest(small + "--quiet --trades 9 " + dir.file("t.csv")).status, 2);  // no row 9
    EXPECT_EQ(backtest(small + "--quiet --trades 1").status, 2);                       // no file
    CliRun sets =
        backtest(small + "--quiet --yes --optimize FAST=3:4:1 --trades 1 " + dir.file("t.csv"));
    EXPECT_EQ(sets.status, 2);  // a parameter set's row has no job of its own
}

// /dev/full accepts an open and fails the write for lack of space. With buffered output that
// failure may show up as late as the flush or the close, so checking the open alone would miss it.
TEST(BacktestCli, UnwritableOutputsExitWithStatusFour) {
    // A full disk is a failure, never "wrote": each output is checked up to its close.
    const char* cases[] = {
        "--json /dev/full",   "--series 1 /dev/full", "--trades 1 /dev/full",
        "--export /dev/full", "--json - >/dev/full",  "--report >/dev/full",
    };
    for (const char* c : cases) EXPECT_EQ(backtest(small + c).status, 4) << c;
    kvt::test::TempDir dir;
    // A path whose directory does not exist fails at the open instead, with the same status. The
    // next line is the counterpart that succeeds.
    EXPECT_EQ(backtest(small + "--quiet --json " + dir.file("no/such/dir/out.json")).status, 4);
    EXPECT_EQ(backtest(small + "--quiet --json " + dir.file("out.json")).status, 0);
    EXPECT_EQ(dir.read("out.json").back(), '\n');
}

// The same checks apply whether a setting comes from an option, a scheme file or a stored
// combination. An option given beside a scheme file replaces the file's value before the check.
TEST(BacktestCli, ZeroMarginFromAFileIsRefused) {
    kvt::test::TempDir user;
    // Starts from the default settings and changes one value, so nothing else in the file can be
    // the cause of the refusal.
    kvt::SchemeHead pages = kvt::defaultSchemeRecord().head();
    pages.futuresMargin = 0;
    ASSERT_TRUE(kvt::writeSchemeFile(user.file("zero.tes"), kvt::schemeFileBlock(4, 1, pages, {})));
    EXPECT_EQ(backtest(small + "--scheme " + user.file("zero.tes")).status, 2);
    // The option overrides the zero in the file, so the same file now runs.
    EXPECT_EQ(backtest(small + "--scheme " + user.file("zero.tes") + " --margin 10 --quiet").status,
              0);

    kvt::CombinationState combination;
    // All bytes begin at zero; the formula, its settings and the instrument are then filled in one
    // by one.
    kvt::CombinationItem item = kvt::zeroed<kvt::CombinationItem>();
    item.formula.type = 2;
    kvt::setFieldText(item.formula.shortName, "MAEXP");
    kvt::storeItemSettings(item, pages);
    kvt::setFieldText(item.instrument.code, "000001");
    combination.combinationItems = {item};
    ASSERT_TRUE(kvt::writeCombination(combination, user.path(), "ZERO"));
    // A combination carries its own settings for each item, so the zero margin must be found there
    // as well, without a scheme file on the command line.
    EXPECT_EQ(backtest("--combination ZERO --user " + user.path()).status, 2);

    // Settings no evaluation can mean are refused from a file too, naming the option that mends
    // them.
    kvt::SchemeHead negative = kvt::defaultSchemeRecord().head();
    negative.initialCapital = -1;
    ASSERT_TRUE(
        kvt::writeSchemeFile(user.file("negative.tes"), kvt::schemeFileBlock(4, 1, negative, {})));
    CliRun file = backtest(small + "--scheme " + user.file("negative.tes"));
    EXPECT_EQ(file.status, 2);
    // The message names the source, the offending value, the permitted range and the option that
    // mends it; all four are part of the text compared.
    EXPECT_NE(
        file.err.find("negative.tes: the initial capital is -1; it must be 0 or more (--capital)"),
        std::string::npos)
        << file.err;
    EXPECT_EQ(backtest(small + "--scheme " + user.file("negative.tes") + " --capital 5000 --quiet")
                  .status,
              0);
    kvt::SchemeHead fee = kvt::defaultSchemeRecord().head();
    fee.stockSellFee = -0.5f;
    // Overwrites the settings stored in the item. They derive from the defaults, so the margin is
    // valid again and the negative fee is the one fault left.
    kvt::storeItemSettings(item, fee);
    // The earlier list holds a copy of the item, so it has to be assigned again for the new
    // settings to reach the file.
    combination.combinationItems = {item};
    ASSERT_TRUE(kvt::writeCombination(combination, user.path(), "FEE"));
    CliRun items = backtest("--combination FEE --user " + user.path());
    EXPECT_EQ(items.status, 2);
    // Items are counted from 1 in the message, so the first item is "item 1", although its index
    // in the JSON is 0.
    EXPECT_NE(
        items.err.find(
            "item 1 of the combination: a fee is -0.5; it must be 0 or more (--stock-sell-fee)"),
        std::string::npos)
        << items.err;
}

TEST(BacktestCli, JsonHoldsSchemeJobsSignalsAndRows) {
    CliRun r = backtest(small + "--quiet --json -");
    ASSERT_EQ(r.status, 0);
    const std::string& j = r.out;
    // The parts are searched in the raw text, so they fix spelling, the lack of spaces and the
    // order of neighbouring members, which a parsed document would no longer show.
    for (const char* part :
         {"{\"scheme\":{\"period\":", "\"instruments\":[{\"market\":0,\"code\":\"000001\"",
          "\"formula\":{\"id\":", "\"jobs\":[{\"job\":{\"formulaId\":",
          "\"result\":{\"formulaId\":", "\"netProfit\":[", "\"drawdownStart\":\"20",
          "\"signals\":[{\"formulaId\":", "\"stamp\":\"2023-",
          "\"rows\":[{\"job\":{\"formulaId\":0,\"market\":65535,\"code\":\"------\"",
          "\"cells\":[\"------\",\"综合统计\"", "\"tradeReturnCv\":"})
        EXPECT_NE(j.find(part), std::string::npos) << part;
    EXPECT_EQ(j.back(), '\n');
    // Balanced brackets: a cheap check that the document is whole.
    int depth = 0;
    // Brackets inside a string are text and must not change the depth, so the scan keeps track of
    // whether it is within quotes.
    bool inString = false;
    for (std::size_t i = 0; i < j.size(); ++i) {
        char c = j[i];
        if (inString) {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string and an escaped backslash does not hide the quote that follows.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '{' || c == '[')
            ++depth;
        else if (c == '}' || c == ']')
            --depth;
        // Falling below zero means a bracket closed before it was opened; the final check at 0
        // alone would miss this in a text such as "][".
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

namespace {

// Days since 1 March of year 0 of a stamp "YYYY-MM-DD ...": differences are day counts.
int dayNumber(const std::string& stamp) {
    // Reads fixed positions, so the stamp must have four digits of year and two each of month and
    // day with one character between them.
    int y = std::stoi(stamp.substr(0, 4)), m = std::stoi(stamp.substr(5, 2)),
        d = std::stoi(stamp.substr(8, 2));
    // January and February count as months 13 and 14 of the year before, which puts the leap day
    // at the end of the counted year.
    if (m <= 2) y -= 1, m += 12;
    // The term (153 * (m - 3) + 2) / 5 gives the days before month m counted from March. For
    // 2020-03-01 the result is 737791 and for 2020-02-28 it is 737789, so the difference of 2
    // includes 29 February.
    return 365 * y + y / 4 - y / 100 + y / 400 + (153 * (m - 3) + 2) / 5 + d;
}

}  // namespace

// Three further kinds of run beside a plain formula: a composite and a combination, both read from
// a user directory, and an evaluation bar by bar.
TEST(BacktestCli, CompositeCombinationAndBarByBarRuns) {
    kvt::test::TempDir user;
    ASSERT_TRUE(kvt::test::writePairComposite(user.path(), 1));
    ASSERT_TRUE(kvt::test::writeMixCombination(user.path(), {5, 5}));

    CliRun comp = backtest("--composite PAIR --user " + user.path() +
                           " --instruments 0:000001 --from 20220101 --to 20231231");
    ASSERT_EQ(comp.status, 0);
    EXPECT_NE(comp.out.find("000001"), std::string::npos);
    EXPECT_EQ(backtest("--composite NONE --user " + user.path()).status, 2);
    kvt::test::TempDir out;
    ASSERT_EQ(backtest("--composite PAIR --user " + user.path() +
                       " --instruments 0:000001,1:600001 --from 20220101 --to 20231231 --quiet" +
                       " --json " + out.file("c.json") + " --export " + out.file("c.xls"))
                  .status,
              0);
    // The parsed document and the export come from the same run, so every cell can be compared
    // between them.
    kvt::test::Json doc = checkedJson(out.read("c.json"));
    expectConsistent(doc, out.read("c.xls"), "composite");
    // Composites have formula type 10; the combination test below builds its composite item with
    // the same number.
    EXPECT_EQ(doc["formula"]["type"].number, 10);
    EXPECT_EQ(doc["formula"]["shortName"].text, "PAIR");
    EXPECT_EQ(doc["jobs"].items.size(), 2u);

    // No instruments and no dates are given, as each item of a combination brings its own.
    CliRun mix = backtest("--combination MIX --user " + user.path());
    ASSERT_EQ(mix.status, 0);
    EXPECT_NE(mix.out.find("评测公式"), std::string::npos);
    EXPECT_NE(mix.out.find("MAEXP(5,30)-日线"), std::string::npos);
    EXPECT_NE(mix.out.find("复合公式:PAIR"), std::string::npos);
    // Two leading text columns here, as in the list of instruments; the rest must be right-aligned
    // figures.
    expectAligned(mix.out, 2, "combination rows");
    // With "--json -" standard output carries the JSON alone.
    CliRun mixJson = backtest("--combination MIX --user " + user.path() + " --json -");
    ASSERT_EQ(mixJson.status, 0);
    EXPECT_EQ(mixJson.out.rfind("{", 0), 0u);
    checkedJson(mixJson.out);  // one document, without the printed list around it
    EXPECT_NE(mixJson.out.find("\"jobs\":[{"), std::string::npos);
    EXPECT_EQ(backtest("--combination NONE --user " + user.path()).status, 2);

    CliRun barwise = backtest(
        "--formula TRMA --barwise --instruments 0:000001 --from 20230101 --to 20231231 --report");
    ASSERT_EQ(barwise.status, 0);
    EXPECT_NE(barwise.out.find("交易次数"), std::string::npos);
    // Bar by bar evaluation is not open to every formula: MAEXP is refused while TRMA runs.
    EXPECT_EQ(backtest("--formula MAEXP --barwise --instruments 0:000001").status, 2);
}

// Shows the order of precedence for the limit: the option first, then the user's setting, then the
// default. The number left out is said on standard error and recorded as a notice in the JSON.
TEST(BacktestCli, BarLimitComesFromTheOptionOrTheUserSettingsAndTheBarsLeftOutAreSaid) {
    // 2023 has 255 bars of 000001 here; with the 100 extra bars before the range, 355.
    const std::string run =
        "--formula TRMA --barwise --instruments 0:000001 --from 20230101 --to 20231231 --quiet ";
    kvt::test::TempDir user;
    user.write("user.ini", "[Other]\r\nStartMultiNo=201\r\nBarwiseBarLimit=120\r\n");
    // This directory holds no user.ini, so a run with it shows the behaviour without a stored
    // setting.
    kvt::test::TempDir plain;
    struct Case {
        std::string args;
        const char* said;  // on standard error; null: no bar was left out
    };
    // The bars left out are 355 less the limit: 255 for 100, 235 for 120 and 55 for 300. In the
    // third case the option's 300 wins over the 120 in user.ini.
    const Case cases[] = {
        {"--bar-limit 100 --user " + plain.path(),
         "evaluated the last 100 of 355 bars, 255 left out"},
        {"--user " + user.path(), "evaluated the last 120 of 355 bars, 235 left out"},
        {"--bar-limit 300 --user " + user.path(),
         "evaluated the last 300 of 355 bars, 55 left out"},
        {"--user " + plain.path(), nullptr},  // 10000 unless the user set another
    };
    for (const Case& c : cases) {
        kvt::test::TempDir out;
        CliRun r = backtest(run + c.args + " --json " + out.file("r.json"));
        ASSERT_EQ(r.status, 0) << c.args << "\n" << r.err;
        kvt::test::Json doc = checkedJson(out.read("r.json"));
        // With nothing left out there must be neither a message nor a notice, so the remaining
        // checks do not apply to this case.
        if (!c.said) {
            EXPECT_EQ(r.err.find("left out"), std::string::npos) << c.args;
            EXPECT_TRUE(doc["notices"].items.empty()) << c.args;
            continue;
        }
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << "\n" << r.err;
        ASSERT_EQ(doc["notices"].items.size(), 1u) << c.args;
        EXPECT_EQ(doc["notices"].items[0]["kind"].text, "barsCapped");
        // The count available is that before the cut, and so is the same for every limit.
        EXPECT_EQ(doc["notices"].items[0]["available"].number, 355);
    }
}

// Some command lines appear twice because each entry checks one part of the message. Besides the
// status and the text, standard output must stay empty, so a script reading it never mistakes a
// refusal for a result.
TEST(BacktestCli, BadInputIsRefusedWithTheValidChoices) {
    struct Case {
        const char* args;
        const char* message;  // a part of the message on standard error
    };
    const Case cases[] = {
        // Unknown names list the near ones first, then every choice.
        {"--formula MAEX", "no formula named 'MAEX' in "},
        {"--formula MAEX", "(near: MA, MAEXP; the formulas: MA, EMA, MACD,"},
        {"--formula maexp", "(near: MAEXP; the formulas:"},
        {"--formula MAEXP --type tech",
         "--type takes indicator, condition or expert (also 技术指标, 条件选股, 专家系统)"},
        {"--formula MACD --instruments 0:000001 --condition \"DIFF x> DEA\"",
         "the formula MACD has no line 'DIFF' (near: DIF; its lines, or their numbers from 0: DIF, "
         "DEA, MACD)"},
        {"--formula MACD --instruments 0:000001 --condition \"DIF x> DAE\"",
         "(near: DEA; its lines, or a number:"},
        {"--formula MACD --instruments 0:000001",
         "an indicator needs --condition \"LINEA OP LINEB|CONSTANT\" (its lines: DIF, DEA, MACD)"},
        {"--formula MACD --instruments 0:000001 --condition \"DIF 穿 DEA\"",
         "等于 大于 小于 上穿 下破 上拐 下拐"},
        {"--formula MAEXP --param FOO=1",
         "has no parameter 'FOO' (its parameters: FAST 2..21, SLOW 25..120)"},
        {"--formula MAEXP --period 日", "unknown period '日' (day, week, month,"},
        {"--formula MAEXP --period 日",
         "1分钟, 5分钟, 15分钟, 30分钟, 60分钟, 10分钟, 日线, 3日线, 周线, 月线, 季线, 年线"},
        {"--formula MAEXP --period 5秒", "second-based periods cannot be evaluated"},
        {"--formula MAEXP --period 14", "the terminal offers no period 14"},
        {"--combination NOPE --user /nonexistent", "no combination named 'NOPE'"},
        // A reference instrument the data lacks would make every relative return 0.
        {"--formula MAEXP --instruments 0:000001 --reference 0:399301",
         "--reference: the data holds no instrument 0:399301 (the indices of the data: 0:399300 "
         "模拟沪深300"},
        // Money, fees and slippage are not negative; stops lie within 0..100 %.
        {"--formula MAEXP --capital -5",
         "the initial capital is -5; it must be 0 or more (--capital)"},
        {"--formula MAEXP --sizing-value -1", "(--sizing-value)"},
        {"--formula MAEXP --stock-buy-fee -0.1",
         "a fee is -0.1; it must be 0 or more (--stock-buy-fee)"},
        {"--formula MAEXP --futures-lot-fee -3", "(--futures-lot-fee)"},
        {"--formula MAEXP --slippage -1", "--slippage takes a whole number from 0 to 100000"},
        {"--formula MAEXP --max-loss 101",
         "the loss stop is 101; it must be from 0 to 100 % (--max-loss)"},
        {"--formula MAEXP --max-profit -2",
         "the profit stop is -2; it must be from 0 to 100 % (--max-profit)"},
        {"--formula MAEXP --from 2024-2-3",
         "--from takes a date YYYY-MM-DD or YYYYMMDD, not '2024-2-3'"},
        {"--formula MAEXP --to 2023-02-29", "2023-02-29 is none"},
        {"--formula MAEXP --instruments 0:000001 --from 2024-01-01 --to 2023-06-30",
         "the start date 2024-01-01 lies after the end date 2023-06-30"},
        {"--formula MAGOLD --instruments 0:000001",
         "needs a closing rule: --max-loss, --max-profit or --target-period"},
        // A parameter-set row merges every instrument's jobs: it has no report.
        {"--formula MAEXP --optimize FAST=3:4:1 --report 1 --yes", "have no report"},
        {"--formula MAEXP --json - --report", "--report and --json - both want standard output"},
        {"--list-formulas bogus", "--list-formulas takes indicator, condition or expert"},
    };
    // These runs name no data directory, so the lists of formulas, lines and indices in the
    // messages come from the default directories.
    for (const Case& c : cases) {
        CliRun r = backtest(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

// Compares the whole output, list and report, so both spellings of the dates must lead to the same
// range and the same results.
TEST(BacktestCli, DashedDatesReadAsPlainOnes) {
    CliRun plain = backtest(small + "--report");
    CliRun dashed = backtest(
        "--formula MAEXP --instruments 0:000001,1:600001 --from 2023-01-01 --to 2023-12-31 "
        "--report");
    ASSERT_EQ(plain.status, 0);
    EXPECT_EQ(dashed.status, 0);
    EXPECT_EQ(dashed.out, plain.out);
}

// A range without bars is a note and not an error: every run here ends with status 0. The message
// depends on whether all instruments or just some lack bars and on which side of the data the
// range lies.
TEST(BacktestCli, SaysWhereTheRangeAndTheDataDoNotMeet) {
    struct Case {
        const char* args;
        const char* message;
    };
    // The sample's bars of these instruments run from 2016-01-04 to 2025-12-31.
    const Case cases[] = {
        {"--instruments 0:000001,1:600001 --from 2026-01-01 --to 2026-12-31",
         "the data ends on 2025-12-31; the range 2026-01-01 to 2026-12-31 holds no bar"},
        {"--instruments 0:000001 --from 2000-01-01 --to 2000-12-31",
         "the data begins on 2016-01-04; the range 2000-01-01 to 2000-12-31 holds no bar"},
        {"--instruments 0:000001,74:SPX --from 2000-01-01 --to 2000-12-31",
         "1 of 2 instruments had no bars in the range 2000-01-01 to 2000-12-31"},
        // A shard tells of the instruments of its share: here 000001 alone.
        {"--instruments 0:000001,74:SPX --from 2000-01-01 --to 2000-12-31 --shard 1/2 --json "
         "/dev/null",
         "the data begins on 2016-01-04; the range 2000-01-01 to 2000-12-31 holds no bar"},
        {"--instruments 0:000001 --from 2025-06-01 --to 2026-06-30",
         "the data ends on 2025-12-31, before the end of the range 2025-06-01 to 2026-06-30"},
        // The default range ends today, after the sample's last bar (and from 2027 on it holds
        // none of them).
        {"--instruments 0:000001", "the data ends on 2025-12-31"},
    };
    for (const Case& c : cases) {
        CliRun r = backtest(std::string("--formula MAEXP --quiet ") + c.args);
        EXPECT_EQ(r.status, 0) << c.args;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.args << "\n" << r.err;
    }
    CliRun inside = backtest(small + "--quiet");
    // A range wholly within the data must cause no remark at all.
    EXPECT_EQ(inside.err.find("the data"), std::string::npos) << inside.err;
    // The second shard holds SPX alone, which has bars in 2000. The note that one of two
    // instruments had none belongs to the other shard's share and must not appear here.
    CliRun spx = backtest(
        "--formula MAEXP --quiet --instruments 0:000001,74:SPX --from 2000-01-01 --to 2000-12-31 "
        "--shard 2/2 --json /dev/null");
    EXPECT_EQ(spx.status, 0) << spx.err;
    EXPECT_EQ(spx.err.find("had no bars"), std::string::npos) << spx.err;
}

// Builds a data directory with one stock and no index. The bars are copied from the sample, so the
// missing reference is the one thing out of the ordinary, and the run must still end with status
// 0.
TEST(BacktestCli, OwnDataWithoutTheReferenceIndexIsEvaluatedWithANotice) {
    kvt::test::TempDir data;
    data.write("instruments.csv",
               "market,code,name,kind,multiplier,tick,decimals\n0,000001,Mine,stock,1,0.01,2\n");
    std::ifstream bars(std::string(KVT_SAMPLE_DIR) + "/day/0/000001.csv", std::ios::binary);
    data.write("day/0/000001.csv", std::string(std::istreambuf_iterator<char>(bars), {}));
    CliRun r =
        backtest("--data " + data.path() +
                 " --formula MAEXP --instruments 0:000001 --from 2023-01-01 --to 2023-12-31");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the reference instrument 0:399300 is not in the data, so relative "
                         "returns (α/β) are 0; "
                         "choose one with --reference (the data holds no index"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("000001"), std::string::npos);
}

// Results go to standard output, and progress and notes to standard error. The first half keeps
// the two streams apart; the second joins them in one pipe to see that they do not mix within a
// line.
TEST(BacktestCli, StandardOutputCarriesOneThing) {
    // With "--json -": the JSON document and nothing else.
    CliRun json = backtest(small + "--json -");
    ASSERT_EQ(json.status, 0);
    EXPECT_EQ(json.out.rfind("{\"scheme\":", 0), 0u);
    checkedJson(json.out);  // one document, nothing printed before or after it
    EXPECT_EQ(json.out.find("kvt-backtest"), std::string::npos);
    // Progress is shown even with --json -, but on standard error, so it cannot damage the
    // document.
    EXPECT_NE(json.err.find("kvt-backtest: 2/2 "), std::string::npos) << json.err;

    // Both streams into one pipe: the list, the report, then whole lines of standard error.
    kvt::test::TempDir dir;
    // Calls the shell directly, because backtest() sends standard error to a file of its own and
    // the two streams would not share the pipe. The order seen here needs the list and report to
    // be flushed before the first note is written.
    CliRun both =
        shell(std::string(KVT_BACKTEST) + " " + small + "--report --export " + dir.file("l.xls") +
              " --series 1 " + dir.file("s.csv") + " < /dev/null 2>&1");
    ASSERT_EQ(both.status, 0);
    std::vector<std::string> lines = linesOf(both.out);
    ASSERT_GT(lines.size(), 10u);
    EXPECT_EQ(lines[0].rfind("品种代码", 0), 0u);
    // The number of lines stands for "no note yet"; the first note replaces it, and the assertion
    // after the loop proves that there was one.
    std::size_t firstNote = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // rfind with position 0 can match at the start of the line alone, so it serves as a prefix
        // test.
        bool note = lines[i].rfind("kvt-backtest: ", 0) == 0;
        if (note && firstNote == lines.size()) firstNote = i;
        // No line of one stream holds a part of the other's.
        if (!note) {
            EXPECT_EQ(lines[i].find("kvt-backtest"), std::string::npos) << lines[i];
        }
        // Once the notes have begun, each later line must be a note too; a line of the list or
        // report here would mean buffered output arriving late.
        if (i > firstNote) {
            EXPECT_TRUE(note) << "standard output after the notes: " << lines[i];
        }
    }
    ASSERT_LT(firstNote, lines.size());
    EXPECT_NE(both.out.find("kvt-backtest: wrote " + dir.file("l.xls") + "\n"), std::string::npos);
    EXPECT_NE(both.out.find("kvt-backtest: wrote " + dir.file("s.csv") + "\n"), std::string::npos);
    EXPECT_GT(firstNote, 40u);  // after the list and the whole report
}

// Waits until the process catches SIGINT (bit 2 of SigCgt), so that an interrupt sent then
// cannot meet the default action before main has started, or until the deadline.
void waitUntilCatchingInterrupt(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    // The kernel lists caught signals as a hexadecimal mask in which signal n has bit n − 1 from
    // the right. SIGINT is 2, hence the mask 0x2. The number begins after the seven characters of
    // "SigCgt:", and stoull skips the tab.
    auto catchesInterrupt = [&] {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("SigCgt:", 0) == 0)
                return (std::stoull(line.substr(7), nullptr, 16) & 0x2) != 0;
        // Reached when the file could not be read or has no such line, for instance because the
        // process has gone; the caller's loop then goes on until its deadline.
        return false;
    };
    while (!catchesInterrupt() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The program is spawned directly and not through a shell, so the process id is its own and the
// signal reaches it and not a shell in between.
TEST(BacktestCli, InterruptExitsWithStatus130AndKeepsWhatWasComputed) {
    kvt::test::TempDir dir;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, dir.file("out").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&files, 2, dir.file("err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // 400 parameter sets for each instrument of the sample, ten years: far more than can end
    // before the interrupt.
    std::vector<std::string> args = {KVT_BACKTEST,    "--formula",  "MAEXP",       "--universe",
                                     "all",           "--from",     "20160101",    "--to",
                                     "20251231",      "--optimize", "FAST=2:21:1", "--optimize",
                                     "SLOW=25:120:5", "--yes"};
    // These pointers refer to the strings in args, so args must not change or go away before the
    // spawn. The list must end with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, KVT_BACKTEST, &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // One deadline covers both waits, for the handler and for the end, so the test takes about a
    // minute at most.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    waitUntilCatchingInterrupt(pid, deadline);
    ASSERT_EQ(kill(pid, SIGINT), 0);
    int status = 0;
    // With WNOHANG waitpid returns 0 as long as the child runs and its process id once it has
    // ended, at which point status is filled in.
    while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (std::chrono::steady_clock::now() >= deadline) {
        // Ends the child and collects it, so that no process outlives the failed test.
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        FAIL() << "kvt-backtest did not end after the interrupt";
    }
    // The program must end by itself. A process killed by the signal would not count as exited,
    // although a shell would report 130 for it as well, that is 128 plus signal 2.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(dir.read("out").rfind("计算参数", 0), 0u);  // the list of what was computed
    // "kvt-backtest: DONE/TOTAL mm:ss (interrupted; …)": fewer done than there were.
    std::string err = dir.read("err");
    std::size_t at = err.find(" (interrupted; the results so far)");
    ASSERT_NE(at, std::string::npos) << err;
    // Several progress lines may come before, so the search runs backwards from the interruption
    // text to the start of its own line.
    std::size_t lineStart = err.rfind("kvt-backtest: ", at);
    ASSERT_NE(lineStart, std::string::npos) << err;
    int done = 0, total = 0;
    ASSERT_EQ(std::sscanf(err.c_str() + lineStart, "kvt-backtest: %d/%d", &done, &total), 2) << err;
    // FAST from 2 to 21 gives 20 values and SLOW from 25 to 120 in steps of 5 gives another 20, so
    // 400 sets for each of the sample's 56 instruments.
    EXPECT_EQ(total, 400 * 56);
    EXPECT_LT(done, total);
}

TEST(BacktestCli, ListColumnsAlignByDisplayWidth) {
    CliRun instruments = backtest(small);
    ASSERT_EQ(instruments.status, 0);
    expectAligned(instruments.out, 2, "instrument rows");
    // The parameter-set view has one text column: 盈利数 is a figure, right-aligned.
    CliRun sets = backtest(small + "--optimize FAST=3:4:1 --optimize SLOW=30:40:10 --yes");
    ASSERT_EQ(sets.status, 0);
    expectAligned(sets.out, 1, "parameter-set rows");
}

TEST(BacktestCli, DisplayWidthCountsWideCharactersTwice) {
    struct Case {
        const char* text;
        std::size_t width;
    };
    // The mixed name adds up as five Chinese characters of two columns, α, / and β of one each,
    // and (%) with three: 10 + 3 + 3 = 16. Escapes are used where the bytes form no visible or no
    // valid character.
    const Case cases[] = {
        {"", 0},
        {"MAEXP(3,30)", 11},
        {"综合统计", 8},
        {"相对收益率α/β(%)", 16},  // α and β are ambiguous: one column, though two GBK bytes
        {"…", 1},
        {"ＭＡ（５）", 10},  // fullwidth forms
        {"한국", 4},
        {"\xF0\x9F\x98\x80", 2},  // an emoji
        {"e\xCC\x81", 1},         // e and a combining acute accent
        {"a\tb", 2},              // a control character takes no column
        {"\xFF", 1},              // bytes that begin no character: one column each
        {"\xE4\xB8", 2},
        {"\xC0\xAF", 2},      // an overlong form
        {"\xED\xA0\x80", 3},  // a surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(kvt::hostapp::displayWidth(c.text), c.width) << c.text;
}

TEST(BacktestCli, HelpVersionAndFormulaList) {
    CliRun help = backtest("--help");
    ASSERT_EQ(help.status, 0);
    std::vector<std::string> lines = linesOf(help.out);
    // The lines are read by index below, so the help must have enough of them.
    ASSERT_GT(lines.size(), 5u);
    EXPECT_EQ(lines[2].rfind("defaults: data: ", 0), 0u);
    EXPECT_EQ(lines[3].rfind("          formulas: ", 0), 0u);
    EXPECT_EQ(lines[4].rfind("          user: ", 0), 0u);
    // --verbose says which directories a run used and why.
    CliRun verbose = backtest(small + "--quiet --verbose --data " KVT_SAMPLE_DIR);
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    // The reason in brackets says where the choice came from, here the option itself.
    EXPECT_NE(verbose.err.find("kvt-backtest: data: " KVT_SAMPLE_DIR " (from --data)"),
              std::string::npos)
        << verbose.err;
    for (const char* word :
         {"日线", "周线", "60分钟", "上穿", "下破", "上拐", "下拐", "YYYY-MM-DD", "130"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;

    CliRun version = backtest("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("kvt-backtest ", 0), 0u);

    CliRun all = backtest("--list-formulas");
    ASSERT_EQ(all.status, 0);
    // The first part spans three lines and so fixes their order and indentation. Its ranges, FAST
    // 2..21 and SLOW 25..120, are those the refusal tests rely on.
    for (const char* part :
         {"MAEXP  expert  均线专家系统\n"
          "  parameters: FAST 2..21 step 1 default 5, SLOW 25..120 step 5 default 30\n"
          "  lines: ENTERLONG, EXITLONG, ENTERSHORT, EXITSHORT\n",
          "\nMACD  indicator  ", "  lines: DIF, DEA, MACD\n", "\nTRMA  indicator, tradable  ",
          "\nMAGOLD  condition  "})
        EXPECT_NE(all.out.find(part), std::string::npos) << part;
    CliRun conditions = backtest("--list-formulas condition");
    ASSERT_EQ(conditions.status, 0);
    // The output must begin with the condition formula, and the next check makes sure that the
    // expert formula is not listed after it.
    EXPECT_EQ(conditions.out.rfind("MAGOLD  condition  ", 0), 0u);
    EXPECT_EQ(conditions.out.find("MAEXP"), std::string::npos);
    // The Chinese name of a type is accepted as an equal of the English one, so both listings must
    // match exactly.
    EXPECT_EQ(backtest("--list-formulas 条件选股").out, conditions.out);
}

TEST(BacktestCli, JsonOfEveryKindOfRunFollowsTheSchemaAndTheList) {
    struct Case {
        const char* what;
        std::string args;
        // All three are doubles because the JSON reader holds its numbers as doubles, which lets
        // them be compared without a cast.
        double period, priceAdjust, jobs;
    };
    // Jobs are parameter sets times instruments: two sets for two instruments make 4, and the run
    // bar by bar has one instrument and one job. The period numbers are 5 for week and 4 for the
    // default.
    const Case cases[] = {
        // The period and adjustment that ran, where the document once said 0 and 0.
        {"single", small + "--period week --adjust none", 5, 0, 2},
        {"default period", small, 4, 1, 2},
        {"stops", small + "--max-loss 2 --max-profit 4 --adjust backward", 4, 2, 2},
        {"optimisation", small + "--optimize FAST=3:4:1 --yes", 4, 1, 4},
        {"bar by bar",
         "--formula TRMA --barwise --instruments 0:000001 --from 20230101 --to 20231231", 4, 1, 1},
    };
    for (const Case& c : cases) {
        kvt::test::TempDir dir;
        CliRun r = backtest(c.args + " --quiet --json " + dir.file("out.json") + " --export " +
                            dir.file("out.xls"));
        ASSERT_EQ(r.status, 0) << c.what;
        kvt::test::Json doc = checkedJson(dir.read("out.json"));
        EXPECT_EQ(doc["scheme"]["period"].number, c.period) << c.what;
        EXPECT_EQ(doc["scheme"]["priceAdjust"].number, c.priceAdjust) << c.what;
        EXPECT_EQ(doc["formula"]["period"].number, c.period) << c.what;
        EXPECT_EQ(doc["jobs"].items.size(), c.jobs) << c.what;
        EXPECT_EQ(doc["jobsTotal"].number, c.jobs) << c.what;
        // A run that is not a combination still has the member, with null in it.
        EXPECT_EQ(doc["combination"].kind, kvt::test::Json::Kind::Null) << c.what;
        expectConsistent(doc, dir.read("out.xls"), c.what);
    }
}

// The CSV of a row is compared with the signals stored for the same job in the JSON of the same
// run, record by record.
TEST(BacktestCli, TradesListTheRowsJobAsTheSignalWindowDoes) {
    kvt::test::TempDir dir;
    CliRun r = backtest(small + "--quiet --json " + dir.file("out.json") + " --trades 2 " +
                        dir.file("t.csv"));
    ASSERT_EQ(r.status, 0);
    std::string csv = dir.read("t.csv");
    EXPECT_EQ(csv.rfind(tradesHeader, 0), 0u);
    // Row 2 is the second instrument's; its stored records, reversals aside, line by line.
    kvt::test::Json doc = checkedJson(dir.read("out.json"));
    // Row 0 is the summary and has no job, so row 2 of the list belongs to the job at index 1. The
    // code checked below confirms it.
    const kvt::test::Json& job = doc["jobs"][1];
    ASSERT_EQ(job["job"]["code"].text, "600001");
    // Holds pointers into doc, which therefore must stay alive and unchanged until the loop below
    // is done.
    std::vector<const kvt::test::Json*> listed;
    // Records of kind 9 and 10 mark a reversal, whose exit and entry are records of their own. The
    // trade list shows those two and leaves the mark out.
    for (const kvt::test::Json& sig : job["signals"].items)
        if (sig["kind"].number != 9 && sig["kind"].number != 10) listed.push_back(&sig);
    auto lines = csvLines(csv);
    // Equal lengths are required before the loop, because one index walks both lists.
    ASSERT_EQ(lines.size(), listed.size());
    ASSERT_FALSE(lines.empty());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const kvt::test::Json& sig = *listed[i];
        ASSERT_EQ(lines[i].size(), 13u);
        EXPECT_EQ(lines[i][0], "600001");
        EXPECT_EQ(lines[i][1], "模拟股份17");
        EXPECT_EQ(lines[i][2], sig["stamp"].text);
        // The CSV writes the kind as a number beside the signal's name, so it can be checked
        // against the JSON without any text.
        EXPECT_EQ(std::stod(lines[i][3]), sig["kind"].number);
        // The same float in both, written in full in each.
        EXPECT_EQ(std::stof(lines[i][5]), static_cast<float>(sig["price"].number)) << i;
        EXPECT_EQ(std::stof(lines[i][11]), static_cast<float>(sig["fee"].number)) << i;
        EXPECT_EQ(std::stof(lines[i][12]), static_cast<float>(sig["capitalAfter"].number)) << i;
    }
    EXPECT_EQ(lines[0][4], "卖开");
}

// Four items that differ in formula, period, dates and capital run as one combination. If settings
// leaked from one item to another, the recorded schemes or the series of row 1 would show it.
TEST(BacktestCli, CombinationOutputsUseEachItemsOwnSettings) {
    kvt::test::TempDir user;
    ASSERT_TRUE(kvt::test::writePairComposite(user.path(), 0));
    // Item 0 on weekly bars over 2020 and 2021 with a capital of its own, item 1 daily over 2022
    // and 2023, item 2 the composite, item 3 a formula that no longer exists.
    kvt::SchemeHead own = kvt::defaultSchemeRecord().head();
    own.startDate = 20200101;
    own.endDate = 20211231;
    own.initialCapital = 50000;
    kvt::SchemeHead two = kvt::defaultSchemeRecord().head();
    two.startDate = 20220101;
    two.endDate = 20231231;
    struct Item {
        kvt::FormulaEntry formula;
        // Points at own or two below, which must outlive the table.
        const kvt::SchemeHead* head;
        std::uint8_t market;
        const char* code;
    };
    kvt::FormulaEntry weekly = kvt::test::formulaEntry("MAEXP", 2, {5, 30}, 500);
    // 5 is the weekly period, as the schema test above shows for --period week; the name of row 1
    // is expected to end in 周线 accordingly.
    weekly.period = 5;
    kvt::FormulaEntry composite = kvt::zeroed<kvt::FormulaEntry>();
    // The composite is recognised by its type 10 and is tied to its file by this id, not by a
    // name: the short name is left empty.
    composite.id = 502;
    composite.type = 10;
    composite.period = 4;
    const Item items[] = {{weekly, &own, 0, "000001"},
                          {kvt::test::formulaEntry("MAEXP", 2, {5, 30}, 501), &two, 1, "600001"},
                          {composite, &two, 0, "000008"},
                          {kvt::test::formulaEntry("NOSUCH", 2, {}, 503), &two, 0, "000001"}};
    kvt::CombinationState combination;
    for (const Item& i : items) {
        kvt::CombinationItem item = kvt::zeroed<kvt::CombinationItem>();
        item.formula = i.formula;
        kvt::storeItemSettings(item, *i.head);
        item.instrument.market = i.market;
        kvt::setFieldText(item.instrument.code, i.code);
        combination.combinationItems.push_back(item);
    }
    ASSERT_TRUE(kvt::writeCombination(combination, user.path(), "MIX"));

    kvt::test::TempDir dir;
    CliRun r = backtest("--combination MIX --user " + user.path() + " --quiet --json " +
                        dir.file("out.json") + " --export " + dir.file("out.xls") + " --series 1 " +
                        dir.file("s.csv") + " --trades 1 " + dir.file("t.csv"));
    ASSERT_EQ(r.status, 0);
    kvt::test::Json doc = checkedJson(dir.read("out.json"));
    // Covers the skipped item as well: three jobs done and one itemSkipped notice must add up to
    // the total.
    expectConsistent(doc, dir.read("out.xls"), "combination");

    // Each item with its own formula and settings; each job and row with its item.
    const kvt::test::Json& recorded = doc["combination"];
    EXPECT_EQ(recorded["name"].text, "MIX");
    ASSERT_EQ(recorded["items"].items.size(), 4u);
    const kvt::test::Json& first = recorded["items"][0];
    EXPECT_EQ(first["formula"]["shortName"].text, "MAEXP");
    EXPECT_EQ(first["scheme"]["period"].number, 5);
    EXPECT_EQ(first["scheme"]["startDate"].number, 20200101);
    EXPECT_EQ(first["scheme"]["endDate"].number, 20211231);
    EXPECT_EQ(first["scheme"]["initialCapital"].number, 50000);
    EXPECT_EQ(recorded["items"][2]["formula"]["type"].number, 10);
    // Item 3 names a formula that does not exist, so it yields a notice instead of a job.
    ASSERT_EQ(doc["jobs"].items.size(), 3u);
    // The item number of a job is an index into the recorded items; formula id and code must agree
    // with the item found there.
    for (const kvt::test::Json& job : doc["jobs"].items) {
        ASSERT_EQ(job["item"].kind, kvt::test::Json::Kind::Number);
        const kvt::test::Json& item =
            recorded["items"][static_cast<std::size_t>(job["item"].number)];
        EXPECT_EQ(job["job"]["formulaId"].number, item["formula"]["id"].number);
        EXPECT_EQ(job["job"]["code"].text, item["instrument"]["code"].text);
    }
    EXPECT_EQ(doc["rows"][0]["item"].kind, kvt::test::Json::Kind::Null);  // the summary row
    EXPECT_EQ(doc["rows"][1]["item"].number, 0);
    EXPECT_EQ(doc["rows"][1]["cells"][1].text, "MAEXP(5,30)-周线");
    ASSERT_EQ(doc["notices"].items.size(), 1u);
    const kvt::test::Json& notice = doc["notices"][0];
    EXPECT_EQ(notice["kind"].text, "itemSkipped");
    // The index counts from 0, while the sentence shown to the user counts from 1: item 3 is 第4项.
    EXPECT_EQ(notice["item"].number, 3);
    EXPECT_EQ(notice["text"].text, "组合第4项（000001）的公式已不存在，未评测");

    // Row 1 is item 0's: its series on its weekly bars, in its own range, from its own capital.
    auto series = csvLines(dir.read("s.csv"));
    ASSERT_FALSE(series.empty());
    EXPECT_EQ(series[0][0], "capital");
    // The first capital line is the start, so it shows the item's own 50000 and not the default
    // capital.
    EXPECT_EQ(series[0][4], "50000");
    std::string lastFloating;
    int capital = 0, floating = 0, months = 0;
    for (const auto& line : series) {
        ASSERT_EQ(line.size(), 13u);
        // The increment runs for capital lines alone, because && stops at a different name. The
        // first one, the start, is counted but not held to the range, since its stamp may lie
        // before it.
        if (line[0] == "capital" && capital++ > 0) {
            EXPECT_GE(line[1], "2020-01-01") << line[1];
            // Stamps compare correctly as strings because year, month and day come in that order
            // with leading zeros. The " 99" sorts after any time of day, so "2021-12-31 15:00:00"
            // still falls within the limit.
            EXPECT_LE(line[1], "2021-12-31 99") << line[1];
        } else if (line[0] == "floating") {
            // Weekly bars: never two on following days.
            if (!lastFloating.empty()) {
                // Daily bars would soon give a difference of 1 and fail; weekly ones are normally
                // 7 days apart, with room for weeks shortened by holidays.
                EXPECT_GT(dayNumber(line[1]) - dayNumber(lastFloating), 2) << line[1];
            }
            lastFloating = line[1];
            ++floating;
        } else if (line[0] == "monthly") {
            EXPECT_GE(line[11], "2020-01");
            EXPECT_LE(line[11], "2021-12");
            ++months;
        }
    }
    // More than one, as the start alone would already count as a capital line.
    EXPECT_GT(capital, 1);
    EXPECT_GT(floating, 1);
    EXPECT_GT(months, 0);
    auto trades = csvLines(dir.read("t.csv"));
    ASSERT_FALSE(trades.empty());
    for (const auto& line : trades) EXPECT_EQ(line[0], "000001");
}

// Unlike the test above, which reads the printed list, this one checks that the JSON of an
// interrupted run is still complete and follows the schema.
TEST(BacktestCli, AnInterruptedRunSaysSoInItsJson) {
    kvt::test::TempDir dir;
    const std::string json = dir.file("out.json");
    // A run of seconds (bar by bar, every instrument, 59 parameter sets), stopped by Ctrl-C
    // once the process catches it: while the data loads, or just after the run has begun.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child silences both streams and turns into kvt-backtest. If that fails it leaves through
    // _exit, which skips the exit handlers and buffers inherited from the test program; status 127
    // then fails the check for 130.
    if (child == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        // The path is given twice: first the file to run, then the program's own name as argument
        // 0. The list must end with a null pointer of pointer type, hence the cast.
        execl(KVT_BACKTEST, KVT_BACKTEST, "--formula", "TRMA", "--barwise", "--universe", "all",
              "--from", "20000101", "--to", "20231231", "--optimize", "FAST=2:60:1", "--yes",
              "--quiet", "--json", json.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    waitUntilCatchingInterrupt(child, deadline);
    ASSERT_EQ(kill(child, SIGINT), 0);
    int status = 0;
    // Polls every 10 ms until the child is collected. Past the deadline it is killed and collected
    // before the test fails, so it cannot run on in the background.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the interrupted run did not end";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    // 200u << 20 is 200 MiB; a larger file stops the test here, before it is read into memory and
    // parsed.
    ASSERT_LT(dir.size("out.json"), 200u << 20);
    kvt::test::Json doc = checkedJson(dir.read("out.json"));
    EXPECT_TRUE(doc["interrupted"].boolean);
    // The strict comparison proves that the interrupt came before the end; a run that finished
    // normally would have both numbers equal.
    EXPECT_LT(doc["jobsDone"].number, doc["jobsTotal"].number);
    // FAST=2:60:1 gives 59 sets for each instrument. The total is that of the whole run as
    // planned, not of the part that was reached.
    EXPECT_EQ(doc["jobsTotal"].number,
              59.0 * static_cast<double>(doc["scheme"]["instruments"].items.size()));
    // A job may have been counted as done without being stored in the document, but no more jobs
    // can be stored than were done.
    EXPECT_GE(doc["jobsDone"].number, static_cast<double>(doc["jobs"].items.size()));
}
