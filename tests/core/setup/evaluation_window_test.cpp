// What the main evaluation window decides around its pages, without a window: the combination
// list's rows, the schemes the pages make and how they enter the combination, the unsaved-change
// question, the start's path, request and checks, the running layout, the navigation and the
// scheme file paths.

#include "core/setup/evaluation_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/facade/host_facade.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/store_names.h"
#include "core/setup/combination_schemes.h"
#include "core/setup/evaluation_start.h"
#include "core/state/global_state.h"
#include "support/engine_fixture.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

// The record starts zeroed, so bytes that no setter touches are the same in each instrument and
// whole items can be compared byte by byte. The name is written in UTF-8 here and stored as GBK;
// the code is stored as given and so should be plain ASCII.
InstrumentRef instrument(std::uint8_t market, const char* code, const char* utf8Name = "") {
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = market;
    setFieldText(r.code, code);
    setFieldText(r.name, gbk(utf8Name));
    return r;
}

// The parameters fill the entry from the front and paramCount records how many count, so the
// caller must keep the list within the size of params. The id and number stay 0 for the tests to
// set or compare.
FormulaEntry formula(const char* name, std::vector<float> values, std::uint16_t period = 4) {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.type = formulaExpert;
    setFieldText(e.shortName, name);
    e.paramCount = static_cast<std::uint8_t>(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) e.params[i].value = values[i];
    e.period = period;
    return e;
}

// Begins with the default scheme's head, so what a test does not name has a valid default instead
// of zero. Dates are numbers of the form yyyymmdd: 20230105 appears in a row as 2023/01/05.
SchemeHead head(std::int32_t start, std::int32_t end, double capital) {
    SchemeHead h = defaultSchemeRecord().head();
    h.startDate = start;
    h.endDate = end;
    h.initialCapital = capital;
    return h;
}

// The head is not kept as it is: storeItemSettings packs it into the item's settings, and
// loadItemSettings unpacks it again in the test of schemeItems below.
CombinationItem item(const FormulaEntry& f, const SchemeHead& h, const InstrumentRef& ins) {
    CombinationItem it = zeroed<CombinationItem>();
    it.formula = f;
    storeItemSettings(it, h);
    it.instrument = ins;
    return it;
}

CompositeDef composite(const char* utf8) {
    CompositeDef d = zeroed<CompositeDef>();
    setFieldText(d.name, gbk(utf8));
    return d;
}

// The ids deliberately differ from the positions: id 0 stands third, at position 2. A lookup that
// used the period as an index would name period 0 "日线" instead of "5分钟" and fail the NOPAR row
// below.
PeriodTable periods() {
    PeriodTable t = zeroed<PeriodTable>();
    const std::pair<int, const char*> listed[] = {{4, "日线"}, {5, "周线"}, {0, "5分钟"}};
    for (const auto& [id, name] : listed) {
        // The count serves as the next free place and is raised in the same step, so after the
        // loop it equals the 3 entries written.
        PeriodEntry& e = t.entries[t.count++];
        e.id = static_cast<std::uint8_t>(id);
        setFieldText(e.name, gbk(name));
    }
    return t;
}

// The code under test returns GBK. Converting before the comparison lets the expected texts be
// plain literals of this source and keeps a failure message readable.
std::vector<std::string> utf8(const std::vector<std::string>& gbkTexts) {
    std::vector<std::string> out;
    for (const std::string& t : gbkTexts) out.push_back(gbkToUtf8Lossy(t));
    return out;
}

// ---- the combination list ----

TEST(CombinationPanel, ColumnsInTheirOrderWithDesignWidths) {
    // Headers and widths are gathered into two lists first, so that a column added, lost or moved
    // shows as one difference of the whole list.
    std::vector<std::string> headers;
    std::vector<int> widths;
    for (const ListColumn& c : combinationPanelColumns()) {
        headers.push_back(gbkToUtf8Lossy(c.header));
        widths.push_back(c.width);
        EXPECT_TRUE(c.centred);
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"品种代码", "品种名称", "公式", "周期", "评测时间",
                                                 "初始资金"}));
    EXPECT_EQ(widths, (std::vector<int>{70, 80, 110, 70, 140, 90}));
}

TEST(CombinationPanel, RowTextsOfEachKindOfItem) {
    const std::vector<CompositeDef> defs = {composite("双线"), composite("三线")};
    const InstrumentRef share = instrument(0, "000001", "模拟股份01");
    // The short name is left empty, so the formula text of a composite's row can come only from
    // the list of definitions.
    FormulaEntry twoLines = formula("", {});
    twoLines.type = formulaComposite;
    // Composite numbers count from 0: 1 picks the second definition, "三线".
    twoLines.number = 1;
    FormulaEntry gone = twoLines;
    gone.number = 2;  // one past the composites
    FormulaEntry negative = twoLines;
    // A negative number has to be caught as well as one that is too large; both give the text
    // "不存在" in place of a name, and the rest of the row is still filled in.
    negative.number = -1;
    struct Case {
        CombinationItem item;
        std::vector<std::string> row;
    };
    // The expected texts follow the columns: code, name, formula with its parameters, period,
    // dates, capital. A formula without parameters has no brackets at all.
    const Case cases[] = {
        {item(formula("MAEXP", {5, 30}), head(20230105, 20231231, 1000000), share),
         {"000001", "模拟股份01", "MAEXP(5,30)", "日线", "2023/01/05-2023/12/31", "1000000"}},
        // "%.f" rounds the values half to even, as the C library prints them.
        {item(formula("MACD", {12.5, 26.4, 9}, 5), head(20200101, 20201231, 2.5), share),
         {"000001", "模拟股份01", "MACD(12,26,9)", "周线", "2020/01/01-2020/12/31", "2.5"}},
        {item(formula("NOPAR", {}, 0), head(20240229, 20240301, 1234.125), share),
         {"000001", "模拟股份01", "NOPAR", "5分钟", "2024/02/29-2024/03/01", "1234.125"}},
        // A period the host does not list has no name.
        {item(formula("MAEXP", {5}, 13), head(20230105, 20231231, 0), share),
         {"000001", "模拟股份01", "MAEXP(5)", "", "2023/01/05-2023/12/31", "0"}},
        {item(twoLines, head(20230105, 20231231, 500000), share),
         {"000001", "模拟股份01", "复合公式:三线", "日线", "2023/01/05-2023/12/31", "500000"}},
        {item(gone, head(20230105, 20231231, 500000), share),
         {"000001", "模拟股份01", "复合公式:不存在", "日线", "2023/01/05-2023/12/31", "500000"}},
        {item(negative, head(20230105, 20231231, 500000), share),
         {"000001", "模拟股份01", "复合公式:不存在", "日线", "2023/01/05-2023/12/31", "500000"}},
    };
    const PeriodTable table = periods();
    for (const Case& c : cases)
        EXPECT_EQ(utf8(combinationPanelRow(c.item, defs, table)), c.row) << c.row[2];
}

TEST(CombinationPanel, CapitalIsPrintedWithoutTrailingZeros) {
    // The zeros to drop are those after the decimal point, and the point goes with them when
    // nothing is left behind it: 1000000.000000 becomes 1000000 with its own zeros kept, while
    // 2.500000 becomes 2.5.
    EXPECT_EQ(capitalText(1000000.0), "1000000");
    EXPECT_EQ(capitalText(2.5), "2.5");
    EXPECT_EQ(capitalText(0.000001), "0.000001");
    EXPECT_EQ(capitalText(99.999999999), "100");  // "%f" rounds to six decimals first
}

// ---- the schemes ----

TEST(CombinationSchemes, OneItemPerInstrumentWithConsecutiveIds) {
    // The three differ in code and come from two markets, so items made in another order than the
    // instruments would fail the comparison below.
    const std::vector<InstrumentRef> three = {instrument(0, "000001"), instrument(1, "600001"),
                                              instrument(0, "300001")};
    const SchemeHead h = head(20230105, 20231231, 1000000);
    const FormulaEntry f = formula("MAEXP", {5, 30});
    // The last argument is the id of the first item, and each further item gets the next number:
    // 1700000000, 1700000001, 1700000002.
    const std::vector<CombinationItem> made = schemeItems(f, h, three, 1700000000);
    ASSERT_EQ(made.size(), 3u);
    for (std::size_t k = 0; k < made.size(); ++k) {
        EXPECT_EQ(test::val(made[k].formula.id), 1700000000u + k);
        EXPECT_TRUE(sameInstrument(made[k].instrument, three[k]));
        SchemeHead back = zeroed<SchemeHead>();
        loadItemSettings(back, made[k]);
        // Bytes 4 to 164 of the pages; the period and price-adjust bytes are not an item's.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&back) + 4,
                              reinterpret_cast<const char*>(&h) + 4, sizeof h - 4),
                  0);
        // The id is the one thing schemeItems may change in the formula. With it set back to 0, as
        // formula() left it, the copy has to match the original in each byte.
        FormulaEntry same = made[k].formula;
        same.id = 0;
        EXPECT_TRUE(sameBytes(same, f));
    }
}

// Without the composite flag the entry comes back byte for byte and the index 3 and period 5 are
// ignored. With it, the type becomes the composite one, the index becomes the number, and the
// period 5 replaces the 4 that the current formula carries.
TEST(CombinationSchemes, ACompositeSchemeCarriesTheCompositesEntry) {
    FormulaEntry current = formula("MAEXP", {5, 30});
    const FormulaEntry plain = schemeFormula(current, false, 3, 5);
    EXPECT_TRUE(sameBytes(plain, current));
    const FormulaEntry made = schemeFormula(current, true, 3, 5);
    EXPECT_EQ(made.type, formulaComposite);
    EXPECT_EQ(test::val(made.number), 3);
    EXPECT_EQ(test::val(made.period), 5);
}

TEST(CombinationSchemes, AddUpdateAndDeleteRows) {
    const SchemeHead h = head(20230105, 20231231, 1000000);
    // The items are alike except for their ids, so the list of ids is enough to show which schemes
    // are left and in what order.
    auto items = [&](std::vector<std::uint32_t> ids) {
        std::vector<CombinationItem> out;
        for (std::uint32_t id : ids) {
            FormulaEntry f = formula("MAEXP", {5, 30});
            f.id = id;
            out.push_back(item(f, h, instrument(0, "000001")));
        }
        return out;
    };
    auto ids = [](const std::vector<CombinationItem>& v) {
        std::vector<std::uint32_t> out;
        for (const CombinationItem& i : v) out.push_back(test::val(i.formula.id));
        return out;
    };
    // Rows count from 0 here, while the descriptions in the cases count from 1: "update row 2" has
    // row 1, and -1 means that no row is selected.
    enum class Op { Add, Update, Delete };
    struct Case {
        const char* what;
        std::vector<std::uint32_t> before;
        Op op;
        int row;
        std::vector<std::uint32_t> made;
        bool changed;
        std::vector<std::uint32_t> after;
    };
    // A row is accepted from 0 to the size less one. Outside that range, or when an update has
    // nothing made to put in, the functions report false and the list must stay exactly as it was.
    const Case cases[] = {
        {"add three to none", {}, Op::Add, -1, {50, 51, 52}, true, {50, 51, 52}},
        {"add at the end", {1, 2}, Op::Add, -1, {50, 51}, true, {1, 2, 50, 51}},
        // Row 2 of two schemes updated with a scheme on two instruments: row 2 replaced by the
        // first, the second appended at the end.
        {"update row 2 with two", {1, 2}, Op::Update, 1, {50, 51}, true, {1, 50, 51}},
        {"update row 1 of three with one", {1, 2, 3}, Op::Update, 0, {50}, true, {50, 2, 3}},
        {"update no row", {1, 2}, Op::Update, -1, {50}, false, {1, 2}},
        {"update past the end", {1, 2}, Op::Update, 2, {50}, false, {1, 2}},
        {"update with nothing made", {1, 2}, Op::Update, 0, {}, false, {1, 2}},
        {"delete row 1", {1, 2, 3}, Op::Delete, 0, {}, true, {2, 3}},
        {"delete the last", {1, 2, 3}, Op::Delete, 2, {}, true, {1, 2}},
        {"delete no row", {1}, Op::Delete, -1, {}, false, {1}},
        {"delete past the end", {1}, Op::Delete, 1, {}, false, {1}},
    };
    for (const Case& c : cases) {
        std::vector<CombinationItem> v = items(c.before);
        // The Add cases do not assign this, so it starts as true, the value their expectation
        // holds.
        bool changed = true;
        switch (c.op) {
            case Op::Add:
                addSchemes(v, items(c.made));
                break;
            case Op::Update:
                changed = updateScheme(v, c.row, items(c.made));
                break;
            case Op::Delete:
                changed = deleteScheme(v, c.row);
                break;
        }
        EXPECT_EQ(changed, c.changed) << c.what;
        EXPECT_EQ(ids(v), c.after) << c.what;
    }
}

// ---- the panel's texts and the unsaved-change question ----

TEST(CombinationPanel, PanelAndCombinationTexts) {
    EXPECT_EQ(gbkToUtf8Lossy(panelButtonText(true)), "组合评测∧");
    EXPECT_EQ(gbkToUtf8Lossy(panelButtonText(false)), "组合评测∨");
    // A new state has no current combination, so the text is empty although names are already
    // listed.
    CombinationState s;
    s.combinationNames = {"alpha", gbk("均线组合")};
    EXPECT_EQ(currentCombinationText(s), "");
    // The current combination is a position in combinationNames counted from 0, so 1 is the second
    // name. A position past the end gives the empty text instead of reading beyond the list.
    s.currentCombination = 1;
    EXPECT_EQ(gbkToUtf8Lossy(currentCombinationText(s)), "当前组合:均线组合");
    s.currentCombination = 2;  // no such name
    EXPECT_EQ(currentCombinationText(s), "");
    EXPECT_EQ(combinationPosition(s, gbk("均线组合")), 1);
    // Names are compared exactly: "ALPHA" does not find "alpha", and -1 stands for not found.
    EXPECT_EQ(combinationPosition(s, "ALPHA"), -1);
}

// The question depends on whether the schemes differ from those kept as saved, and its wording on
// whether a combination is current. The result is empty when there is nothing to ask, so it is
// dereferenced only in the states where a question is due.
TEST(CombinationPanel, UnsavedQuestionNamesTheCurrentCombination) {
    const CombinationItem one =
        item(formula("MAEXP", {5, 30}), head(20230105, 20231231, 1), instrument(0, "000001"));
    CombinationState s;
    s.combinationNames = {gbk("均线组合")};
    // Both lists are still empty and therefore equal: a combination without schemes has nothing to
    // lose.
    EXPECT_FALSE(unsavedQuestion(s));
    s.combinationItems = {one};
    EXPECT_EQ(gbkToUtf8Lossy(*unsavedQuestion(s)), "组合尚未保存，您是否保存？");
    s.currentCombination = 0;
    EXPECT_EQ(gbkToUtf8Lossy(*unsavedQuestion(s)), "组合“均线组合”尚未保存，您是否保存？");
    s.savedCombinationItems = {one};
    EXPECT_FALSE(unsavedQuestion(s));
    // One byte differs.
    s.savedCombinationItems[0].settings[10] ^= 1;
    // The two lists have the same length at this point, so a check of their sizes alone would miss
    // the change.
    EXPECT_TRUE(unsavedQuestion(s));
}

TEST(CombinationPanel, SettlingReadsTheCurrentCombinationAgainOrKeepsTheUnnamedOne) {
    test::TempDir dir;
    // The folder is made first, so that the combination written below has a place to go.
    ASSERT_TRUE(ensureDirectory(backtorDir(dir.path())));
    const CombinationItem stored =
        item(formula("MAEXP", {5, 30}), head(20230105, 20231231, 1), instrument(0, "000001"));
    const CombinationItem added =
        item(formula("KDJEXP", {9}), head(20230105, 20231231, 1), instrument(1, "600001"));
    CombinationState s;
    s.combinationNames = {"kept"};
    s.combinationItems = {stored};
    // The file holds the one scheme `stored`. `added` is put in the list only afterwards, so its
    // absence after settling shows that the list was read from the file again.
    ASSERT_TRUE(writeCombination(s, dir.path(), "kept"));

    // Declined with a current combination: the changes go, the stored schemes come back.
    s.currentCombination = 0;
    s.combinationItems = {stored, added};
    settleUnsavedCheck(s, dir.path());
    ASSERT_EQ(s.combinationItems.size(), 1u);
    EXPECT_TRUE(sameBytes(s.combinationItems[0], stored));
    EXPECT_FALSE(isCombinationUnsaved(s));

    // Without one the schemes stay, and count as stored.
    s.currentCombination = -1;
    // The same two schemes as before, now with no name to read a file by. Both must still be there
    // afterwards, since a user who never named the combination would otherwise lose it.
    s.combinationItems = {stored, added};
    settleUnsavedCheck(s, dir.path());
    EXPECT_EQ(s.combinationItems.size(), 2u);
    EXPECT_FALSE(isCombinationUnsaved(s));
}

// ---- the window around the pages ----

TEST(EvaluationWindow, NavigationOnEachPage) {
    struct Case {
        int page;
        bool previous, next;
    };
    // The pages run from 0 to 5. The first and last each lose one direction, and their neighbours
    // 1 and 4 show that the limits do not reach a page too far.
    const Case cases[] = {{0, false, true}, {1, true, true}, {4, true, true}, {5, true, false}};
    for (const Case& c : cases) {
        const WizardButtons b = wizardButtons(c.page);
        EXPECT_EQ(b.previous, c.previous) << c.page;
        EXPECT_EQ(b.next, c.next) << c.page;
    }
    EXPECT_TRUE(isPage(0));
    EXPECT_TRUE(isPage(5));
    EXPECT_FALSE(isPage(6));
    EXPECT_FALSE(isPage(-1));
    // A title's position is its page number. The page numbers that schemeCommandPage returns
    // further down refer to this order: 0 is "评测公式", 3 is "平仓规则" and 4 is "评测品种".
    EXPECT_EQ(utf8(pageTitles()), (std::vector<std::string>{"评测公式", "建仓规则", "交易方式",
                                                            "平仓规则", "评测品种", "设置报告"}));
}

TEST(EvaluationWindow, RunningLayoutHidesTheFileCommandsAndDisablesEveryOtherSetting) {
    const RunningLayout& l = runningLayout();
    // These are control ids, compared as whole lists, so a change of their order fails the test as
    // well as a missing id. No id is in both lists.
    EXPECT_EQ(l.hidden, (std::vector<int>{4001, 4109, 4110, 4003, 4004}));
    EXPECT_EQ(l.disabled, (std::vector<int>{4007, 2, 4006, 3, 4, 5, 6, 7, 8, 9, 4000}));
    // The flag tells whether an evaluation is running: the same button then offers to stop it, and
    // otherwise to start one.
    EXPECT_EQ(gbkToUtf8Lossy(startButtonText(true)), "停止评测");
    EXPECT_EQ(gbkToUtf8Lossy(startButtonText(false)), "开始评测");
}

TEST(EvaluationWindow, ProgressPositionIsTheTruncatedPercentage) {
    EXPECT_EQ(progressPosition(0.0f), 0);
    // 0.559 is 55.9 percent; rounding would give 56, cutting off gives 55. Values above 1 are not
    // limited to 100, because the 150 below has to arrive unchanged.
    EXPECT_EQ(progressPosition(0.559f), 55);
    EXPECT_EQ(progressPosition(1.0f), 100);
    EXPECT_EQ(progressPosition(1.5f), 150);  // the end signal
}

TEST(EvaluationWindow, SchemeFilesAreSavedWithTheirExtension) {
    struct Case {
        const char* chosen;
        const char* path;
    };
    // What follows the last dot of the file name is replaced, and a name without a dot gets the
    // extension added: "a.b.c" becomes "a.b.tes". The search for the dot must stop at the last
    // slash, or "/u/my.schemes/a" would be cut inside its folder.
    const Case cases[] = {
        {"/u/backtor/a", "/u/backtor/a.tes"},
        {"/u/backtor/a.tes", "/u/backtor/a.tes"},
        {"/u/backtor/a.txt", "/u/backtor/a.tes"},
        {"/u/backtor/a.b.c", "/u/backtor/a.b.tes"},
        // A dot in a folder's name is no extension of the file.
        {"/u/my.schemes/a", "/u/my.schemes/a.tes"},
        {"a", "a.tes"},
    };
    for (const Case& c : cases) EXPECT_EQ(schemeSavePath(c.chosen), c.path) << c.chosen;
    // The filter is a shown text and a pattern parted by a bar, closed by two bars.
    EXPECT_EQ(gbkToUtf8Lossy(schemeFileFilter()), "程序交易评测方案(*.tes)|*.tes||");
    // The folder is passed on unchanged as the default name, with its closing slash and no file
    // name. The save flag is what tells this request from the import.
    const FileRequest save = saveSchemeRequest("/u/");
    EXPECT_TRUE(save.save);
    EXPECT_EQ(save.defaultName, "/u/");
    EXPECT_FALSE(importSchemeRequest("/u/").save);
}

// ---- the start ----

TEST(EvaluationStart, PathOfTheOpenPanelAndTheChoice) {
    // The open panel is looked at first: with it open the choice of a composite makes no
    // difference. Only with it closed does that choice decide between the other two paths.
    EXPECT_EQ(startPathOf(true, true), RunMode::Combination);
    EXPECT_EQ(startPathOf(true, false), RunMode::Combination);
    EXPECT_EQ(startPathOf(false, true), RunMode::Composite);
    EXPECT_EQ(startPathOf(false, false), RunMode::Single);
}

TEST(EvaluationStart, TimeDimensionIsAskedForWhenItsConditionFails) {
    struct Case {
        bool requested, holds, optimised;
        TimeDimensionStart start;
    };
    // A view that was not requested stays off whatever the other two values are. Once requested,
    // it is on without a question only if the condition holds and the run is not optimised; either
    // one failing leads to the question.
    const Case cases[] = {
        {false, false, false, TimeDimensionStart::Off},
        {false, true, true, TimeDimensionStart::Off},
        {true, true, false, TimeDimensionStart::On},
        {true, false, false, TimeDimensionStart::Ask},
        {true, true, true, TimeDimensionStart::Ask},
    };
    for (const Case& c : cases)
        EXPECT_EQ(timeDimensionStart(c.requested, c.holds, c.optimised), c.start)
            << c.requested << c.holds << c.optimised;
    EXPECT_EQ(
        gbkToUtf8Lossy(timeDimensionQuestion()),
        "时间维度方式的满足条件不成立，将只以品种维度方式显示评测结果。\r\n是否继续？\r\n\r\n");
}

// The request and the scheme commands' checks over the sample host and library.
class SchemeCommandCheck : public test::EngineSuite {
protected:
    // The base set-up has to run before the scheme is touched. The one instrument added here keeps
    // check() from refusing with NoInstrument in the tests that are about something else.
    void SetUp() override {
        EngineSuite::SetUp();
        scheme->setInstruments({instrument(0, "000001")});
    }
    // The formula page's choice of a library formula.
    void choose(std::uint8_t type, const char* name, std::uint16_t period = 4) {
        // The library entry is copied first and its period overwritten after, so that a case can
        // pick the period. formulaSelected must be set too: without it the request carries no
        // formula, whatever currentFormula holds.
        currentFormula = entry(type, name);
        currentFormula.period = period;
        formulaSelected = 1;
    }
    StartRefusal check(SchemeCommand command) {
        // The request is built anew from the pages' state at each call, so a test can change that
        // state and call again. The mode follows compositeMode and is never the combination's.
        RunMode mode = compositeMode ? RunMode::Composite : RunMode::Single;
        return schemeCommandCheck(pagesRunRequest(mode, *scheme, 1), command).refusal;
    }
};

TEST_F(SchemeCommandCheck, RequestTakesThePagesAndTheChoice) {
    choose(formulaExpert, "MAEXP");
    // Both values are set to something other than 0, so that the zeros expected in the request's
    // scheme show they were cleared there.
    scheme->editHead([](SchemeHead& h) {
        h.period = 5;
        h.priceAdjust = 2;
    });
    tradableSelected = 1;
    tradableHasAccountFunctions = 1;
    // The price adjustment leaves the scheme's head and is expected in the request's own field,
    // while the formula is carried over byte for byte.
    RunRequest single = pagesRunRequest(RunMode::Single, *scheme, 2);
    ASSERT_EQ(single.formulas.size(), 1u);
    EXPECT_TRUE(sameBytes(single.formulas[0], currentFormula));
    EXPECT_EQ(test::val(single.scheme.head().period), 0);
    EXPECT_EQ(test::val(single.scheme.head().priceAdjust), 0);
    EXPECT_EQ(single.scheme.instruments().size(), 1u);
    EXPECT_TRUE(single.tradable);
    EXPECT_TRUE(single.accountFunctions);
    EXPECT_FALSE(single.barwise);
    EXPECT_EQ(single.priceAdjust, 2u);
    EXPECT_FALSE(single.timeDimension);

    // Having no formula is not an error at this stage: the request simply comes out without one,
    // and schemeCommandCheck turns that into NoFormula, as the first case of the next test shows.
    formulaSelected = 0;
    EXPECT_TRUE(pagesRunRequest(RunMode::Single, *scheme, 1).formulas.empty());

    // A composite folder without a composite selects none.
    compositeIndex = 0;
    compositePeriod = 5;
    // formulaSelected is still 0 from above, so the index 0 in the state must not reach the
    // request; it becomes -1. Setting the flag alone, with the same index, lets the 0 through.
    RunRequest folder = pagesRunRequest(RunMode::Composite, *scheme, 1);
    EXPECT_EQ(folder.compositeIndex, -1);
    formulaSelected = 1;
    RunRequest chosen = pagesRunRequest(RunMode::Composite, *scheme, 1);
    EXPECT_EQ(chosen.compositeIndex, 0);
    EXPECT_EQ(chosen.compositePeriod, 5);

    // The item's instrument, 600001, is not the one on the pages, 000001, so the comparison shows
    // that a combination run takes its stored items and not the pages' choice.
    combinations.combinationItems = {item(currentFormula, scheme->head(), instrument(1, "600001"))};
    RunRequest all = pagesRunRequest(RunMode::Combination, *scheme, 1);
    ASSERT_EQ(all.items.size(), 1u);
    EXPECT_TRUE(sameBytes(all.items[0], combinations.combinationItems[0]));
}

TEST_F(SchemeCommandCheck, TheStartsTestsWithoutWhatOnlyAnEvaluationAsks) {
    // Each case spoils one thing in a state that would otherwise pass, and names the refusal for
    // adding a scheme and for updating one. The two differ just where the period is at fault.
    struct Case {
        const char* what;
        std::function<void()> set;
        StartRefusal add, update;
    };
    const Case cases[] = {
        {"no formula", [] { formulaSelected = 0; }, StartRefusal::NoFormula,
         StartRefusal::NoFormula},
        {"no instrument", [this] { scheme->setInstruments({}); }, StartRefusal::NoInstrument,
         StartRefusal::NoInstrument},
        {"an indicator without a closing rule", [this] { choose(formulaIndicator, "MACD"); },
         StartRefusal::NoClosingRule, StartRefusal::NoClosingRule},
        {"start after end",
         [this] {
             scheme->editHead([](SchemeHead& h) {
                 // Dates in this form can be compared as plain numbers: 20240101 is larger than
                 // 20230101, so the start lies after the end.
                 h.startDate = 20240101;
                 h.endDate = 20230101;
             });
         },
         StartRefusal::StartAfterEnd, StartRefusal::StartAfterEnd},
        {"account functions",
         [] {
             tradableSelected = 1;
             tradableHasAccountFunctions = 1;
         },
         StartRefusal::AccountFunctions, StartRefusal::AccountFunctions},
        // The update keeps the period the scheme already had.
        {"a second-based period", [this] { choose(formulaExpert, "MAEXP", 12); },
         StartRefusal::SecondPeriod, StartRefusal::None},
        // The library is asked for a formula only when it is evaluated.
        {"a formula the library lacks", [] { currentFormula.number = 9999; }, StartRefusal::None,
         StartRefusal::None},
        {"a composite with its own period",
         [] {
             compositeMode = 1;
             // One definition is enough for index 0 to exist. The library formula chosen before
             // keeps period 4, so the refusal can only come from the composite's own period, 13.
             composites.compositeFormulas = {composite("双线")};
             compositeIndex = 0;
             compositePeriod = 13;
         },
         StartRefusal::SecondPeriod, StartRefusal::None},
    };
    for (const Case& c : cases) {
        // What the previous case changed is put back before set() runs; otherwise its fault would
        // still be there and could be refused first. The scheme is replaced whole, since cases
        // alter both its head and its instruments.
        choose(formulaExpert, "MAEXP");
        *scheme = [&] {
            SchemeRecord r = defaultSchemeRecord();
            r.setInstruments({instrument(0, "000001")});
            return r;
        }();
        tradableSelected = tradableHasAccountFunctions = 0;
        // check() takes its mode from this flag, so it must be 0 again for the cases that use a
        // library formula.
        compositeMode = 0;
        c.set();
        EXPECT_EQ(check(SchemeCommand::Add), c.add) << c.what;
        EXPECT_EQ(check(SchemeCommand::Update), c.update) << c.what;
    }
    // The same refusal can lead to different pages: a scheme command turns to page 0 for account
    // functions, whereas a start gives -1, which isPage does not accept as a page.
    EXPECT_EQ(schemeCommandPage(StartRefusal::AccountFunctions), 0);
    EXPECT_EQ(startRefusalPage(StartRefusal::AccountFunctions), -1);
    EXPECT_EQ(schemeCommandPage(StartRefusal::NoInstrument), 4);
    EXPECT_EQ(schemeCommandPage(StartRefusal::NoClosingRule), 3);
}

}  // namespace
}  // namespace kvt
