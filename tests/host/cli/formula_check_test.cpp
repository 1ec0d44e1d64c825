// kvt-formula --check over texts: catalogue files and the plain statements terminals export.

#include "host/cli/formula_check.h"

#include <gtest/gtest.h>

#include "core/platform/gbk.h"
#include "host/calc/catalogue.h"

namespace kvt::hostapp {
namespace {

const char* plainMacd =
    "{ name = MYMACD\n"
    "  description = 我的MACD\n"
    "  param = SHORT 12 2 60\n"
    "  param = LONG 26 10 200 5 }\n"
    "DIF:EMA(CLOSE,SHORT)-EMA(CLOSE,LONG);\n"
    "DEA:EMA(DIF,MID);\n"
    "STICKLINE(DIF>DEA,DIF,DEA,1,0),COLORRED;\n"
    "B:CROSS(DIF,DEA),OPENLONG;\n";

}  // namespace

TEST(FormulaCheck, APlainSourceBecomesACatalogueFileWithItsHeaderAndParameters) {
    FormulaCheckOptions options;
    // MID=9:2:40 reads as default 9, minimum 2, maximum 40. SHORT=10 replaces the header's whole
    // entry, so its range 2 to 60 is lost along with the default 12.
    options.params = {"MID=9:2:40", "SHORT=10"};  // the command line overrides the header
    options.toToml = true;
    // Zero forces the formula to be not tradable although line B carries OPENLONG.
    options.tradable = 0;
    FormulaCheckResult r = checkFormulaText(plainMacd, "macd.txt", options);
    // The streamed errors[0] is evaluated only when the assertion fails, so it relies on a nonzero
    // status coming with at least one error.
    ASSERT_EQ(r.status, 0) << r.errors[0];
    ASSERT_EQ(r.notices.size(), 2u);
    EXPECT_EQ(r.notices[0],
              "macd.txt:7:1: STICKLINE is not drawn: the formula library draws no chart");
    EXPECT_EQ(
        r.notices[1],
        "macd.txt:8:1: the order attribute of line B is ignored: the formula is not tradable");
    // The three output lines are DIF, DEA and B; the undrawn STICKLINE is not counted.
    EXPECT_EQ(r.summary,
              "macd.txt: MYMACD (indicator): 3 output line(s), 3 parameter(s), no error");

    // The catalogue file loads as the formula it describes.
    calc::CatalogueLoad load = calc::loadFormulaText(r.toml, "macd.toml");
    ASSERT_TRUE(load.errors.empty()) << load.errors[0] << "\n" << r.toml;
    ASSERT_EQ(load.formulas.size(), 1u);
    const calc::FormulaDef& d = load.formulas[0];
    EXPECT_EQ(d.shortName, "MYMACD");
    // The loaded description is held in GBK and is converted to compare with the UTF-8 literal.
    EXPECT_EQ(gbkToUtf8Lossy(d.description), "我的MACD");
    ASSERT_EQ(d.params.size(), 3u);
    EXPECT_EQ(d.params[0].name, "SHORT");
    EXPECT_EQ(d.params[0].defaultValue, 10);
    EXPECT_EQ(d.params[0].minimum, 0);  // a default alone: from 0 to at least 100
    EXPECT_EQ(d.params[0].maximum, 100);
    EXPECT_EQ(d.params[1].name, "LONG");
    EXPECT_EQ(d.params[1].maximum, 200);
    EXPECT_EQ(d.params[1].step, 5);
    // Parameters of the header come first in their order, and one known only from the command line
    // follows them.
    EXPECT_EQ(d.params[2].name, "MID");
    EXPECT_EQ(d.params[2].minimum, 2);
    EXPECT_EQ(d.program.lines.size(), 3u);
    EXPECT_FALSE(d.tradable);
    // Checked again as TOML, the statements keep their columns a few lines further down.
    FormulaCheckResult again = checkFormulaText(r.toml, "macd.toml", {});
    // The options are empty this time, so MID must come from the TOML itself. Both notices return
    // because the statements they concern are still in the source.
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.notices.size(), 2u);
}

TEST(FormulaCheck, TheTypeAndTradableFlagFollowTheLinesAndGbkTextIsRead) {
    const std::string expert =
        gbk("{ 专家 }\nENTERLONG:CROSS(C,MA(C,5));\nEXITLONG:CROSS(MA(C,5),C);\n");
    FormulaCheckOptions toToml;
    toToml.toToml = true;
    FormulaCheckResult r = checkFormulaText(expert, "cross.txt", toToml);
    ASSERT_EQ(r.status, 0) << r.errors[0];
    // No type is given: it follows from the ENTERLONG and EXITLONG lines.
    EXPECT_NE(r.toml.find("type = \"expert\""), std::string::npos) << r.toml;
    // The leading comment holds no name, so the file name cross.txt supplies it, without extension
    // and in capitals.
    EXPECT_NE(r.toml.find("name = \"CROSS\""), std::string::npos) << r.toml;

    FormulaCheckResult orders = checkFormulaText("B:C>O,OPENLONG;", "buy.txt", toToml);
    ASSERT_EQ(orders.status, 0);
    // With the flag left alone, OPENLONG makes the formula tradable, and its order attribute is
    // then not reported as ignored.
    EXPECT_NE(orders.toml.find("tradable = true"), std::string::npos);
    EXPECT_TRUE(orders.notices.empty());
}

TEST(FormulaCheck, EveryErrorIsToldWithItsPlaceAndTheStatusIsTwo) {
    struct Case {
        const char* file;
        std::string text;
        FormulaCheckOptions options;
        std::vector<std::string> errors;
    };
    const Case cases[] = {
        {"a.txt",
         "A:EMAA(C,5);\nB:ZIG(3,10);\nC1:C+;\n",
         {},
         {"a.txt:1:3: Error at 'EMAA': unknown function; did you mean EMA?",
          "a.txt:2:3: Error at 'ZIG': ZIG looks at later bars and cannot be evaluated: its value "
          "at a bar would change as bars arrive",
          "a.txt:3:6: Error at ';': expected an expression"}},
        {"p.txt", "A:MA(C,N);", {}, {"p.txt:1:8: Error at 'N': unknown name"}},
        {"q.txt",
         "A:MA(C,N);",
         {"", "", "", -1, {"N"}, false},
         {"q.txt:1:1: a parameter is NAME=DEFAULT[:MIN:MAX[:STEP]], not 'N'"}},
        {"b.toml",
         "type = \"indicator\"\nname = \"B\"\ndescription = \"b\"\nsource = \"A:C+NOPE;\"\n",
         {},
         {"b.toml:4:15: Error at 'NOPE': unknown name; did you mean OPEN?"}},
        {"n.txt",
         "A:C;",
         {"ANAMEMUCHTOOLONG", "", "", -1, {}, false},
         {"n.txt (as TOML):2:8: 'name' is 16 bytes in GBK, at most 13 are allowed"}},
        {"bad.txt", std::string("A:C;\xff\xff"), {}, {}},
    };
    for (const Case& c : cases) {
        FormulaCheckResult r = checkFormulaText(c.text, c.file, c.options);
        EXPECT_EQ(r.status, 2) << c.file;
        // An empty list does not mean that no error is expected: it marks the undecodable text,
        // for which one error is required and only part of its wording is compared.
        if (c.errors.empty()) {
            ASSERT_EQ(r.errors.size(), 1u) << c.file;
            EXPECT_NE(r.errors[0].find("neither UTF-8 nor GBK"), std::string::npos) << r.errors[0];
        } else {
            EXPECT_EQ(r.errors, c.errors) << c.file;
        }
        EXPECT_TRUE(r.toml.empty());
    }
}

}  // namespace kvt::hostapp
