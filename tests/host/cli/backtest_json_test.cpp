// The JSON document of kvt-backtest on small fixtures: its numbers, texts and fields byte for byte,
// its pieces, and its schema.

#include "host/cli/backtest_json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_rules.h"
#include "support/json_check.h"

namespace kvt::hostapp {
namespace {

// Starts from an all-zero record, so paramCount, params and name stay zero until the caller fills
// them in. Tests that need many jobs vary either the code or params[0] to get distinct keys.
EvalJob jobKey(std::uint32_t id, std::uint8_t type, std::int32_t number, std::uint16_t market,
               const char* code) {
    EvalJob k = zeroed<EvalJob>();
    k.formulaId = id;
    k.type = type;
    k.number = number;
    k.market = market;
    setFieldText(k.code, code);
    return k;
}

// The day is added to 20230100, so 3 becomes 2023-01-03 and callers must pass a valid day of
// January. The bar index follows from it too: day 3 gives 103 and day 25 gives 125, the numbers
// the expected texts look for. Formula id and code are fixed, whatever job the signal is stored
// under.
TradeSignal signal(int day, std::uint32_t kind, float price, float quantity) {
    TradeSignal s = zeroed<TradeSignal>();
    s.formulaId = 7;
    setFieldText(s.code, "000001");
    s.stamp = DateStamp::fromDate(20230100 + day);
    s.price = price;
    s.quantity = quantity;
    s.amount = price * quantity;
    s.barIndex = 100 + day;
    s.kind = kind;
    return s;
}

// One job of a single-formula run, its list row, a notice; the figures chosen to show how each
// kind of number is written.
struct Fixture {
    SchemeRecord scheme = defaultSchemeRecord();
    FormulaEntry entry = zeroed<FormulaEntry>();
    ResultStore results;
    RowMap rows;
    ListTexts list;
    // The constructor adds the parameter and the name before this key goes to the results, the
    // notice and the rows. All three must carry the same finished key: the name, for instance,
    // shows up in the notice's text.
    EvalJob key = jobKey(7, 2, 3, 0, "000001");

    Fixture() {
        // The engine gets a head without period and adjustment; the document names the real ones.
        scheme.editHead([](SchemeHead& h) { h.period = h.priceAdjust = 0; });
        entry.id = 7;
        entry.type = 2;
        entry.number = 3;
        setFieldText(entry.shortName, "MAEXP");
        setFieldText(entry.description, gbk("均线专家系统"));
        entry.period = 5;
        entry.paramCount = 1;
        // The order here is not the document's: the leading 1 comes out last as "optimise":true,
        // then follow name, minimum, maximum and step, and the final 5 is what "value" shows.
        entry.params[0] = {1, "FAST", 2, 21, 0.5f, 5};
        key.paramCount = 1;
        key.params[0] = 5;
        setFieldText(key.name, gbk("模拟"));

        EvalResult r = zeroed<EvalResult>();
        r.formulaId = 7;
        setFieldText(r.code, "000001");
        r.firstDate = 20230103;
        r.priceChange = 0.1f;            // a float as the float it is, not 0.100000001
        r.priceChangePct = 16777216.0f;  // 2^24: fixed notation, no exponent
        r.signalCount = 3;
        r.initialCapital = 1e6;      // "1000000", not "1e+06"
        r.finalCapital = 0.1 + 0.2;  // a double with every digit
        r.netProfit[0] = 1e21;       // from 1e21 on: an exponent
        r.netProfit[1] = -0.5;
        r.netProfit[2] = 1e-8;                                     // below 1e-7: an exponent
        r.maxDrawdown = std::numeric_limits<double>::quiet_NaN();  // no JSON number: null
        r.marRatio = std::numeric_limits<float>::infinity();
        // The largest finite float. Written as a float it is 3.4028235e+38; widened to a double
        // first, it would need many more digits (3.4028234663852886e+38).
        r.winRatePct = 3.4028235e38f;
        r.feesToNet = 1e-7f;  // the smallest in fixed notation
        // Sixteen threes are the shortest text that reads back as this double. Its expected text
        // ends in a closing brace instead of a comma, which also pins it as the last field of the
        // result.
        r.tradeReturnCv = 1.0 / 3.0;
        r.trades[2] = 2;
        r.drawdownStart = DateStamp::fromDate(20230201);
        TradeSignal exit = signal(25, 1, 11.25f, 100);
        // The gain of the pair: bought at 10.5 and sold at 11.25, 100 pieces give 0.75 * 100 = 75.
        exit.profit = 75;
        exit.returnRatio = 0.0714f;
        // Near one million a float moves in steps of 0.0625, so .25 here and .5 below are held
        // exactly and can be expected digit for digit.
        exit.capitalAfter = 1000073.25f;
        TradeSignal entrySignal = signal(3, 0, 10.5f, 100);
        entrySignal.fee = 0.525f;
        entrySignal.capitalAfter = 998949.5f;
        // Three signals go in, but the middle one, of kind 5, is an ignored one: the document is
        // expected to list the other two and to report "ignoredSignals":1.
        results.store(key, r, {entrySignal, signal(10, 5, 10.75f, 0), exit});
        // 10000 is the number of bars evaluated and 10300 the number available. The -1 stands for
        // no combination item and is written as null.
        results.notice({NoticeKind::BarsCapped, key, 10000, 10300, -1});
        // Rows and list.rows run in parallel: the cells of a row are found by its position, so a
        // test that adds a job here must also add a line of cells there.
        rows[key] = r;
        list.headers = {gbk("品种代码"), gbk("品种名称")};
        list.rows = {{"000001", gbk("模拟")}};
    }

    // The document holds pointers into this fixture and copies none of it, so the fixture must
    // outlive it, and a change made to the fixture afterwards still shows in what is written.
    BacktestDocument doc() {
        BacktestDocument d;
        d.scheme = &scheme;
        d.period = 5;
        d.priceAdjust = 2;
        d.entry = &entry;
        d.results = &results;
        d.rows = &rows;
        d.list = &list;
        d.interrupted = true;
        // Progress is given, not counted: the store holds a single job, yet the document must say
        // 3 of 10 as set here.
        d.jobsDone = 3;
        d.jobsTotal = 10;
        return d;
    }
};

test::Json schema() {
    return test::schemaFile(KVT_JSON_SCHEMA);
}

// An empty answer means two things at once: the text parses as JSON and it follows the schema. A
// parse failure comes back as one entry, so callers need no separate check for it.
std::vector<std::string> violations(const std::string& document) {
    std::string error;
    auto doc = test::parseJson(document, &error);
    if (!doc) return {"not JSON: " + error};
    return test::schemaErrors(schema(), *doc);
}

}  // namespace

TEST(BacktestJson, WritesEveryNumberAsTheValueItHolds) {
    Fixture f;
    std::string j = backtestJson(f.doc());
    // Each text includes the delimiter after the number. Without the comma, "priceChange":0.1
    // would also be found in 0.10000000149, and the test would miss surplus digits.
    const char* expected[] = {
        "\"priceChange\":0.1,",
        "\"priceChangePct\":16777216,",
        "\"initialCapital\":1000000,",
        "\"finalCapital\":0.30000000000000004,",
        "\"netProfit\":[1e+21,-0.5,1e-08],",
        "\"maxDrawdown\":null,",
        "\"marRatio\":null,",
        "\"winRatePct\":3.4028235e+38,",
        "\"feesToNet\":0.0000001,",
        "\"tradeReturnCv\":0.3333333333333333}",
        "\"trades\":[0,0,2],",
        "\"drawdownStart\":\"2023-02-01 00:00:00\",",
        "\"params\":[5,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0],",
    };
    for (const char* e : expected) EXPECT_NE(j.find(e), std::string::npos) << e;
    EXPECT_EQ(j.back(), '\n');
}

TEST(BacktestJson, RecordsTheRunAsItRan) {
    Fixture f;
    std::string j = backtestJson(f.doc());
    const char* expected[] = {
        // The period and adjustment evaluated, not the zeros of the engine's head.
        "{\"scheme\":{\"period\":5,\"priceAdjust\":2,\"startDate\":",
        "\"instruments\":[]},\"formula\":{\"id\":7,\"number\":3,\"type\":2,\"shortName\":\"MAEXP\","
        "\"description\":\"均线专家系统\",\"period\":5,\"paramCount\":1,"
        "\"params\":[{\"name\":\"FAST\",\"value\":5,\"minimum\":2,\"maximum\":21,\"step\":0.5,"
        "\"optimise\":true}],\"conditionLineA\":0,\"conditionOp\":0,\"conditionLineB\":0,"
        "\"conditionConstant\":0},\"combination\":null,",
        "\"interrupted\":true,\"jobsDone\":3,\"jobsTotal\":10,",
        "\"notices\":[{\"kind\":\"barsCapped\",\"market\":0,\"code\":\"000001\",\"item\":null,"
        "\"evaluated\":10000,\"available\":10300,"
        "\"text\":\"000001 模拟：逐K线计算只评测了最后10000根K线"
        "（区间内共10300根）\"}],",
        "\"columns\":[\"品种代码\",\"品种名称\"],\"jobs\":[{\"job\":{\"formulaId\":7,",
        "\"name\":\"模拟\"},\"item\":null,\"result\":{\"formulaId\":7,",
        // The stored list left the ignored signal out, and says so.
        "\"ignoredSignals\":1,\"signals\":[{\"formulaId\":7,\"market\":0,\"code\":\"000001\","
        "\"stamp\":\"2023-01-03 00:00:00\",\"price\":10.5,\"quantity\":100,\"amount\":1050,"
        "\"profit\":0,"
        "\"returnRatio\":0,\"alphaPct\":0,\"fee\":0.525,\"capitalAfter\":998949.5,\"barIndex\":103,"
        "\"kind\":0,\"flag\":0},{",
        "\"returnRatio\":0.0714,",
        "\"capitalAfter\":1000073.25,\"barIndex\":125,\"kind\":1,\"flag\":0}]}],",
        "\"rows\":[{\"job\":{\"formulaId\":7,",
        "\"item\":null,\"cells\":[\"000001\",\"模拟\"],\"result\":{",
    };
    for (const char* e : expected) EXPECT_NE(j.find(e), std::string::npos) << e;
    EXPECT_EQ(j.find("\"kind\":5"), std::string::npos);
}

TEST(BacktestJson, EscapesTexts) {
    struct Case {
        std::string cell;
        const char* json;
    };
    const Case cases[] = {
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {std::string("\x01\t\n", 3), "\"\\u0001\\u0009\\u000a\""},
        {gbk("综合统计"), "\"综合统计\""},
        {"\x81", "\"\xEF\xBF\xBD\""},  // a broken GBK byte: the replacement character
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        Fixture f;
        // One cell under two headers: the closing bracket in the search text shows that the row is
        // written with the cells it has, without padding to the number of columns.
        f.list.rows = {{c.cell}};
        std::string j = backtestJson(f.doc());
        EXPECT_NE(j.find(std::string("\"cells\":[") + c.json + "]"), std::string::npos) << c.json;
    }
}

TEST(BacktestJson, CombinationRecordsEachItemAndEachJobsItem) {
    Fixture f;
    std::vector<CombinationItem> items(2, zeroed<CombinationItem>());
    // A copy of the run's head, whose period is 0. The expected periods 5 and 6 therefore have to
    // come from each item's formula, while the start date and capital set below come from the
    // stored settings.
    SchemeHead own = f.scheme.head();
    own.startDate = 20220101;
    own.initialCapital = 50000;
    items[0].formula = zeroed<FormulaEntry>();
    items[0].formula.id = 7;
    items[0].formula.type = 2;
    items[0].formula.number = 3;  // no name: the stored number stands
    items[0].formula.period = 5;
    storeItemSettings(items[0], own);
    setFieldText(items[0].instrument.code, "000001");
    items[1].formula.id = 8;
    items[1].formula.type = formulaComposite;
    items[1].formula.number = 0;
    items[1].formula.period = 6;
    storeItemSettings(items[1], f.scheme.head());
    items[1].instrument.market = 1;
    setFieldText(items[1].instrument.code, "600001");
    // The combination has no name field of its own here: "name":"MIX" is taken from the document's
    // formula entry.
    setFieldText(f.entry.shortName, "MIX");
    // Agrees with items[1] in formula id, type, number, market and code, as the fixture's key does
    // with items[0]. That is what lets the two jobs be recorded as items 1 and 0.
    EvalJob second = jobKey(8, formulaComposite, 0, 1, "600001");
    f.results.store(second, f.rows.begin()->second, {});
    f.rows[second] = f.rows.begin()->second;
    f.list.rows.push_back({"600001", ""});
    JobContext run;
    run.mode = RunMode::Combination;
    run.items = &items;
    BacktestDocument d = f.doc();
    d.combination = &run;
    std::string j = backtestJson(d);
    const char* expected[] = {
        "\"combination\":{\"name\":\"MIX\",\"items\":[{\"formula\":{\"id\":7,\"number\":3,"
        "\"type\":2,",
        // Each item with its own period and settings; the price adjustment is the run's.
        "\"scheme\":{\"period\":5,\"priceAdjust\":2,\"startDate\":20220101,",
        "\"initialCapital\":50000,",
        "\"instrument\":{\"market\":0,\"code\":\"000001\",\"name\":\"\"}},"
        "{\"formula\":{\"id\":8,\"number\":0,"
        "\"type\":10,",
        "\"scheme\":{\"period\":6,\"priceAdjust\":2,",
        "\"instrument\":{\"market\":1,\"code\":\"600001\",\"name\":\"\"}}]},",
    };
    for (const char* e : expected) EXPECT_NE(j.find(e), std::string::npos) << e;
    // Jobs and rows name their item.
    auto doc = test::parseJson(j);
    ASSERT_TRUE(doc);
    for (const char* list : {"jobs", "rows"}) {
        const test::Json& entries = (*doc)[list];
        ASSERT_EQ(entries.items.size(), 2u) << list;
        EXPECT_EQ(entries[0]["item"].number, 0) << list;
        EXPECT_EQ(entries[1]["item"].number, 1) << list;
    }
    EXPECT_TRUE(violations(j).empty());
}

TEST(BacktestJson, SchemaAcceptsTheDocumentAndCatchesEveryBreak) {
    Fixture f;
    const std::string j = backtestJson(f.doc());
    std::vector<std::string> errors = violations(j);
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors[0]);

    struct Break {
        const char* what;
        std::string from, to;
    };
    // Each replacement touches the first match, so the texts are long enough to hit the intended
    // place: "item":null also occurs in the notice, and only in a job is it followed by "result".
    // The last case fails in the parser, not in the schema.
    const Break breaks[] = {
        {"a flag that is no boolean", "\"interrupted\":true", "\"interrupted\":1"},
        {"a field left out", "\"jobsDone\":3,", ""},
        {"a negative count", "\"jobsTotal\":10", "\"jobsTotal\":-1"},
        {"an ignored signal stored", "\"kind\":0,", "\"kind\":5,"},
        {"an unknown field", "\"rows\":[", "\"extra\":1,\"rows\":["},
        {"a cell that is no text", "\"cells\":[\"000001\"", "\"cells\":[1"},
        {"a side missing", "[1e+21,-0.5,1e-08]", "[1e+21,-0.5]"},
        {"a count that is a fraction", "\"trades\":[0,0,2]", "\"trades\":[0,0,2.5]"},
        {"a stamp in another form", "\"2023-02-01 00:00:00\"", "\"2023-2-1\""},
        {"an unknown notice", "\"kind\":\"barsCapped\"", "\"kind\":\"other\""},
        {"a job's item that is no index", "\"item\":null,\"result\"", "\"item\":\"0\",\"result\""},
        {"a combination that is no object", "\"combination\":null", "\"combination\":[]"},
        {"trailing text", "}\n", "}}\n"},
    };
    for (const Break& b : breaks) {
        std::size_t at = j.find(b.from);
        // Stops the test when the text has changed and is no longer found; replace at npos would
        // throw instead of telling which case is out of date.
        ASSERT_NE(at, std::string::npos) << b.what;
        std::string broken = j;
        broken.replace(at, b.from.size(), b.to);
        EXPECT_FALSE(violations(broken).empty()) << b.what;
    }
}

TEST(BacktestJson, StreamsInPiecesAndStopsAtTheFirstFailedWrite) {
    Fixture f;
    // Enough jobs for several pieces.
    for (int i = 0; i < 3000; ++i) {
        std::string code = "C" + std::to_string(i);
        f.results.store(jobKey(7, 2, 3, 0, code.c_str()), f.rows.begin()->second,
                        {signal(3, 0, 10.5f, 100)});
    }
    const std::string whole = backtestJson(f.doc());
    std::vector<std::size_t> pieces;
    std::string joined;
    ASSERT_TRUE(writeBacktestJson(f.doc(), [&](std::string_view piece) {
        pieces.push_back(piece.size());
        joined += piece;
        return true;
    }));
    EXPECT_EQ(joined, whole);
    EXPECT_GT(pieces.size(), 10u);
    // Streamed: never more than a small part of the document at once.
    for (std::size_t n : pieces) EXPECT_LT(n, whole.size() / 10);

    int calls = 0;
    // The first call gives 1 < 2 and asks for more, the second gives 2 < 2 and reports failure.
    // The writer must then return false.
    EXPECT_FALSE(writeBacktestJson(f.doc(), [&](std::string_view) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);  // nothing more after the piece that failed
}

TEST(BacktestJson, TheDocumentIsTheSameTextForAnyNumberOfThreads) {
    // 1000 jobs with signals of their own: more than one batch for every thread count, and
    // batches that do not divide evenly.
    Fixture f;
    const EvalResult r = f.results.resultMap.begin()->second;
    for (int i = 0; i < 1000; ++i) {
        EvalJob k = f.key;
        // Eighths are exact in a float, so the 1000 values differ from each other. At i = 40 the
        // value is 5, the fixture's own key, so that store is for a job already present.
        k.params[0] = static_cast<float>(i) / 8;
        std::vector<TradeSignal> signals;
        // From 0 to 6 signals per job, and prices that change with i, give jobs of unequal length
        // and different text. A batch put out of order or dropped would change the result.
        for (int s = 0; s < i % 7; ++s)
            signals.push_back(signal(s + 1, s % 2, 10.0f + i * 0.01f, 100));
        f.results.store(k, r, signals);
    }
    // The callback appends without a lock, so the comparison relies on the pieces arriving one at
    // a time and in document order, however many threads prepare them.
    auto written = [&](unsigned threads) {
        std::string all;
        EXPECT_TRUE(writeBacktestJson(
            f.doc(),
            [&](std::string_view piece) {
                all += piece;
                return true;
            },
            threads));
        return all;
    };
    // The single-threaded text is the reference. It alone is checked against the schema, since the
    // others must equal it byte for byte.
    const std::string one = written(1);
    EXPECT_TRUE(violations(one).empty());
    for (unsigned threads : {2u, 3u, 8u}) EXPECT_EQ(written(threads), one) << threads << " threads";
}

}  // namespace kvt::hostapp

namespace kvt::hostapp {

TEST(BacktestJson, TheRowsFollowTheJobsInTheSameTextForAnyNumberOfThreads) {
    auto written = [](const BacktestDocument& doc, unsigned threads) {
        std::string all;
        EXPECT_TRUE(writeBacktestJson(
            doc,
            [&](std::string_view piece) {
                all += piece;
                return true;
            },
            threads));
        return all;
    };
    // Jobs and rows in several pieces each, the last of each short.
    Fixture f;
    const EvalResult r = f.rows.begin()->second;
    for (int i = 0; i < 37; ++i) {
        EvalJob k = f.key;
        // Values 10 to 46 stay clear of the fixture's 5, so the 37 new jobs and the existing one
        // make the 38 expected below.
        k.params[0] = static_cast<float>(i + 10);
        // The remainder keeps the day between 1 and 20, a valid date for signal, though i runs to
        // 36.
        f.results.store(k, r, {signal(i % 20 + 1, 0, 10.0f + static_cast<float>(i), 100)});
        f.rows[k] = r;
    }
    // Gives every row its cells after the rows are complete; with fewer lines than rows the two
    // would no longer match by position.
    f.list.rows.assign(f.rows.size(), {"000001", "x"});
    const std::string one = written(f.doc(), 1);
    for (unsigned threads : {2u, 8u}) EXPECT_EQ(written(f.doc(), threads), one) << threads;
    std::string error;
    auto doc = test::parseJson(one, &error);
    ASSERT_TRUE(doc) << error;
    EXPECT_EQ((*doc)["jobs"].items.size(), 38u);
    ASSERT_EQ((*doc)["rows"].items.size(), 38u);
    // The last row, in the final short piece, must have received its cells too. The size check
    // before it has to stop the test, or index 37 could lie past the end.
    EXPECT_EQ((*doc)["rows"][37]["cells"][1].text, "x");
    EXPECT_TRUE(violations(one).empty());

    // Neither jobs nor rows.
    ResultStore none;
    RowMap noRows;
    ListTexts noList;
    noList.headers = f.list.headers;
    // Keeps the fixture's scheme, formula and headers and swaps just the three lists. With nothing
    // to share out, one thread and eight must both write bare brackets, with no stray comma.
    BacktestDocument empty = f.doc();
    empty.results = &none;
    empty.rows = &noRows;
    empty.list = &noList;
    for (unsigned threads : {1u, 8u})
        EXPECT_NE(written(empty, threads).find("\"jobs\":[],\"rows\":[]}"), std::string::npos);
}

}  // namespace kvt::hostapp
