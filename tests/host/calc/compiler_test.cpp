#include "host/calc/program.h"

#include <gtest/gtest.h>

namespace kvt::calc {

TEST(Compiler, NamesLinesVariablesAndUnnamedStatements) {
    CompileResult r = compileFormula(
        "{ a comment } A:=CLOSE*2;  // another\n"
        "OUT:A+N, COLORRED, LINETHICK2;\n"
        "ma(close, n), nodraw;\n"
        "BUY:CROSS(C,OUT),OPENLONG;",
        {"N"});
    ASSERT_TRUE(r.ok()) << describe(r.errors[0]);
    ASSERT_EQ(r.program.lines.size(), 3u);
    EXPECT_EQ(r.program.lines[0].name, "OUT");
    EXPECT_EQ(r.program.lines[1].name, "2");  // unnamed: its position
    EXPECT_EQ(r.program.lines[2].name, "BUY");
    EXPECT_EQ(r.program.lines[2].orderCode, 12);
    EXPECT_EQ(r.program.lines[0].orderCode, 0);
}

TEST(Compiler, OrderAttributesGiveTheirCodes) {
    const char* attributes[] = {"OPENLONG", "CLOSELONG", "OPENSHORT", "CLOSESHORT",
                                "REVERSELONG", "REVERSESHORT", "CLOSELONGMID", "CLOSESHORTMID"};
    for (int k = 0; k < 8; ++k) {
        CompileResult r = compileFormula(std::string("X:C>O,") + attributes[k] + ";", {});
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.program.lines[0].orderCode, 12 + k) << attributes[k];
    }
}

TEST(Compiler, ReportsErrorsWithPositionAndGoesOn) {
    struct Case {
        const char* source;
        int line, column;
        const char* near;
        const char* messagePart;
    };
    const Case cases[] = {
        {"A:CLOSE+;", 1, 9, ";", "expected an expression"},
        {"A:FOO(C,1);", 1, 3, "FOO", "unknown function"},
        {"A:MA(C);", 1, 3, "MA", "takes 2"},
        {"A:C+ZZ;", 1, 5, "ZZ", "unknown name"},
        {"A:C;\n  B:C # 2;", 2, 7, "#", "unexpected character"},
        {"A:C,BLUEISH;", 1, 5, "BLUEISH", "unknown attribute"},
        {"A:(C+1;", 1, 7, ";", "expected ')'"},
        {"A:C;A:O;", 1, 5, "A", "already used"},
        {"X:=C,OPENLONG;", 1, 1, "X", "needs an output line"},
        {"A:C B:O;", 1, 5, "B", "expected ';'"},
        {"A:=C;", 1, 6, "end of formula", "no output line"},
        {"CLOSE:C;", 1, 1, "CLOSE", "already used"},
        {"A:MA;", 1, 3, "MA", "parentheses"},
    };
    for (const Case& c : cases) {
        CompileResult r = compileFormula(c.source, {});
        ASSERT_FALSE(r.ok()) << c.source;
        const CompileError& e = r.errors[0];
        EXPECT_EQ(e.line, c.line) << c.source;
        EXPECT_EQ(e.column, c.column) << c.source;
        EXPECT_EQ(e.near, c.near) << c.source;
        EXPECT_NE(e.message.find(c.messagePart), std::string::npos) << c.source << ": " << e.message;
    }
    // One pass reports every broken statement.
    CompileResult many = compileFormula("A:C+;\nB:C;\nD:XX;\nE:MA(C);", {});
    ASSERT_EQ(many.errors.size(), 3u);
    EXPECT_EQ(many.errors[1].line, 3);
    EXPECT_EQ(describe(many.errors[1]), "[line 3:3] Error at 'XX': unknown name");
}

TEST(Compiler, ColumnsCountCharactersNotBytes) {
    CompileResult r = compileFormula("{均线} A:C+？;", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.errors[0].column, 10);
    EXPECT_EQ(r.errors[0].near, "？");
}

}  // namespace kvt::calc
