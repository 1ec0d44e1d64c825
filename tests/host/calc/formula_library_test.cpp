/*
 * Checks the way from TOML formula files to calculated lines. loadCatalogue and loadFormulaText
 * turn text into definitions, errors and notices; FormulaLibrary takes these in and offers them as
 * an array of fixed-size records with parameter slots per period. A calculation object then gets
 * its bars through SetData and fills line buffers in Calc. The order is load, NewOneCalc, SetData,
 * Calc; buffers and object are given back only after Calc has returned. Stops go through the
 * library and reach calculations on other threads. The last test drives the Evaluator directly.
 */
#include "host/calc/formula_library.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <future>
#include <thread>

#include "core/platform/gbk.h"
#include "host/calc/calc_fixture.h"
#include "host/calc/evaluator.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt::calc {
namespace {

const char* goodIndicator = R"(type = "indicator"
name = "TWO"
description = "两条线"
icon = true
notes = "用法"
form = "周期 Param#1"
source = """
FAST:MA(CLOSE,N);
SLOW:MA(CLOSE,N*2);
"""

[[param]]
name = "N"
min = 2
max = 50
step = 2
default = 3
periods = { "5" = 4 }
)";

// Well-formed TOML that fails only through NOPE in the second source line, so the error comes from
// the compiler and its line has to be converted to one of the file.
const char* brokenSource = R"(type = "expert"
name = "BROKEN"
description = "坏公式"
source = """
ENTERLONG:CROSS(C,MA(C,5));
EXITLONG:C < NOPE;
"""
)";

}  // namespace

// The letter prefixes fix the order of the errors, which follow the file names. Two files load,
// three are refused, and notes.txt gives neither a formula nor an error.
TEST(Catalogue, LoadsGoodFilesAndReportsBadOnesWithTheirPlace) {
    test::TempDir dir;
    dir.write("a_two.toml", goodIndicator);
    dir.write("b_broken.toml", brokenSource);
    dir.write("c_badtoml.toml", "type = \"indicator\"\nname = \n");
    dir.write(
        "d_expert.toml",
        "type = \"expert\"\nname = \"EXP\"\ndescription = \"x\"\nsource = \"ENTERLONG:C>O;\"\n");
    dir.write("e_long.toml",
              "type = \"indicator\"\nname = \"名字太长的公式啊\"\ndescription = \"x\"\nsource = "
              "\"C;\"\n");
    dir.write("notes.txt", "ignored");
    FormulaLibrary lib;
    lib.load(dir.path());
    // Types are counted apart: 0 holds the indicators and 2 the experts, and no file here is of
    // type 1.
    EXPECT_EQ(lib.GetIndexNum(0), 1);
    EXPECT_EQ(lib.GetIndexNum(1), 0);
    EXPECT_EQ(lib.GetIndexNum(2), 1);
    ASSERT_EQ(lib.loadErrors().size(), 3u);
    // The formula's line 2 is the file's line 6; NOPE starts in column 14.
    EXPECT_EQ(lib.loadErrors()[0], dir.file("b_broken.toml") +
                                       ":6:14: Error at 'NOPE': unknown name; did you mean OPEN?");
    EXPECT_NE(lib.loadErrors()[1].find("c_badtoml.toml:2:"), std::string::npos)
        << lib.loadErrors()[1];
    // The eight characters of the name take 16 bytes in GBK, over the limit of 13.
    EXPECT_NE(lib.loadErrors()[2].find("at most 13"), std::string::npos) << lib.loadErrors()[2];
}

// Without a form key the library builds one from the parameter names in their order, numbered from
// 1. A formula without parameters keeps a null pointer.
TEST(Catalogue, AFormulaWithoutAFormListsItsParametersByName) {
    test::TempDir dir;
    dir.write("a.toml",
              "type = \"indicator\"\nname = \"TWOMA\"\ndescription = \"x\"\nsource = "
              "\"MA(C,S);MA(C,L);\"\n"
              "[[param]]\nname = \"S\"\nmin = 1\nmax = 9\ndefault = 5\n"
              "[[param]]\nname = \"LONG\"\nmin = 1\nmax = 99\ndefault = 20\n");
    dir.write("b.toml",
              "type = \"indicator\"\nname = \"BARE\"\ndescription = \"x\"\nsource = \"C;\"\n");
    FormulaLibrary lib;
    lib.load(dir.path());
    ASSERT_EQ(lib.GetIndexNum(0), 2) << (lib.loadErrors().empty() ? "" : lib.loadErrors()[0]);
    // GetIndexInfo takes a pointer to writable characters, so the names live in strings instead of
    // being passed as literals.
    std::string bare = "BARE", two = "TWOMA";
    ASSERT_NE(test::val(lib.GetIndexInfo(0, two.data())->paramForm), nullptr);
    EXPECT_EQ(std::string(lib.GetIndexInfo(0, two.data())->paramForm), "S Param#1  LONG Param#2");
    EXPECT_EQ(test::val(lib.GetIndexInfo(0, bare.data())->paramForm), nullptr);  // nothing to edit
}

TEST(Catalogue, UserFormulasReplaceThoseOfTheSameTypeAndNameAndAddTheRest) {
    // The catalogue: indicators TWO and ONE, expert EXP. The user's: TWO again (replaced in its
    // place, so the numbers of the others stay), EXP as an indicator (another formula), NEW, and
    // a broken file, refused as in any catalogue.
    auto formula = [](const char* type, const char* name, const char* description) {
        return std::string("type = \"") + type + "\"\nname = \"" + name + "\"\ndescription = \"" +
               description + "\"\nsource = \"" +
               (std::string(type) == "expert" ? "ENTERLONG:C>O;" : "A:C;") + "\"\n";
    };
    test::TempDir shipped, user;
    shipped.write("a_two.toml", formula("indicator", "TWO", "shipped"));
    shipped.write("b_one.toml", formula("indicator", "ONE", "shipped"));
    shipped.write("c_exp.toml", formula("expert", "EXP", "shipped"));
    user.write("formulas/mine/two.toml", formula("indicator", "TWO", "mine"));
    user.write("formulas/exp.toml", formula("indicator", "EXP", "mine"));
    user.write("formulas/new.toml", formula("indicator", "NEW", "mine"));
    user.write("formulas/broken.toml", "type = \"expert\"\n");
    CatalogueLoad load = loadCatalogue(shipped.path(), user.file("formulas/"));
    struct Row {
        int type;
        const char* name;
        const char* description;
    };
    // Formulas come grouped by type, the shipped ones first and the user's additions after them.
    // TWO stays at index 0 though its content is the user's, and the user's EXP lands among the
    // indicators, leaving the expert EXP alone.
    const Row expected[] = {{0, "TWO", "mine"},
                            {0, "ONE", "shipped"},
                            {0, "EXP", "mine"},
                            {0, "NEW", "mine"},
                            {2, "EXP", "shipped"}};
    ASSERT_EQ(load.formulas.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(load.formulas[i].type, expected[i].type) << i;
        EXPECT_EQ(load.formulas[i].shortName, expected[i].name) << i;
        EXPECT_EQ(load.formulas[i].description, expected[i].description) << i;
    }
    // One notice only: TWO matches a shipped formula in type and name, EXP in name alone, and NEW
    // has no counterpart.
    EXPECT_EQ(load.notices,
              std::vector<std::string>{user.file("formulas/mine/two.toml") +
                                       ": the user's indicator TWO replaces the one of " +
                                       shipped.file("a_two.toml")});
    ASSERT_EQ(load.errors.size(), 3u);  // no name, description or source
    for (const std::string& e : load.errors)
        EXPECT_EQ(e.rfind(user.file("formulas/broken.toml") + ":", 0), 0u) << e;
    // Without the user's folder the catalogue is the directory's alone, without a complaint.
    CatalogueLoad alone = loadCatalogue(shipped.path(), user.file("nowhere/"));
    EXPECT_EQ(alone.formulas.size(), 3u);
    EXPECT_TRUE(alone.errors.empty());
    EXPECT_TRUE(alone.notices.empty());
    FormulaLibrary lib;
    lib.load(shipped.path(), user.file("formulas/"));
    EXPECT_EQ(lib.GetIndexNum(0), 4);
    EXPECT_EQ(lib.loadNotices(), load.notices);
    char two[] = "TWO";
    EXPECT_EQ(lib.GetIndexInfo(0, two)->number, 0);
}

TEST(Catalogue, SourceOnTheSameLineKeepsItsColumns) {
    CatalogueLoad load = loadFormulaText(
        "type = \"indicator\"\nname = \"X\"\ndescription = \"x\"\nsource = \"A:C+FOO;\"\n",
        "x.toml");
    ASSERT_EQ(load.errors.size(), 1u);
    EXPECT_EQ(load.errors[0], "x.toml:4:15: Error at 'FOO': unknown name");
}

TEST(Catalogue, DrawingStatementsAndIgnoredOrdersAreNoticedWithTheirPlace) {
    CatalogueLoad load = loadFormulaText(
        "type = \"indicator\"\nname = \"X\"\ndescription = \"x\"\n"
        "source = \"\"\"\nA:MA(C,5);\n"
        "  DRAWTEXT(CROSS(C,A),L,'买'),COLORRED;\n"
        "B:CROSS(C,A),OPENLONG;\n\"\"\"\n",
        "x.toml");
    ASSERT_TRUE(load.errors.empty()) << load.errors[0];
    ASSERT_EQ(load.formulas.size(), 1u);
    EXPECT_EQ(load.formulas[0].program.lines.size(), 2u);  // the drawing makes no line
    ASSERT_EQ(load.notices.size(), 2u);
    EXPECT_EQ(load.notices[0],
              "x.toml:6:3: DRAWTEXT is not drawn: the formula library draws no chart");
    EXPECT_EQ(load.notices[1],
              "x.toml:7:1: the order attribute of line B is ignored: the formula is not tradable");
    // Tradable, the order is no notice; the library passes the notices on.
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    // The last argument makes the formula tradable, so its order gives no notice, and the library
    // ends up with just the two passed in.
    defs.push_back(test::makeDef("B:C>O,OPENLONG;", {}, 0, true));
    lib.load(std::move(defs), {}, load.notices);
    EXPECT_EQ(lib.loadNotices().size(), 2u);
    EXPECT_TRUE(loadFormulaText("type = \"indicator\"\nname = \"X\"\ndescription = \"x\"\n"
                                "tradable = true\nsource = \"B:C>O,OPENLONG;\"\n",
                                "t.toml")
                    .notices.empty());
}

TEST(Catalogue, AccountFunctionsNeedATradableFormulaAndSetTheRecordsFlag) {
    const std::string head = "type = \"indicator\"\nname = \"X\"\ndescription = \"x\"\n";
    CatalogueLoad plain = loadFormulaText(head + "source = \"A:LONGQTY>0;\"\n", "p.toml");
    ASSERT_EQ(plain.errors.size(), 1u);
    EXPECT_NE(plain.errors[0].find("account functions are only for a tradable formula"),
              std::string::npos);
    CatalogueLoad tradable = loadFormulaText(
        head + "tradable = true\nsource = \"A:LONGQTY=0,OPENLONG;B:C>O,OPENLONG;\"\n", "t.toml");
    ASSERT_TRUE(tradable.errors.empty()) << tradable.errors[0];
    CatalogueLoad without =
        loadFormulaText(head + "tradable = true\nsource = \"B:C>O,OPENLONG;\"\n", "w.toml");
    FormulaLibrary lib;
    std::vector<FormulaDef> defs = std::move(tradable.formulas);
    // Both texts name their formula X; after the renaming the two no longer share type and name.
    defs.back().shortName = "A";
    defs.push_back(std::move(without.formulas[0]));
    lib.load(std::move(defs));
    // The flag follows the calls, not the tradable key: both formulas are tradable, but only the
    // first uses LONGQTY.
    EXPECT_TRUE(lib.GetIndexInfo(0, 0)->flags & indexFlagAccountFunctions);
    EXPECT_FALSE(lib.GetIndexInfo(0, 1)->flags & indexFlagAccountFunctions);
}

TEST(Catalogue, RefusesWhatARecordCannotHoldAndLoadsTheRest) {
    // Each file is refused with its place; none of them stops the others from loading.
    struct Case {
        const char* file;
        const char* text;
        const char* error;  // after "<file>:"
    };
    const Case cases[] = {
        // An output line name outside GBK once aborted the whole load.
        {"a_emoji.toml",
         "type = \"indicator\"\nname = \"E\"\ndescription = \"x\"\nsource = \"\"\"\nA:C;\n  "
         "B😀:O;\n\"\"\"\n",
         "6:3: the output line name cannot be held in GBK: invalid or unrepresentable character at "
         "byte 1"},
        {"b_emoji.toml",
         "type = \"indicator\"\nname = \"E2\"\ndescription = \"x\"\nsource = \"X😀:C;\"\n",
         "4:11: the output line name cannot be held in GBK: invalid or unrepresentable character "
         "at byte 1"},
        {"c_long.toml",
         "type = \"indicator\"\nname = \"L\"\ndescription = \"x\"\nsource = "
         "\"ABCDEFGHIJKLMNOPQRSTUVWXYZ01:C;\"\n",
         "4:11: output line name ABCDEFGHIJKLMNOPQRSTUVWXYZ01 is longer than 27 bytes"},
        {"d_comment.toml",
         "type = \"indicator\"\nname = \"U\"\ndescription = \"x\"\nsource = \"A:C; { never "
         "closed\"\n",
         "4:16: Error at '{': the comment is never closed with '}'"},
        {"e_hang.toml",
         "type = \"indicator\"\nname = \"H\"\ndescription = \"x\"\nsource = \"A:1;)\"\n",
         "4:15: Error at ')': expected an expression"},
        // Numbers a float field cannot take.
        {"f_huge.toml",
         "type = \"indicator\"\nname = \"P\"\ndescription = \"x\"\nsource = \"MA(C,N);\"\n"
         "[[param]]\nname = \"N\"\nmin = 1\nmax = 1e39\ndefault = 5\n",
         "5:1: parameter N needs numbers min, max and default within the range of a float"},
        {"g_nan.toml",
         "type = \"indicator\"\nname = \"Q\"\ndescription = \"x\"\nsource = \"MA(C,N);\"\n"
         "[[param]]\nname = \"N\"\nmin = 1\nmax = 9\nstep = nan\ndefault = 5\n",
         "5:1: parameter N: step is not a number within the range of a float"},
        {"h_period.toml",
         "type = \"indicator\"\nname = \"R\"\ndescription = \"x\"\nsource = \"MA(C,N);\"\n"
         "[[param]]\nname = \"N\"\nmin = 1\nmax = 9\ndefault = 5\nperiods = { \"5\" = inf }\n",
         "10:19: periods maps a period id 0..24 to a number"},
        {"i_empty.toml",
         "type = \"indicator\"\nname = \"\"\ndescription = \"x\"\nsource = \"C;\"\n",
         "2:8: the short name is empty"},
    };
    test::TempDir dir;
    for (const Case& c : cases) dir.write(c.file, c.text);
    // Sorts after the nine refused files, so its loading shows that they do not end the pass.
    dir.write("z_good.toml", goodIndicator);
    FormulaLibrary lib;
    lib.load(dir.path());
    EXPECT_EQ(lib.GetIndexNum(0), 1);
    std::vector<std::string> expected;
    for (const Case& c : cases) expected.push_back(dir.file(c.file) + ":" + c.error);
    EXPECT_EQ(lib.loadErrors(), expected);
}

TEST(FormulaLibrary, RecordsCarryTheDescriptorFields) {
    test::TempDir dir;
    dir.write("a.toml", goodIndicator);
    dir.write(
        "b.toml",
        std::string(goodIndicator).replace(std::string(goodIndicator).find("TWO"), 3, "TWO2"));
    FormulaLibrary lib;
    lib.load(dir.path());
    ASSERT_EQ(lib.GetIndexNum(0), 2);
    tag_INDEXINFO* first = lib[0];
    EXPECT_EQ(lib.GetIndexInfo(0, 1), first + 1);  // contiguous, 5088 bytes apart
    // Stepping from record to record by pointer works only if the records lie in one array with
    // exactly this stride.
    EXPECT_EQ(reinterpret_cast<char*>(lib.GetIndexInfo(0, 1)) - reinterpret_cast<char*>(first),
              5088);
    char name[] = "TWO2";
    EXPECT_EQ(lib.GetIndexInfo(0, name), first + 1);
    char missing[] = "NONE";
    // An unknown name, an index past the end and an unknown type give a null pointer instead of a
    // record.
    EXPECT_EQ(lib.GetIndexInfo(0, missing), nullptr);
    EXPECT_EQ(lib.GetIndexInfo(0, 2), nullptr);
    EXPECT_EQ(lib.GetIndexInfo(7, 0), nullptr);

    const tag_INDEXINFO& r = *first;
    EXPECT_EQ(test::val(r.number), 0);
    EXPECT_EQ(r.type, 0);
    EXPECT_STREQ(r.shortName, "TWO");
    EXPECT_EQ(std::string(r.description), gbk("两条线"));
    EXPECT_EQ(r.paramCount, 1);
    EXPECT_STREQ(r.params[0].name, "N");
    EXPECT_EQ(test::val(r.params[0].minimum), 2.0f);
    EXPECT_EQ(test::val(r.params[0].maximum), 50.0f);
    EXPECT_EQ(test::val(r.params[0].step), 2.0f);
    EXPECT_EQ(test::val(r.params[0].initial), 3.0f);
    // A slot is addressed by parameter and period: period 4 has the general default 3, period 5
    // its own 4 from the periods table.
    EXPECT_EQ(paramSlot(r, 0, 4), 3.0f);
    EXPECT_EQ(paramSlot(r, 0, 5), 4.0f);  // the per-period default
    EXPECT_EQ(r.lineCount, 2);
    EXPECT_STREQ(r.lines[1].name, "SLOW");
    ASSERT_NE(test::val(r.paramForm), nullptr);
    EXPECT_EQ(std::string(r.paramForm), gbk("周期 Param#1"));
    EXPECT_EQ(std::string(r.usageNotes), gbk("用法"));
    // Every record says the library takes a job's parameters with the call.
    EXPECT_EQ(test::val(r.flags), indexFlagIcon | indexFlagParamsByCall);
}

TEST(FormulaLibrary, CalcReadsTheParameterSlotsOfItsPeriod) {
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(test::makeDef("MA(C,N);", {{"N", 2}}));
    lib.load(std::move(defs));
    tag_INDEXINFO* info = lib.GetIndexInfo(0, 0);
    auto bars = test::barsFromCloses({1, 2, 3, 4});
    // Only the slot of period 5 changes, so the two runs over the same bars differ in N alone: (3
    // + 4) / 2 = 3.5 for period 4 and (2 + 3 + 4) / 3 = 3 for period 5.
    setParamSlot(*info, 0, 5, 3);
    test::Run day = test::runOn(lib, 0, 0, bars, 4);
    test::Run week = test::runOn(lib, 0, 0, bars, 5);
    EXPECT_NEAR(day.at(0, 3), 3.5, 1e-6);   // MA(C,2)
    EXPECT_NEAR(week.at(0, 3), 3.0, 1e-6);  // MA(C,3)
    // A window of 3 is not full before bar 2, so bar 1 has no value, which at() gives as NaN.
    EXPECT_TRUE(std::isnan(week.at(0, 1)));
}

// A line buffer starts with one value per bar, and for N bars element 6N carries the order code:
// with three bars that is element 18. In a tradable formula a line without an order has 0 there.
TEST(FormulaLibrary, TradableLinesCarryTheirSignalCodeAt6N) {
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(test::makeDef("B:C>2,OPENLONG;S:C<2,CLOSELONGMID;P:C;", {}, 0, true));
    lib.load(std::move(defs));
    EXPECT_EQ(test::val(lib.GetIndexInfo(0, 0)->flags) & indexFlagTradable, indexFlagTradable);
    auto bars = test::barsFromCloses({1, 2, 3});
    test::Run r = test::runOn(lib, 0, 0, bars);
    ASSERT_EQ(r.rc, 1);
    EXPECT_EQ(r.lines[0][18], 12.0f);
    EXPECT_EQ(r.lines[1][18], 18.0f);
    EXPECT_EQ(r.lines[2][18], 0.0f);
    EXPECT_EQ(r.lines[0][2], 1.0f);
    // Not tradable: the element after the bars stays the no-value marker.
    test::Run plain = test::runFormula("C;", test::barsFromCloses({1, 2, 3}));
    EXPECT_TRUE(isInvalidValue(plain.lines[0][18]));
}

TEST(FormulaLibrary, CalcFailsWithoutBarsOrFormula) {
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(test::makeDef("C;", {}));
    lib.load(std::move(defs));
    CCalcBase* calc = lib.NewOneCalc(1, 0);
    float* lines[100] = {};
    // SetData answers 0 when there are no bars, and Calc then answers -1. The failure does not
    // stick: once a bar is set, the same object calculates.
    EXPECT_EQ(calc->SetData("", 0, 4, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(calc->Calc(0, 0, lines, 0, nullptr, 0), -1);
    auto bars = test::barsFromCloses({1});
    EXPECT_EQ(calc->SetData("", 0, 4, bars.data(), 1, 0, 0), 1);
    EXPECT_EQ(calc->Calc(0, 5, lines, 0, nullptr, 0), -1);  // no such formula
    EXPECT_EQ(calc->Calc(0, 0, lines, 0, nullptr, 0), 1);   // null line buffers are skipped
    calc->DeleteLineBuffer(nullptr);
    // DelOneCalc takes the pointer by reference and clears it, so the caller is not left with a
    // dangling one.
    lib.DelOneCalc(calc);
    EXPECT_EQ(calc, nullptr);
}

TEST(FormulaLibrary, CalculationObjectsComputeInParallel) {
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    ASSERT_TRUE(lib.loadErrors().empty()) << lib.loadErrors()[0];
    EXPECT_GE(lib.GetIndexNum(0) + lib.GetIndexNum(1) + lib.GetIndexNum(2), 25);
    char macd[] = "MACD";
    tag_INDEXINFO* info = lib.GetIndexInfo(0, macd);
    ASSERT_NE(info, nullptr);
    std::vector<double> closes;
    for (int i = 0; i < 5000; ++i) closes.push_back(100 + 10 * std::sin(i / 20.0));
    auto bars = test::barsFromCloses(closes);
    test::Run reference = test::runOn(lib, 0, info->number, bars);
    std::vector<std::future<test::Run>> runs;
    for (int t = 0; t < 8; ++t)
        runs.push_back(std::async(std::launch::async, [&] {
            // Each task has bars of its own; the library and its record are what the eight tasks
            // share.
            auto own = bars;
            return test::runOn(lib, 0, info->number, own);
        }));
    for (auto& f : runs) {
        ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        // Floats may be compared exactly here: the same operations on the same input have to give
        // the same values on whatever thread they run.
        EXPECT_EQ(f.get().lines, reference.lines);
    }
}

TEST(FormulaLibrary, StopAllCalcEndsACalculationInProgress) {
    // A chain of 400 averages over two million bars: seconds of work, checked between nodes.
    std::string source = "A0:=C;";
    // A1 averages A0, A2 averages A1 and so on. Only the last name is put out, so a single line
    // needs the whole chain.
    for (int k = 1; k < 400; ++k)
        source += "A" + std::to_string(k) + ":=MA(A" + std::to_string(k - 1) + ",3);";
    source += "A399;";
    FormulaLibrary lib;
    std::vector<FormulaDef> defs;
    defs.push_back(test::makeDef(source, {}));
    lib.load(std::move(defs));
    std::vector<double> closes(2000000, 1.0);
    auto bars = test::barsFromCloses(closes);
    CCalcBase* calc = lib.NewOneCalc(1, 0);
    calc->SetData("", 0, 4, bars.data(), static_cast<int>(bars.size()), 0, 0);
    float* lines[100] = {calc->NewLineBuffer(static_cast<int>(bars.size()))};
    auto started = std::chrono::steady_clock::now();
    auto running =
        std::async(std::launch::async, [&] { return calc->Calc(0, 0, lines, 0, nullptr, 0); });
    // Gives the calculation time to begin: a stop applies to what is running at that moment, as
    // the normal run at the end shows.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lib.StopAllCalc();
    ASSERT_EQ(running.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    // A stopped calculation returns -1, like a failed one. The thread uses calc and lines by
    // reference, so its end has to come before both are released below.
    EXPECT_EQ(running.get(), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    calc->DeleteLineBuffer(lines[0]);
    lib.DelOneCalc(calc);
    // A calculation started after the stop runs normally.
    auto small = test::barsFromCloses({1, 2, 3});
    EXPECT_EQ(test::runOn(lib, 0, 0, small).rc, 1);
}

TEST(FormulaLibrary, StopAllCalcEndsALongFunctionWithinADeadline) {
    // Functions whose work grows with the window: tens of seconds each on these bars unless
    // they poll the stop. The stop comes from another thread; it is repeated until the
    // calculation ends, so a calculation that starts late is stopped as well.
    const char* formulas[] = {"STD(C,100000);",
                              "AVEDEV(C,100000);",
                              "SLOPE(C,100000);",
                              "WMA(C,100000);",
                              "MA(C,IF(MOD(BARPOS,2),1,100000));",
                              "SUM(C,IF(MOD(BARPOS,2),100000,2));"};
    std::vector<double> closes;
    for (int i = 0; i < 200000; ++i) closes.push_back(100 + (i % 17));
    auto bars = test::barsFromCloses(closes);
    for (const char* formula : formulas) {
        FormulaLibrary lib;
        std::vector<FormulaDef> defs;
        defs.push_back(test::makeDef(formula, {}));
        lib.load(std::move(defs));
        CCalcBase* calc = lib.NewOneCalc(1, 0);
        calc->SetData("", 0, 4, bars.data(), static_cast<int>(bars.size()), 0, 0);
        float* lines[100] = {calc->NewLineBuffer(static_cast<int>(bars.size()))};
        auto running =
            std::async(std::launch::async, [&] { return calc->Calc(0, 0, lines, 0, nullptr, 0); });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        bool ended = false;
        // Each round sends a stop and waits up to 5 ms for the end. The loop gives up after 3
        // seconds, so a function that does not poll shows up as a failure.
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            lib.StopAllCalc();
            ended = running.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready;
        }
        EXPECT_TRUE(ended) << formula << " did not stop within 3 s";
        // get() waits for the thread even if the deadline has passed, so the buffer and the object
        // below are not released while Calc still uses them.
        EXPECT_EQ(running.get(), -1) << formula;
        calc->DeleteLineBuffer(lines[0]);
        lib.DelOneCalc(calc);
    }
}

TEST(Evaluator, StopIsCheckedBetweenNodes) {
    CompileResult c = compileFormula("A:C+1;B:A*2;D:B-3;", {});
    ASSERT_TRUE(c.ok());
    auto bars = test::barsFromCloses({1, 2});
    Evaluator e;
    e.setBars(bars.data(), 2);
    int calls = 0;
    // The callback answers true on its third call, and run returns false without asking again,
    // which the count of 3 shows.
    EXPECT_FALSE(e.run(c.program, {}, [&] { return ++calls > 2; }));
    EXPECT_EQ(calls, 3);
    // The same evaluator runs again after a stop, with its bars still set. For the second close,
    // 2, the values are A = 3, B = 6 and D = 3.
    EXPECT_TRUE(e.run(c.program, {}, [] { return false; }));
    EXPECT_EQ(e.valueAt(c.program.lines[2].node, 1), 3.0);
}

}  // namespace kvt::calc
