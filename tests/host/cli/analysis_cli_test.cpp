// kvt-backtest's analysis beside the terminal's figures, end to end on the sample data: the
// JSON's marked-to-market curves and figures against the rows and against a computation of
// their own from the curves, checked against the schema.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

#include "support/json_check.h"
#include "support/shell_run.h"
#include "support/temp_dir.h"

namespace {

using kvt::test::Json;

const std::string small =
    "--formula MAEXP --instruments 0:000001,1:600001 --from 20230101 --to 20231231 ";

kvt::test::ShellRun backtest(const std::string& args) {
    return kvt::test::runShell(std::string(KVT_BACKTEST) + " --data " + KVT_SAMPLE_DIR + " " +
                               args + " 2>/dev/null");
}

const Json& schema() {
    static const Json s = [] {
        std::ifstream in(KVT_JSON_SCHEMA, std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        auto parsed = kvt::test::parseJson(text);
        EXPECT_TRUE(parsed);
        return parsed ? *parsed : Json{};
    }();
    return s;
}

Json checkedJson(const std::string& text) {
    std::string error;
    auto doc = kvt::test::parseJson(text, &error);
    EXPECT_TRUE(doc) << error;
    if (!doc) return {};
    std::vector<std::string> errors = kvt::test::schemaErrors(schema(), *doc);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);
    return *doc;
}

TEST(AnalysisCli, JsonCurvesAgreeWithTheRowsAndTheirOwnDrawdowns) {
    kvt::test::TempDir dir;
    auto r = backtest(small + "--max-loss 3 --quiet --json " + dir.file("a.json"));
    ASSERT_EQ(r.status, 0);
    Json doc = checkedJson(dir.read("a.json"));
    const Json& rows = doc["analysis"]["rows"];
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
        for (std::size_t k = 0; k < n; ++k) {
            double e = c["equity"][k].number;
            peak = std::max(peak, e);
            double dd = (peak - e) / peak * 100;
            EXPECT_NEAR(c["drawdownPct"][k].number, dd, 1e-9) << i << " " << k;
            deepest = std::max(deepest, dd);
        }
        EXPECT_NEAR(a["figures"]["maxDrawdownPct"].number, deepest, 1e-12);
        // The curve ends flat on the final capital, and starts on the initial one.
        EXPECT_NEAR(a["figures"]["endEquity"].number, result["finalCapital"].number,
                    1e-5 * result["initialCapital"].number);
        EXPECT_EQ(c["startEquity"].number, result["initialCapital"].number);
        if (i == 0) continue;  // the summary row's own drawdown is its deepest row's
        // The marked-to-market drawdown sees at least what the closing points see.
        EXPECT_GE(deepest + 1e-6, result["maxDrawdownPct"].number) << i;
        if (sum.empty()) sum.assign(n, 0.0);
        ASSERT_EQ(sum.size(), n);  // both instruments trade on the same days
        for (std::size_t k = 0; k < n; ++k) sum[k] += c["equity"][k].number;
    }
    const Json& summary = rows[0]["curve"]["equity"];
    ASSERT_EQ(summary.items.size(), sum.size());
    for (std::size_t k = 0; k < sum.size(); ++k) EXPECT_NEAR(summary[k].number, sum[k], 1e-6) << k;
}

TEST(AnalysisCli, RiskFreeRateAndParameterSets) {
    kvt::test::TempDir dir;
    ASSERT_EQ(backtest(small + "--quiet --json " + dir.file("0.json")).status, 0);
    ASSERT_EQ(backtest(small + "--quiet --risk-free 2.5 --json " + dir.file("r.json")).status, 0);
    Json zero = checkedJson(dir.read("0.json")), rate = checkedJson(dir.read("r.json"));
    EXPECT_EQ(rate["analysis"]["riskFreePct"].number, 2.5);
    const Json& a = zero["analysis"]["rows"][1]["figures"];
    const Json& b = rate["analysis"]["rows"][1]["figures"];
    EXPECT_LT(b["sharpe"].number, a["sharpe"].number);
    EXPECT_EQ(b["maxDrawdownPct"].number, a["maxDrawdownPct"].number);

    ASSERT_EQ(
        backtest(small + "--optimize FAST=3:5:1 --yes --quiet --json " + dir.file("o.json")).status,
        0);
    Json opt = checkedJson(dir.read("o.json"));
    const Json& rows = opt["analysis"]["rows"];
    ASSERT_EQ(rows.items.size(), 4u);
    EXPECT_EQ(rows[0]["curve"].kind, Json::Kind::Object);  // the summary's
    double ends = 0;
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(rows[i]["curve"].kind, Json::Kind::Null);
        EXPECT_GT(rows[i]["figures"]["bars"].number, 200);
        ends += rows[i]["figures"]["endEquity"].number;
    }
    EXPECT_NEAR(rows[0]["figures"]["endEquity"].number, ends, 1e-6 * ends);
}

}  // namespace
