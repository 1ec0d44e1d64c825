/*
 * Checks how a library's formulas and the composites become the folders of the formula tree, and
 * what a chosen item of that tree means. formulaTreeFolders sorts the formulas of a stub library
 * into folders, and each node carries a category and an index packed into one value. outline()
 * unpacks that value to compare whole trees as text, while treeChoiceOf turns it, together with
 * whether the item has a parent, into the choice the pages work with. Each test fills its own stub
 * library, so none relies on another.
 */
#include "core/setup/formula_folders.h"

#include <gtest/gtest.h>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/stub_library.h"

namespace kvt {
namespace {

// A folder or leaf as one line: text, image, category/index, and "+" for an open folder.
std::vector<std::string> outline(const std::vector<FormulaTreeNode>& folders) {
    // Leaves are indented by two spaces and do not show whether they are expanded, so a "+" can
    // only belong to a folder.
    std::vector<std::string> lines;
    for (const FormulaTreeNode& f : folders) {
        lines.push_back(gbkToUtf8Lossy(f.text) + " " + std::to_string(f.image) + " " +
                        std::to_string(treeCategoryOf(f.data)) + "/" +
                        std::to_string(treeIndexOf(f.data)) + (f.expanded ? " +" : ""));
        for (const FormulaTreeNode& l : f.children)
            lines.push_back("  " + gbkToUtf8Lossy(l.text) + " " + std::to_string(l.image) + " " +
                            std::to_string(treeCategoryOf(l.data)) + "/" +
                            std::to_string(treeIndexOf(l.data)));
    }
    return lines;
}

TEST(FormulaFolders, FormulasByKindInLibraryOrder) {
    test::StubLibrary lib;
    // The index in a leaf is the formula's number within its type, not its place in the folder.
    // TRMA is number 1 of the indicators and keeps it as the first leaf of its own folder, which
    // leaves a gap in the indicator folder: MA is 0 and KDJ is 2.
    lib.add(test::stubFormula(0, "MA", gbk("均线"), indexFlagIcon, {}, {"MA1"}));
    lib.add(test::stubFormula(0, "TRMA", gbk("可交易均线"), indexFlagTradable, {}, {"BUY"}));
    lib.add(test::stubFormula(0, "KDJ", "", 0, {}, {"K"}));
    lib.add(test::stubFormula(1, "XG", gbk("选股"), 0, {}, {"XG"}));
    // Only an indicator can be traded by its lines: a condition formula so marked is not listed.
    lib.add(test::stubFormula(1, "XGT", "", indexFlagTradable, {}, {"XG"}));
    lib.add(test::stubFormula(2, "MAEXP", gbk("均线专家系统"), 0, {}, {"ENTERLONG"}));
    CompositeState composites;
    CompositeDef d = zeroed<CompositeDef>();
    setFieldText(d.name, gbk("趋势"));
    // Two composites of the same name are both listed and can be told apart only by their index,
    // 10/0 and 10/1.
    composites.compositeFormulas = {d, d};

    const std::vector<std::string> page = {
        "可交易指标公式 0 7/20000 +",
        "  TRMA - 可交易均线 2 7/1",
        "技术指标公式 0 0/20000",
        "  MA - 均线 1 0/0",
        "  KDJ -  2 0/2",
        "条件选股公式 0 1/20000",
        "  XG - 选股 2 1/0",
        "专家系统公式 0 2/20000",
        "  MAEXP - 均线专家系统 2 2/0",
        "复合公式 0 10/20000 +",
        "  趋势 1 10/0",
        "  趋势 1 10/1",
    };
    // A null second argument, as in the next call, leaves out the composite folder: the three
    // lines cut from the end are that folder and its two leaves.
    EXPECT_EQ(outline(formulaTreeFolders(&lib, &composites)), page);
    // The composite editor's tree: the same without the composite folder.
    EXPECT_EQ(outline(formulaTreeFolders(&lib, nullptr)),
              std::vector<std::string>(page.begin(), page.end() - 3));
}

TEST(FormulaFolders, ExpertFolderOpensWithoutTradableFormulas) {
    test::StubLibrary lib;
    lib.add(test::stubFormula(2, "MAEXP", "", 0, {}, {"ENTERLONG"}));
    auto folders = formulaTreeFolders(&lib, nullptr);
    // The tradable folder is there even when it is empty, so the expert folder keeps position 3. A
    // null library gives the same four folders.
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_FALSE(folders[0].expanded);
    EXPECT_TRUE(folders[3].expanded);
    EXPECT_EQ(formulaTreeFolders(nullptr, nullptr).size(), 4u);
}

TEST(FormulaFolders, SelectionChoosesTypeAndTradableFlags) {
    struct Case {
        TreeCategory category;
        std::uint16_t index;
        bool hasParent;
        TreeChoice want;
    };
    // The three tradable categories all give type 0, the indicators', and differ in their flags.
    // To be a leaf an item needs a parent and an index other than the folders': the last case has
    // index 3 but no parent, so it is none.
    const Case cases[] = {
        {TreeCategory::Indicator, 3, true, {true, false, 0, 3, false, false, false}},
        {TreeCategory::Expert, 1, true, {true, false, 2, 1, false, false, false}},
        {TreeCategory::Condition,
         folderIndex,
         false,
         {false, false, 1, folderIndex, false, false, false}},
        {TreeCategory::Tradable, 4, true, {true, false, 0, 4, true, false, false}},
        {TreeCategory::TradableBarwise, 4, true, {true, false, 0, 4, true, true, false}},
        {TreeCategory::TradableWithAccount, 4, true, {true, false, 0, 4, true, false, true}},
        {TreeCategory::Composite, 2, true, {true, true, 0, 2, false, false, false}},
        {TreeCategory::Composite,
         folderIndex,
         false,
         {false, true, 0, folderIndex, false, false, false}},
        {TreeCategory::Indicator, 3, false, {false, false, 0, 3, false, false, false}},  // a root
    };
    for (const Case& c : cases) {
        TreeChoice got = treeChoiceOf(treeItemData(c.category, c.index), c.hasParent);
        const int k = static_cast<int>(c.category);
        EXPECT_EQ(got.leaf, c.want.leaf) << k;
        EXPECT_EQ(got.composite, c.want.composite) << k;
        EXPECT_EQ(got.type, c.want.type) << k;
        EXPECT_EQ(got.index, c.want.index) << k;
        EXPECT_EQ(got.tradable, c.want.tradable) << k;
        EXPECT_EQ(got.barwise, c.want.barwise) << k;
        EXPECT_EQ(got.accountFunctions, c.want.accountFunctions) << k;
    }
}

}  // namespace
}  // namespace kvt
