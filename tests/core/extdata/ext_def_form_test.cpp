/*
 * Checks how a filled-in form for an extended data definition becomes a record or is refused,
 * against a stub formula library and a list of one block. The fixture holds an input that passes.
 * The confirmation tests copy it, change some fields and confirm the copy, so a refusal or a
 * record field can be traced to those changes. The last test covers what the form shows: the
 * formulas offered in the tree and the notice about second periods.
 */
#include "core/extdata/ext_def_form.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/extdata/ext_catalogue.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/stub_library.h"

namespace kvt {

class ExtDataForm : public ::testing::Test {
protected:
    void SetUp() override {
        // Formulas are numbered in the order they are added: MA 0, TRD 1, OBV 2. MA has two lines,
        // so its valid output lines are 0 and 1.
        lib.add(test::stubFormula(0, "MA", gbk("均线"), indexFlagIcon, {{"N", 1, 100, 1, 5}},
                                  {"MA1", "MA2"}));
        lib.add(test::stubFormula(0, "TRD", "", indexFlagTradable, {}, {"B"}));
        lib.add(test::stubFormula(0, "OBV", "", 0, {}, {"OBV"}));
        blocks = BlockList{};
        blocks.count = 1;
        setFieldText(blocks.entries[0].name, gbk("自选股"));
        setFieldText(blocks.entries[0].stem, "ZXG");
        good.original = newExtDataDef(7, 20250101);
        good.original.lastDate = 20250102;
        good.original.lastTime = 101010;
        good.formulaNumber = 0;
        good.name = gbk("我的数据");
        good.outputLine = 1;
        good.params[0] = 9;
        // Slot 15 lies far beyond MA's single parameter; the rebuild test expects its value to be
        // carried over all the same.
        good.params[15] = 3;
    }
    test::StubLibrary lib;
    BlockList blocks;
    ExtDataFormInput good;
};

TEST_F(ExtDataForm, ChecksInTheirOrder) {
    struct Case {
        const char* what;
        void (*change)(ExtDataFormInput&);
        const char* refusal;
    } cases[] = {
        // The root and every other fault: the root is named first.
        {"root",
         [](ExtDataFormInput& in) {
             in.formulaNumber = extTreeRootData;
             in.universe = 2;
             in.name.clear();
         },
         "请选择计算的指标!\r\n"},
        {"block",
         [](ExtDataFormInput& in) {
             // The fixture's input has no block chosen, so universe 2 is refused; the empty name
             // and the second period are faults that come later in the order.
             in.universe = 2;
             in.name.clear();
             in.secondPeriod = true;
         },
         "请选择自定义板块!\r\n"},
        {"name",
         [](ExtDataFormInput& in) {
             in.name.clear();
             in.secondPeriod = true;
         },
         "数据名称不能为空!\r\n"},
        {"period",
         [](ExtDataFormInput& in) {
             in.secondPeriod = true;
             in.rangeMode = 1;
             in.startDate = 20250102;
             in.endDate = 20250101;
         },
         "暂不支持秒线周期，请重新选择周期!\r\n"},
        {"dates",
         [](ExtDataFormInput& in) {
             in.rangeMode = 1;
             in.startDate = 20250102;
             in.endDate = 20250101;
             // A bad output line as well, to show that the dates are checked before it.
             in.outputLine = -1;
         },
         "日期设置错误!\r\n"},
        {"no formula chosen", [](ExtDataFormInput& in) { in.formulaNumber = extNoFormula; },
         "公式输出线设置错误!\r\n"},
        {"no line", [](ExtDataFormInput& in) { in.outputLine = -1; }, "公式输出线设置错误!\r\n"},
        {"line beyond", [](ExtDataFormInput& in) { in.outputLine = 2; }, "公式输出线设置错误!\r\n"},
        {"dates outside mode 1 are not checked",
         [](ExtDataFormInput& in) {
             in.startDate = 20250102;
             in.endDate = 20250101;
         },
         ""},
    };
    for (const Case& c : cases) {
        ExtDataFormInput in = good;
        c.change(in);
        EXPECT_EQ(confirmExtDataForm(in, &lib, blocks).refusal, gbk(c.refusal)) << c.what;
    }
}

TEST_F(ExtDataForm, RebuildsTheRecordFromZeroKeepingTheStamp) {
    ExtDataFormInput in = good;
    in.original.reserved2[3] = 9;  // nothing of the old record but its stamp and number stays
    in.universe = 2;
    // Index into the block list; the record keeps that entry's stem, not its display name.
    in.block = 0;
    in.ranking = true;
    in.rankMethod = 4;
    in.rangeMode = 1;
    in.startDate = 20240101;
    in.endDate = 20241231;
    in.period = 5;
    ExtDataFormResult r = confirmExtDataForm(in, &lib, blocks);
    ASSERT_TRUE(r.ok());
    const ExtDataDef& d = r.def;
    EXPECT_EQ(+d.number, 7);
    EXPECT_EQ(+d.lastDate, 20250102);
    EXPECT_EQ(+d.lastTime, 101010);
    EXPECT_EQ(fieldText(d.name), gbk("我的数据"));
    EXPECT_EQ(fieldText(d.shortName), "MA");
    EXPECT_EQ(+d.paramCount, 1);
    // The unary plus hands gtest a promoted copy instead of a reference to the record's field.
    EXPECT_EQ(+d.params[0], 9.0f);
    EXPECT_EQ(+d.params[15], 3.0f);
    EXPECT_EQ(+d.outputLine, 1);
    EXPECT_EQ(fieldText(d.blockStem), "ZXG");
    EXPECT_EQ(+d.rangeStart, 20240101);
    EXPECT_EQ(+d.period, 5);
    EXPECT_EQ(+d.rankMethod, 4);
    EXPECT_EQ(+d.reserved2[3], 0);
    // Outside mode 1 both dates are 0.
    in.rangeMode = 2;
    // The input still carries 20240101 as its start date, so the 0 comes from the mode alone.
    EXPECT_EQ(+confirmExtDataForm(in, &lib, blocks).def.rangeStart, 0);
}

TEST_F(ExtDataForm, TreeOffersTechnicalIndicatorsThatAreNotTradable) {
    std::vector<ExtTreeFormula> got = extTreeFormulas(lib);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(+got[0].number, 0);
    EXPECT_EQ(got[0].text, "MA - " + gbk("均线"));
    EXPECT_TRUE(got[0].marked);
    // TRD is left out without renumbering the rest, so OBV keeps 2 although it is second in the
    // list.
    EXPECT_EQ(+got[1].number, 2);
    // An empty description still leaves the separator behind the name.
    EXPECT_EQ(got[1].text, "OBV - ");
    EXPECT_EQ(extPeriodNotice(true), gbk("不支持秒线数据计算"));
    EXPECT_EQ(extPeriodNotice(false), "");
}

}  // namespace kvt
