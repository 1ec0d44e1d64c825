// What a calculation object keeps from one call to the next (the bars, function results, the
// state of a bar-by-bar job) must never show in a result: every line is compared bit for bit
// with a calculation that starts from nothing.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "host/calc/calc_fixture.h"
#include "host/calc/evaluator.h"
#include "host/calc/functions.h"
#include "host/data/bar_csv.h"
#include "support/packed.h"

namespace kvt::calc {
namespace {

using Lines = std::vector<std::vector<float>>;  // per line: bars 0..n−1, then the code at 6n

// One calculation object with its line buffers, called as the plug-in calls it.
class Calculation {
public:
    Calculation(FormulaLibrary& lib, int maxBars, int lines)
        : m_lib(lib), m_calc(lib.NewOneCalc(1, 0)) {
        for (int k = 0; k < lines; ++k) m_buffers[k] = m_calc->NewLineBuffer(maxBars);
    }
    ~Calculation() {
        for (float* b : m_buffers) m_calc->DeleteLineBuffer(b);
        m_lib.DelOneCalc(m_calc);
    }
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    int setData(BarRecord* bars, int count, const char* code = "A", BarToken token = 0) {
        m_n = count;
        return m_calc->SetData(code, 0, 4, bars, count, 0, token);
    }
    // With the job's parameters given with the call unless null (then the record's slots).
    int calc(int type, int number, const std::vector<float>* params, int accountId = 0) {
        CalcJobParams given;
        if (params) {
            given.count = static_cast<std::int32_t>(params->size());
            for (std::size_t k = 0; k < params->size(); ++k) given.values[k] = (*params)[k];
        }
        tag_INDEXINFO* info = m_lib.GetIndexInfo(static_cast<std::uint8_t>(type), number);
        return m_calc->Calc(static_cast<std::uint8_t>(type), static_cast<std::int16_t>(number),
                            m_buffers, info->flags & indexFlagBarwise, params ? &given : nullptr,
                            accountId);
    }
    // Line k at bars [0, n) and the element at 6n.
    std::vector<float> line(int k) const {
        std::vector<float> v(m_buffers[k], m_buffers[k] + m_n);
        v.push_back(m_buffers[k][6 * static_cast<std::size_t>(m_n)]);
        return v;
    }
    Lines lines(int count) const {
        Lines out;
        for (int k = 0; k < count; ++k) out.push_back(line(k));
        return out;
    }
    void refill() {
        for (float* b : m_buffers)
            if (b) std::fill(b, b + 6 * static_cast<std::size_t>(m_n) + 1, invalidValue);
    }

private:
    FormulaLibrary& m_lib;
    CCalcBase* m_calc;
    float* m_buffers[maxIndexLines] = {};
    int m_n = 0;
};

int lineCount(FormulaLibrary& lib, int type, int number) {
    return lib.GetIndexInfo(static_cast<std::uint8_t>(type), number)->lineCount;
}

// A formula's lines over the first count bars, computed by a new calculation object over a copy
// of them: the reference every kept state is held to.
Lines fresh(FormulaLibrary& lib, int type, int number, const std::vector<BarRecord>& bars,
            int count, const std::vector<float>* params = nullptr) {
    std::vector<BarRecord> own(bars.begin(), bars.begin() + count);
    Calculation c(lib, count, lineCount(lib, type, number));
    c.setData(own.data(), count);
    EXPECT_EQ(c.calc(type, number, params), 1);
    return c.lines(lineCount(lib, type, number));
}

std::uint32_t bitsOf(float v) {
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Compares values bit for bit (elements [from, to) of each line); the first difference of each
// line is reported.
void expectSameBits(const Lines& got, const Lines& want, const std::string& what,
                    std::size_t from = 0, std::size_t to = SIZE_MAX) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t k = 0; k < want.size(); ++k) {
        ASSERT_EQ(got[k].size(), want[k].size()) << what;
        for (std::size_t i = from; i < std::min(to, want[k].size()); ++i)
            if (bitsOf(got[k][i]) != bitsOf(want[k][i])) {
                ADD_FAILURE() << what << ": line " << k << " element " << i << " is " << got[k][i]
                              << ", the full calculation gives " << want[k][i];
                break;
            }
    }
}

// Bars with ties, repeats, runs without value in the formulas' X, huge values that overflow a
// sum, and a volume that serves as a window length of every kind: negative, 0, longer than the
// bars so far, beyond an int.
std::vector<BarRecord> mixedBars(int count) {
    std::vector<BarRecord> bars;
    std::uint32_t seed = 2024;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    for (int i = 0; i < count; ++i) {
        BarRecord b{};
        b.stamp = DateStamp{
            static_cast<std::uint16_t>(2020 + i / 300), static_cast<std::uint8_t>(1 + i / 25 % 12),
            static_cast<std::uint8_t>(1 + i % 25),      static_cast<std::uint8_t>(i % 24),
            static_cast<std::uint8_t>(i % 60),          0};
        float close = static_cast<float>(100 + next() % 20);
        float open = close + static_cast<float>(next() % 5) - 2;
        b.close = close;
        b.open = open;
        b.high = std::max(open, close) + static_cast<float>(next() % 3);
        b.low = std::min(open, close) - static_cast<float>(next() % 3);
        int pick = static_cast<int>(next() % 50);
        b.volume = pick < 2   ? -1.0f
                   : pick < 4 ? 0.0f
                   : pick < 5 ? 1e12f
                              : static_cast<float>(next() % 40);
        pick = static_cast<int>(next() % 40);
        b.amount = pick == 0 ? 3e38f : pick == 1 ? 1e20f : static_cast<float>(next() % 1000);
        bars.push_back(b);
    }
    return bars;
}

// For every function of the language, one formula whose lines call it with arguments of each
// kind its arity allows: a series with and without missing values, a fixed, a zero, a huge and
// a bar-by-bar window, boolean and scalar arguments.
std::vector<FormulaDef> everyFunction() {
    const std::vector<std::vector<std::string>> argsOfArity = {
        {""},
        {"X", "C-112", "REF(X,3)", "AMOUNT", "V-20"},
        {"X,5", "X,V", "X,0", "H,3", "C,1e300", "X,IF(BARPOS<40,BARPOS,7)", "X>112,4", "X,REF(C,2)",
         "7,3", "AMOUNT,3", "AMOUNT,V", "X,0.3", "C,-2", "X,V/50", "C,1"},
        {},
        {"X,5,2", "X>110,V,3", "C,3,X/200", "X,L,H", "AMOUNT,V,1"},
    };
    std::vector<FormulaDef> defs;
    for (const FunctionInfo& f : allFunctions()) {
        std::string source = "X:=IF(MOD(BARPOS,7)=0,1/0,C);";  // V is the volume
        int arity = f.minArgs <= 2 ? f.minArgs : 4;            // 3 arguments
        for (const std::string& args : argsOfArity[static_cast<std::size_t>(arity)])
            source += std::string(f.name) + "(" + args + ");";
        if (f.maxArgs == 0) source += std::string("X*") + f.name + ";MA(" + f.name + ",3);";
        defs.push_back(test::makeDef(source, {}));
        defs.back().shortName = f.name;
    }
    return defs;
}

// Computes formula (type, number) bar by bar as a bar-by-bar job does: one calculation object,
// the same bars growing by one from first + 1, an account id, the buffers left as the previous
// step left them. At each step every line, bars 0..i and the signal code, must equal the full
// calculation of that prefix (at every checkEvery-th step; bar i itself at every step against
// the full calculation over all bars, which no later bar may change).
void expectBarByBarMatchesFull(FormulaLibrary& lib, int type, int number,
                               std::vector<BarRecord> bars, int first, int checkEvery,
                               const std::string& what) {
    const int n = static_cast<int>(bars.size());
    Lines whole = fresh(lib, type, number, bars, n);
    // Lines on the number of bars (ISLASTBAR) are not those of all bars: only each prefix's.
    const auto& nodes = lib.definition(static_cast<std::uint8_t>(type), number)->program.nodes;
    const bool onBarCount = std::any_of(nodes.begin(), nodes.end(),
                                        [](const Node& node) { return node.wholeEachStep; });
    Calculation c(lib, n, lineCount(lib, type, number));
    for (int i = first; i < n; ++i) {
        ASSERT_EQ(c.setData(bars.data(), i + 1), i + 1);
        ASSERT_EQ(c.calc(type, number, nullptr, 20001), 1) << what << " bar " << i;
        Lines step = c.lines(lineCount(lib, type, number));
        for (std::size_t k = 0; k < step.size() && !onBarCount; ++k)
            if (bitsOf(step[k][static_cast<std::size_t>(i)]) !=
                bitsOf(whole[k][static_cast<std::size_t>(i)])) {
                ADD_FAILURE() << what << ": line " << k << " bar " << i << " is "
                              << step[k][static_cast<std::size_t>(i)] << ", over all bars "
                              << whole[k][static_cast<std::size_t>(i)];
                return;
            }
        if ((i - first) % checkEvery == 0 || i == n - 1 || onBarCount) {
            expectSameBits(step, fresh(lib, type, number, bars, i + 1),
                           what + " after bar " + std::to_string(i));
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace

TEST(BarByBar, EveryFunctionGivesTheBitsOfTheFullCalculation) {
    FormulaLibrary lib;
    lib.load(everyFunction());
    ASSERT_EQ(lib.GetIndexNum(0), static_cast<int>(allFunctions().size()));
    const std::vector<BarRecord> bars = mixedBars(260);
    for (int f = 0; f < lib.GetIndexNum(0); ++f)
        expectBarByBarMatchesFull(lib, 0, f, bars, 0, 1, allFunctions()[f].name);
}

TEST(BarByBar, AccountFunctionsReadTheJobsRecordAtEachStep) {
    // The reader stands for the engine's published accounts: before step i the long quantity
    // is 100·i, the capital 5000 − i and the long floating profit −2.5·i.
    int publishedFor = -1;
    FormulaLibrary lib;
    lib.setAccountReader([&](std::int32_t id, std::uint8_t* record) {
        if (id != 20007) return false;
        std::memset(record, 0, 196);
        std::int32_t quantity = 100 * publishedFor;
        double capital = 5000 - publishedFor, floating = -2.5 * publishedFor;
        float entry = 10.5f;
        std::memcpy(record + 0, &quantity, 4);
        std::memcpy(record + 4, &entry, 4);
        std::memcpy(record + 8, &floating, 8);
        std::memcpy(record + 44, &quantity, 4);
        std::memcpy(record + 52, &capital, 8);
        std::memcpy(record + 76, &floating, 8);
        return true;
    });
    std::vector<FormulaDef> defs;
    defs.push_back(
        test::makeDef("Q:LONGQTY;K:CAPITAL;F:LONGFLOAT+FLOATPROFIT;E:LONGENTRY;"
                      "T:TOTALQTY-SHORTQTY;S:SUM(LONGQTY,0);",
                      {}, 0, true));
    lib.load(std::move(defs));
    std::vector<BarRecord> bars = mixedBars(12);
    Calculation c(lib, 12, 6);
    for (int i = 3; i < 12; ++i) {
        publishedFor = i;
        ASSERT_EQ(c.setData(bars.data(), i + 1), i + 1);
        ASSERT_EQ(c.calc(0, 0, nullptr, 20007), 1);
    }
    Lines got = c.lines(6);
    double total = 0;
    for (int i = 0; i < 12; ++i) {
        auto bar = static_cast<std::size_t>(i);
        // Bars before the first step were computed without an account: 0.
        double q = i < 3 ? 0 : 100.0 * i;
        total += q;
        EXPECT_EQ(got[0][bar], q) << i;
        EXPECT_EQ(got[1][bar], i < 3 ? 0 : 5000 - i) << i;
        EXPECT_EQ(got[2][bar], i < 3 ? 0 : -5.0 * i) << i;
        EXPECT_EQ(got[3][bar], i < 3 ? 0 : 10.5f) << i;
        EXPECT_EQ(got[4][bar], q) << i;
        EXPECT_EQ(got[5][bar], total) << i;
    }
    // Without an account id every account function is 0.
    Lines plain = fresh(lib, 0, 0, bars, 12);
    for (int k = 0; k < 5; ++k)
        for (std::size_t i = 0; i < 12; ++i) EXPECT_EQ(plain[static_cast<std::size_t>(k)][i], 0);
}

TEST(BarByBar, LongSeriesKeepTheirRunningSumsAsTheFullCalculationDoes) {
    // Past bar 4095, where a running sum is summed afresh, and past a 1e20 and a 3e38 that leave
    // the window (in the amounts), a step must still give the full calculation's bits.
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(
        test::makeDef("MA(C,5);SUM(AMOUNT,3);MA(H,100);SUM(C,0);SUM(AMOUNT,VOL);"
                      "MA(AMOUNT,IF(BARPOS<5000,BARPOS,50));EMA(C,30);HHVBARS(H,20);"
                      "COUNT(C>110,0);STD(C,10);SAR(10,2,20);VALUEWHEN(C>O,H);SUMBARS(V,300);"
                      "BARSLASTCOUNT(C>O);LAST(C>105,5,1);LONGCROSS(C,MA(C,10),3);"
                      "FORCAST(C,8);",
                      {}));
    lib.load(std::move(defs));
    expectBarByBarMatchesFull(lib, 0, 0, mixedBars(8300), 100, 997, "long series");
}

TEST(BarByBar, EveryShippedFormulaGivesTheBitsOfTheFullCalculation) {
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    ASSERT_TRUE(lib.loadErrors().empty()) << lib.loadErrors()[0];
    hostdata::CsvBars spx = hostdata::readBarCsv(std::string(KVT_SAMPLE_DIR) + "/day/74/SPX.csv");
    ASSERT_GT(spx.bars.size(), 400u);
    std::vector<BarRecord> bars(spx.bars.begin(), spx.bars.begin() + 400);
    int formulas = 0;
    for (int type = 0; type < 3; ++type)
        for (int f = 0; f < lib.GetIndexNum(static_cast<std::uint8_t>(type)); ++f, ++formulas)
            expectBarByBarMatchesFull(
                lib, type, f, bars, 30, 1,
                lib.GetIndexInfo(static_cast<std::uint8_t>(type), f)->shortName);
    EXPECT_GE(formulas, 25);
}

TEST(BarByBar, AStateThatDoesNotFitTheCallIsNotUsed) {
    // Each row runs a few steps of a job, then a call that the kept state must not serve; its
    // lines must be those of the full calculation over the bars it was given.
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(test::makeDef("A:MA(C,N);B:HHV(H,N)-LLV(L,3);D:SUM(C,0);", {{"N", 4}}));
    defs.push_back(test::makeDef("A:EMA(C,N);B:REF(C,N);D:COUNT(C>105,N);", {{"N", 4}}));
    lib.load(std::move(defs));
    const std::vector<float> four = {4};
    struct Case {
        const char* what;
        // Changes the bars (the first count are given next) and makes the last call.
        void (*last)(Calculation& c, std::vector<BarRecord>& bars, int& count,
                     const std::vector<float>*& params, int& formula);
    };
    const Case cases[] = {
        {"other parameters",
         [](Calculation& c, std::vector<BarRecord>& b, int& n, const std::vector<float>*& p, int&) {
             static const std::vector<float> six = {6};
             p = &six;
             c.setData(b.data(), ++n);
         }},
        {"another formula",
         [](Calculation& c, std::vector<BarRecord>& b, int& n, const std::vector<float>*&, int& f) {
             f = 1;
             c.setData(b.data(), ++n);
         }},
        {"an earlier bar changed in place, another job",
         [](Calculation& c, std::vector<BarRecord>& b, int& n, const std::vector<float>*&, int&) {
             b[static_cast<std::size_t>(n / 2)].high += 50;
             c.setData(b.data(), ++n);
         }},
        {"the bars at another place, an earlier one changed",
         [](Calculation& c, std::vector<BarRecord>& b, int& n, const std::vector<float>*&, int&) {
             std::vector<BarRecord> moved = b;
             moved[3].close -= 7;
             b.swap(moved);  // another buffer
             c.setData(b.data(), ++n);
         }},
        {"two bars more", [](Calculation& c, std::vector<BarRecord>& b, int& n,
                             const std::vector<float>*&, int&) { c.setData(b.data(), n += 2); }},
        {"fewer bars", [](Calculation& c, std::vector<BarRecord>& b, int& n,
                          const std::vector<float>*&, int&) { c.setData(b.data(), n -= 3); }},
        {"the same bars again", [](Calculation& c, std::vector<BarRecord>& b, int& n,
                                   const std::vector<float>*&, int&) { c.setData(b.data(), n); }},
        {"another instrument with the same bars",
         [](Calculation& c, std::vector<BarRecord>& b, int& n, const std::vector<float>*&, int&) {
             c.setData(b.data(), ++n, "B");
         }},
    };
    for (const Case& cs : cases) {
        std::vector<BarRecord> bars = mixedBars(80);
        Calculation c(lib, 80, 3);
        int n = 40, formula = 0;
        const std::vector<float>* params = &four;
        for (; n < 50; ++n) {
            c.setData(bars.data(), n);
            ASSERT_EQ(c.calc(0, 0, params, 20001), 1);
        }
        --n;  // the bars of the last step
        cs.last(c, bars, n, params, formula);
        // A different account id is another job: its bars are compared, not trusted.
        int account = std::string(cs.what).find("another job") != std::string::npos ? 20002 : 20001;
        ASSERT_EQ(c.calc(0, formula, params, account), 1) << cs.what;
        expectSameBits(c.lines(3), fresh(lib, 0, formula, bars, n, params), cs.what);
    }
}

TEST(BarByBar, AStoppedStepLeavesNoStateBehind) {
    CompileResult c = compileFormula("A:MA(C,3);B:EMA(A,4);", {});
    ASSERT_TRUE(c.ok());
    std::vector<BarRecord> bars = mixedBars(30);
    Evaluator e;
    e.setBars(bars.data(), 20);
    ASSERT_TRUE(e.run(c.program, {}, [] { return false; }));
    e.extendBars(bars.data(), 21);
    ASSERT_TRUE(e.canStep(c.program, {}));
    int calls = 0;
    EXPECT_FALSE(e.step(c.program, {}, [&] { return ++calls > 3; }));
    EXPECT_FALSE(e.canStep(c.program, {}));  // the state is half advanced: gone
    EXPECT_FALSE(e.canStep(c.program, {1.0}));
    ASSERT_TRUE(e.run(c.program, {}, [] { return false; }));
    Evaluator whole;
    whole.setBars(bars.data(), 21);
    ASSERT_TRUE(whole.run(c.program, {}, [] { return false; }));
    for (int i = 0; i < 21; ++i)
        EXPECT_EQ(bitsOf(static_cast<float>(e.valueAt(c.program.lines[1].node, i))),
                  bitsOf(static_cast<float>(whole.valueAt(c.program.lines[1].node, i))))
            << i;
}

TEST(BarByBar, HundredThousandStepsTakeLinearTime) {
    // Recomputing the prefix at every step would take minutes; a step costs the new bar only.
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    char name[] = "TRBOLL";
    tag_INDEXINFO* info = lib.GetIndexInfo(0, name);
    ASSERT_NE(info, nullptr);
    std::vector<BarRecord> bars = mixedBars(100000);
    auto running = std::async(std::launch::async, [&] {
        Calculation c(lib, 100000, info->lineCount);
        for (int i = 0; i < 100000; ++i) {
            c.setData(bars.data(), i + 1);
            if (c.calc(0, info->number, nullptr, 20001) != 1) return Lines{};
        }
        return c.lines(info->lineCount);
    });
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    expectSameBits(running.get(), fresh(lib, 0, info->number, bars, 100000), "100,000 steps");
}

namespace {

// Parameter sets of a formula: its first two parameters at their starting value and one and two
// steps above it, the others at their starting value.
std::vector<std::vector<float>> parameterGrid(const tag_INDEXINFO& info) {
    std::vector<std::vector<float>> grid(1);
    for (int k = 0; k < info.paramCount; ++k) {
        float initial = test::val(info.params[k].initial), step = test::val(info.params[k].step);
        std::vector<std::vector<float>> next;
        for (const std::vector<float>& set : grid)
            for (int s = 0; s < (k < 2 ? 3 : 1); ++s) {
                next.push_back(set);
                next.back().push_back(initial + static_cast<float>(s) * step);
            }
        grid = std::move(next);
    }
    return grid;
}

}  // namespace

TEST(FunctionMemo, AGridOverSeveralInstrumentsGivesTheBitsOfFreshCalculations) {
    // One calculation object computes every shipped formula with a grid of parameter sets over
    // several instruments, as a worker does, taking its function results from the memo where it
    // can; each job must equal a new object's calculation, which has nothing to take. An
    // instrument comes back after others, and one changes a bar in place at the same address.
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    hostdata::CsvBars spx = hostdata::readBarCsv(std::string(KVT_SAMPLE_DIR) + "/day/74/SPX.csv");
    ASSERT_GT(spx.bars.size(), 1700u);
    std::vector<std::vector<BarRecord>> instruments = {
        {spx.bars.begin(), spx.bars.begin() + 600},
        {spx.bars.begin() + 1000, spx.bars.begin() + 1600},
        mixedBars(600),
    };
    const char* codes[] = {"SPX", "SPX2", "MIX"};
    Calculation worker(lib, 600, maxIndexLines);
    int jobs = 0;
    for (int pass : {0, 1, 0, 2, 0}) {
        std::vector<BarRecord>& bars = instruments[static_cast<std::size_t>(pass)];
        if (jobs > 0 && pass == 0) bars[300].close += 1;  // in place: the same address and count
        for (int type = 0; type < 3; ++type)
            for (int f = 0; f < lib.GetIndexNum(static_cast<std::uint8_t>(type)); ++f) {
                const tag_INDEXINFO& info = *lib.GetIndexInfo(static_cast<std::uint8_t>(type), f);
                for (const std::vector<float>& params : parameterGrid(info)) {
                    worker.setData(bars.data(), 600, codes[pass]);
                    worker.refill();
                    ASSERT_EQ(worker.calc(type, f, &params), 1);
                    expectSameBits(worker.lines(info.lineCount),
                                   fresh(lib, type, f, bars, 600, &params),
                                   std::string(info.shortName) + " on " + codes[pass]);
                    ++jobs;
                }
            }
    }
    EXPECT_GT(jobs, 1000);
}

TEST(FunctionMemo, BarsHandedAgainWithTheirTokenAreNotComparedAndOthersAre) {
    // The caller's token vouches for bars at the same address: a bar changed in place behind it
    // is not seen (the caller broke its word, which only a test does); a new token or none
    // brings the bars as they are now.
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    std::vector<BarRecord> bars = mixedBars(400);
    const int type = formulaExpert;
    int number = -1;
    for (int f = 0; f < lib.GetIndexNum(type); ++f)
        if (std::string_view(lib.GetIndexInfo(type, f)->shortName) == "MAEXP") number = f;
    ASSERT_GE(number, 0);
    const std::vector<float> params = {3, 30};
    Calculation worker(lib, 400, 4);
    auto lines = [&](BarToken token) {
        worker.setData(bars.data(), 400, "A", token);
        worker.refill();
        EXPECT_EQ(worker.calc(type, number, &params), 1);
        return worker.lines(4);
    };
    const Lines before = lines(7);
    expectSameBits(before, fresh(lib, type, number, bars, 400, &params), "first");
    for (int i = 100; i < 400; i += 3) bars[static_cast<std::size_t>(i)].close *= 1.5f;
    const Lines now = fresh(lib, type, number, bars, 400, &params);
    bool changed = false;  // the change shows in the signals
    for (std::size_t k = 0; k < now.size(); ++k)
        for (std::size_t i = 0; i < now[k].size(); ++i)
            changed = changed || (now[k][i] == now[k][i] && now[k][i] != before[k][i]);
    ASSERT_TRUE(changed);
    expectSameBits(lines(7), before, "the same token");
    expectSameBits(lines(8), now, "another token");
    expectSameBits(lines(8), now, "that token again");
    expectSameBits(lines(0), now, "no token");
}

TEST(FunctionMemo, ResultsOfOneParameterAreFoundAgainAndThoseOfTwoAreNotKept) {
    // A 4 × 4 grid of the crossover: 8 averages differ among the 32 computed, so 24 are found
    // again; the crossings depend on both parameters and are not kept.
    CompileResult c =
        compileFormula("F:=MA(C,P1);S:=MA(C,P2);CROSS(F,S);CROSS(S,F);", {"P1", "P2"});
    ASSERT_TRUE(c.ok());
    std::vector<BarRecord> bars = mixedBars(200);
    Evaluator e;
    e.setBars(bars.data(), 200);
    FunctionMemo memo;
    for (int p1 = 2; p1 <= 5; ++p1)
        for (int p2 = 10; p2 <= 13; ++p2) {
            std::vector<double> params = {static_cast<double>(p1), static_cast<double>(p2)};
            ASSERT_TRUE(e.run(
                c.program, params, [] { return false; }, &memo));
            Evaluator alone;
            alone.setBars(bars.data(), 200);
            ASSERT_TRUE(alone.run(c.program, params, [] { return false; }));
            for (const OutputLine& line : c.program.lines)
                for (int i = 0; i < 200; ++i)
                    ASSERT_EQ(e.valueAt(line.node, i) == alone.valueAt(line.node, i) ||
                                  (std::isnan(e.valueAt(line.node, i)) &&
                                   std::isnan(alone.valueAt(line.node, i))),
                              true);
        }
    EXPECT_EQ(memo.storedResults(), 8u);
    EXPECT_EQ(memo.hits(), 24u);
}

TEST(FunctionMemo, StaysWithinItsBudgetDroppingWhatWasNeverFoundFirst) {
    FunctionMemo memo;
    const std::size_t values = (std::size_t{1} << 20) / sizeof(double);  // 1 MB each
    auto key = [](std::uint64_t n) {
        FunctionMemo::Key k;
        k.words[0] = n;
        return k;
    };
    std::vector<int> ids;
    auto storeNext = [&] {
        auto n = static_cast<std::uint64_t>(ids.size());
        ids.push_back(memo.valueId(key(n)));
        memo.store(ids.back(), std::vector<double>(values, static_cast<double>(n)));
    };
    memo.beginRun();
    for (int n = 0; n < 12; ++n) storeNext();
    EXPECT_EQ(memo.valueId(key(5)), ids[5]);  // the same expression, the same id
    memo.beginRun();                          // 12 MB: within the budget, nothing goes
    EXPECT_EQ(memo.storedResults(), 12u);
    for (int n : {1, 3}) ASSERT_NE(memo.find(ids[static_cast<std::size_t>(n)]), nullptr);
    // Within one calculation everything stays, whatever the budget: it may point into it.
    for (int n = 12; n < 24; ++n) storeNext();
    EXPECT_EQ(memo.storedResults(), 24u);
    memo.beginRun();  // 24 MB: down to three quarters of 16 MB
    EXPECT_LE(memo.bytes(), FunctionMemo::budgetBytes / 4 * 3);
    EXPECT_EQ(memo.storedResults(), 12u);
    // Those found again stay; of the others, the oldest went first.
    for (int n = 0; n < 12; ++n) {
        const std::vector<double>* kept = memo.find(ids[static_cast<std::size_t>(n)]);
        EXPECT_EQ(kept != nullptr, n == 1 || n == 3) << n;
        if (kept) {
            EXPECT_EQ((*kept)[0], n);
        }
    }
    memo.clear();
    EXPECT_EQ(memo.bytes(), 0u);
    EXPECT_EQ(memo.find(memo.valueId(key(23))), nullptr);
}

TEST(CalcJobParams, TheJobsValuesReplaceTheSlotsWhenGivenWhole) {
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(test::makeDef("A:MA(C,N);B:MA(C,M);", {{"N", 2}, {"M", 2}}));
    lib.load(std::move(defs));
    EXPECT_EQ(test::val(lib.GetIndexInfo(0, 0)->flags) & indexFlagParamsByCall,
              indexFlagParamsByCall);
    // A later, longer version of the record is taken for the part this library knows.
    struct Longer {
        CalcJobParams params;
        std::uint64_t more = 0;
    };
    struct Case {
        const char* what;
        std::optional<std::uint32_t> size;  // none: null
        int count;
        std::int32_t rc;
        double a, b;  // at bar 3 of 1, 2, 3, 4
    };
    const Case cases[] = {
        {"null: the slots", std::nullopt, 0, 1, 3.5, 3.5},
        {"both given", sizeof(CalcJobParams), 2, 1, 3.0, 2.5},
        {"the first given, the second from its slot", sizeof(CalcJobParams), 1, 1, 3.0, 3.5},
        {"none given", sizeof(CalcJobParams), 0, 1, 3.5, 3.5},
        {"a longer record", sizeof(Longer), 2, 1, 3.0, 2.5},
        {"a record too short", 4, 2, -1, 0, 0},
        {"more values than a record holds", sizeof(CalcJobParams), 17, -1, 0, 0},
        {"a negative count", sizeof(CalcJobParams), -1, -1, 0, 0},
    };
    std::vector<BarRecord> bars = test::barsFromCloses({1, 2, 3, 4});
    for (const Case& cs : cases) {
        CCalcBase* calc = lib.NewOneCalc(1, 0);
        calc->SetData("", 0, 4, bars.data(), 4, 0, 0);
        float* lines[maxIndexLines] = {calc->NewLineBuffer(4), calc->NewLineBuffer(4)};
        Longer given;
        given.params.count = cs.count;
        given.params.values[0] = 3;
        given.params.values[1] = 4;
        if (cs.size) given.params.size = *cs.size;
        EXPECT_EQ(calc->Calc(0, 0, lines, 0, cs.size ? &given : nullptr, 0), cs.rc) << cs.what;
        if (cs.rc == 1) {
            EXPECT_EQ(lines[0][3], cs.a) << cs.what;
            EXPECT_EQ(lines[1][3], cs.b) << cs.what;
        }
        for (float* b : lines) calc->DeleteLineBuffer(b);
        lib.DelOneCalc(calc);
    }
}

TEST(FormulaLibrary, CalculationsWithTheirParametersRunInParallelWhileOthersReadTheRecords) {
    // Eight objects over the same bars, each with its own parameters given with the call, while
    // another thread reads the records and the slots: every line equals the one computed alone.
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    std::vector<BarRecord> bars = mixedBars(3000);
    struct Job {
        int type, number;
        std::vector<float> params;
    };
    std::vector<Job> jobs;
    for (int type = 0; type < 3; ++type)
        for (int f = 0; f < lib.GetIndexNum(static_cast<std::uint8_t>(type)); ++f)
            for (const std::vector<float>& p :
                 parameterGrid(*lib.GetIndexInfo(static_cast<std::uint8_t>(type), f)))
                jobs.push_back({type, f, p});
    std::vector<Lines> alone;
    for (const Job& j : jobs) alone.push_back(fresh(lib, j.type, j.number, bars, 3000, &j.params));
    std::atomic<bool> done{false};
    auto reader = std::async(std::launch::async, [&] {
        double sum = 0;
        while (!done.load())
            for (int type = 0; type < 3; ++type)
                for (int f = 0; f < lib.GetIndexNum(static_cast<std::uint8_t>(type)); ++f) {
                    const tag_INDEXINFO* info =
                        lib.GetIndexInfo(static_cast<std::uint8_t>(type), f);
                    for (int k = 0; k < info->paramCount; ++k) sum += paramSlot(*info, k, 4);
                }
        return sum;
    });
    std::vector<std::future<int>> workers;
    for (int w = 0; w < 8; ++w)
        workers.push_back(std::async(std::launch::async, [&, w] {
            Calculation c(lib, 3000, maxIndexLines);
            int mismatches = 0;
            for (std::size_t j = static_cast<std::size_t>(w); j < jobs.size(); j += 3) {
                c.setData(bars.data(), 3000);
                c.refill();
                if (c.calc(jobs[j].type, jobs[j].number, &jobs[j].params) != 1) ++mismatches;
                Lines got = c.lines(lineCount(lib, jobs[j].type, jobs[j].number));
                for (std::size_t k = 0; k < got.size(); ++k)
                    if (std::memcmp(got[k].data(), alone[j][k].data(),
                                    got[k].size() * sizeof(float)) != 0)
                        ++mismatches;
            }
            return mismatches;
        }));
    for (auto& w : workers) {
        ASSERT_EQ(w.wait_for(std::chrono::seconds(120)), std::future_status::ready);
        EXPECT_EQ(w.get(), 0);
    }
    done = true;
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    EXPECT_GT(reader.get(), 0);
}

}  // namespace kvt::calc
