/*
 * Checks the rules behind a panel that picks a formula, a period and a condition, without any
 * window. Period helpers turn a host's table into rows, names and a notice; setCondition and
 * conditionOf translate between combo selections and the condition fields of a FormulaEntry;
 * panelEntry joins the record of the shown formula with the panel's values into a new entry. The
 * translation hinges on line B's list, which omits line A, so a row in it is not yet a line
 * number.
 */
#include "core/setup/condition_panel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/period_id.h"
#include "support/formula_fixture.h"
#include "support/packed.h"

namespace kvt {
namespace {

// Takes id, name and unit kind for each period and converts the name to GBK. The table has room
// for 25 entries, so pass no more than that.
PeriodTable tableOf(std::vector<std::tuple<int, const char*, int>> periods) {
    PeriodTable t{};
    t.count = static_cast<int>(periods.size());
    for (std::size_t i = 0; i < periods.size(); ++i) {
        t.entries[i].id = static_cast<std::uint8_t>(std::get<0>(periods[i]));
        setFieldText(t.entries[i].name, gbk(std::get<1>(periods[i])));
        t.entries[i].unitKind = static_cast<std::uint8_t>(std::get<2>(periods[i]));
    }
    return t;
}

TEST(ConditionPanel, PeriodListRowsAndTheSecondBasedNotice) {
    PeriodTable t = tableOf({{7, "1分钟", 0}, {4, "日线", 1}, {20, "30秒", 3}});
    std::vector<PeriodChoice> choices = periodChoices(t);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[1].id, 4);
    EXPECT_EQ(choices[1].name, gbk("日线"));
    struct Case {
        int id;
        int row;
        bool notice;
        const char* name;
    };
    // Ids 12 and 13 are second-based whether the table lists them or not; so is unit kind 3.
    const Case cases[] = {{7, 0, false, "1分钟"}, {4, 1, false, "日线"}, {20, 2, true, "30秒"},
                          {12, -1, true, ""},     {13, -1, true, ""},    {99, -1, false, ""}};
    for (const Case& c : cases) {
        EXPECT_EQ(periodRow(choices, c.id), c.row) << c.id;
        EXPECT_EQ(periodNotice(c.id, t), c.notice ? gbk("不支持秒线数据评测") : "") << c.id;
        EXPECT_EQ(periodName(c.id, t), gbk(c.name)) << c.id;
    }
    // A period listed twice is named by its first entry.
    EXPECT_EQ(periodName(4, tableOf({{4, "日线", 0}, {4, "日K", 0}})), gbk("日线"));
    // A host that claims more entries than the table holds is read as far as it holds.
    t.count = 1000;
    // Three entries were filled and the rest are zero, yet 25 rows come back: the clamped count
    // decides, and empty entries are not skipped.
    EXPECT_EQ(periodChoices(t).size(), 25u);
    t.count = -3;
    EXPECT_TRUE(periodChoices(t).empty());
}

TEST(ConditionPanel, LineBListLacksLineAAndRowsMapToLines) {
    const std::vector<std::string> lines = {"DIF", "DEA", "MACD"};
    EXPECT_EQ(lineBChoices(lines, 0), (std::vector<std::string>{"DEA", "MACD"}));
    EXPECT_EQ(lineBChoices(lines, 1), (std::vector<std::string>{"DIF", "MACD"}));
    EXPECT_EQ(lineBChoices(lines, 2), (std::vector<std::string>{"DIF", "DEA"}));
    EXPECT_EQ(lineBChoices(lines, -1), lines);
    struct Case {
        int lineA, row, lineB;
    };
    // Row r of line B's list is line r before line A and line r + 1 from line A on.
    const Case cases[] = {{0, 0, 1}, {0, 1, 2}, {1, 0, 0},  {1, 1, 2},
                          {2, 0, 0}, {2, 1, 1}, {1, -1, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(lineBOfRow(c.lineA, c.row), c.lineB) << c.lineA << " " << c.row;
        EXPECT_EQ(rowOfLineB(c.lineA, c.lineB), c.row) << c.lineA << " " << c.lineB;
    }
}

TEST(ConditionPanel, ConditionFieldsFromTheCombos) {
    struct Case {
        const char* what;
        ConditionChoice choice;
        int lineA, op, lineB;
        float constant;
    };
    // A line B row of -1 means that the text counts as a constant, stored with line B -1. With a
    // row selected the text is ignored, so MACD leaves the constant at 0. Text that gives no
    // usable number becomes 0, while 1e39 is held to the largest finite float.
    const Case cases[] = {
        {"line B typed as 2.5 with line A 0", {0, 1, -1, "2.5"}, 0, 1, -1, 2.5f},
        {"line A 1 and line B selection 1: the list skips line A", {1, 3, 1, "MACD"}, 1, 3, 2, 0},
        {"line A 1 and line B selection 0", {1, 3, 0, "DIF"}, 1, 3, 0, 0},
        {"a new formula's condition", initialCondition(), 0, 0, -1, 0},
        {"a typed text that is no number", {0, 0, -1, "abc"}, 0, 0, -1, 0},
        {"a typed number past a float's range", {0, 0, -1, "1e39"}, 0, 0, -1, 3.40282347e38f},
        {"not a number", {0, 0, -1, "nan"}, 0, 0, -1, 0},
        {"empty combos of a tradable formula", {-1, -1, -1, ""}, -1, -1, -1, 0},
    };
    for (const Case& c : cases) {
        FormulaEntry e = zeroed<FormulaEntry>();
        setCondition(e, c.choice);
        EXPECT_EQ(test::val(e.conditionLineA), c.lineA) << c.what;
        EXPECT_EQ(test::val(e.conditionOp), c.op) << c.what;
        EXPECT_EQ(test::val(e.conditionLineB), c.lineB) << c.what;
        EXPECT_EQ(test::val(e.conditionConstant), c.constant) << c.what;
    }
}

TEST(ConditionPanel, CombosShowAStoredCondition) {
    struct Case {
        int lineA, op, lineB;
        float constant;
        int lineBRow;
        const char* text;
    };
    const Case cases[] = {
        {0, 1, -1, 2.5f, -1, "2.5"}, {0, 1, -1, 0, -1, "0"}, {0, 1, -1, -12, -1, "-12"},
        {1, 3, 2, 0, 1, ""},         {1, 3, 0, 0, 0, ""},    {2, 5, -1, 100000, -1, "100000"},
    };
    for (const Case& c : cases) {
        FormulaEntry e = zeroed<FormulaEntry>();
        e.conditionLineA = static_cast<std::int16_t>(c.lineA);
        e.conditionOp = static_cast<std::int16_t>(c.op);
        e.conditionLineB = static_cast<std::int16_t>(c.lineB);
        e.conditionConstant = c.constant;
        ConditionChoice shown = conditionOf(e);
        EXPECT_EQ(shown.lineA, c.lineA);
        EXPECT_EQ(shown.op, c.op);
        EXPECT_EQ(shown.lineBRow, c.lineBRow) << c.lineB;
        EXPECT_EQ(shown.lineBText, c.text) << c.lineB;
        // And back: the combos give the fields they show.
        FormulaEntry again = zeroed<FormulaEntry>();
        setCondition(again, shown);
        // Both entries start zeroed, so comparing them whole also catches a value written outside
        // the four condition fields, and shows that the text parses back to the same float.
        EXPECT_EQ(std::memcmp(&again, &e, sizeof e), 0) << c.lineB;
    }
}

TEST(ConditionPanel, EntryOfTheShownFormula) {
    auto library = test::terminalLibrary();
    const tag_INDEXINFO* macd = library->GetIndexInfo(0, 2);
    ASSERT_NE(macd, nullptr);
    EXPECT_EQ(outputLineNames(*macd), (std::vector<std::string>{"DIF", "DEA", "MACD"}));
    EXPECT_TRUE(showsCondition(macd, 0, false));
    EXPECT_FALSE(showsCondition(macd, 0, true));
    EXPECT_FALSE(showsCondition(library->GetIndexInfo(2, 0), 2, false));
    EXPECT_FALSE(showsCondition(nullptr, 0, false));
    // The record shown: a formula type and a number of a library.
    EXPECT_EQ(shownFormulaRecord(library.get(), 0, 2), macd);
    EXPECT_EQ(shownFormulaRecord(nullptr, 0, 2), nullptr);
    EXPECT_EQ(shownFormulaRecord(library.get(), formulaComposite, 2), nullptr);
    EXPECT_EQ(shownFormulaRecord(library.get(), -1, 2), nullptr);
    EXPECT_EQ(shownFormulaRecord(library.get(), 0, -1), nullptr);

    PanelFormula shown{0, 2, 5, {10, 30, 9}};
    // Names, ranges and steps come from the record, while current values, the period and the id
    // come from the caller. LONG thus keeps its range of 10 to 120 and takes 30, the second of the
    // panel's values.
    std::optional<FormulaEntry> e = panelEntry(macd, shown, {1, 3, 1, "MACD"}, 1234);
    ASSERT_TRUE(e);
    EXPECT_EQ(test::val(e->id), 1234u);
    EXPECT_EQ(test::val(e->type), 0);
    EXPECT_EQ(test::val(e->number), 2);
    EXPECT_EQ(test::val(e->period), 5);
    EXPECT_EQ(fieldText(e->shortName), "MACD");
    EXPECT_EQ(fieldText(e->description), gbk("平滑异同平均线"));
    ASSERT_EQ(e->paramCount, 3);
    EXPECT_EQ(fieldText(e->params[1].name), "LONG");
    EXPECT_EQ(test::val(e->params[1].minimum), 10);
    EXPECT_EQ(test::val(e->params[1].maximum), 120);
    EXPECT_EQ(test::val(e->params[1].step), 2);
    EXPECT_EQ(test::val(e->params[1].value), 30);
    EXPECT_EQ(test::val(e->params[1].optimise), 0u);
    EXPECT_EQ(test::val(e->conditionLineA), 1);
    EXPECT_EQ(test::val(e->conditionOp), 3);
    EXPECT_EQ(test::val(e->conditionLineB), 2);
    // paramCount is 3, so index 3 is the first unused slot and must stay zero.
    EXPECT_EQ(test::val(e->params[3].minimum), 0);

    // An expert system carries no condition; a missing record or a negative number gives none.
    std::optional<FormulaEntry> expert =
        panelEntry(library->GetIndexInfo(2, 0), {2, 0, 4, {5, 30}}, {1, 3, 1, "x"}, 1);
    ASSERT_TRUE(expert);
    EXPECT_EQ(test::val(expert->conditionLineA), 0);
    EXPECT_EQ(test::val(expert->conditionLineB), 0);
    EXPECT_FALSE(panelEntry(nullptr, shown, {}, 1));
    shown.number = -1;
    EXPECT_FALSE(panelEntry(macd, shown, {}, 1));
}

TEST(ConditionPanel, InitialEntryShowsNoFormula) {
    FormulaEntry e = initialPanelEntry();
    EXPECT_EQ(test::val(e.type), 2);
    // Both shownFormulaRecord and panelEntry turn down a number of -1, so this entry names no
    // formula even though it has a type and a period.
    EXPECT_EQ(test::val(e.number), -1);
    EXPECT_EQ(test::val(e.period), 4);
}

}  // namespace
}  // namespace kvt
