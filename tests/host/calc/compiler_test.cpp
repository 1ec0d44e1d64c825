/*
 * Compiles short formula sources with compileFormula and compares the result: output lines, nodes,
 * notices and errors. The second argument lists the parameter names the source may use besides the
 * built-in ones. Before a test indexes into lines or errors it asserts ok(), its opposite or the
 * count, since reading past the end of a vector is undefined. Faulty sources sit in tables whose
 * rows give the expected place or message of the first error. Lines and columns start at 1.
 */
#include <gtest/gtest.h>

#include "host/calc/program.h"

namespace kvt::calc {

// The statements mix the ways of naming: A:= assigns a name without an output line, OUT: and BUY:
// name their lines, and the third statement has no name. Later statements read A and OUT, and the
// lower-case ma(close, n) resolves like MA(CLOSE,N).
TEST(Compiler, NamesLinesVariablesAndUnnamedStatements) {
    CompileResult r = compileFormula(
        "{ a comment } A:=CLOSE*2;  // another\n"
        "OUT:A+N, COLORRED, LINETHICK2;\n"
        "ma(close, n), nodraw;\n"
        "BUY:CROSS(C,OUT),OPENLONG;",
        {"N"});
    // The streamed text is evaluated only when the assertion fails, so errors[0] is not touched
    // after a successful compile.
    ASSERT_TRUE(r.ok()) << describe(r.errors[0]);
    ASSERT_EQ(r.program.lines.size(), 3u);
    EXPECT_EQ(r.program.lines[0].name, "OUT");
    // The position counts output lines from 1: this is the third statement but the second line,
    // because A:= made none.
    EXPECT_EQ(r.program.lines[1].name, "2");  // unnamed: its position
    EXPECT_EQ(r.program.lines[2].name, "BUY");
    EXPECT_EQ(r.program.lines[2].orderCode, 12);
    EXPECT_EQ(r.program.lines[0].orderCode, 0);
}

TEST(Compiler, OrderAttributesGiveTheirCodes) {
    // The order of the array is part of the test: entry k must compile to 12 + k, so OPENLONG
    // gives 12 and CLOSELONGMID, entry 6, gives 18.
    const char* attributes[] = {"OPENLONG",    "CLOSELONG",    "OPENSHORT",    "CLOSESHORT",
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
        // The offending token as written, or the words "end of formula" when the source ran out.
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
        // Once a hang and a null operand: a stray token after a complete statement, operators
        // with nothing after them.
        {"A:1;)", 1, 5, ")", "expected an expression"},
        {"NEG:-;", 1, 6, ";", "expected an expression"},
        {"A:NOT;", 1, 6, ";", "expected an expression"},
        {"A:MA(-,3);", 1, 7, ",", "expected an expression"},
        {"A:-ZZ;", 1, 4, "ZZ", "unknown name"},
        {"A:C;\n{ never closed", 2, 1, "{", "never closed"},
        {"A:1e999;", 1, 3, "1e999", "too large"},
        {"A:1.2.3;", 1, 3, "1.2.3", "malformed number"},
    };
    for (const Case& c : cases) {
        CompileResult r = compileFormula(c.source, {});
        ASSERT_FALSE(r.ok()) << c.source;
        const CompileError& e = r.errors[0];
        EXPECT_EQ(e.line, c.line) << c.source;
        EXPECT_EQ(e.column, c.column) << c.source;
        EXPECT_EQ(e.near, c.near) << c.source;
        EXPECT_NE(e.message.find(c.messagePart), std::string::npos)
            << c.source << ": " << e.message;
    }
    // One pass reports every broken statement.
    CompileResult many = compileFormula("A:C+;\nB:C;\nD:XX;\nE:MA(C);", {});
    ASSERT_EQ(many.errors.size(), 3u);
    EXPECT_EQ(many.errors[1].line, 3);
    EXPECT_EQ(describe(many.errors[1]), "[line 3:3] Error at 'XX': unknown name");
}

TEST(Compiler, EveryInputEndsWithinItsLength) {
    // Each token is either taken by a statement or stepped over, so a compile ends and reports
    // at most one error per token; nesting is bounded instead of overflowing the stack.
    const std::string deep = "A:" + std::string(5000, '(') + "1" + std::string(5000, ')') + ";";
    // A chain of prefix operators nests as deeply as brackets do, so the depth limit has to cover
    // it too.
    const std::string negations = "A:" + std::string(5000, '-') + "1;";
    const std::string tooMany = [] {
        std::string s;
        for (int k = 0; k < 101; ++k) s += "L" + std::to_string(k) + ":C;";
        return s;
    }();
    struct Case {
        std::string source;
        const char* messagePart;  // of the first error
    };
    const Case cases[] = {
        {")))", "expected an expression"},
        {"A:1;);)", "expected an expression"},
        {"A:1;,;B:2;", "expected an expression"},
        {"A:(((", "expected an expression"},
        {"A:MA(C,", "expected an expression"},
        {"A:C,", "attribute"},
        {"A:C,,;", "attribute"},
        {":=;:", "expected an expression"},
        {"A:C; {", "never closed"},
        {"A:C+; B:(1; {", "expected an expression"},
        {deep, "nested too deeply"},
        {negations, "nested too deeply"},
        {tooMany, "at most 100"},
    };
    for (const Case& c : cases) {
        CompileResult r = compileFormula(c.source, {});
        ASSERT_FALSE(r.ok()) << c.source;
        // A token has at least one byte, so the source length bounds the number of tokens and with
        // it the number of errors: ")))" may give three at most.
        EXPECT_LE(r.errors.size(), c.source.size()) << c.source;
        EXPECT_NE(r.errors[0].message.find(c.messagePart), std::string::npos)
            << c.source << ": " << r.errors[0].message;
    }
    // An unclosed comment is told even after an earlier error in the same statement.
    CompileResult late = compileFormula("A:C C {", {});
    // Column 5 holds the second C, where ';' was expected, and column 7 the brace. The first error
    // must not keep the second from being reported.
    ASSERT_EQ(late.errors.size(), 2u);
    EXPECT_EQ(describe(late.errors[1]),
              "[line 1:7] Error at '{': the comment is never closed with '}'");
}

TEST(Compiler, EmptyStatementsArePassedOver) {
    // A semicolon alone neither makes a line nor counts as an error, at the start, in the middle
    // or at the end, so B stays the second line.
    CompileResult r = compileFormula(";A:C;;;B:O;;", {});
    ASSERT_TRUE(r.ok()) << describe(r.errors[0]);
    ASSERT_EQ(r.program.lines.size(), 2u);
    EXPECT_EQ(r.program.lines[1].name, "B");
}

TEST(Compiler, OutputLinesKnowWhereTheyStart) {
    // A:= makes no output line, so lines[0] is UP, in column 3 after two blanks. The unnamed C>O
    // takes the place where its expression starts.
    CompileResult r = compileFormula("A:=C;\n  UP:A+1;\nC>O;", {});
    ASSERT_TRUE(r.ok()) << describe(r.errors[0]);
    ASSERT_EQ(r.program.lines.size(), 2u);
    EXPECT_EQ(r.program.lines[0].line, 2);
    EXPECT_EQ(r.program.lines[0].column, 3);
    EXPECT_EQ(r.program.lines[1].line, 3);
    EXPECT_EQ(r.program.lines[1].column, 1);
}

TEST(Compiler, ColumnsCountCharactersNotBytes) {
    // The comment takes columns 1 to 4, the blank 5, and A:C+ 6 to 9, which leaves 10 for the
    // full-width mark. Counted in UTF-8 bytes, with three for each Chinese character, it would be
    // 14. The token reported is the whole character, not its first byte.
    CompileResult r = compileFormula("{均线} A:C+？;", {});
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.errors[0].column, 10);
    EXPECT_EQ(r.errors[0].near, "？");
}

}  // namespace kvt::calc

namespace kvt::calc {

TEST(Compiler, DrawingStatementsAreCheckedAndMakeNoLine) {
    // Only MID makes an output line. The ten drawing calls after it have their arguments checked
    // like other expressions, parameters and MID included, and end as one notice each.
    CompileResult r = compileFormula(
        "MID:MA(C,N);\n"
        "STICKLINE(C>O,C,O,2,0),COLORRED;\n"
        "DRAWTEXT(CROSS(C,MID),L*0.98,'买'),COLORYELLOW;\n"
        "DRAWICON(C>MID,L,1);DRAWKLINE(H,O,L,C);DRAWNUMBER(ISLASTBAR,C,C);\n"
        "DRAWBAND(MID,COLORRED,REF(MID,1),RGB(0,255,0));POLYLINE(C>0,MID);VERTLINE(C>O);\n"
        "PARTLINE(MID,C>MID,COLORRED,C<=MID,COLORGREEN);DRAWLINE(C>O,H,C<O,L,1);",
        {"N"});
    ASSERT_TRUE(r.ok()) << describe(r.errors[0]);
    ASSERT_EQ(r.program.lines.size(), 1u);
    EXPECT_EQ(r.program.lines[0].name, "MID");
    ASSERT_EQ(r.notices.size(), 10u);
    EXPECT_EQ(r.notices[0].line, 2);
    EXPECT_EQ(r.notices[0].column, 1);
    EXPECT_EQ(r.notices[0].message, "STICKLINE is not drawn: the formula library draws no chart");
    EXPECT_EQ(r.notices[1].message.rfind("DRAWTEXT", 0), 0u);

    struct Case {
        const char* source;
        const char* near;
        const char* messagePart;
    };
    // For a text that is never closed, the token reported runs from the opening quote to the end
    // of the source; for a closed one it is the content without the quotes.
    const Case cases[] = {
        {"A:C;STICKLINE(C>O,C,O,2);", "STICKLINE", "STICKLINE takes 5 argument(s)"},
        {"A:C;DRAWTEXT(C>O,L,'up',1);", "DRAWTEXT", "DRAWTEXT takes 3"},
        {"A:C;DRAWICON(C>O,FOO,1);", "FOO", "unknown name"},
        {"A:C;DRAWTEXT(C>O,L,'up'),OPENLONG;", "OPENLONG", "drawing attributes only"},
        {"A:C;DRAWTEXT(C>O,L,'up);", "'up);", "never closed"},
        {"A:C+DRAWKLINE(H,O,L,C);", "DRAWKLINE", "drawing statement of its own"},
        {"A:'text';", "text", "only an argument of a drawing statement"},
    };
    for (const Case& c : cases) {
        CompileResult bad = compileFormula(c.source, {});
        ASSERT_FALSE(bad.ok()) << c.source;
        EXPECT_EQ(bad.errors[0].near, c.near) << c.source;
        EXPECT_NE(bad.errors[0].message.find(c.messagePart), std::string::npos)
            << c.source << ": " << bad.errors[0].message;
    }
}

TEST(Compiler, FunctionsOnLaterBarsAreRefusedByName) {
    for (const char* f :
         {"ZIG(3,10)", "PEAK(1,5,1)", "TROUGH(1,5,1)", "BACKSET(C>O,2)", "PEAKBARS(3,5,1)",
          "TROUGHBARS(3,5,1)", "REFX(C,1)", "BARSNEXT(C>O)", "CURRBARSCOUNT"}) {
        CompileResult r = compileFormula(std::string("A:") + f + ";", {});
        ASSERT_FALSE(r.ok()) << f;
        // CURRBARSCOUNT has no bracket: find then returns npos, and substr takes the whole string.
        const std::string name = std::string(f).substr(0, std::string(f).find('('));
        EXPECT_EQ(r.errors[0].near, name);
        EXPECT_EQ(r.errors[0].message,
                  name +
                      " looks at later bars and cannot be evaluated: its value at a bar would "
                      "change as bars arrive");
    }
}

TEST(Compiler, ErrorsSuggestTheNearestKnownName) {
    struct Case {
        const char* source;
        const char* message;
    };
    // Whole messages are compared, so QQQQQQ also checks that nothing is suggested when no name is
    // near. MYLIEN shows that names defined in the formula itself are candidates too.
    const Case cases[] = {
        {"A:EMAA(C,5);", "unknown function; did you mean EMA?"},
        {"A:BARSLAS(C>O);", "unknown function; did you mean BARSLAST?"},
        {"A:VALUWHEN(C>O,C);", "unknown function; did you mean VALUEWHEN?"},
        {"A:CLOES;", "unknown name; did you mean CLOSE?"},
        {"MYLINE:=C;A:MYLIEN;", "unknown name; did you mean MYLINE?"},
        {"A:C,COLORRED,OPENLONGG;", "unknown attribute; did you mean OPENLONG?"},
        {"A:QQQQQQ(C);", "unknown function"},
        {"A:MA(C,5;", "expected ')' after the arguments of MA"},
    };
    for (const Case& c : cases) {
        CompileResult r = compileFormula(c.source, {});
        ASSERT_FALSE(r.ok()) << c.source;
        EXPECT_EQ(r.errors[0].message, c.message) << c.source;
    }
}

TEST(Compiler, BareFunctionsWithoutArgumentsAndTheBarCount) {
    CompileResult r = compileFormula("A:ISLASTBAR;B:TOTALBARSCOUNT()+C;D:MA(C,5)+DRAWNULL;", {});
    ASSERT_TRUE(r.ok()) << describe(r.errors[0]);
    const auto& nodes = r.program.nodes;
    EXPECT_TRUE(nodes[static_cast<std::size_t>(r.program.lines[0].node)].wholeEachStep);
    // The root of this line is an addition, so the flag must have passed up from TOTALBARSCOUNT()
    // to the node that contains it. MA and DRAWNULL in the next line do not set it.
    EXPECT_TRUE(nodes[static_cast<std::size_t>(r.program.lines[1].node)].wholeEachStep);
    EXPECT_FALSE(nodes[static_cast<std::size_t>(r.program.lines[2].node)].wholeEachStep);
    EXPECT_FALSE(r.program.usesAccount);
    EXPECT_TRUE(compileFormula("A:LONGQTY+CAPITAL;", {}).program.usesAccount);
}

}  // namespace kvt::calc
