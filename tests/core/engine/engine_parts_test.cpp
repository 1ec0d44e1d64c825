#include <gtest/gtest.h>

#include <limits>

#include "core/engine/job_key.h"
#include "core/engine/job_setting.h"
#include "core/engine/optimisation.h"
#include "core/engine/result_store.h"
#include "core/engine/signal_builder.h"
#include "core/engine/signal_kind.h"
#include "core/platform/fixed_text.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {

using test::val;

namespace {
EvalJob job(std::uint32_t id, const char* code, float p0 = 0, std::uint8_t market = 0) {
    EvalJob j{};
    j.formulaId = id;
    std::strncpy(j.code, code, 22);
    j.market = market;
    j.paramCount = 1;
    j.params[0] = p0;
    return j;
}
}  // namespace

TEST(JobKey, OrderAndMasks) {
    EXPECT_LT(compareJobs(job(1, "B"), job(2, "A")), 0);                // id first
    EXPECT_LT(compareJobs(job(1, "B", 1), job(1, "A", 2)), 0);          // then parameters
    EXPECT_EQ(compareJobs(job(1, "A", 1), job(1, "A", 1.000001f)), 0);  // within 0.00001
    EXPECT_LT(compareJobs(job(1, "A", 1, 0), job(1, "A", 1, 1)), 0);    // then market
    EXPECT_GT(compareJobs(job(1, "B"), job(1, "A")), 0);                // then code
    EvalJob any = job(0, "A", 9);
    any.keyMask = keymask::formulaId | keymask::params;
    EXPECT_EQ(compareJobs(any, job(5, "A", 3)), 0);  // a search key ignoring id and parameters
    any.keyMask |= keymask::code;
    EXPECT_EQ(compareJobs(any, job(5, "Z", 3)), 0);
}

TEST(ResultStore, ReplacesNearlyEqualKeysCapsAndDropsIgnoredSignals) {
    ResultStore store;
    EvalResult r{};
    TradeSignal kept{}, ignored{};
    ignored.kind = kindValue(SignalKind::Ignored);
    r.barCount = 1;
    store.store(job(1, "A", 1), r, {kept, ignored, ignored});
    EXPECT_EQ(store.signalMap.begin()->second.size(), 1u);
    EXPECT_EQ(store.ignoredMap.at(job(1, "A", 1)), 2u);  // counted where they were left out
    r.barCount = 2;
    store.store(job(1, "A", 1.000001f), r, {kept});
    ASSERT_EQ(store.resultMap.size(), 1u);
    EXPECT_EQ(val(store.resultMap.begin()->second.barCount), 2);
    EXPECT_EQ(store.signalMap.begin()->second.size(), 1u);
    EXPECT_TRUE(store.ignoredMap.empty());  // the replacing result ignored none
    store.store(job(3, "A"), r, {ignored});
    for (std::uint32_t i = 2; store.resultMap.size() < maxStoredResults; ++i)
        store.store(job(i, "A"), r, {});
    store.store(job(999999, "A"), r, {});  // the 70001st is not stored
    EXPECT_EQ(store.resultMap.size(), maxStoredResults);
    EXPECT_EQ(store.resultMap.count(job(999999, "A")), 0u);
    store.store(job(1, "A", 1), r, {});  // replacing an existing entry still works
    store.clear();
    EXPECT_TRUE(store.resultMap.empty() && store.signalMap.empty() && store.ignoredMap.empty());
}

TEST(Optimisation, CountsAndEnumeratesEveryCombination) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.paramCount = 3;
    e.params[0] = {1, "A", 1, 10, 4, 0};    // 1, 5, 9, 10
    e.params[1] = {0, "B", 0, 0, 0, 7};     // not varied, keeps 7
    e.params[2] = {1, "C", 2, 3, 0.5f, 0};  // 2, 2.5, 3
    EXPECT_EQ(combinationCount(e), 12);
    firstCombination(e);
    std::vector<std::pair<float, float>> seen;
    do {
        EXPECT_EQ(val(e.params[1].value), 7.0f);
        seen.emplace_back(+e.params[0].value, +e.params[2].value);
    } while (nextCombination(e));
    ASSERT_EQ(seen.size(), 12u);
    EXPECT_EQ(seen[0], std::make_pair(1.0f, 2.0f));
    EXPECT_EQ(seen[1], std::make_pair(1.0f, 2.5f));  // the last parameter changes fastest
    EXPECT_EQ(seen[3], std::make_pair(5.0f, 2.0f));
    EXPECT_EQ(seen[11], std::make_pair(10.0f, 3.0f));  // the end value is always tried

    FormulaEntry wide = zeroed<FormulaEntry>();  // large values still end at their end value
    wide.paramCount = 1;
    wide.params[0] = {1, "N", 1, 500, 1, 0};
    EXPECT_EQ(combinationCount(wide), 500);
    firstCombination(wide);
    int values = 1;
    while (nextCombination(wide) && values < 1000) ++values;
    EXPECT_EQ(values, 500);

    FormulaEntry same = zeroed<FormulaEntry>();
    same.paramCount = 1;
    same.params[0] = {1, "A", 3, 3, 1, 0};
    EXPECT_EQ(combinationCount(same), 1);
    same.params[0] = {1, "A", 3, 9, 0, 0};  // a step of zero is not varied
    EXPECT_EQ(combinationCount(same), 1);
    firstCombination(same);
    EXPECT_FALSE(nextCombination(same));
    EXPECT_EQ(combinationCount(std::vector<FormulaEntry>{e, same}), 13);
}

TEST(Optimisation, TheCountIsAWalkOfTheEnumeration) {
    struct Range {
        float start, end, step;
    };
    struct Case {
        const char* what;
        std::vector<Range> ranges;
        long long count;  // sets enumerated; maxParameterSets + 1 when the walk passes the bound
    };
    const long long tooMany = maxParameterSets + 1;
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        // 30 + 20 × 0.05 falls short of 31 in single precision: 30, 30.05, … 30.9999, 31.
        {"steps accumulating in single precision", {{30, 31, 0.05f}, {60, 61, 0.05f}}, 22 * 22},
        {"a step too small to move 5 goes to the end", {{5, 5.001f, 0.0000001f}}, 2},
        {"an end below the start gives the start", {{9, 3, 1}}, 1},
        {"infinite ends", {{-inf, inf, 1}}, 2},
        {"steps that never reach the end are refused", {{0, 1e38f, 1e-38f}}, tooMany},
        {"a product beyond the bound", {{1, 4000, 1}, {1, 4000, 1}}, tooMany},
    };
    for (const Case& c : cases) {
        FormulaEntry e = zeroed<FormulaEntry>();
        e.paramCount = static_cast<std::int16_t>(c.ranges.size());
        for (std::size_t i = 0; i < c.ranges.size(); ++i)
            e.params[i] = {1, "P", c.ranges[i].start, c.ranges[i].end, c.ranges[i].step, 0};
        EXPECT_EQ(combinationCount(e), c.count) << c.what;
        long long walked = 1;
        firstCombination(e);
        while (walked <= maxParameterSets && nextCombination(e)) ++walked;
        EXPECT_EQ(walked, c.count) << c.what;
    }
    // Entries add up under one bound.
    FormulaEntry half = zeroed<FormulaEntry>();
    half.paramCount = 1;
    half.params[0] = {1, "P", 1, 6000000, 1, 0};
    EXPECT_EQ(combinationCount(std::vector<FormulaEntry>{half}), 6000000);
    EXPECT_EQ(combinationCount(std::vector<FormulaEntry>{half, half}), tooMany);
}

TEST(OrdinaryPath, TrimmingKeepsExtraBarsBeforeTheStart) {
    std::vector<BarRecord> bars(10);
    for (int i = 0; i < 10; ++i)
        bars[static_cast<std::size_t>(i)].stamp = DateStamp::fromDate(20240101 + i);
    struct Case {
        int start, end, extra, begin, finish;
    };
    const Case cases[] = {
        {20240105, 20240108, 2, 2, 8},   // bars 2..7
        {20240105, 20240108, 0, 4, 8},   // no extra bars: exactly from the start date
        {20240105, 20240108, 99, 0, 8},  // at most what exists
        {20240120, 20240130, 3, 6, 10},  // a start after every bar: the last bar (and extras)
        {20240101, 20240130, 5, 0, 10},
    };
    for (const Case& c : cases) {
        auto [b, e] = trimRange(bars, c.start, c.end, c.extra);
        EXPECT_EQ(b, c.begin) << c.start << " " << c.extra;
        EXPECT_EQ(e, c.finish) << c.start << " " << c.extra;
        // Searched, the bars being in date order: the same.
        EXPECT_EQ(trimRange(bars.data(), 10, c.start, c.end, c.extra, true), std::make_pair(b, e));
    }
    auto [first, last] = evaluatedDates(bars.data(), 10, 20240103, 20240120);
    EXPECT_EQ(first, 20240103);
    EXPECT_EQ(last, 20240110);  // no bar on the end date: the last bar's date
}

TEST(OrdinaryPath, DateSearchesFindWhatWalksFind) {
    // Bars of 20240101..20240104 (three a day on the 2nd and 3rd), and a first bar after the end
    // date, which the trim keeps all the same. Every range is searched and walked.
    auto barsOf = [](std::vector<int> dates) {
        std::vector<BarRecord> bars(dates.size());
        for (std::size_t i = 0; i < dates.size(); ++i)
            bars[i].stamp = DateStamp::fromDate(dates[i]);
        return bars;
    };
    const std::vector<BarRecord> series[] = {
        barsOf({20240101, 20240102, 20240102, 20240102, 20240103, 20240103, 20240103, 20240104}),
        barsOf({20240105}),
        barsOf({20240102, 20240102}),
    };
    const int dates[] = {20231231, 20240101, 20240102, 20240103, 20240104, 20240105, 20240201};
    for (const std::vector<BarRecord>& bars : series) {
        const int n = static_cast<int>(bars.size());
        for (int start : dates) {
            for (int end : dates) {
                for (int extra : {0, 1, 4}) {
                    EXPECT_EQ(trimRange(bars.data(), n, start, end, extra, true),
                              trimRange(bars.data(), n, start, end, extra, false))
                        << n << " bars " << start << ".." << end << " extra " << extra;
                }
                EXPECT_EQ(evaluatedDates(bars.data(), n, start, end, true),
                          evaluatedDates(bars.data(), n, start, end, false))
                    << n << " bars " << start << ".." << end;
                // The dated range holds exactly the bars a walk takes.
                auto [begin, stop] = datedRange(bars.data(), n, start, end);
                for (int i = 0; i < n; ++i) {
                    int d = bars[static_cast<std::size_t>(i)].stamp.yyyymmdd();
                    EXPECT_EQ(i >= begin && i < stop, d >= start && d <= end)
                        << n << " bars " << start << ".." << end << " bar " << i;
                }
            }
        }
    }
}

TEST(JobSetting, UsersBarLimit) {
    struct Case {
        const char* ini;  // user.ini; null: no file
        int limit;
    };
    const Case cases[] = {
        {nullptr, barCap},
        {"[Other]\r\nStartMultiNo=201\r\n", barCap},  // no such key
        {"[Other]\r\nBarwiseBarLimit=250\r\n", 250},
        {"[other]\nbarwisebarlimit = 100000\n", 100000},  // keys ignore case
        {"[Other]\r\nBarwiseBarLimit=0\r\n", barCap},     // below 1: not given
        {"[Other]\r\nBarwiseBarLimit=-5\r\n", barCap},
        {"[Other]\r\nBarwiseBarLimit=many\r\n", barCap},
        {"[Elsewhere]\r\nBarwiseBarLimit=250\r\n", barCap},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        if (c.ini) dir.write("user.ini", c.ini);
        EXPECT_EQ(userBarLimit(dir.path()), c.limit) << (c.ini ? c.ini : "no file");
    }
    EXPECT_EQ(userBarLimit(""), barCap);  // no user directory: nothing is read
}

TEST(SignalBuilder, ConditionOperators) {
    // A: 1 1.5 3 2.2 1 2.5 ; B: 2 on every bar.
    float a[] = {1, 1.5f, 3, 2.2f, 1, 2.5f}, b[] = {2, 2, 2, 2, 2, 2};
    float* lines[] = {a, b};
    LineOutput out{lines, 2, 6};
    const float X = invalidValue;
    struct Case {
        int op, lineB;
        float constant;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {1, 1, 0, {0, 0, 1, 1, 0, 1}},     {2, 1, 0, {1, 1, 0, 0, 1, 0}},
        {3, 1, 0, {X, 0, 1, 0, 0, 1}},      // A crosses above B on bars 2 and 5
        {4, 1, 0, {X, 0, 0, 0, 1, 0}},      // and below on bar 4
        {5, 1, 0, {X, X, 0, 0, 0, 1}},      // turned up at bar 4
        {6, 1, 0, {X, X, 0, 1, 0, 0}},      // turned down at bar 2
        {1, -1, 2.5f, {0, 0, 1, 0, 0, 0}},  // against a constant
        {0, -1, 1, {1, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        auto cond = conditionArray(out, 0, c.op, c.lineB, c.constant);
        ASSERT_TRUE(cond) << c.op;
        for (std::size_t i = 0; i < 6; ++i) {
            if (isInvalidValue(c.expected[i]))
                EXPECT_TRUE(isInvalidValue((*cond)[i])) << c.op << " bar " << i;
            else
                EXPECT_EQ((*cond)[i], c.expected[i]) << c.op << " bar " << i;
        }
    }
    // Equal values never cross or turn, also where a float cannot hold value ± 0.00001: a flat
    // stretch of equal averages of index futures near 2150; an S&P 500 line touching 1343.
    float flat[] = {2150.2f, 2150.2f, 2150.2f, 2150.2f, 2150.2f};
    float touch[] = {1342, 1343, 1343, 1342, 1344}, level[] = {1343, 1343, 1343, 1343, 1343};
    struct Touch {
        float* a;
        float* b;
        int op;
        std::vector<int> fires;  // bars 0..4
    };
    // From below to equal is no cross, from below to above is; from equal to below is none
    // either; the line turned up at bar 3; 1343 after 1343 is no top.
    const Touch touches[] = {
        {flat, flat, 3, {0, 0, 0, 0, 0}},   {flat, flat, 4, {0, 0, 0, 0, 0}},
        {flat, flat, 5, {0, 0, 0, 0, 0}},   {flat, flat, 6, {0, 0, 0, 0, 0}},
        {touch, level, 3, {0, 0, 0, 0, 1}}, {touch, level, 4, {0, 0, 0, 0, 0}},
        {touch, level, 5, {0, 0, 0, 0, 1}}, {touch, level, 6, {0, 0, 0, 0, 0}},
    };
    for (const Touch& t : touches) {
        float* touchLines[] = {t.a, t.b};
        auto cond = conditionArray({touchLines, 2, 5}, 0, t.op, 1, 0);
        ASSERT_TRUE(cond);
        for (std::size_t i = 0; i < 5; ++i)
            EXPECT_EQ(fires((*cond)[i]), t.fires[i] == 1)
                << t.a[0] << " op " << t.op << " bar " << i;
    }
    EXPECT_FALSE(conditionArray(out, 2, 1, 1, 0));  // line A beyond the lines
    EXPECT_FALSE(conditionArray(out, 0, 1, 2, 0));  // line B beyond
    EXPECT_FALSE(conditionArray(out, 0, 7, 1, 0));  // no such operator
}

TEST(SignalBuilder, ExpertOrderWithinABar) {
    tag_INDEXINFO info{};
    info.type = 2;
    info.lineCount = 4;
    setFieldText(info.lines[0].name, "ENTERLONG");
    setFieldText(info.lines[1].name, "EXITLONG");
    setFieldText(info.lines[2].name, "ENTERSHORT");
    setFieldText(info.lines[3].name, "EXITSHORT");
    float el[] = {1, 0}, xl[] = {1, 0}, es[] = {0, 1}, xs[] = {invalidValue, 1};
    float* lines[] = {el, xl, es, xs};
    std::vector<BarRecord> bars(2);
    bars[0].stamp = DateStamp::fromDate(20240102);
    bars[1].stamp = DateStamp::fromDate(20240103);
    EvalJob j = job(3, "600000");
    auto s =
        buildSignals(j, {2, false, &info}, {lines, 4, 2}, bars.data(), 20240101, 20241231, nullptr);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 4u);
    EXPECT_EQ(val((*s)[0].kind), kindValue(SignalKind::ExitLong));  // the exit before the entry
    EXPECT_EQ(val((*s)[1].kind), kindValue(SignalKind::EnterLong));
    EXPECT_EQ(val((*s)[2].kind), kindValue(SignalKind::ExitShort));
    EXPECT_EQ(val((*s)[3].kind), kindValue(SignalKind::EnterShort));
    EXPECT_EQ(val((*s)[3].barIndex), 1);
    auto outside =
        buildSignals(j, {2, false, &info}, {lines, 4, 2}, bars.data(), 20240103, 20241231, nullptr);
    EXPECT_EQ(outside->size(), 2u);  // bar 0 lies before the start date
}

TEST(SignalBuilder, FindsWhatAWalkBarByBarFinds) {
    // Lines of awkward values over 300 bars, two to a date for a stretch, and ranges that cut
    // the bars anywhere: the signals must be those of testing every bar's date and every line.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {invalidValue, nan, 0.5f, -0.5f, 0.50001f, -0.6f, inf, -inf, 1, 0,
                            0.4f,         2,   0,    0,     0,        0,     0,   0,    0, 0};
    const int n = 300, lineCount = 4;
    std::vector<float> store[lineCount];
    unsigned seed = 12345;
    for (auto& line : store) {
        line.assign(6 * n + 1, invalidValue);
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            line[static_cast<std::size_t>(i)] = values[(seed >> 16) % std::size(values)];
        }
    }
    store[1][6 * n] = 16;  // tradable codes: lines 1 and 3 have one, lines 0 and 2 none
    store[3][6 * n] = 14;
    float* lines[] = {store[0].data(), store[1].data(), store[2].data(), store[3].data()};
    std::vector<BarRecord> bars(n);
    for (int i = 0; i < n; ++i) {
        int day = i < 100 ? i : 100 + (i - 100) / 2;  // bars 100 on: two a day
        bars[static_cast<std::size_t>(i)].stamp =
            DateStamp::fromDate(20240101 + day % 28 + day / 28 * 100);
        bars[static_cast<std::size_t>(i)].close = static_cast<float>(i);
    }
    std::vector<BarRecord> shuffled = bars;
    std::swap(shuffled[30], shuffled[210]);
    std::swap(shuffled[150], shuffled[5]);
    tag_INDEXINFO info{};
    info.lineCount = lineCount;
    setFieldText(info.lines[0].name, "ENTERSHORT");
    setFieldText(info.lines[1].name, "EXITLONG");
    setFieldText(info.lines[2].name, "ENTERLONG");
    setFieldText(info.lines[3].name, "EXITSHORT");
    struct Rule {
        std::uint8_t type;
        bool tradable;
        // The kinds of lines 0..3 in the order they are taken within a bar.
        std::vector<std::pair<int, SignalKind>> order;
    };
    const Rule rules[] = {
        {1, false, {{0, SignalKind::EnterLong}}},
        {2,
         false,
         {{1, SignalKind::ExitLong},
          {3, SignalKind::ExitShort},
          {2, SignalKind::EnterLong},
          {0, SignalKind::EnterShort}}},
        {0, true, {{1, SignalKind::ReverseToLong}, {3, SignalKind::EnterShort}}},
    };
    const std::pair<int, int> ranges[] = {
        {20240101, 20241231}, {20240215, 20240520}, {20240303, 20240303}, {20230101, 20231231},
        {20250101, 20251231}, {20240520, 20240215}, {20240110, 20250101}};
    for (const Rule& rule : rules) {
        for (const auto& [start, end] : ranges) {
            for (const std::vector<BarRecord>* b : {&bars, &shuffled}) {
                std::vector<std::pair<int, SignalKind>> walked;
                for (int i = 0; i < n; ++i) {
                    int date = (*b)[static_cast<std::size_t>(i)].stamp.yyyymmdd();
                    if (date < start || date > end) continue;
                    for (const auto& [line, kind] : rule.order)
                        if (fires(lines[line][i])) walked.emplace_back(i, kind);
                }
                const bool ordered = b == &bars;
                std::vector<float> cond;
                std::vector<TradeSignal> found;
                ASSERT_TRUE(buildSignals(job(1, "A"), {rule.type, rule.tradable, &info},
                                         {lines, lineCount, n}, {b->data(), ordered}, start, end,
                                         nullptr, cond, found));
                ASSERT_EQ(found.size(), walked.size()) << int(rule.type) << " " << start;
                for (std::size_t k = 0; k < found.size(); ++k) {
                    EXPECT_EQ(val(found[k].barIndex), walked[k].first) << start << " " << k;
                    EXPECT_EQ(val(found[k].kind), kindValue(walked[k].second)) << start << " " << k;
                    EXPECT_EQ(val(found[k].price),
                              val((*b)[static_cast<std::size_t>(walked[k].first)].close));
                }
            }
        }
    }
}

TEST(SignalBuilder, TradableCodesGiveTheirKinds) {
    float buy[7] = {1, 0, 0, 0, 0, 0, 16}, sell[7] = {0, 1, 0, 0, 0, 0, 19};  // n = 1: codes at 6
    float* lines[] = {buy, sell};
    std::vector<BarRecord> bars(1);
    bars[0].stamp = DateStamp::fromDate(20240102);
    tag_INDEXINFO info{};
    auto s = buildSignals(job(1, "A"), {0, true, &info}, {lines, 2, 1}, bars.data(), 20240101,
                          20241231, nullptr);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->size(), 1u);
    EXPECT_EQ(val((*s)[0].kind), kindValue(SignalKind::ReverseToLong));
    EXPECT_EQ(val((*s)[0].flag), 1u);

    struct Code {
        float code;
        std::optional<SignalKind> kind;
    };
    // Truncated to an integer; values beyond int's range are no codes (and are not converted).
    const Code codes[] = {{12, SignalKind::EnterLong},
                          {12.9f, SignalKind::EnterLong},
                          {19, SignalKind::ExitShortMid},
                          {19.99f, SignalKind::ExitShortMid},
                          {11.99f, std::nullopt},
                          {20, std::nullopt},
                          {-12, std::nullopt},
                          {3e9f, std::nullopt},
                          {-1e30f, std::nullopt},
                          {std::numeric_limits<float>::infinity(), std::nullopt},
                          {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
                          {invalidValue, std::nullopt}};
    for (const Code& c : codes) EXPECT_EQ(kindOfSignalCode(c.code), c.kind) << c.code;
}

}  // namespace kvt
