// kvt-backtest's analysis beside the terminal's figures, end to end on the sample data: the
// JSON's marked-to-market curves and figures against the rows and against a computation of
// their own from the curves, checked against the schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>

#include "support/json_check.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using kvt::test::Json;

// The trailing space lets each test append its own options directly. Two instruments make three
// rows: the summary as row 0, then 000001 and 600001 as rows 1 and 2, the order the row indices
// below count on.
const std::string small =
    "--formula MAEXP --instruments 0:000001,1:600001 --from 20230101 --to 20231231 ";

// The arguments pass through a shell, so text with spaces or shell characters needs quoting by the
// caller. Standard error is dropped here; tests that need a message must look in standard output
// or in the JSON.
kvt::test::ShellRun backtest(const std::string& args) {
    return kvt::test::runShell(std::string(KVT_BACKTEST) + " --data " + KVT_SAMPLE_DIR + " " +
                               args + " 2>/dev/null");
}

// The schema is parsed at the first call and kept until the program ends, so the reference handed
// out stays valid for every test that uses it.
const Json& schema() {
    static const Json s = kvt::test::schemaFile(KVT_JSON_SCHEMA);
    return s;
}

const Json& walkForwardSchema() {
    static const Json s = kvt::test::schemaFile(KVT_WALK_FORWARD_SCHEMA);
    return s;
}

// The default argument is evaluated at each call that leaves it out, so a walk-forward document,
// which has a schema of its own, must name it explicitly or be checked against the wrong one.
Json checkedJson(const std::string& text, const Json& against = schema()) {
    return kvt::test::checkedDocument(text, against);
}

// The drawdowns are worked out again from the equity column alone and compared with the drawdown
// column and the figures. The instruments' curves are then added up and compared with the
// summary's curve.
TEST(AnalysisCli, JsonCurvesAgreeWithTheRowsAndTheirOwnDrawdowns) {
    kvt::test::TempDir dir;
    auto r = backtest(small + "--max-loss 3 --quiet --analysis --json " + dir.file("a.json"));
    ASSERT_EQ(r.status, 0);
    Json doc = checkedJson(dir.read("a.json"));
    const Json& rows = doc["analysis"]["rows"];
    // The analysis rows run parallel to the document's rows, so one index i serves for both below.
    // This must hold before any result is looked up.
    ASSERT_EQ(rows.items.size(), doc["rows"].items.size());
    ASSERT_EQ(rows.items.size(), 3u);
    std::vector<double> sum;
    for (std::size_t i = 0; i < rows.items.size(); ++i) {
        const Json& a = rows[i];
        const Json& c = a["curve"];
        const Json& result = doc["rows"][i]["result"];
        std::size_t n = c["equity"].items.size();
        ASSERT_GT(n, 200u) << i;
        EXPECT_EQ(c["stamps"].items.size(), n);
        EXPECT_EQ(c["drawdownPct"].items.size(), n);
        EXPECT_EQ(c["reference"].items.size(), n);
        EXPECT_EQ(a["figures"]["bars"].number, static_cast<double>(n));
        // The drawdown column and the deepest one, from the equity column alone.
        double peak = c["startEquity"].number, deepest = 0;
        // The peak begins at the start equity, so a loss on the very first bar already counts.
        // With a start of 100 and equities 90, 120 and 102 the drawdowns are 10, 0 and 15 %, and
        // the deepest is 15.
        for (std::size_t k = 0; k < n; ++k) {
            double e = c["equity"][k].number;
            peak = std::max(peak, e);
            // The fall is measured against the running peak and not against the start equity, and
            // is a positive percentage.
            double dd = (peak - e) / peak * 100;
            EXPECT_NEAR(c["drawdownPct"][k].number, dd, 1e-9) << i << " " << k;
            deepest = std::max(deepest, dd);
        }
        EXPECT_NEAR(a["figures"]["maxDrawdownPct"].number, deepest, 1e-12);
        // The curve ends flat on the final capital, and starts on the initial one.
        EXPECT_NEAR(a["figures"]["endEquity"].number, result["finalCapital"].number,
                    1e-5 * result["initialCapital"].number);
        EXPECT_EQ(c["startEquity"].number, result["initialCapital"].number);
        // Leaving here also keeps the summary out of sum; with it included, the comparison after
        // the loop would see twice the expected equity.
        if (i == 0) continue;  // the summary row's own drawdown is its deepest row's
        // The marked-to-market drawdown sees at least what the closing points see.
        EXPECT_GE(deepest + 1e-6, result["maxDrawdownPct"].number) << i;
        // The first instrument row sets the length; the next must have the same number of points
        // to be added index by index.
        if (sum.empty()) sum.assign(n, 0.0);
        ASSERT_EQ(sum.size(), n);  // both instruments trade on the same days
        for (std::size_t k = 0; k < n; ++k) sum[k] += c["equity"][k].number;
    }
    // Point k of the summary is the sum of the instruments' equities at point k, so its start
    // equity covers the capital of both.
    const Json& summary = rows[0]["curve"]["equity"];
    ASSERT_EQ(summary.items.size(), sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k) EXPECT_NEAR(summary[k].number, sum[k], 1e-6) << k;
}

// Two runs that differ in the risk-free rate alone show which figures depend on it. An
// optimisation then shows which rows carry a curve.
TEST(AnalysisCli, RiskFreeRateAndParameterSets) {
    kvt::test::TempDir dir;
    ASSERT_EQ(backtest(small + "--quiet --analysis --json " + dir.file("0.json")).status, 0);
    ASSERT_EQ(
        backtest(small + "--quiet --analysis --risk-free 2.5 --json " + dir.file("r.json")).status,
        0);
    Json zero = checkedJson(dir.read("0.json")), rate = checkedJson(dir.read("r.json"));
    EXPECT_EQ(rate["analysis"]["riskFreePct"].number, 2.5);
    const Json& a = zero["analysis"]["rows"][1]["figures"];
    const Json& b = rate["analysis"]["rows"][1]["figures"];
    // A rate above zero is taken off the return, so the ratio must fall. The drawdown contains no
    // rate and is compared for exact equality.
    EXPECT_LT(b["sharpe"].number, a["sharpe"].number);
    EXPECT_EQ(b["maxDrawdownPct"].number, a["maxDrawdownPct"].number);

    // An optimisation asks for confirmation; --yes answers it, since no input is supplied here.
    ASSERT_EQ(backtest(small + "--optimize FAST=3:5:1 --yes --quiet --analysis --json " +
                       dir.file("o.json"))
                  .status,
              0);
    Json opt = checkedJson(dir.read("o.json"));
    const Json& rows = opt["analysis"]["rows"];
    // FAST=3:5:1 gives the sets 3, 4 and 5, and the summary row comes before them.
    ASSERT_EQ(rows.items.size(), 4u);
    EXPECT_EQ(rows[0]["curve"].kind, Json::Kind::Object);  // the summary's
    double ends = 0;
    for (std::size_t i = 1; i < 4; ++i) {
        // A parameter set's row leaves its curve null but still has its figures, which the sum of
        // end equities below relies on.
        EXPECT_EQ(rows[i]["curve"].kind, Json::Kind::Null);
        EXPECT_GT(rows[i]["figures"]["bars"].number, 200);
        ends += rows[i]["figures"]["endEquity"].number;
    }
    EXPECT_NEAR(rows[0]["figures"]["endEquity"].number, ends, 1e-6 * ends);
}

// Splits a number such as 20230105 by division: 2023, then 202301 % 100 = 1, then 5, printed as
// 2023-01-05. That takes ten characters and the terminator, which the buffer holds.
std::string dashed(double yyyymmdd) {
    int d = static_cast<int>(yyyymmdd);
    char b[16];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", d / 10000, d / 100 % 100, d % 100);
    return b;
}

// Each window's set is the best row of an optimisation run of its in-sample range alone, and
// its out-of-sample figures those of a run of that set alone on the range after it.
TEST(AnalysisCli, WalkForwardChoosesEachWindowsBestSetAndChainsTheOutOfSampleRuns) {
    // No dates here, unlike small: each run below adds the range of its own window, and the
    // walk-forward run needs several years.
    const std::string base = "--formula MAEXP --instruments 0:000001,1:600001 ";
    kvt::test::TempDir dir;
    auto r = backtest(base +
                      "--from 20200101 --to 20221231 --optimize FAST=3:9:3 --walk-forward "
                      "200:100 --yes --json " +
                      dir.file("wf.json"));
    ASSERT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("walk-forward efficiency"), std::string::npos) << r.out;
    Json doc = checkedJson(dir.read("wf.json"), walkForwardSchema());
    const Json& wf = doc["walkForward"];
    EXPECT_EQ(wf["unit"].text, "bars");
    EXPECT_EQ(wf["objective"].text, "net-profit");
    ASSERT_EQ(wf["parameters"].items.size(), 1u);
    const Json& windows = wf["windows"];
    ASSERT_GE(windows.items.size(), 5u);  // about 730 bars: (730 − 200) / 100 windows
    // Collects the growth of each window as a factor. Two windows that end at 1.1 and 0.9 times
    // their start chain to 0.99, not to a sum of percentages.
    double chained = 1;
    for (std::size_t w = 0; w < windows.items.size(); ++w) {
        const Json& win = windows[w];
        ASSERT_TRUE(win["evaluated"].boolean) << w;
        EXPECT_LT(win["inTo"].number, win["outFrom"].number);
        if (w > 0) {
            EXPECT_GT(win["inFrom"].number, windows[w - 1]["inFrom"].number);
        }
        const Json& out = win["outFigures"];
        chained *= out["endEquity"].number / out["startEquity"].number;
        // The factor above must be multiplied in before this point, because the chained figures
        // cover all windows, while the costly reruns cover the first two.
        if (w >= 2) continue;  // two windows checked run by run
        // The in-sample optimisation on its own: the best row by net profit, first found kept.
        auto in = backtest(base + "--from " + dashed(win["inFrom"].number) + " --to " +
                           dashed(win["inTo"].number) +
                           " --optimize FAST=3:9:3 --yes --quiet --json " + dir.file("in.json"));
        ASSERT_EQ(in.status, 0);
        Json ins = checkedJson(dir.read("in.json"));
        double best = 0, bestFast = 0;
        // Row 0 is the summary over all sets and is no candidate. The first set is taken whatever
        // its profit, so a window where every set loses still has a best one; the strict
        // comparison keeps the earlier set on a tie.
        for (std::size_t i = 1; i < ins["rows"].items.size(); ++i) {
            double net = ins["rows"][i]["result"]["netProfit"][2].number;
            if (i == 1 || net > best)
                best = net, bestFast = ins["rows"][i]["job"]["params"][0].number;
        }
        EXPECT_EQ(win["set"][0].number, bestFast) << w;
        EXPECT_NEAR(win["inObjective"].number, best, 1e-6) << w;
        // The chosen set alone out of sample.
        char fast[32];
        // %g writes a whole number without decimals, so 3 becomes "3" on the command line.
        std::snprintf(fast, sizeof fast, "%g", bestFast);
        // Without --optimize the run has one set, so its row 0 sums both instruments for that set.
        // That is the row comparable with the window's out-of-sample figures.
        auto outRun = backtest(base + "--from " + dashed(win["outFrom"].number) + " --to " +
                               dashed(win["outTo"].number) + " --param FAST=" + fast +
                               " --quiet --analysis --json " + dir.file("out.json"));
        ASSERT_EQ(outRun.status, 0);
        Json outs = checkedJson(dir.read("out.json"));
        EXPECT_NEAR(win["outObjective"].number, outs["rows"][0]["result"]["netProfit"][2].number,
                    1e-6)
            << w;
        EXPECT_NEAR(out["sharpe"].number, outs["analysis"]["rows"][0]["figures"]["sharpe"].number,
                    1e-9)
            << w;
    }
    const Json& figures = wf["chained"]["figures"];
    // The ratio removes the start capital, so what is compared is the total growth against the
    // product of the windows' own.
    EXPECT_NEAR(figures["endEquity"].number / figures["startEquity"].number, chained, 1e-9);
    EXPECT_EQ(wf["chained"]["curve"]["equity"].items.size(), figures["bars"].number);
}

// Each case breaks one rule on top of an otherwise valid command, and status 2 is expected of all
// of them.
TEST(AnalysisCli, WalkForwardRefusesWhatItCannotRun) {
    const char* cases[] = {
        "--walk-forward 100:50",                        // nothing to optimise
        "--optimize FAST=3:5:1 --walk-forward 100",     // no out-of-sample length
        "--optimize FAST=3:5:1 --walk-forward 12m:50",  // two units
        "--optimize FAST=3:5:1 --walk-forward 100:50 --objective profit",
        "--optimize FAST=3:5:1 --walk-forward 100:50 --export x.xls",
        "--objective sharpe",                                  // without --walk-forward
        "--optimize FAST=3:5:1 --walk-forward 5000:50 --yes",  // too few bars
    };
    for (const char* c : cases) {
        auto r = backtest(small + "--quiet " + c);
        EXPECT_EQ(r.status, 2) << c;
    }
}

// The analysis is in the JSON when asked for; a shard or a merge, which has no run's bars to
// mark, refuses it, and so does a run without JSON.
TEST(AnalysisCli, TheAnalysisIsInTheJsonOnlyWhenAskedAndWhereTheBarsAre) {
    kvt::test::TempDir dir;
    ASSERT_EQ(backtest(small + "--quiet --json " + dir.file("plain.json")).status, 0);
    Json plain = checkedJson(dir.read("plain.json"));
    // find gives a null pointer when the member is absent, so this also tells a missing member
    // from one that is present but null.
    EXPECT_EQ(plain.find("analysis"), nullptr);
    const std::string refused[] = {
        "--analysis",  // nowhere to write it
        "--analysis --shard 1/2 --json " + dir.file("s.json"),
        "--monte-carlo 10 --shard 1/2 --json " + dir.file("s.json"),
    };
    for (const std::string& c : refused) EXPECT_EQ(backtest(small + "--quiet " + c).status, 2) << c;
    // A single shard that covers the whole run gives the merge a valid input, so the refusal below
    // comes from --analysis and not from a bad file.
    ASSERT_EQ(backtest(small + "--quiet --shard 1/1 --json " + dir.file("1.json")).status, 0);
    auto merged = kvt::test::runShell(std::string(KVT_BACKTEST) + " --merge " + dir.file("1.json") +
                                      " --analysis --json " + dir.file("m.json") + " 2>/dev/null");
    EXPECT_EQ(merged.status, 2);
}

// Shuffling changes the order of the trades but not their sum, so each shuffled run ends on the
// same capital and even the 5th and 95th percentiles equal the actual one. The drawdowns and
// losing streaks may still differ.
TEST(AnalysisCli, MonteCarloKeepsTheShuffledFinalCapitalAndRepeatsUnderASeed) {
    kvt::test::TempDir dir;
    auto a = backtest(small + "--monte-carlo 300 --seed 9 --json " + dir.file("a.json"));
    auto b = backtest(small + "--monte-carlo 300 --seed 9 --quiet --json " + dir.file("b.json"));
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    // No row was named, so row 1, the first after the summary, is the one resampled.
    EXPECT_NE(a.out.find("Monte Carlo of row 1"), std::string::npos) << a.out;
    Json doc = checkedJson(dir.read("a.json"));
    const Json& mc = doc["monteCarlo"];
    EXPECT_EQ(mc["row"].number, 1);
    EXPECT_EQ(mc["runs"].number, 300);
    EXPECT_EQ(mc["trades"].number, doc["rows"][1]["result"]["trades"][2].number);
    double final = mc["actual"]["finalCapital"].number;
    // The tolerance against the result's capital is one unit of money, while the shuffled
    // percentiles must meet the simulation's own starting figure far more closely.
    EXPECT_NEAR(final, doc["rows"][1]["result"]["finalCapital"].number, 1);
    EXPECT_NEAR(mc["shuffled"]["finalCapital"]["p5"].number, final, 1e-6);
    EXPECT_NEAR(mc["shuffled"]["finalCapital"]["p95"].number, final, 1e-6);
    for (const char* kind : {"shuffled", "bootstrap"})
        for (const char* f :
             {"finalCapital", "maxDrawdownPct", "maxDrawdown", "longestLosingStreak"}) {
            const Json& p = mc[kind][f];
            EXPECT_LE(p["p5"].number, p["p50"].number) << kind << f;
            EXPECT_LE(p["p50"].number, p["p95"].number) << kind << f;
        }
    // The same seed, the same draws.
    Json again = checkedJson(dir.read("b.json"));
    EXPECT_EQ(again["monteCarlo"]["bootstrap"]["maxDrawdown"]["p50"].number,
              mc["bootstrap"]["maxDrawdown"]["p50"].number);
    // The summary row resamples every row's trades.
    auto all = backtest(small + "--monte-carlo 50 --monte-carlo-row 0 --quiet --json " +
                        dir.file("s.json"));
    ASSERT_EQ(all.status, 0);
    Json s = checkedJson(dir.read("s.json"));
    EXPECT_EQ(s["monteCarlo"]["trades"].number, s["rows"][0]["result"]["trades"][2].number);
    // The rows are 0 to 2, so row 9 does not exist. The next line names a row without asking for a
    // simulation, which is refused as well.
    EXPECT_EQ(backtest(small + "--quiet --monte-carlo 10 --monte-carlo-row 9").status, 2);
    EXPECT_EQ(backtest(small + "--quiet --monte-carlo-row 1").status, 2);
}

}  // namespace
