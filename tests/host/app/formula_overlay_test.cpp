// The chart's formula overlay without a window: the command that names the formula, and its
// lines and signals computed through the library over a few bars.

#include "host/app/formula_overlay.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/platform/gbk.h"
#include "host/calc/calc_fixture.h"
#include "host/data/market_data.h"

namespace kvt::hostapp {
namespace {

using Kind = FormulaCommand::Kind;

// Runs the parser over commands to draw, texts that are some other command, and formula commands
// with something wrong in them.
TEST(FormulaOverlay, ParsesTheFormulaCommand) {
    // The meaning of name depends on kind; for NotFormula neither type nor name is looked at.
    struct Case {
        std::string text;
        Kind kind;
        int type;          // Show
        std::string name;  // Show: the short name; Malformed: a piece of the problem
    };
    // The two cases with zero bytes give their length, since a string made from the bare literal
    // would end at the first zero: 12 bytes of "SHOWFORMULA:", 3 of "zb_", 2 of "MA" and 2 zeros
    // make 19. Zeros at the end are cut off, while one inside the name, as in the 18-byte case, is
    // a problem. The prefix is matched with its case and from the first byte, and only the first
    // "zb_" is taken away, so "zb_zb_X" names "zb_X".
    const Case cases[] = {
        {"SHOWFORMULA:zb_MACD", Kind::Show, 0, "MACD"},
        {"SHOWFORMULA:exp_MAEXP", Kind::Show, 2, "MAEXP"},
        {std::string("SHOWFORMULA:zb_MA\0\0", 19), Kind::Show, 0, "MA"},  // terminator counted
        {"SHOWFORMULA:zb_" + gbk("均线"), Kind::Show, 0, gbk("均线")},
        {"SHOWFORMULA:zb_ABCDEFGHIJKLM", Kind::Show, 0, "ABCDEFGHIJKLM"},  // 13 bytes: the field
        {"SHOWFORMULA:zb_zb_X", Kind::Show, 0, "zb_X"},
        {"ID_DOWNLOAD", Kind::NotFormula, 0, ""},
        {"", Kind::NotFormula, 0, ""},
        {"showformula:zb_MA", Kind::NotFormula, 0, ""},
        {"SHOWFORMULA", Kind::NotFormula, 0, ""},
        {" SHOWFORMULA:zb_MA", Kind::NotFormula, 0, ""},
        {"SHOWFORMULA:", Kind::Malformed, 0, "不认识的公式类别"},
        {"SHOWFORMULA:tj_MAGOLD", Kind::Malformed, 0, "'tj'"},  // condition formulas are not drawn
        {"SHOWFORMULA:ZB_MA", Kind::Malformed, 0, "'ZB'"},
        {"SHOWFORMULA:zb_", Kind::Malformed, 0, "没有给出公式名称"},
        {"SHOWFORMULA:exp_", Kind::Malformed, 0, "没有给出公式名称"},
        {"SHOWFORMULA:zb_ABCDEFGHIJKLMN", Kind::Malformed, 0, "超过 13 个字节"},
        {std::string("SHOWFORMULA:zb_M\0A", 18), Kind::Malformed, 0, "空字符"},
    };
    for (const Case& c : cases) {
        FormulaCommand parsed = parseFormulaCommand(c.text);
        EXPECT_EQ(parsed.kind, c.kind) << c.text;
        if (c.kind == Kind::Show) {
            // Compares type and short name together, so a right name under the wrong type fails
            // too.
            EXPECT_EQ(parsed.formula, (FormulaRef{static_cast<std::uint8_t>(c.type), c.name}))
                << c.text;
        } else if (c.kind == Kind::Malformed) {
            // The problem only has to contain the piece, which leaves the rest of its wording
            // free.
            EXPECT_NE(parsed.problem.find(c.name), std::string::npos)
                << c.text << ": " << parsed.problem;
        }
    }
}

// Closes 10 11 12 13 14 13 12 (open = high = low = close): the bars span 10 to 14.
std::vector<BarRecord> fixtureBars() {
    return test::barsFromCloses({10, 11, 12, 13, 14, 13, 12});
}

// Takes the definition by value, so a temporary from makeDef can be named and handed on in one
// expression.
test::FormulaDef named(test::FormulaDef def, const std::string& shortName) {
    def.shortName = shortName;
    return def;
}

// An average on the price scale, a difference in a pane, an expert and a tradable formula.
void loadFixture(calc::FormulaLibrary& lib) {
    // The order matters: AVG comes first, and a test below fetches its record by index 0. TRD is
    // an indicator marked as tradable by makeDef's last argument; EXP is of type 2, the expert
    // type.
    std::vector<test::FormulaDef> defs;
    defs.push_back(named(test::makeDef("M:MA(CLOSE,N);", {{"N", 3}}), "AVG"));
    defs.push_back(named(test::makeDef("D:CLOSE-MA(CLOSE,N);", {{"N", 3}}), "OSC"));
    defs.push_back(named(
        test::makeDef("B:CLOSE=12,OPENLONG;S:CLOSE=14,CLOSELONG;LV:CLOSE;", {}, 0, true), "TRD"));
    defs.push_back(named(test::makeDef("ENTERLONG:CLOSE=12;EXITLONG:CLOSE=14;ENTERSHORT:0;"
                                       "EXITSHORT:CLOSE=10;LEVEL:MA(CLOSE,N);",
                                       {{"N", 2}}, 2),
                         "EXP"));
    lib.load(std::move(defs));
}

// NaN compares unequal to itself: lines are compared with "no value" written as none, and
// values to three decimals.
constexpr double none = -99;
// Rounding lets the expected values be written by hand: 40 / 3 is compared as 13.333. The mark -99
// lies far from every value the fixture gives.
std::vector<double> shown(const std::vector<double>& values) {
    std::vector<double> out;
    for (double v : values) out.push_back(std::isnan(v) ? none : std::round(v * 1000) / 1000);
    return out;
}

// Computes each fixture formula over the seven bars and compares title, lines, scales and markers
// as wholes, so an extra line or marker fails as well as a missing one.
TEST(FormulaOverlay, ComputesLinesAndSignalsOverTheBars) {
    calc::FormulaLibrary lib;
    loadFixture(lib);
    std::vector<BarRecord> bars = fixtureBars();
    struct Line {
        std::string name;
        OverlayScale scale;
        std::vector<double> values;
    };
    struct Case {
        FormulaRef formula;
        std::string title;
        std::vector<Line> lines;
        std::vector<OverlayMarker> markers;
    };
    using S = SignalKind;
    // Averages over N bars have no value for the first N - 1, hence two gaps with N = 3 and one
    // with N = 2. OSC at the sixth bar is 13 - 13.333 = -0.333. The markers follow from the
    // closes: 12 at bars 2 and 6, 14 at bar 4, and 10 at bar 0, where EXP's EXITSHORT fires.
    const Case cases[] = {
        // (10+11+12)/3 = 11, then 12, 13, (13+14+13)/3 = 13.333, (14+13+12)/3 = 13
        {{0, "AVG"},
         "AVG(3)",
         {{"M", OverlayScale::Price, {none, none, 11, 12, 13, 13.333, 13}}},
         {}},
        // Close less the average: around zero, far below the prices.
        {{0, "OSC"}, "OSC(3)", {{"D", OverlayScale::Pane, {none, none, 1, 1, 1, -0.333, -1}}}, {}},
        // Order lines become markers by their codes; the plain line stays a line.
        {{0, "TRD"},
         "TRD",
         {{"LV", OverlayScale::Price, {10, 11, 12, 13, 14, 13, 12}}},
         {{2, S::EnterLong}, {4, S::ExitLong}, {6, S::EnterLong}}},
        // An expert's four lines by their names; a constant 0 never fires.
        {{2, "EXP"},
         "EXP(2)",
         {{"LEVEL", OverlayScale::Price, {none, 10.5, 11.5, 12.5, 13.5, 13.5, 12.5}}},
         {{0, S::ExitShort}, {2, S::EnterLong}, {4, S::ExitLong}, {6, S::EnterLong}}},
    };
    for (const Case& c : cases) {
        // The last argument is the chart's period; it also picks the parameter slot, as the test
        // with changed parameters shows.
        OverlayResult r = computeOverlay(lib, c.formula, bars, "000001", 0, 4);
        ASSERT_TRUE(r.overlay) << c.formula.shortName << ": " << r.problem;
        EXPECT_EQ(r.overlay->formula, c.formula);
        EXPECT_EQ(r.overlay->title, c.title);
        // Has to stop the test here when the counts differ, since the loop indexes both lists by
        // the same k.
        ASSERT_EQ(r.overlay->lines.size(), c.lines.size()) << c.title;
        for (std::size_t k = 0; k < c.lines.size(); ++k) {
            const OverlayLine& got = r.overlay->lines[k];
            EXPECT_EQ(got.name, c.lines[k].name) << c.title;
            EXPECT_EQ(got.scale, c.lines[k].scale) << c.title << " " << got.name;
            EXPECT_EQ(shown(got.values), c.lines[k].values) << c.title << " " << got.name;
        }
        EXPECT_EQ(r.overlay->markers, c.markers) << c.title;
        // OSC is the one case with a line on the pane scale, so it alone asks for a pane.
        EXPECT_EQ(r.overlay->hasPane(), c.title == "OSC(3)");
    }
}

// Changes N in the loaded record between computations and expects title and line to follow it at
// once.
TEST(FormulaOverlay, UsesTheParameterValuesTheLibraryHoldsForTheChartsPeriod) {
    // The plug-in writes a result's parameters into the record before it sends the command.
    calc::FormulaLibrary lib;
    loadFixture(lib);
    std::vector<BarRecord> bars = fixtureBars();
    // Points into the library's own record of AVG, so what is written through it counts for the
    // next computeOverlay.
    tag_INDEXINFO* info = lib.GetIndexInfo(0, 0);
    ASSERT_NE(info, nullptr);
    struct Case {
        int slot;
        float value;
        std::string title;
        std::vector<double> line;
    };
    // The cases build on each other, as the record keeps what was written. The second puts 5 into
    // slot 0 and still expects the 2 that the first left in slot 4; moved to the front, it would
    // see the default 3. With N = 1 the average is the close itself.
    const Case cases[] = {
        {4, 2, "AVG(2)", {none, 10.5, 11.5, 12.5, 13.5, 13.5, 12.5}},  // day: the chart's period
        {0, 5, "AVG(2)", {none, 10.5, 11.5, 12.5, 13.5, 13.5, 12.5}},  // 5 minutes: not read
        {4, 1, "AVG(1)", {10, 11, 12, 13, 14, 13, 12}},
    };
    for (const Case& c : cases) {
        // The 0 is the parameter's index: N, the only one AVG has.
        setParamSlot(*info, 0, c.slot, c.value);
        OverlayResult r = computeOverlay(lib, {0, "AVG"}, bars, "000001", 0, 4);
        ASSERT_TRUE(r.overlay) << r.problem;
        EXPECT_EQ(r.overlay->title, c.title);
        EXPECT_EQ(shown(r.overlay->lines.at(0).values), c.line) << c.title;
    }
}

// A library whose calculation objects fail, or which gives none.
class FailingCalc final : public CCalcBase {
public:
    std::int32_t SetData(const char*, std::uint16_t, std::uint16_t, BarRecord*, std::int32_t count,
                         std::uint8_t, std::int32_t) override {
        // Reports every bar as taken, so that the failure does not come from here.
        return count;
    }
    std::int32_t Calc(std::uint8_t, std::int16_t, float**, std::uint32_t, void*,
                      std::int32_t) override {
        return -1;
    }
    // Room for six floats a bar and one more: 43 for the seven bars of the fixture. It comes from
    // new[], so DeleteLineBuffer has to use delete[].
    float* NewLineBuffer(std::int32_t count) override {
        return new float[6 * static_cast<std::size_t>(count) + 1];
    }
    void DeleteLineBuffer(float* buffer) override { delete[] buffer; }
};

// Keeps the real loading and lookup and replaces only the making of calculation objects: the
// formula is found, and the failure comes after that.
class FailingLibrary : public calc::FormulaLibrary {
public:
    bool giveNone = false;
    CCalcBase* NewOneCalc(std::int32_t, std::int32_t) override {
        return giveNone ? nullptr : new FailingCalc;
    }
    void DelOneCalc(CCalcBase*& calc) override {
        // The cast holds because NewOneCalc makes nothing but FailingCalc; deleting a null pointer
        // does nothing.
        delete static_cast<FailingCalc*>(calc);
        // The pointer comes by reference, so the caller's own copy is cleared and cannot be used
        // after the delete.
        calc = nullptr;
    }
};

// Every way to end without an overlay has to give a problem text that names its cause.
TEST(FormulaOverlay, SaysWhyThereIsNoOverlay) {
    calc::FormulaLibrary lib;
    loadFixture(lib);
    FailingLibrary failing;
    loadFixture(failing);
    FailingLibrary none;
    none.giveNone = true;
    loadFixture(none);
    std::vector<BarRecord> bars = fixtureBars();
    struct Case {
        // A pointer to the interface, so that the working library and the two failing ones fit in
        // one table.
        CMainCalcInterface* library;
        FormulaRef formula;
        bool withBars;
        std::string problem;
    };
    // Lookup goes by type and name together: AVG exists as type 0 only, EXP as type 2 only. The
    // name of five AVGs is 15 bytes, longer than the 13 a short name can have. The cases with
    // failing libraries ask for formulas that exist and pass bars, so nothing earlier can refuse
    // them.
    const Case cases[] = {
        {&lib, {0, "NOPE"}, true, "公式库中没有公式 zb_NOPE"},
        {&lib, {2, "AVG"}, true, "公式库中没有公式 exp_AVG"},  // an indicator, asked as expert
        {&lib, {0, "EXP"}, true, "公式库中没有公式 zb_EXP"},
        {&lib, {1, "AVG"}, true, "公式库中没有公式"},  // condition formulas are not drawn
        {&lib, {0, ""}, true, "公式库中没有公式 zb_"},
        {&lib, {0, "AVGAVGAVGAVGAVG"}, true, "公式库中没有公式"},
        {&lib, {0, "AVG"}, false, "没有行情数据, 无法计算公式 zb_AVG"},
        {&failing, {0, "AVG"}, true, "公式 zb_AVG 计算失败"},
        {&none, {2, "EXP"}, true, "公式库没有给出计算对象"},
    };
    for (const Case& c : cases) {
        OverlayResult r = computeOverlay(
            *c.library, c.formula, c.withBars ? bars : std::vector<BarRecord>{}, "000001", 0, 4);
        EXPECT_FALSE(r.overlay) << c.formula.shortName;
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // beginning; the problem may go on after it.
        EXPECT_EQ(r.problem.rfind(c.problem, 0), 0u) << c.formula.shortName << ": " << r.problem;
    }
}

// Checks the scale chosen for each line with real formulas and prices, where no value is picked by
// hand.
TEST(FormulaOverlay, PlacesTheShippedFormulasAsATraderExpects) {
    // Averages and bands over the candles, oscillators and volume below them, on real bars.
    calc::FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    hostdata::MarketData data;
    ASSERT_TRUE(data.load(KVT_SAMPLE_DIR));
    int index = data.find(1, "600001");
    ASSERT_GE(index, 0);
    std::vector<BarRecord> bars =
        *data.series(index, hostdata::period::day, hostdata::Adjust::Forward);
    // Enough bars for the longest average named below, which has its first value at the 60th.
    ASSERT_GT(bars.size(), 100u);
    struct Case {
        FormulaRef formula;
        std::string title;
        OverlayScale scale;  // of every line
        std::size_t lines;
    };
    // An empty title or a line count of 0 means that this is not checked for the formula.
    const Case cases[] = {
        {{0, "MA"}, "MA(5,10,20,60)", OverlayScale::Price, 4},
        {{0, "EMA"}, "", OverlayScale::Price, 0},
        {{0, "BOLL"}, "", OverlayScale::Price, 3},
        {{0, "MACD"}, "MACD(12,26,9)", OverlayScale::Pane, 3},
        {{0, "RSI"}, "", OverlayScale::Pane, 0},
        {{0, "KDJ"}, "", OverlayScale::Pane, 3},
        {{0, "VOL"}, "", OverlayScale::Pane, 3},
    };
    for (const Case& c : cases) {
        OverlayResult r = computeOverlay(lib, c.formula, bars, "600001", 1, 4);
        ASSERT_TRUE(r.overlay) << c.formula.shortName << ": " << r.problem;
        if (!c.title.empty()) {
            EXPECT_EQ(r.overlay->title, c.title);
        }
        if (c.lines > 0) {
            EXPECT_EQ(r.overlay->lines.size(), c.lines) << c.formula.shortName;
        }
        for (const OverlayLine& l : r.overlay->lines) {
            EXPECT_EQ(l.scale, c.scale) << c.formula.shortName << " " << l.name;
            EXPECT_EQ(l.values.size(), bars.size());
        }
        EXPECT_TRUE(r.overlay->markers.empty());
    }
    // The shipped expert gives signals alone: no line to draw, and at least one marker on these
    // bars.
    OverlayResult expert = computeOverlay(lib, {2, "MAEXP"}, bars, "600001", 1, 4);
    ASSERT_TRUE(expert.overlay) << expert.problem;
    EXPECT_TRUE(expert.overlay->lines.empty());
    EXPECT_FALSE(expert.overlay->markers.empty());
}

TEST(FormulaOverlay, WritesValuesForTheLegendWithoutTheLocale) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // What is not finite is written "-". Large values lose their decimals: 99999.5 still has two,
    // while 1234567.8 is rounded to 1234568 and -250000 is written whole, so the sign doesn't
    // matter for the size. A negative count of decimals gives a whole number.
    const Case cases[] = {
        {std::nan(""), 2, "-"},    {HUGE_VAL, 2, "-"},      {12.25, 2, "12.25"},
        {-0.5, 2, "-0.50"},        {3.14159, 3, "3.142"},   {99999.5, 2, "99999.50"},
        {1234567.8, 2, "1234568"}, {-250000, 2, "-250000"}, {7, -1, "7"},
    };
    for (const Case& c : cases) EXPECT_EQ(overlayValueText(c.value, c.decimals), c.text) << c.value;
}

}  // namespace
}  // namespace kvt::hostapp
