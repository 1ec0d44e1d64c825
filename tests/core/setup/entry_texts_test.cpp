/*
 * Checks the texts that describe a composite: one line per member, built from the member's values
 * and the library record that names its lines, and a heading that tells how the members are
 * joined. memberLineText makes a single line; compositeDescription finds a definition by index and
 * its members by name, and gathers their lines. Without a record the parameters remain and the
 * condition is left out.
 */
#include "core/setup/entry_texts.h"

#include <gtest/gtest.h>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/stub_library.h"

namespace kvt {
namespace {

// An entry of the stub library's formula with the given current values and condition.
FormulaEntry entryOf(const tag_INDEXINFO& info, std::vector<float> values, int lineA = -1,
                     int op = 0, int lineB = -1, float constant = 0) {
    // The defaults of -1 for both lines give an entry without a condition. The count follows the
    // values passed and not the record, so pass as many as the formula has.
    FormulaEntry e = zeroed<FormulaEntry>();
    e.type = info.type;
    e.number = info.number;
    setFieldText(e.shortName, fieldText(info.shortName));
    e.paramCount = static_cast<std::uint8_t>(values.size());
    for (std::size_t k = 0; k < values.size(); ++k) e.params[k].value = values[k];
    e.conditionLineA = static_cast<std::int16_t>(lineA);
    e.conditionOp = static_cast<std::int16_t>(op);
    e.conditionLineB = static_cast<std::int16_t>(lineB);
    e.conditionConstant = constant;
    return e;
}

TEST(EntryTexts, MemberLinesShowParametersAndCondition) {
    test::StubLibrary lib;
    lib.add(test::stubFormula(0, "MA", gbk("均线"), 0,
                              {{"N1", 1, 100, 1, 5}, {"N2", 1, 100, 1, 10}},
                              {"MA1", "MA2", "MA3"}));
    lib.add(test::stubFormula(0, "RSI", "", 0, {{"N", 2, 50, 1, 6}}, {"RSI1"}));
    lib.add(test::stubFormula(0, "OBV", "", 0, {}, {"OBV"}));
    lib.add(test::stubFormula(2, "MAEXP", "", 0, {{"F", 2, 21, 1, 5}, {"S", 25, 120, 5, 30}},
                              {"ENTERLONG"}));
    // Lookup is by type and then by order of adding within that type, so the expert formula is
    // number 0 of type 2 though it was added fourth.
    const tag_INDEXINFO& ma = *lib.GetIndexInfo(0, 0);
    const tag_INDEXINFO& rsi = *lib.GetIndexInfo(0, 1);
    const tag_INDEXINFO& obv = *lib.GetIndexInfo(0, 2);
    const tag_INDEXINFO& expert = *lib.GetIndexInfo(2, 0);
    tag_INDEXINFO maTwoLines = ma;  // a record that counts two lines but still names a third
    maTwoLines.lineCount = 2;
    struct Case {
        const char* what;
        FormulaEntry member;
        const tag_INDEXINFO* info;
        std::string line;
    };
    const Case cases[] = {
        {"line B a line", entryOf(ma, {5, 10}, 0, 3, 1), &ma, gbk("MA(5,10) MA1上穿MA2")},
        {"line B the constant", entryOf(rsi, {6}, 0, 1, -1, 50), &rsi, gbk("RSI(6) RSI1大于50")},
        {"constant with decimals", entryOf(rsi, {6}, 0, 2, -1, 2.5f), &rsi,
         gbk("RSI(6) RSI1小于2.5")},
        {"constant of a float", entryOf(rsi, {6}, 0, 2, -1, 0.1f), &rsi, gbk("RSI(6) RSI1小于0.1")},
        {"constant keeps its whole zeros", entryOf(rsi, {6}, 0, 0, -1, 1000000), &rsi,
         gbk("RSI(6) RSI1等于1000000")},
        {"a line number from 100 is a constant", entryOf(ma, {5, 10}, 2, 0, 100, 7), &ma,
         gbk("MA(5,10) MA3等于7")},
        {"a line past the record's count has no name", entryOf(ma, {5, 10}, 0, 3, 2), &maTwoLines,
         gbk("MA(5,10) MA1上穿")},
        {"turning up has no line B", entryOf(ma, {5, 10}, 1, 5, 2), &ma, gbk("MA(5,10) MA2上拐")},
        {"no condition", entryOf(ma, {5, 10}), &ma, "MA(5,10)"},
        {"no descriptor", entryOf(ma, {5, 10}, 0, 3, 1), nullptr, "MA(5,10)"},
        {"no parameters", entryOf(obv, {}, 0, 4, -1, -1.5f), &obv, gbk("OBV OBV下破-1.5")},
        {"values as %.f", entryOf(ma, {4.6f, 0.2f}), &ma, "MA(5,0)"},
        {"an expert formula has no condition", entryOf(expert, {5, 30}, 0, 3, 1), &expert,
         "MAEXP(5,30)"},
    };
    for (const Case& c : cases) EXPECT_EQ(memberLineText(c.member, c.info), c.line) << c.what;
}

TEST(EntryTexts, DescriptionOfAComposite) {
    test::StubLibrary lib;
    lib.add(test::stubFormula(0, "MA", "", 0, {{"N1", 1, 100, 1, 5}}, {"MA1", "MA2"}));
    CompositeState store;
    for (auto [name, mode] : {std::pair{"all", 0u}, {"any", 1u}, {"empty", 0u}}) {
        CompositeDef d = zeroed<CompositeDef>();
        setFieldText(d.name, name);
        d.combineMode = mode;
        store.compositeFormulas.push_back(d);
    }
    const FormulaEntry m = entryOf(*lib.GetIndexInfo(0, 0), {5}, 0, 1, 1);
    // Members are attached by name, and the composite called empty gets no entry at all: it still
    // has a definition, so it is described with no lines instead of being refused.
    store.compositeMembers["all"] = {m, m};
    store.compositeMembers["any"] = {m};

    auto all = compositeDescription(store, 0, &lib);
    ASSERT_TRUE(all);
    EXPECT_EQ(all->heading, gbk("以下公式相与"));
    EXPECT_EQ(all->lines, (std::vector<std::string>(2, gbk("MA(5) MA1大于MA2"))));
    auto any = compositeDescription(store, 1, nullptr);
    ASSERT_TRUE(any);
    EXPECT_EQ(any->heading, gbk("以下公式相或"));
    EXPECT_EQ(any->lines, (std::vector<std::string>{"MA(5)"}));  // no library: no condition
    auto empty = compositeDescription(store, 2, &lib);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->lines.empty());
    // Three definitions exist, so 3 is the first index past the end and gives no description.
    EXPECT_FALSE(compositeDescription(store, 3, &lib));
    EXPECT_FALSE(compositeDescription(store, -1, &lib));
}

}  // namespace
}  // namespace kvt
