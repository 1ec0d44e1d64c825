// The "analysis" member of kvt-backtest's JSON on small fixtures: its shape and numbers, and the
// same text whatever the number of threads writing its rows.

#include "host/cli/analysis_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_rules.h"
#include "host/cli/backtest_json.h"
#include "support/json_check.h"

namespace kvt::hostapp {
namespace {

// Rows of a run: every row's figures and years, the first (the summary) and every fiftieth with
// a curve; the values differ from row to row so that a row out of place changes the text.
std::vector<AnalysisRow> analysisFixtureRows(std::size_t count, std::size_t curvePoints) {
    std::vector<AnalysisRow> rows(count);
    for (std::size_t i = 0; i < count; ++i) {
        AnalysisRow& r = rows[i];
        const double x = static_cast<double>(i);
        r.figures.bars = static_cast<int>(curvePoints);
        r.figures.firstDate = 20200102;
        r.figures.lastDate = 20231229;
        r.figures.startEquity = 1e6;
        r.figures.endEquity = 1e6 + x * 1234.5678;
        r.figures.totalReturnPct = x / 7;
        r.figures.sharpe = i % 5 ? x / 3 : std::numeric_limits<double>::quiet_NaN();
        r.figures.calmar = std::numeric_limits<double>::infinity();
        r.figures.maxDrawdownPct = 0.1 + x;
        r.figures.drawdowns = static_cast<int>(i % 9);
        r.figures.bestMonth = 202003;
        for (int y = 0; y < 4; ++y) {
            AnalysisYear year;
            year.year = 2020 + y;
            for (std::size_t m = 0; m < 12; ++m) {
                year.hasMonth[m] = (m + i + static_cast<std::size_t>(y)) % 11 != 0;
                year.monthPct[m] = (x - static_cast<double>(m)) / 13;
            }
            year.yearPct = x / (y + 1);
            r.years.push_back(year);
        }
    }
    AnalysisCurve c;
    c.startEquity = 1e6;
    c.hasReference = true;
    for (std::size_t k = 0; k < curvePoints; ++k) {
        AnalysisPoint p;
        p.stamp = DateStamp::fromDate(20200101 + static_cast<int>(k % 28));
        p.equity = 1e6 + static_cast<double>(k) * 0.25;
        p.drawdownPct = static_cast<double>(k % 10) / 3;
        p.reference = k % 17 ? 1e6 - static_cast<double>(k) : std::nan("");
        p.inMarket = k % 3 == 0;
        c.points.push_back(p);
    }
    rows.front().curve = c;
    // Further rows with curves of their own further on, one shorter and without its reference.
    for (std::size_t i = 50; i < count; i += 50) {
        rows[i].curve = c;
        rows[i].curve.points.resize(curvePoints / (i / 50 + 1));
        rows[i].curve.hasReference = i % 100 == 0;
    }
    return rows;
}

TEST(AnalysisJson, WritesEachRowsFiguresYearsAndCurve) {
    std::vector<AnalysisRow> rows = analysisFixtureRows(3, 2);
    rows[2].figures.bars = 0;  // a row without bars: its empty curve is written, not null
    const std::string member = analysisMembers(rows, 2.5);
    ASSERT_EQ(member.rfind("\"analysis\":{\"riskFreePct\":2.5,\"rows\":[{\"figures\":", 0), 0u);
    std::string error;
    auto doc = test::parseJson("{" + member + "}", &error);
    ASSERT_TRUE(doc) << error;
    const test::Json& out = (*doc)["analysis"]["rows"];
    ASSERT_EQ(out.items.size(), 3u);
    // A value that is not finite has no JSON number: null.
    EXPECT_EQ(out[0]["figures"]["sharpe"].kind, test::Json::Kind::Null);
    EXPECT_EQ(out[0]["figures"]["calmar"].kind, test::Json::Kind::Null);
    EXPECT_EQ(out[1]["figures"]["sharpe"].number, 1.0 / 3);
    EXPECT_EQ(out[1]["figures"]["endEquity"].number, 1e6 + 1234.5678);
    EXPECT_EQ(out[1]["figures"]["bestMonth"].number, 202003);
    // A month without bars is null; the others every digit of their double.
    const test::Json& months = out[1]["years"][0]["monthPct"];
    ASSERT_EQ(months.items.size(), 12u);
    EXPECT_EQ(months[10].kind, test::Json::Kind::Null);
    EXPECT_EQ(months[2].number, (1.0 - 2) / 13);
    EXPECT_EQ(out[1]["years"][3]["yearPct"].number, 1.0 / 4);
    // The curve as columns; a row whose curve was not kept has null.
    const test::Json& curve = out[0]["curve"];
    EXPECT_EQ(curve["stamps"][1].text, "2020-01-02 00:00:00");
    EXPECT_EQ(curve["equity"][1].number, 1e6 + 0.25);
    EXPECT_TRUE(curve["inMarket"][0].boolean);
    EXPECT_EQ(curve["inMarket"][1].kind, test::Json::Kind::Bool);
    EXPECT_FALSE(curve["inMarket"][1].boolean);
    EXPECT_EQ(curve["reference"][0].kind, test::Json::Kind::Null);
    EXPECT_EQ(out[1]["curve"].kind, test::Json::Kind::Null);
    EXPECT_EQ(out[2]["curve"]["stamps"].items.size(), 0u);
    EXPECT_EQ(out[2]["curve"]["reference"].kind, test::Json::Kind::Null);
}

TEST(AnalysisJson, TheMemberIsTheSameTextForAnyNumberOfThreads) {
    // More rows than one piece holds for every thread count, a number that does not divide
    // evenly, and curves long enough to be spread over several pieces, the first in the first.
    const std::vector<AnalysisRow> rows = analysisFixtureRows(203, 3000);
    const std::string one = analysisMembers(rows, 0, 1);
    EXPECT_GT(one.size(), 203u * 1000);
    // The rows whose curves were spread over pieces read back whole.
    std::string error;
    auto doc = test::parseJson("{" + one + "}", &error);
    ASSERT_TRUE(doc) << error;
    const test::Json& out = (*doc)["analysis"]["rows"];
    ASSERT_EQ(out.items.size(), 203u);
    EXPECT_EQ(out[0]["curve"]["reference"].items.size(), 3000u);
    EXPECT_EQ(out[50]["curve"]["equity"].items.size(), 1500u);
    EXPECT_EQ(out[50]["curve"]["reference"].kind, test::Json::Kind::Null);
    EXPECT_EQ(out[100]["curve"]["inMarket"].items.size(), 1000u);
    EXPECT_EQ(out[100]["curve"]["reference"].items.size(), 1000u);
    EXPECT_EQ(out[101]["figures"]["drawdowns"].number, 101 % 9);
    for (unsigned threads : {2u, 3u, 8u, 0u})
        EXPECT_EQ(analysisMembers(rows, 0, threads), one) << threads << " threads";
    // Written through a sink in pieces: the same text.
    std::string joined;
    TextSink sink = [&](std::string_view piece) {
        joined += piece;
        return true;
    };
    JsonWriter j(sink);
    ASSERT_TRUE(writeAnalysisMembers(j, rows, 0, 8));
    ASSERT_TRUE(j.drain());
    EXPECT_EQ(joined, one);
}

TEST(AnalysisJson, TheDocumentWritesTheMembersItIsGivenAsItReachesThem) {
    // The members made while the jobs are written, handed over as a callable, give the text
    // they give as members written beforehand.
    SchemeRecord scheme = defaultSchemeRecord();
    FormulaEntry entry = zeroed<FormulaEntry>();
    setFieldText(entry.shortName, "MAEXP");
    ResultStore results;
    RowMap rows;
    ListTexts list;
    const std::vector<AnalysisRow> analysed = analysisFixtureRows(40, 500);
    const std::string monteCarlo = "\"monteCarlo\":{\"row\":1}";
    BacktestDocument doc;
    doc.scheme = &scheme;
    doc.entry = &entry;
    doc.results = &results;
    doc.rows = &rows;
    doc.list = &list;
    const std::string members = analysisMembers(analysed, 1.5) + "," + monteCarlo;
    doc.extraMembers = members;
    const std::string given = backtestJson(doc);
    ASSERT_NE(given.find(",\"analysis\":{\"riskFreePct\":1.5,"), std::string::npos);

    doc.extraMembers = {};
    int calls = 0;
    doc.writeExtraMembers = [&](JsonWriter& j, unsigned threads) {
        ++calls;
        writeAnalysisMembers(j, analysed, 1.5, threads);
        j.values(monteCarlo);
    };
    for (unsigned threads : {1u, 8u}) {
        std::string streamed;
        ASSERT_TRUE(writeBacktestJson(
            doc,
            [&](std::string_view piece) {
                streamed += piece;
                return true;
            },
            threads));
        EXPECT_EQ(streamed, given) << threads << " threads";
    }
    EXPECT_EQ(calls, 2);

    std::ifstream in(KVT_JSON_SCHEMA, std::ios::binary);
    std::string error;
    auto schema = test::parseJson(std::string((std::istreambuf_iterator<char>(in)), {}), &error);
    ASSERT_TRUE(schema) << error;
    // The analysis member as the schema describes it (the Monte Carlo member above is a stand-in).
    const std::string analysisOnly = analysisMembers(analysed, 1.5);
    doc.writeExtraMembers = {};
    doc.extraMembers = analysisOnly;
    auto parsed = test::parseJson(backtestJson(doc), &error);
    ASSERT_TRUE(parsed) << error;
    for (const std::string& e : test::schemaErrors(*schema, *parsed)) ADD_FAILURE() << e;
}

}  // namespace
}  // namespace kvt::hostapp
