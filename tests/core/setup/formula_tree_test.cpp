/*
 * Checks the formula tree from its building to its use. buildFormulaTree sorts a library's
 * formulas and the composites into folders and notes which composite is selected and which is
 * last. Each item packs a category and an index into one value, which selectionOf reads back to
 * say what was chosen. The other way round, a stored entry is traced to its library number and an
 * item to its place in the tree by its text. The texts of the items, the menu and the delete
 * question are checked as well.
 */
#include "core/setup/formula_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/formula_fixture.h"

namespace kvt {
namespace {

// One line per item: indent for a leaf, text, category/index, image, and "+" for an open folder.
std::vector<std::string> linesOf(const FormulaTreeContent& tree) {
    // The whole tree is written out as lines, so one comparison covers order, numbering, images
    // and open folders, and a failure shows the tree as a user would see it.
    std::vector<std::string> lines;
    auto line = [&](const TreeItem& item, bool leaf) {
        lines.push_back(std::string(leaf ? "  " : "") + gbkToUtf8Lossy(item.text) + " [" +
                        std::to_string(categoryOf(item.data)) + "/" +
                        std::to_string(indexOf(item.data)) + "] " +
                        std::to_string(static_cast<int>(item.image)) + (item.expanded ? "+" : ""));
    };
    for (const TreeItem& f : tree.folders) {
        line(f, false);
        for (const TreeItem& c : f.children) line(c, true);
    }
    return lines;
}

CompositeDef composite(const char* utf8Name) {
    CompositeDef d = zeroed<CompositeDef>();
    setFieldText(d.name, gbk(utf8Name));
    return d;
}

TEST(FormulaTree, TerminalLibraryInFoldersInLibraryOrder) {
    auto library = test::terminalLibrary();
    const std::vector<CompositeDef> composites = {composite("双线"), composite("三线")};
    // The last argument is the composite's index counted from 0, so 1 selects "三线". The numbers in
    // the leaves are the library's: the tradable ones are 15 to 18, because they follow the 15
    // other indicators, 0 to 14.
    FormulaTreeContent tree = buildFormulaTree(library.get(), &composites, 1);
    // Tradable indicators leave the indicator folder for their own, which opens; image 1 for a
    // formula with the icon flag, 2 otherwise, 1 for every composite.
    const std::vector<std::string> expected = {
        "可交易指标公式 [7/20000] 0+",
        "  TRMA - 双均线交易系统(可交易) [7/15] 2",
        "  TRBOLL - 布林通道交易系统(可交易) [7/16] 2",
        // Those that consult their account carry category 9, which their selection reports.
        "  TRSTOP - 浮亏止损交易系统(可交易,账户函数) [9/17] 2",
        "  TRTAKE - 浮盈止盈交易系统(可交易,账户函数) [9/18] 2",
        "技术指标公式 [0/20000] 0",
        "  MA - 均线 [0/0] 1",
        "  EMA - 指数平均线 [0/1] 2",
        "  MACD - 平滑异同平均线 [0/2] 1",
        "  KDJ - 随机指标 [0/3] 1",
        "  RSI - 相对强弱指标 [0/4] 2",
        "  BOLL - 布林线 [0/5] 1",
        "  DMI - 趋向指标 [0/6] 2",
        "  CCI - 商品路径指标 [0/7] 2",
        "  WR - 威廉指标 [0/8] 2",
        "  BIAS - 乖离率 [0/9] 2",
        "  ROC - 变动率指标 [0/10] 2",
        "  OBV - 累积能量线 [0/11] 2",
        "  ATR - 真实波幅 [0/12] 2",
        "  TRIX - 三重指数平滑平均线 [0/13] 2",
        "  VOL - 成交量 [0/14] 2",
        "条件选股公式 [1/20000] 0",
        "  MAGOLD - 均线金叉 [1/0] 2",
        "  BREAKHH - 突破N日新高 [1/1] 2",
        "  VOLSURGE - 放量上涨 [1/2] 2",
        "  RSILOW - RSI超卖回升 [1/3] 2",
        "专家系统公式 [2/20000] 0",
        "  MAEXP - 均线专家系统 [2/0] 1",
        "  MACDEXP - MACD专家系统 [2/1] 2",
        "  KDJEXP - KDJ专家系统 [2/2] 2",
        "  RSIEXP - RSI专家系统 [2/3] 2",
        "  BOLLEXP - 布林线专家系统 [2/4] 2",
        "  DMIEXP - DMI专家系统 [2/5] 2",
        "复合公式 [10/20000] 0+",
        "  双线 [10/0] 1",
        "  三线 [10/1] 1",
    };
    EXPECT_EQ(linesOf(tree), expected);
    // Both are 1 here because the selected composite happens to be the last of the two; the table
    // of counts and indexes further down separates them.
    EXPECT_EQ(tree.selectedComposite, 1);
    EXPECT_EQ(tree.lastComposite, 1);
}

TEST(FormulaTree, OpensTheExpertFolderOnlyWithoutTradableFormulas) {
    // The two sources differ in the tradable mark, which is what moves a formula to the first
    // folder. The plain one is present in both filled libraries, so it cannot be what decides
    // which folder opens.
    const std::string plain =
        "type = \"indicator\"\nname = \"P\"\ndescription = \"p\"\nsource = \"A:C;\"\n";
    const std::string tradable =
        "type = \"indicator\"\nname = \"T\"\ndescription = \"t\"\ntradable = true\n"
        "source = \"B:C>0,OPENLONG;\"\n";
    struct Case {
        const char* what;
        std::vector<std::string> formulas;
        std::vector<bool> open;  // tradable, indicator, condition, expert, composite
    };
    // Either the tradable folder opens or, if it would be empty, the expert folder. The composite
    // folder is open in each case, even though no composite exists.
    const Case cases[] = {
        {"one tradable formula", {plain, tradable}, {true, false, false, false, true}},
        {"none", {plain}, {false, false, false, true, true}},
        {"an empty library", {}, {false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        auto library = test::libraryOf(c.formulas);
        const std::vector<CompositeDef> none;
        FormulaTreeContent tree = buildFormulaTree(library.get(), &none, -1);
        std::vector<bool> open;
        for (const TreeItem& f : tree.folders) open.push_back(f.expanded);
        EXPECT_EQ(open, c.open) << c.what;
    }
}

TEST(FormulaTree, CompositeFolderOnlyWhenCompositesAreGiven) {
    auto library = test::terminalLibrary();
    // Null means that the tree has no place for composites, so the index 0 passed with it selects
    // nothing.
    FormulaTreeContent editor = buildFormulaTree(library.get(), nullptr, 0);
    ASSERT_EQ(editor.folders.size(), 4u);
    EXPECT_EQ(compositeFolderOf(editor), -1);
    EXPECT_EQ(editor.selectedComposite, -1);
    EXPECT_EQ(editor.lastComposite, -1);
    const std::vector<CompositeDef> none;
    // An empty list is not the same as null: the folder is there without leaves, at position 4
    // behind the four library folders.
    EXPECT_EQ(compositeFolderOf(buildFormulaTree(library.get(), &none, -1)), 4);
}

TEST(FormulaTree, RemembersTheSelectedAndTheLastComposite) {
    struct Case {
        int count, index;
        int selected, last;
    };
    // The index is taken as selected only from 0 to the count less one: of three composites 2 is
    // valid and 3 gives -1. The last one depends on the count alone, 3 giving 2 and 0 giving -1.
    const Case cases[] = {
        {0, -1, -1, -1},
        {0, 0, -1, -1},
        {3, -1, -1, 2},
        {3, 0, 0, 2},
        {3, 2, 2, 2},
        {3, 3, -1, 2},
        // Selecting the composite folder leaves its index in the composite index.
        {3, folderIndex, -1, 2},
    };
    for (const Case& c : cases) {
        std::vector<CompositeDef> composites(static_cast<std::size_t>(c.count), composite("x"));
        // No library is needed for this: with null the tree is still built from the composites.
        FormulaTreeContent tree = buildFormulaTree(nullptr, &composites, c.index);
        EXPECT_EQ(tree.selectedComposite, c.selected) << c.count << " " << c.index;
        EXPECT_EQ(tree.lastComposite, c.last) << c.count << " " << c.index;
    }
}

TEST(FormulaTree, SelectionOfEachKindOfItem) {
    using C = TreeCategory;
    struct Case {
        const char* what;
        C category;
        std::uint16_t index;
        bool hasParent;
        TreeSelection expected;  // leaf, composite, tradable, barwise, account, type, index
    };
    // Type and index are reported for folders too, so the leaf flag must be looked at before the
    // index is used as a formula's number. The tradable categories become type 0 with flags beside
    // it, while a composite keeps 10 as its type.
    const Case cases[] = {
        {"indicator leaf", C::Indicator, 5, true, {true, false, false, false, false, 0, 5}},
        {"condition leaf", C::Condition, 0, true, {true, false, false, false, false, 1, 0}},
        {"expert folder",
         C::Expert,
         folderIndex,
         false,
         {false, false, false, false, false, 2, folderIndex}},
        {"tradable leaf counts as an indicator",
         C::Tradable,
         15,
         true,
         {true, false, true, false, false, 0, 15}},
        {"tradable folder",
         C::Tradable,
         folderIndex,
         false,
         {false, false, true, false, false, 0, folderIndex}},
        {"bar-by-bar kind", C::TradableBarwise, 3, true, {true, false, true, true, false, 0, 3}},
        {"account-function kind",
         C::TradableAccount,
         3,
         true,
         {true, false, true, false, true, 0, 3}},
        {"composite leaf", C::Composite, 2, true, {true, true, false, false, false, 10, 2}},
        {"composite folder",
         C::Composite,
         folderIndex,
         false,
         {false, true, false, false, false, 10, folderIndex}},
        {"an index below the folders' without a parent is no leaf",
         C::Expert,
         1,
         false,
         {false, false, false, false, false, 2, 1}},
    };
    for (const Case& c : cases) {
        TreeSelection s = selectionOf(treeItemData(c.category, c.index), c.hasParent);
        const TreeSelection& e = c.expected;
        EXPECT_EQ(s.leaf, e.leaf) << c.what;
        EXPECT_EQ(s.composite, e.composite) << c.what;
        EXPECT_EQ(s.tradable, e.tradable) << c.what;
        EXPECT_EQ(s.barwise, e.barwise) << c.what;
        EXPECT_EQ(s.accountFunctions, e.accountFunctions) << c.what;
        EXPECT_EQ(s.type, e.type) << c.what;
        EXPECT_EQ(s.index, e.index) << c.what;
    }
    // The dialog is for one formula of the library: a folder names none, and a composite is a leaf
    // but not a library formula.
    EXPECT_TRUE(opensLibraryDialog(selectionOf(treeItemData(C::Tradable, 15), true)));
    EXPECT_FALSE(opensLibraryDialog(selectionOf(treeItemData(C::Expert, folderIndex), false)));
    EXPECT_FALSE(opensLibraryDialog(selectionOf(treeItemData(C::Composite, 0), true)));
}

TEST(FormulaTree, FolderTextGivesTheCategoryAnExpansionMakesCurrent) {
    struct Case {
        const char* utf8;
        TreeCategory category;
    };
    // Both indicator folders lead to the same category. A text that is none of the library
    // folders' names, such as the composite folder's or an empty one, falls back to the expert
    // category.
    const Case cases[] = {
        {"技术指标公式", TreeCategory::Indicator}, {"可交易指标公式", TreeCategory::Indicator},
        {"条件选股公式", TreeCategory::Condition}, {"专家系统公式", TreeCategory::Expert},
        {"复合公式", TreeCategory::Expert},        {"", TreeCategory::Expert},
    };
    for (const Case& c : cases) EXPECT_EQ(categoryOfFolderText(gbk(c.utf8)), c.category) << c.utf8;
}

TEST(FormulaTree, AnEntryIsFoundAgainByItsShortName) {
    auto library = test::terminalLibrary();
    struct Case {
        const char* what;
        std::uint8_t type;
        const char* name;
        int number;
        std::optional<int> found;
    };
    // A short name is searched within the entry's type and outweighs the number: MACD is found as
    // 2 although the entry says 99. If the name is not found the number does not step in, as the
    // condition type with number 2 shows; it counts only when the name is empty.
    const Case cases[] = {
        {"by name, whatever number the entry kept", 0, "MACD", 99, 2},
        {"a tradable indicator", 0, "TRBOLL", 0, 16},
        {"an expert system", 2, "KDJEXP", 0, 2},
        {"a name of another type is not found", 1, "MACD", 2, std::nullopt},
        {"no name: the entry's number", 1, "", 3, 3},
        {"a composite is not a library formula", 10, "", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        FormulaEntry e = zeroed<FormulaEntry>();
        e.type = c.type;
        e.number = c.number;
        setFieldText(e.shortName, c.name);
        EXPECT_EQ(libraryNumberOf(*library, e), c.found) << c.what;
    }

    const std::vector<CompositeDef> none;
    FormulaTreeContent tree = buildFormulaTree(library.get(), &none, -1);
    // A position is the folder and the leaf in it, both from 0. MACD is the third leaf of the
    // second folder, {1, 2}; indicator 16 is TRBOLL, the second leaf of the tradable folder, {0,
    // 1}. For a folder itself the leaf is -1.
    EXPECT_EQ(findItemByText(tree, formulaItemText(*library->GetIndexInfo(0, 2))),
              (TreePosition{1, 2}));
    EXPECT_EQ(findItemByText(tree, formulaItemText(*library->GetIndexInfo(0, 16))),
              (TreePosition{0, 1}));
    EXPECT_EQ(findItemByText(tree, gbk("复合公式")), (TreePosition{4, -1}));
    // The text has to match in full: the leaf reads "MACD - 平滑异同平均线", so the short name alone
    // finds nothing.
    EXPECT_EQ(findItemByText(tree, "MACD"), std::nullopt);
}

TEST(FormulaTree, ItemTextPrintsTheFieldsWhole) {
    tag_INDEXINFO info = zeroed<tag_INDEXINFO>();
    // A short name that fills its field without a NUL, ending in half a double-byte character.
    std::memcpy(info.shortName, "ABCDEFGHIJKLM\xB5", 14);
    // The short name before this takes up 14 bytes: 13 letters and the first byte of a two-byte
    // character. That lone byte must be dropped, or it would join with the space after it and
    // spoil the rest of the text.
    setFieldText(info.description, gbk("说明"));
    EXPECT_EQ(formulaItemText(info), "ABCDEFGHIJKLM - " + gbk("说明"));
    // The same 14 bytes, now all whole characters, must come out uncut: a full field without a NUL
    // is no reason to lose its last letter.
    std::memcpy(info.shortName, "ABCDEFGHIJKLMN", 14);
    EXPECT_EQ(formulaItemText(info), "ABCDEFGHIJKLMN - " + gbk("说明"));
}

TEST(FormulaTree, CompositeMenuAndDeleteQuestion) {
    // Each entry is shown with its command number, so the test holds both the wording and the
    // number that the choice of an entry reports.
    auto texts = [](bool onFolder) {
        std::vector<std::string> t;
        for (const MenuItem& m : compositeMenu(onFolder))
            t.push_back(std::to_string(static_cast<int>(m.command)) + " " + gbkToUtf8Lossy(m.text));
        return t;
    };
    // On the folder there is no composite to edit or delete, so adding is all the menu offers. On
    // a composite, adding stays first and the other two follow.
    EXPECT_EQ(texts(true), (std::vector<std::string>{"32771 新增复合公式"}));
    EXPECT_EQ(texts(false), (std::vector<std::string>{"32771 新增复合公式", "32772 编辑复合公式",
                                                      "32773 删除复合公式"}));
    // The name goes into the question as the GBK bytes it is stored in, so the comparison is made
    // in GBK without converting. The closing line break is part of the text.
    EXPECT_EQ(deleteCompositeQuestion(gbk("双线")), gbk("确定删除复合公式“双线”？\r\n"));
}

}  // namespace
}  // namespace kvt
