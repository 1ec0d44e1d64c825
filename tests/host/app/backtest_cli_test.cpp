// kvt-backtest end to end: options, exit statuses, the list, the report, the export, the series
// and the JSON shape of a small run.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"
#include "support/temp_dir.h"

namespace {

// Runs the command-line program through a shell and checks what comes back: its exit status and
// its standard output. Each test hands an option string to backtest(), which fills a CliRun; the
// test then compares the status, searches the captured text, or reads files the run left in a
// temporary directory. Tests that need a stored scheme, composite or combination first write it
// with the program's own store functions and point the run at it with --scheme or --user. A status
// of -1 means the command did not start or did not exit normally, so it matches none of the
// expected values.
struct CliRun {
    int status = -1;
    std::string out;
};

// The arguments go to the shell unquoted, so a test may put quotes or a redirection such as
// ">/dev/full" in them. Input defaults to /dev/null, so a question meets end of file at once
// instead of waiting on a terminal. The error stream is dropped; only standard output can be
// matched.
CliRun backtest(const std::string& args, const std::string& input = "/dev/null") {
    std::string command = std::string(KVT_BACKTEST) + " " + args + " < " + input + " 2>/dev/null";
    CliRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    // pclose returns an encoded wait status; the exit code is valid only when WIFEXITED holds.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Ends with a space so that tests can append further options directly. Its two instruments give
// two rows after the summary, which the export test counts on.
const std::string small = "--formula MAEXP --instruments 0:000001,1:600001 --from 20230101 --to 20231231 ";

}  // namespace

TEST(BacktestCli, MistakesExitWithStatusTwo) {
    // Only the status is compared, not which mistake was found, so keep a new row valid but for
    // the one mistake it is meant to show.
    const char* cases[] = {
        "--formula MAEXP --bogus",
        "--formula NOPE",
        "--formula MAEXP --param NOPE=3",
        "--formula MAEXP --param FAST=999",            // outside the parameter's range
        "--formula MAEXP --instruments 0:999999",
        "--formula MAEXP --instruments nonsense",
        "--formula MAEXP --optimize FAST=5:2:1",
        "--formula MAEXP --optimize FAST=2:5:0",
        "--formula MACD --instruments 0:000001",        // an indicator needs a condition
        "--formula MACD --condition \"DIF x> NOPE\" --instruments 0:000001",
        "--formula MAGOLD --instruments 0:000001",      // a condition needs a closing rule
        "--formula MAEXP --from 20240101 --to 20230101 --instruments 0:000001",
        "--formula MAEXP --period 12 --instruments 0:000001",
        "--formula MAEXP --universe nowhere",
        "",
        "--formula MAEXP --from 20250230 --instruments 0:000001",  // no such day
        "--formula MAEXP --to 20230229 --instruments 0:000001",
        "--formula MAEXP --from 20240431 --instruments 0:000001",
        "--formula MAEXP --optimize FAST=1:5:1 --instruments 0:000001",     // FAST runs from 2 to 21
        "--formula MAEXP --optimize FAST=3:22:1 --instruments 0:000001",
        "--formula MAEXP --optimize SLOW=25:1e38:1 --instruments 0:000001",
        "--formula MAEXP --margin 0 --instruments 0:000001",
        "--formula MAEXP --margin -5 --instruments 0:000001",
    };
    // All rows share this one expectation, so the options are streamed to tell which row failed.
    for (const char* c : cases) EXPECT_EQ(backtest(c).status, 2) << c;
}

TEST(BacktestCli, DeclinedQuestionExitsWithStatusThree) {
    // With /dev/null as input the question gets no answer, and that counts as a refusal.
    EXPECT_EQ(backtest(small + "--optimize FAST=3:4:1").status, 3);
    kvt::test::TempDir dir;
    dir.write("no", "n\n");
    EXPECT_EQ(backtest(small + "--optimize FAST=3:4:1", dir.file("no")).status, 3);
    dir.write("yes", "y\n");
    // The same optimisation with "y" as the answer runs through, which shows that status 3 above
    // came from the answer and not from the options.
    EXPECT_EQ(backtest(small + "--optimize FAST=3:4:1 --quiet", dir.file("yes")).status, 0);
}

TEST(BacktestCli, ListsRowsWithTheSummaryFirstAndReports) {
    CliRun r = backtest(small + "--report");
    ASSERT_EQ(r.status, 0);
    // find gives the first place of each text, so the comparisons below check the order: column
    // headings, summary, then the instruments as listed in the options.
    std::size_t header = r.out.find("品种代码");
    std::size_t summary = r.out.find("综合统计");
    std::size_t first = r.out.find("000001");
    std::size_t second = r.out.find("600001");
    ASSERT_NE(header, std::string::npos);
    EXPECT_LT(header, summary);
    EXPECT_LT(summary, first);
    EXPECT_LT(first, second);
    EXPECT_NE(r.out.find("指标名称"), std::string::npos);
    EXPECT_NE(r.out.find("评测品种                 000001-模拟股份01"), std::string::npos);

    // FAST takes 3 and 4, SLOW takes 30 and 40, which makes four combinations; the first and the
    // last are looked for below. --yes stands in for the answer, since the empty input would end
    // the run with status 3.
    CliRun opt = backtest(small + "--optimize FAST=3:4:1 --optimize SLOW=30:40:10 --yes");
    ASSERT_EQ(opt.status, 0);
    EXPECT_NE(opt.out.find("计算参数"), std::string::npos);
    EXPECT_NE(opt.out.find("MAEXP综合统计"), std::string::npos);
    EXPECT_NE(opt.out.find("MAEXP(3,30)"), std::string::npos);
    EXPECT_NE(opt.out.find("MAEXP(4,40)"), std::string::npos);
}

TEST(BacktestCli, ExportAndSeriesFiles) {
    kvt::test::TempDir dir;
    // The number after --series picks a row of the list, where row 0 is the summary; 1 is
    // therefore the first instrument.
    CliRun r = backtest(small + "--quiet --export " + dir.file("out.xls") + " --series 1 " + dir.file("series.csv"));
    ASSERT_EQ(r.status, 0);
    std::string xls = dir.read("out.xls");
    // The export is written in GBK while this source is UTF-8, so expected text must be converted
    // before bytes are compared.
    std::string header = kvt::gbk("品种代码\t品种名称\t盈利数\t总次数\t胜率(%)\t手续费(元)\t净利润(元)\t收益率(%)\t"
                                  "年化收益率(%)\t相对收益率α/β(%)\t最大回撤(元)\t最大回撤比(%)\n");
    EXPECT_EQ(xls.substr(0, header.size()), header);
    EXPECT_EQ(std::count(xls.begin(), xls.end(), '\n'), 4);  // header, summary, two instruments
    EXPECT_EQ(xls.find('\r'), std::string::npos);
    EXPECT_NE(xls.find("------\t" + kvt::gbk("综合统计") + "\t"), std::string::npos);
    std::string series = dir.read("series.csv");
    // rfind with position 0 can match only at the start, so this is a "starts with" check.
    EXPECT_EQ(series.rfind("capital curve\n", 0), 0u);
    EXPECT_NE(series.find("\nfloating profit\n"), std::string::npos);
    EXPECT_NE(series.find("\nmonthly profit\nmonth,profit\n2023"), std::string::npos);
    EXPECT_EQ(backtest(small + "--quiet --series 0 " + dir.file("s.csv")).status, 2);  // the summary row
}

// /dev/full opens normally but fails when data is written out, so the error may show only at a
// flush or close. The last two rows redirect standard output itself, which leaves nothing for
// backtest() to capture; only the status counts.
TEST(BacktestCli, UnwritableOutputsExitWithStatusFour) {
    // A full disk is a failure, never "wrote": each output is checked up to its close.
    const char* cases[] = {
        "--json /dev/full",
        "--series 1 /dev/full",
        "--export /dev/full",
        "--json - >/dev/full",
        "--report >/dev/full",
    };
    for (const char* c : cases) EXPECT_EQ(backtest(small + c).status, 4) << c;
    kvt::test::TempDir dir;
    // Here the open itself fails, because the parent directories do not exist. The next run
    // differs only in its path and succeeds.
    EXPECT_EQ(backtest(small + "--quiet --json " + dir.file("no/such/dir/out.json")).status, 4);
    EXPECT_EQ(backtest(small + "--quiet --json " + dir.file("out.json")).status, 0);
    EXPECT_EQ(dir.read("out.json").back(), '\n');
}

TEST(BacktestCli, ZeroMarginFromAFileIsRefused) {
    kvt::test::TempDir user;
    kvt::SchemeHead pages = kvt::defaultSchemeRecord().head();
    // The option table above shows that --margin 0 is refused, so a zero can reach the run only
    // through a stored file.
    pages.futuresMargin = 0;
    ASSERT_TRUE(kvt::writeSchemeFile(user.file("zero.tes"), kvt::schemeFileBlock(4, 1, pages, {})));
    EXPECT_EQ(backtest(small + "--scheme " + user.file("zero.tes")).status, 2);
    // The option replaces the margin read from the file, so the same scheme now runs: the value in
    // force is what gets judged.
    EXPECT_EQ(backtest(small + "--scheme " + user.file("zero.tes") + " --margin 10 --quiet").status, 0);

    kvt::CombinationState combination;
    kvt::CombinationItem item = kvt::zeroed<kvt::CombinationItem>();
    item.formula.type = 2;
    kvt::setFieldText(item.formula.shortName, "MAEXP");
    // Each combination item carries its own copy of the settings. pages still holds the zero
    // margin, so the zero arrives here by a second route, without any scheme file.
    kvt::storeItemSettings(item, pages);
    kvt::setFieldText(item.instrument.code, "000001");
    combination.combinationItems = {item};
    ASSERT_TRUE(kvt::writeCombination(combination, user.path(), "ZERO"));
    EXPECT_EQ(backtest("--combination ZERO --user " + user.path()).status, 2);
}

TEST(BacktestCli, JsonHoldsSchemeJobsSignalsAndRows) {
    CliRun r = backtest(small + "--quiet --json -");
    ASSERT_EQ(r.status, 0);
    const std::string& j = r.out;
    // Several fragments run on into the key or value that follows, so they fix nesting and key
    // order as well as names. The dates stop early, at "20" or "2023-", so that the exact day is
    // left open.
    for (const char* part : {"{\"scheme\":{\"period\":", "\"instruments\":[{\"market\":0,\"code\":\"000001\"",
                             "\"formula\":{\"id\":", "\"jobs\":[{\"job\":{\"formulaId\":", "\"result\":{\"formulaId\":",
                             "\"netProfit\":[", "\"drawdownStart\":\"20", "\"signals\":[{\"formulaId\":",
                             "\"stamp\":\"2023-", "\"rows\":[{\"job\":{\"formulaId\":0,\"market\":65535,\"code\":\"------\"",
                             "\"cells\":[\"------\",\"综合统计\"", "\"tradeReturnCv\":"})
        EXPECT_NE(j.find(part), std::string::npos) << part;
    EXPECT_EQ(j.back(), '\n');
    // Balanced brackets: a cheap check that the document is whole.
    int depth = 0;
    // Brackets inside string values must not count: in {"a":"]"} the depth goes to 1, ignores the
    // quoted bracket and returns to 0.
    bool inString = false;
    for (std::size_t i = 0; i < j.size(); ++i) {
        char c = j[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') ++depth;
        else if (c == '}' || c == ']') --depth;
        // Checked at each character, because a closing bracket ahead of its opening one, as in
        // "][", would still end at depth 0.
        ASSERT_GE(depth, 0);
    }
    EXPECT_EQ(depth, 0);
}

namespace {

// Values fill the parameters in order, so {5, 30} for MAEXP is what the list later shows as
// MAEXP(5,30). Parameters beyond the given values stay zero. The caller must not pass more values
// than the entry has parameter slots.
kvt::FormulaEntry member(const char* name, std::uint8_t type, std::vector<float> values, std::uint32_t id = 0) {
    kvt::FormulaEntry e = kvt::zeroed<kvt::FormulaEntry>();
    e.id = id;
    e.type = type;
    kvt::setFieldText(e.shortName, name);
    e.paramCount = static_cast<std::uint8_t>(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) e.params[k].value = values[k];
    e.period = 4;
    return e;
}

}  // namespace

TEST(BacktestCli, CompositeCombinationAndBarByBarRuns) {
    kvt::test::TempDir user;
    kvt::CompositeState composites;
    composites.compositeFormulas.push_back(kvt::zeroed<kvt::CompositeDef>());
    kvt::setFieldText(composites.compositeFormulas[0].name, "PAIR");
    composites.compositeFormulas[0].combineMode = 1;
    // Members are found by the composite's name, so this key must equal the name field set above.
    composites.compositeMembers["PAIR"] = {member("MAEXP", 2, {5, 30}), member("MACDEXP", 2, {12, 26, 9})};
    ASSERT_TRUE(kvt::writeComposites(composites, user.path()));
    kvt::CombinationState combination;
    kvt::SchemeRecord scheme = kvt::defaultSchemeRecord();
    // Change the dates before the items are built: storeItemSettings reads them from this head for
    // each item.
    scheme.editHead([](kvt::SchemeHead& h) { h.startDate = 20220101; h.endDate = 20231231; });
    const char* codes[] = {"000001", "600001"};
    for (int i = 0; i < 2; ++i) {
        kvt::CombinationItem item = kvt::zeroed<kvt::CombinationItem>();
        // The items get distinct ids, 500 and 501 here and 502 for the composite below.
        item.formula = member("MAEXP", 2, {5, 30}, 500 + static_cast<std::uint32_t>(i));
        kvt::storeItemSettings(item, scheme.head());
        item.instrument.market = static_cast<std::uint8_t>(i);
        kvt::setFieldText(item.instrument.code, codes[i]);
        combination.combinationItems.push_back(item);
    }
    kvt::CombinationItem compositeItem = kvt::zeroed<kvt::CombinationItem>();
    compositeItem.formula.id = 502;
    compositeItem.formula.type = 10;
    // The item holds no composite name, only type 10 and number 0, yet the run must print
    // "复合公式:PAIR". PAIR is the sole composite, at index 0; one added ahead of it would shift that
    // position.
    compositeItem.formula.number = 0;
    compositeItem.formula.period = 4;
    kvt::storeItemSettings(compositeItem, scheme.head());
    kvt::setFieldText(compositeItem.instrument.code, "000008");
    combination.combinationItems.push_back(compositeItem);
    ASSERT_TRUE(kvt::writeCombination(combination, user.path(), "MIX"));

    CliRun comp = backtest("--composite PAIR --user " + user.path() + " --instruments 0:000001 --from 20220101 --to 20231231");
    ASSERT_EQ(comp.status, 0);
    EXPECT_NE(comp.out.find("000001"), std::string::npos);
    EXPECT_EQ(backtest("--composite NONE --user " + user.path()).status, 2);

    // Without --quiet the list and the JSON both go to standard output, so the checks below find
    // parts of each in the same text.
    CliRun mix = backtest("--combination MIX --user " + user.path() + " --json -");
    ASSERT_EQ(mix.status, 0);
    EXPECT_NE(mix.out.find("评测公式"), std::string::npos);
    EXPECT_NE(mix.out.find("MAEXP(5,30)-日线"), std::string::npos);
    EXPECT_NE(mix.out.find("复合公式:PAIR"), std::string::npos);
    EXPECT_NE(mix.out.find("\"jobs\":[{"), std::string::npos);
    EXPECT_EQ(backtest("--combination NONE --user " + user.path()).status, 2);

    CliRun barwise = backtest("--formula TRMA --barwise --instruments 0:000001 --from 20230101 --to 20231231 --report");
    ASSERT_EQ(barwise.status, 0);
    EXPECT_NE(barwise.out.find("交易次数"), std::string::npos);
    // Bar-by-bar running is not open to every formula: TRMA is accepted above, MAEXP is refused as
    // a mistake in the options.
    EXPECT_EQ(backtest("--formula MAEXP --barwise --instruments 0:000001").status, 2);
}
