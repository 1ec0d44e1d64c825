// A shard's JSON read back: every record the very bytes that were written, the run's records
// and the header through their text forms, and damaged documents refused with the place named.

#include "host/cli/shard_json.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>

#include "core/engine/job_share.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_rules.h"
#include "host/cli/shard_merge.h"
#include "host/cli/shard_run.h"

namespace kvt::hostapp {
namespace {

EvalJob key(const char* code, float param) {
    EvalJob k = zeroed<EvalJob>();
    k.formulaId = 9;
    k.type = 2;
    k.number = 4;
    k.market = 1;
    setFieldText(k.code, code);
    setFieldText(k.name, gbk("模拟\"股份\"\\01"));  // a quote and a backslash to escape
    k.paramCount = 2;
    k.params[0] = param;
    k.params[1] = 0.1f;
    k.conditionLineB = -1;
    k.conditionConstant = -0.0f;
    return k;
}

// Every field filled with a value whose text form is a trap: floats that are not short in
// decimal, doubles with all their digits, negative zero, the extremes, a NaN (null).
EvalResult result(const EvalJob& k, int seed) {
    EvalResult r;
    auto* b = reinterpret_cast<unsigned char*>(&r);
    // Bytes below 0x70: every float and double they make is finite.
    for (std::size_t i = 0; i < sizeof r; ++i)
        b[i] = static_cast<unsigned char>((i * 7 + static_cast<std::size_t>(seed)) % 0x70);
    r.formulaId = k.formulaId;
    r.market = k.market;
    setFieldText(r.code, fieldText(k.code));
    setFieldText(r.name, fieldText(k.name));
    r.initialCapital = 0.1 + 0.2;
    r.finalCapital = -0.0;
    r.maxDrawdown = std::numeric_limits<double>::quiet_NaN();
    r.marRatio = std::numeric_limits<float>::denorm_min();
    r.priceChange = std::numeric_limits<float>::max();
    r.netProfit[2] = std::numeric_limits<double>::lowest();
    r.returnPct[1] = 1e-7f;
    r.feeRatePct[0] = 16777217.0f;
    // Whole numbers, read without a decimal conversion: a float whose shortest text is not its
    // value, the longest whole double so read, one a digit longer, negative zero in an array.
    r.tradedQty[0] = 123456792.0f;
    r.grossProfit[0] = 123456789012345.0;
    r.grossProfit[1] = -1234567890123456.0;
    r.grossLoss[0] = -0.0;
    r.trades[2] = std::numeric_limits<std::int32_t>::min();
    r.drawdownStart = {2024, 2, 29, 23, 59, 58};
    r.drawdownEnd = {};
    // Bytes the document does not carry: every field but the texts' tails is written.
    return r;
}

TradeSignal signal(const EvalJob& k, int i) {
    TradeSignal s = zeroed<TradeSignal>();
    s.formulaId = k.formulaId;
    s.market = static_cast<std::uint8_t>(k.market);
    setFieldText(s.code, fieldText(k.code));
    s.stamp = {2023, 1, static_cast<std::uint8_t>(3 + i), 9, 30, 0};
    s.price = 10.0f / 3.0f;
    s.quantity = static_cast<float>(100 * i);
    s.amount = 1e21f;
    s.profit = -1e-8f;
    s.returnRatio = 0.0714f;
    s.capitalAfter = 1000073.25f;
    s.barIndex = 100 + i;
    s.kind = static_cast<std::uint32_t>(i);
    s.flag = 1;
    return s;
}

struct Fixture {
    SchemeRecord scheme = defaultSchemeRecord();
    FormulaEntry entry = zeroed<FormulaEntry>();
    ResultStore results;
    RowMap rows;
    ListTexts list;
    ShardHeader header;

    Fixture() {
        entry.id = 9;
        setFieldText(entry.shortName, "MAEXP");
        EvalJob a = key("000001", 5), b = key("600001", 1.0f / 3.0f);
        results.store(a, result(a, 1), {signal(a, 0), signal(a, 5), signal(a, 1)});
        results.store(b, result(b, 2), {});
        results.notice({NoticeKind::BarsCapped, b, 10000, 10300, -1});
        list.headers = {"A"};
        header.index = 2;
        header.count = 3;
        header.firstJob = 4;
        header.endJob = 6;
        header.totalJobs = 9;
        ShardRunRecords run;
        run.request.formulas = {entry};
        run.request.barLimit = 77;
        run.evaluated = scheme;
        run.entry = entry;
        header.run = encodeShardRun(run);
        header.digest = shardDigestText(shardDigest(header.run));
        header.noticeJobs = {b};
    }

    std::string text() { return textOf(results, header, 2); }

    // The header of shard `index` of `count` over `total` jobs.
    ShardHeader shareHeader(int index, int count, int total) const {
        ShardHeader h = header;
        h.index = index;
        h.count = count;
        h.totalJobs = total;
        JobRange range = shareRange({index - 1, count}, total);
        h.firstJob = range.first;
        h.endJob = range.end;
        h.noticeJobs.clear();
        return h;
    }

    // The shard file of `jobs` jobs done, stored in part, under the header h.
    std::string textOf(const ResultStore& part, const ShardHeader& h, int jobs) {
        BacktestDocument d;
        d.scheme = &scheme;
        d.entry = &entry;
        d.results = &part;
        d.rows = &rows;
        d.list = &list;
        d.jobsDone = jobs;
        d.jobsTotal = jobs;
        std::string all;
        ShardJsonSink sink(
            [&](std::string_view piece) {
                all += piece;
                return true;
            },
            shardSection(h));
        EXPECT_TRUE(writeBacktestJson(d, std::ref(sink), 2));
        EXPECT_TRUE(sink.finish());
        return all;
    }
};

TEST(ShardJson, ReadsBackTheVeryRecordsWritten) {
    Fixture f;
    std::string text = f.text();
    ASSERT_EQ(text.substr(text.size() - 2), "}\n");
    ShardHeader h;
    std::string error;
    ASSERT_TRUE(readShardHeader(text, h, error)) << error;
    EXPECT_EQ(h.index, 2);
    EXPECT_EQ(h.count, 3);
    EXPECT_EQ(h.firstJob, 4);
    EXPECT_EQ(h.endJob, 6);
    EXPECT_EQ(h.totalJobs, 9);
    EXPECT_EQ(h.run, f.header.run);
    ASSERT_EQ(h.noticeJobs.size(), 1u);
    EXPECT_EQ(std::memcmp(&h.noticeJobs[0], &f.header.noticeJobs[0], sizeof(EvalJob)), 0);

    ResultStore read;
    ShardState state;
    ASSERT_TRUE(readShardJobs(text, h, read, state, error)) << error;
    EXPECT_FALSE(state.interrupted);
    EXPECT_EQ(state.jobsDone, 2);
    ASSERT_EQ(read.resultMap.size(), f.results.resultMap.size());
    for (const auto& [k, r] : f.results.resultMap) {
        auto got = read.resultMap.find(k);
        ASSERT_NE(got, read.resultMap.end());
        EXPECT_EQ(std::memcmp(&got->first, &k, sizeof k), 0);
        // The texts' bytes after their NUL are not in the document; all else is.
        EvalResult want = r;
        std::memset(want.code, 0, sizeof want.code);
        std::memset(want.name, 0, sizeof want.name);
        setFieldText(want.code, fieldText(r.code));
        setFieldText(want.name, fieldText(r.name));
        EXPECT_EQ(std::memcmp(&got->second, &want, sizeof want), 0) << fieldText(k.code);
        const auto& signals = f.results.signalMap.at(k);
        const auto& back = read.signalMap.at(k);
        ASSERT_EQ(back.size(), signals.size());
        if (!back.empty()) {
            EXPECT_EQ(std::memcmp(back.data(), signals.data(), back.size() * sizeof(TradeSignal)),
                      0);
        }
    }
    // One ignored signal of the first job, none of the second.
    ASSERT_EQ(read.ignoredMap.size(), 1u);
    EXPECT_EQ(read.ignoredMap.begin()->second, 1u);
    EXPECT_EQ(f.results.ignoredMap.begin()->second, 1u);
    ASSERT_EQ(read.notices.size(), 1u);
    EXPECT_EQ(read.notices[0].evaluated, 10000);
    EXPECT_EQ(read.notices[0].available, 10300);
    EXPECT_EQ(std::memcmp(&read.notices[0].job, &f.header.noticeJobs[0], sizeof(EvalJob)), 0);

    std::optional<ShardRunRecords> run = decodeShardRun(h.run);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->request.barLimit, 77);
    ASSERT_EQ(run->request.formulas.size(), 1u);
    EXPECT_EQ(std::memcmp(&run->entry, &f.entry, sizeof f.entry), 0);
    EXPECT_EQ(run->evaluated.bytes(), f.scheme.bytes());
}

// A damaged document is refused with what was wrong and where; a damaged header likewise.
TEST(ShardJson, RefusesDamagedDocuments) {
    Fixture f;
    const std::string text = f.text();
    struct Case {
        std::string from, to;  // the first `from` becomes `to`
        std::string message;
    };
    const Case cases[] = {
        {"\"barIndex\":100,", "", "a signal lacks the field barIndex"},
        {"\"price\":", "\"prize\":", "a signal has no field prize"},
        {"\"params\":[5,", "\"params\":[5,1,", "a job field params has too many values"},
        {"\"turnover\":[", "\"turnover\":[1,", "a result field turnover has too many values"},
        {"\"formulaId\":9,\"market\":1,", "\"formulaId\":9,\"market\":70000,",
         "a whole number of the field's range expected"},
        {"\"stamp\":\"2023-01-03", "\"stamp\":\"2023/01/03", "a stamp YYYY-MM-DD HH:MM:SS"},
        {"\"price\":", "\"price\":x", "a number expected"},
        {"\"jobs\":[{", "\"jobs\":[{]", "a text expected"},
        {"\"jobs\":[{\"job\":", "\"jobs\":[{\"jab\":", "a job without its key"},
        {",\"result\":{", ",\"resalt\":{", "a job without its result"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        std::string damaged = text;
        std::size_t at = damaged.find(c.from);
        ASSERT_NE(at, std::string::npos);
        damaged.replace(at, c.from.size(), c.to);
        ShardHeader h;
        std::string error;
        ASSERT_TRUE(readShardHeader(damaged, h, error)) << error;
        ResultStore read;
        ShardState state;
        EXPECT_FALSE(readShardJobs(damaged, h, read, state, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_NE(error.find(" at byte "), std::string::npos) << error;
    }
    // The end cut off: the header is gone.
    ShardHeader h;
    std::string error;
    EXPECT_FALSE(readShardHeader(text.substr(0, text.size() / 2), h, error));
    EXPECT_NE(error.find("no \"shard\" member"), std::string::npos) << error;
    // The run's records changed: they no longer give the digest.
    std::string changed = text;
    changed.insert(changed.find("\"run\":\"") + 7, "AAAA");
    EXPECT_FALSE(readShardHeader(changed, h, error));
    EXPECT_NE(error.find("do not give its digest"), std::string::npos) << error;
}

// A file read by several threads at once, each from an element of "jobs" on, gives the list
// and the first fault that one reading in order gives, wherever the stretches begin and whatever
// the fault: a damaged value, a comma gone (the stretches no longer meet), a job's text that
// looks like the beginning of an element.
TEST(ShardJson, ReadsInStretchesAsInOrder) {
    Fixture f;
    for (int i = 0; i < 40; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "6%05d", i);
        EvalJob k = key(code, static_cast<float>(i));
        if (i == 17) setFieldText(k.name, ",{\"job\":{");  // the text a stretch begins at
        std::vector<TradeSignal> signals;
        for (int s = 0; s < i % 4; ++s) signals.push_back(signal(k, s));
        f.results.store(k, result(k, i), signals);
    }
    const std::string text = f.text();
    ShardHeader h;
    std::string error;
    ASSERT_TRUE(readShardHeader(text, h, error)) << error;
    struct Damage {
        std::string from, to;
        int nth;  // which occurrence of from
    };
    const Damage damages[] = {
        {"", "", 0},  // none
        {"\"price\":", "\"price\":x", 20},
        {"\"price\":", "\"price\":x", 45},
        {"},{\"job\":", "}{\"job\":", 10},
        {"},{\"job\":", "}{\"job\":", 30},
        {"\"barIndex\":", "\"barIndex\":1e999,\"b\":", 33},
        {"\"signals\":[", "\"signals\":[[", 25},
        {"\"ignoredSignals\":", "\"ignoredSignals\":-1", 41},  // the last job
    };
    for (const Damage& d : damages) {
        std::string damaged = text;
        std::size_t at = 0;
        for (int n = 0; !d.from.empty() && n <= d.nth; ++n) {
            at = damaged.find(d.from, n == 0 ? 0 : at + 1);
            ASSERT_NE(at, std::string::npos) << d.from << " " << n;
        }
        if (!d.from.empty()) damaged.replace(at, d.from.size(), d.to);
        ShardJobList whole;
        ShardState wholeState;
        std::string wholeError;
        bool wholeOk = readShardJobList(damaged, h, whole, wholeState, wholeError);
        EXPECT_EQ(wholeOk, d.from.empty()) << d.from << ": " << wholeError;
        for (unsigned threads : {2u, 3u, 8u})
            for (std::size_t stretch : {std::size_t{1}, std::size_t{700}, std::size_t{3000}}) {
                SCOPED_TRACE(d.from + " " + std::to_string(d.nth) + ", " + std::to_string(threads) +
                             " threads of " + std::to_string(stretch));
                ShardJobList read;
                ShardState state;
                std::string readError;
                EXPECT_EQ(readShardJobList(damaged, h, read, state, readError, threads, stretch),
                          wholeOk);
                EXPECT_EQ(readError, wholeError);
                ASSERT_EQ(read.texts.size(), whole.texts.size());
                for (std::size_t i = 0; i < read.texts.size(); ++i) {
                    EXPECT_EQ(read.texts[i].offset, whole.texts[i].offset);
                    EXPECT_EQ(read.texts[i].size, whole.texts[i].size);
                    EXPECT_EQ(std::memcmp(&read.results[i].mapped(), &whole.results[i].mapped(),
                                          sizeof(EvalResult)),
                              0);
                    ASSERT_EQ(read.signals[i].size(), whole.signals[i].size());
                    EXPECT_EQ(read.ignored[i], whole.ignored[i]);
                }
                EXPECT_EQ(read.notices.size(), whole.notices.size());
                EXPECT_EQ(state.jobsDone, wholeState.jobsDone);
            }
    }
}

// The fixture's jobs under names written without escapes, so that every record of the document
// stands in the writer's own form: keys in their order, nothing between the pieces.
struct PlainFixture : Fixture {
    PlainFixture() {
        results.clear();
        EvalJob a = key("000001", 5), b = key("600001", 1.0f / 3.0f);
        setFieldText(a.name, gbk("模拟股份01"));
        setFieldText(b.name, "Plain 02");
        results.store(a, result(a, 1), {signal(a, 0), signal(a, 5), signal(a, 1)});
        results.store(b, result(b, 2), {});
        results.notice({NoticeKind::BarsCapped, b, 10000, 10300, -1});
        header.noticeJobs = {b};
    }
};

// text with the first value of `key` after `after` written as `value`, after a space where
// spaced (which takes its record out of the writer's form).
std::string withValue(std::string text, const std::string& key, const std::string& value,
                      bool spaced, const std::string& after = "\"jobs\":[") {
    std::size_t at = text.find("\"" + key + "\":", text.find(after));
    EXPECT_NE(at, std::string::npos) << key;
    at += key.size() + 3;
    text.replace(at, text.find_first_of(",]}", at) - at, (spaced ? " " : "") + value);
    return text;
}

// A document's jobs read back, or its fault.
struct ReadBack {
    bool ok = false;
    std::string error;
    ShardJobList list;
};

ReadBack readBack(const std::string& text, const ShardHeader& header) {
    ReadBack r;
    ShardState state;
    r.ok = readShardJobList(text, header, r.list, state, r.error);
    return r;
}

const TradeSignal* firstSignal(const ShardJobList& list) {
    for (const auto& signals : list.signals)
        if (!signals.empty()) return &signals.front();
    return nullptr;
}

// Every record the same bytes in both lists.
void expectSameRecords(const ShardJobList& a, const ShardJobList& b) {
    ASSERT_EQ(a.texts.size(), b.texts.size());
    for (std::size_t i = 0; i < a.texts.size(); ++i) {
        EXPECT_EQ(std::memcmp(&a.texts[i].key, &b.texts[i].key, sizeof(EvalJob)), 0) << i;
        EXPECT_EQ(std::memcmp(&a.results[i].mapped(), &b.results[i].mapped(), sizeof(EvalResult)),
                  0)
            << i;
        ASSERT_EQ(a.signals[i].size(), b.signals[i].size()) << i;
        if (!a.signals[i].empty()) {
            EXPECT_EQ(std::memcmp(a.signals[i].data(), b.signals[i].data(),
                                  a.signals[i].size() * sizeof(TradeSignal)),
                      0)
                << i;
        }
        EXPECT_EQ(a.ignored[i], b.ignored[i]) << i;
    }
}

// Records in the writer's own form, and the same records written otherwise (spaces, keys out
// of order, escapes, other forms of the same numbers), give the very bytes that were stored.
TEST(ShardJson, ReadsTheWritersFormAsEveryOtherForm) {
    PlainFixture f;
    const std::string text = f.text();
    ASSERT_EQ(text.find("\\\""), std::string::npos);  // no escape in the records
    ShardHeader h;
    std::string error;
    ASSERT_TRUE(readShardHeader(text, h, error)) << error;
    ReadBack plain = readBack(text, h);
    ASSERT_TRUE(plain.ok) << plain.error;
    ASSERT_EQ(plain.list.texts.size(), f.results.resultMap.size());
    std::size_t i = 0;
    for (const auto& [k, r] : f.results.resultMap) {
        SCOPED_TRACE(fieldText(k.code));
        EXPECT_EQ(std::memcmp(&plain.list.texts[i].key, &k, sizeof k), 0);
        EvalResult want = r;  // the texts' bytes after their NUL are not in the document
        std::memset(want.code, 0, sizeof want.code);
        std::memset(want.name, 0, sizeof want.name);
        setFieldText(want.code, fieldText(r.code));
        setFieldText(want.name, fieldText(r.name));
        EXPECT_EQ(std::memcmp(&plain.list.results[i].mapped(), &want, sizeof want), 0);
        const auto& signals = f.results.signalMap.at(k);
        ASSERT_EQ(plain.list.signals[i].size(), signals.size());
        if (!signals.empty()) {
            EXPECT_EQ(std::memcmp(plain.list.signals[i].data(), signals.data(),
                                  signals.size() * sizeof(TradeSignal)),
                      0);
        }
        ++i;
    }

    struct Case {
        std::string from, to;  // every `from` becomes `to`
    };
    const Case cases[] = {
        {"\"market\":1,", "\"market\": 1,"},
        {"{\"formulaId\":9,\"market\":1,", "{\"market\":1,\"formulaId\":9,"},
        {"\"code\":\"000001\"", "\"code\":\"\\u0030\\u00300001\""},
        {"\"name\":\"Plain 02\"", "\"name\":\"Pl\\u0061in\\u002002\""},
        {"\"stamp\":\"", "\"stamp\":\t\""},
        {"\"price\":3.3333333,", "\"price\":33.333333e-1,"},
        {"\"conditionConstant\":-0,", "\"conditionConstant\":-0.0e0,"},
        {"\"finalCapital\":-0,", "\"finalCapital\":-0E+0,"},
        {"\"maxDrawdown\":null", "\"maxDrawdown\" : null"},
        {"\"initialCapital\":0.30000000000000004", "\"initialCapital\":30000000000000004e-17"},
        {"\"barIndex\":100", "\"barIndex\":00100"},
        {"\"tradedQty\":[123456792,", "\"tradedQty\":[123456789,"},  // the same float
        {"}", "}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        std::string changed = text;
        std::size_t count = 0;
        for (std::size_t at = 0; (at = changed.find(c.from, at)) != std::string::npos;
             at += c.to.size(), ++count)
            changed.replace(at, c.from.size(), c.to);
        ASSERT_GT(count, 0u);
        ReadBack other = readBack(changed, h);
        ASSERT_TRUE(other.ok) << other.error;
        expectSameRecords(plain.list, other.list);
    }
}

// A figure is the value std::from_chars gives its text, or refused as it refuses it, read in
// the writer's form of its record or in another; a whole number is refused outside its field's
// range or written as no integer.
TEST(ShardJson, ReadsEveryNumberAsItsTextConverts) {
    PlainFixture f;
    const std::string text = f.text();
    ShardHeader h;
    std::string error;
    ASSERT_TRUE(readShardHeader(text, h, error)) << error;
    const char* const decimals[] = {
        "0", "-0", "7", "-7", "0.1", "-0.0", "1e-08", "1E+21", "1e21", "007", "2.50", "16777216",
        "16777217",  // halfway between two floats: to the even one
        "16777219", "123456789", "-0.000052700005", "0.37000012",
        // The nearest double is halfway between two floats, the number itself is not: rounded
        // through a double it would go the wrong way.
        "76.01402664184571", "4008833684565616e-21", "0.000004008833684565616",
        "5204344727098942e-17", "1585268876169721e-21",
        // Digits past what one exact operation takes.
        "36.482511438429356", "9007199254740993", "9007199254740992", "0.30000000000000004",
        "123456789012345678901", "12345678901234567890e-30", "1e-22", "1e-23", "1e22", "1e23",
        "9e37", "3.4028235e+38", "3.4028236e+38", "3.5e38", "1e-45", "1e-46",
        "1.7976931348623157e308", "1e400", "4.9e-324", "1e-400",
        // Not the writer's forms; converted as from_chars converts them, or refused.
        "1.", ".5", "-", "1e", "1e+", "+1", "1.5.2", "1-2"};
    for (const char* t : decimals)
        for (bool spaced : {false, true}) {
            SCOPED_TRACE(std::string(t) + (spaced ? " after a space" : ""));
            const std::string_view s(t);
            float wantFloat = 0;
            double wantDouble = 0;
            auto fr = std::from_chars(s.data(), s.data() + s.size(), wantFloat);
            auto dr = std::from_chars(s.data(), s.data() + s.size(), wantDouble);
            const bool floatOk = fr.ec == std::errc() && fr.ptr == s.data() + s.size();
            const bool doubleOk = dr.ec == std::errc() && dr.ptr == s.data() + s.size();
            ReadBack asFloat = readBack(withValue(text, "priceChange", t, spaced), h);
            ReadBack asDouble = readBack(withValue(text, "initialCapital", t, spaced), h);
            ASSERT_EQ(asFloat.ok, floatOk) << asFloat.error;
            ASSERT_EQ(asDouble.ok, doubleOk) << asDouble.error;
            if (floatOk) {
                float got = asFloat.list.results[0].mapped().priceChange;
                EXPECT_EQ(std::memcmp(&got, &wantFloat, sizeof got), 0) << got << " " << wantFloat;
            } else {
                EXPECT_NE(asFloat.error.find("a bad number"), std::string::npos) << asFloat.error;
            }
            if (doubleOk) {
                double got = asDouble.list.results[0].mapped().initialCapital;
                EXPECT_EQ(std::memcmp(&got, &wantDouble, sizeof got), 0)
                    << got << " " << wantDouble;
            } else {
                EXPECT_NE(asDouble.error.find("a bad number"), std::string::npos) << asDouble.error;
            }
        }

    struct Whole {
        const char* text;
        std::optional<long long> barIndex;  // int32
        std::optional<long long> market;    // uint8
    };
    const Whole wholes[] = {
        {"0", 0, 0},
        {"-0", 0, 0},
        {"255", 255, 255},
        {"256", 256, std::nullopt},
        {"-1", -1, std::nullopt},
        {"0100", 100, 100},
        {"2147483647", 2147483647, std::nullopt},
        {"-2147483648", -2147483648LL, std::nullopt},
        {"2147483648", std::nullopt, std::nullopt},
        {"123456789012345678901", std::nullopt, std::nullopt},
        {"1.0", std::nullopt, std::nullopt},
        {"1e2", std::nullopt, std::nullopt},
        {"-", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
    };
    for (const Whole& w : wholes)
        for (bool spaced : {false, true}) {
            SCOPED_TRACE(std::string(w.text) + (spaced ? " after a space" : ""));
            // The first signal's fields.
            const std::string signal = "\"signals\":[{";
            ReadBack bar = readBack(withValue(text, "barIndex", w.text, spaced, signal), h);
            ReadBack market = readBack(withValue(text, "market", w.text, spaced, signal), h);
            ASSERT_EQ(bar.ok, w.barIndex.has_value()) << bar.error;
            ASSERT_EQ(market.ok, w.market.has_value()) << market.error;
            if (w.barIndex) {
                EXPECT_EQ(+firstSignal(bar.list)->barIndex, *w.barIndex);  // packed: by value
            }
            if (w.market) {
                EXPECT_EQ(+firstSignal(market.list)->market, *w.market);
            }
            for (const ReadBack* r : {&bar, &market}) {
                if (!r->ok) {
                    EXPECT_NE(r->error.find("a whole number of the field's range expected"),
                              std::string::npos)
                        << r->error;
                }
            }
        }
}

TEST(ShardRun, Base64RoundTripsEveryLength) {
    std::string bytes;
    for (int i = 0; i < 260; ++i) {
        std::optional<std::string> back = base64Bytes(base64Text(bytes));
        ASSERT_TRUE(back) << i;
        EXPECT_EQ(*back, bytes) << i;
        bytes += static_cast<char>(i * 37);
    }
    EXPECT_EQ(base64Text("Man"), "TWFu");
    EXPECT_EQ(base64Text("Ma"), "TWE=");
    EXPECT_EQ(base64Text("M"), "TQ==");
    for (const char* bad : {"TWF", "TW=u", "T===", "TWF*"}) EXPECT_FALSE(base64Bytes(bad)) << bad;
}

// The id the shards agree on: the same for the same run, another for another run, never 0.
TEST(ShardRun, TheRunIdFollowsTheRunNotTheClock) {
    RunRequest a;
    a.formulas = {zeroed<FormulaEntry>()};
    a.formulas[0].id = 1700000000;
    FormulaEntry entry = a.formulas[0];
    RunRequest b = a;
    b.formulas[0].id = 1700000123;  // started another second
    EXPECT_EQ(shardRunId(a, entry), shardRunId(b, a.formulas[0]));
    RunRequest c = a;
    c.barLimit = 5;
    EXPECT_NE(shardRunId(a, entry), shardRunId(c, entry));
    EXPECT_NE(shardRunId(a, entry), 0u);
    EXPECT_FALSE(decodeShardRun("kvt"));
    std::string bytes = encodeShardRun({a, a.scheme, entry});
    EXPECT_TRUE(decodeShardRun(bytes));
    EXPECT_FALSE(decodeShardRun(bytes.substr(0, bytes.size() - 1)));
    EXPECT_FALSE(decodeShardRun(bytes + "x"));
}

// A set of shards' headers is one run covered once, or the fault is named.
// Two shards' files merged give the document of the whole store byte for byte: the jobs of
// the two interleaved in the store's order, a job's text larger than a piece of the output (it
// goes out straight from its file) among small ones that are gathered.
TEST(ShardMerge, MergedFilesGiveTheWholeDocument) {
    Fixture f;
    ResultStore whole, parts[2];
    for (int param = 0; param < 4; ++param)
        for (const char* code : {"000001", "300002", "600003"}) {
            EvalJob k = key(code, static_cast<float>(param));
            std::vector<TradeSignal> signals;
            int count = param == 1 && code[0] == '3' ? 400 : param;  // 400: over 64 kB of text
            for (int i = 0; i < count; ++i) signals.push_back(signal(k, i % 20));
            whole.store(k, result(k, param), signals);
            // 6 jobs each, whose keys interleave in the store's order.
            parts[code[0] != '6' && param < 3 ? 0 : 1].store(k, result(k, param), signals);
        }
    auto document = [&](const ResultStore& store, long long jobs) {
        BacktestDocument d;
        d.scheme = &f.scheme;
        d.entry = &f.entry;
        d.results = &store;
        d.rows = &f.rows;
        d.list = &f.list;
        d.jobsDone = static_cast<int>(jobs);
        d.jobsTotal = static_cast<float>(jobs);
        return d;
    };
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("kvt-merge-test-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(dir);
    std::vector<std::string> paths;
    for (int index = 1; index <= 2; ++index) {
        const ShardHeader h = f.shareHeader(index, 2, 12);
        std::string text;
        ShardJsonSink sink(
            [&](std::string_view piece) {
                text += piece;
                return true;
            },
            shardSection(h));
        ASSERT_TRUE(writeBacktestJson(document(parts[index - 1], 6), std::ref(sink), 2));
        ASSERT_TRUE(sink.finish());
        paths.push_back((dir / ("shard-" + std::to_string(index) + ".json")).string());
        std::FILE* out = std::fopen(paths.back().c_str(), "wb");
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
        std::fclose(out);
    }
    ShardMerge merge;
    mergeShardFiles({paths[1], paths[0]}, merge);
    ASSERT_TRUE(merge.ok) << merge.error;
    EXPECT_EQ(merge.jobsDone, 12);
    ResultStore store;
    takeMergedStore(merge, store);
    ASSERT_EQ(store.resultMap.size(), whole.resultMap.size());
    auto wholeJob = whole.resultMap.begin();
    for (const auto& [k, r] : store.resultMap) {
        EXPECT_EQ(std::memcmp(&k, &wholeJob->first, sizeof k), 0);
        EXPECT_EQ(std::memcmp(&r, &wholeJob->second, sizeof r), 0);
        EXPECT_EQ(store.signalMap.at(k).size(), whole.signalMap.at(k).size());
        ++wholeJob;
    }
    auto text = [](auto write) {
        std::string all;
        std::size_t largest = 0;
        EXPECT_TRUE(write([&](std::string_view piece) {
            all += piece;
            largest = std::max(largest, piece.size());
            return true;
        }));
        return std::make_pair(all, largest);
    };
    auto [expected, unused] =
        text([&](const TextSink& out) { return writeBacktestJson(document(whole, 12), out, 2); });
    auto [merged, largest] =
        text([&](const TextSink& out) { return writeMergedJson(document(whole, 12), merge, out); });
    EXPECT_EQ(merged, expected);
    EXPECT_GT(largest, std::size_t{1} << 16);  // the large job went out whole

    // Written to a file on a thread of its own, begun before the rows and the list are given:
    // the same text. Given up halfway, it leaves the target as it was and no file beside it.
    const std::string target = (dir / "merged.json").string();
    auto head = [&] {
        static const RowMap noRows;
        static const ListTexts noList;
        BacktestDocument d = document(whole, 12);
        d.rows = &noRows;
        d.list = &noList;
        d.columns = &f.list.headers;
        return d;
    };
    {
        MergedJsonFile file;
        ASSERT_TRUE(file.begin(target, head(), merge));
        file.document() = document(whole, 12);
        file.restIsMade();
        ASSERT_TRUE(file.finish());
    }
    std::ifstream written(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), expected);
    {
        MergedJsonFile file;
        ASSERT_TRUE(file.begin(target, head(), merge));
        file.abandon();
    }
    std::ifstream kept(target, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), expected);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        files += !entry.is_directory();
    EXPECT_EQ(files, 3);  // the two shards and the merged file
    std::filesystem::remove_all(dir);
}

// Three shards whose keys interleave, one key held by all three (the third's within the
// tolerance of the others'): the store's order, the key as the first shard holds it and the
// values as the last holds them.
TEST(ShardMerge, KeepsTheLastShardsValuesOfAKeyHeldTwice) {
    Fixture f;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("kvt-merge-twice-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(dir);
    const float held = 6.0f;
    const float params[3][3] = {{0, 3, held}, {1, 4, held}, {2, 5, held + 0.000001f}};
    std::vector<std::string> paths;
    for (int index = 1; index <= 3; ++index) {
        ResultStore part;
        for (float param : params[index - 1]) {
            EvalJob k = key("000001", param);
            part.store(k, result(k, index * 10 + static_cast<int>(param)),
                       std::vector<TradeSignal>(static_cast<std::size_t>(index), signal(k, 0)));
        }
        const std::string text = f.textOf(part, f.shareHeader(index, 3, 9), 3);
        paths.push_back((dir / ("shard-" + std::to_string(index) + ".json")).string());
        std::ofstream(paths.back(), std::ios::binary) << text;
    }
    ShardMerge merge;
    mergeShardFiles({paths[2], paths[0], paths[1]}, merge);
    ASSERT_TRUE(merge.ok) << merge.error;
    ResultStore store;
    takeMergedStore(merge, store);
    std::filesystem::remove_all(dir);
    // param: the shard (1 to 3) whose values the job holds
    const std::pair<float, int> want[] = {{0, 1}, {1, 2}, {2, 3},   {3, 1},
                                          {4, 2}, {5, 3}, {held, 3}};
    ASSERT_EQ(store.resultMap.size(), std::size(want));
    auto job = store.resultMap.begin();
    for (const auto& [param, shard] : want) {
        SCOPED_TRACE(param);
        const EvalJob k = key("000001", param);
        EXPECT_EQ(std::memcmp(&job->first, &k, sizeof k), 0);  // the first shard's key
        EvalResult r = result(k, shard * 10 + static_cast<int>(param));
        EXPECT_EQ(+job->second.calendarDays, +r.calendarDays);  // packed: by value
        EXPECT_EQ(store.signalMap.at(k).size(), static_cast<std::size_t>(shard));
        ++job;
    }
    ASSERT_EQ(merge.jobTexts.size(), std::size(want));
    EXPECT_NE(merge.jobTexts.back().find("\"params\":[6.000001,"), std::string_view::npos);
}

TEST(ShardMerge, NamesTheShardsMissingOrDoubled) {
    auto file = [](const char* path, int index, int count, const char* digest = "d") {
        ShardFile f{path, {}};
        f.header.index = index;
        f.header.count = count;
        f.header.totalJobs = 10;
        JobRange r = shareRange({index - 1, count}, 10);
        f.header.firstJob = r.first;
        f.header.endJob = r.end;
        f.header.digest = digest;
        return f;
    };
    struct Case {
        std::vector<ShardFile> files;
        std::string fault;
    };
    ShardFile shifted = file("x", 2, 3);
    shifted.header.firstJob += 1;
    const Case cases[] = {
        {{file("a", 1, 3), file("b", 2, 3), file("c", 3, 3)}, ""},
        {{file("c", 3, 3), file("a", 1, 3), file("b", 2, 3)}, ""},
        {{file("a", 1, 3), file("c", 3, 3)}, "shard 2/3 is missing: run it (array index 2)"},
        {{file("b", 2, 4)}, "shards 1, 3, 4 of 4 are missing"},
        {{file("a", 1, 2), file("b", 2, 2), file("c", 2, 2)},
         "shard 2/2 is given 2 times: b and c"},
        {{file("a", 1, 2), file("b", 2, 2, "e")},
         "b belongs to another run than a (digest e, not d)"},
        {{file("a", 1, 2), file("b", 2, 3)}, "b is shard 2/3, a a shard of 2"},
        {{file("a", 1, 3), shifted, file("c", 3, 3)}, "x (shard 2/3) does not hold the share"},
        {{}, "no shard's file to merge"},
    };
    for (const Case& c : cases) {
        std::string fault = shardSetFault(c.files);
        if (c.fault.empty())
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

}  // namespace
}  // namespace kvt::hostapp
