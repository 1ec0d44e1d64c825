#include "core/scheme/combination_store.h"

#include <gtest/gtest.h>

#include "support/packed.h"

#include "core/platform/fixed_text.h"
#include "core/scheme/store_names.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

CombinationItem item(std::uint32_t id, const char* code) {
    CombinationItem it = zeroed<CombinationItem>();
    it.formula.id = id;
    setFieldText(it.instrument.code, code);
    return it;
}

std::string records(std::initializer_list<CombinationItem> items, std::size_t tail = 0) {
    std::string out;
    for (const CombinationItem& i : items) out.append(reinterpret_cast<const char*>(&i), sizeof i);
    return out + std::string(tail, '\x7F');
}

}  // namespace

TEST(CombinationStore, IndexTextAndNamesRoundTrip) {
    test::TempDir dir;
    CombinationState s;
    s.combinationNames = {"alpha", "", "beta"};
    ASSERT_TRUE(writeCombinationNames(s, dir.path()));
    EXPECT_EQ(dir.read("backtor/zhinf.ini"),
              "[CONFIG]\r\nnum=3\r\n\r\nszName1=alpha\r\nszName2=\r\nszName3=beta\r\n");
    CombinationState back;
    readCombinationNames(back, dir.path());
    // An empty name is kept, so positions stay as written.
    EXPECT_EQ(back.combinationNames, (std::vector<std::string>{"alpha", "", "beta"}));
}

TEST(CombinationStore, LongNameIsReadBackCut) {
    test::TempDir dir;
    CombinationState s;
    s.combinationNames = {std::string(70, 'n')};
    ASSERT_TRUE(writeCombinationNames(s, dir.path()));
    readCombinationNames(s, dir.path());
    EXPECT_EQ(s.combinationNames[0], std::string(63, 'n'));
    // Entering such a name is refused, so a new one can never be lost this way.
    EXPECT_TRUE(addCombinationName(s, std::string(70, 'n')));
}

TEST(CombinationStore, ReadsWholeRecordsOnly) {
    test::TempDir dir;
    CombinationState s;
    dir.write("backtor/two.zhtes", records({item(1, "600000"), item(2, "000001")}));
    readCombination(s, dir.path(), "two");
    ASSERT_EQ(s.combinationItems.size(), 2u);  // 1802 bytes
    EXPECT_EQ(test::val(s.combinationItems[1].formula.id), 2u);
    EXPECT_FALSE(isCombinationUnsaved(s));
    dir.write("backtor/tail.zhtes", records({item(1, "a"), item(2, "b")}, 98));
    readCombination(s, dir.path(), "tail");
    EXPECT_EQ(s.combinationItems.size(), 2u);  // 1900 bytes
    readCombination(s, dir.path(), "missing");
    EXPECT_TRUE(s.combinationItems.empty());
    readCombination(s, dir.path(), "../backtor/two");  // never used as a path
    EXPECT_TRUE(s.combinationItems.empty());
}

TEST(CombinationStore, UnsavedTestComparesCountAndBytes) {
    CombinationState s;
    s.combinationItems = {item(1, "a")};
    s.savedCombinationItems = s.combinationItems;
    EXPECT_FALSE(isCombinationUnsaved(s));
    s.combinationItems[0].settings[160] = 1;
    EXPECT_TRUE(isCombinationUnsaved(s));
    s.combinationItems = {item(1, "a"), item(2, "b")};
    EXPECT_TRUE(isCombinationUnsaved(s));
}

TEST(CombinationStore, DeletingBeforeTheOpenOneKeepsItOpen) {
    test::TempDir dir;
    CombinationState s;
    ASSERT_FALSE(addCombinationName(s, "first"));
    ASSERT_FALSE(addCombinationName(s, "second"));
    EXPECT_EQ(s.currentCombination, 1);
    EXPECT_TRUE(addCombinationName(s, "first"));  // names are unique
    s.combinationItems = {item(9, "600000")};
    ASSERT_TRUE(saveCombination(s, dir.path(), nullptr));
    dir.write("backtor/first.zhtes", records({item(1, "x")}));

    deleteCombinationName(s, dir.path(), 0);
    EXPECT_FALSE(dir.exists("backtor/first.zhtes"));
    EXPECT_EQ(s.currentCombination, 0);
    EXPECT_EQ(s.combinationNames[0], "second");
    s.combinationItems.push_back(item(10, "000001"));
    ASSERT_TRUE(saveCombination(s, dir.path(), nullptr));
    EXPECT_EQ(dir.size("backtor/second.zhtes"), 2 * 901u);
    EXPECT_FALSE(isCombinationUnsaved(s));

    deleteCombinationName(s, dir.path(), 0);  // the open one
    EXPECT_EQ(s.currentCombination, -1);
    EXPECT_TRUE(s.combinationItems.empty() && s.savedCombinationItems.empty());
}

TEST(CombinationStore, SaveWithoutNameAsksForOne) {
    test::TempDir dir;
    CombinationState s;
    s.combinationItems = {item(1, "a")};
    EXPECT_FALSE(saveCombination(s, dir.path(), [] { return std::optional<std::string>(); }));
    EXPECT_TRUE(s.combinationNames.empty());
    EXPECT_FALSE(saveCombination(s, dir.path(), [] { return std::optional<std::string>("a/b"); }));
    EXPECT_TRUE(s.combinationNames.empty());
    EXPECT_TRUE(saveCombination(s, dir.path(), [] { return std::optional<std::string>("named"); }));
    EXPECT_EQ(s.currentCombination, 0);
    EXPECT_EQ(dir.size("backtor/named.zhtes"), 901u);
}

TEST(CombinationStore, DamagedIndexCountIsBounded) {
    test::TempDir dir;
    dir.write("backtor/zhinf.ini", "[CONFIG]\r\nnum=2000000000\r\nszName1=a\r\n");
    CombinationState s;
    readCombinationNames(s, dir.path());
    EXPECT_EQ(s.combinationNames.size(), static_cast<std::size_t>(maxIndexNames));
    EXPECT_EQ(s.combinationNames[0], "a");
    dir.write("backtor/zhinf.ini", "[CONFIG]\r\nnum=-4\r\n");
    readCombinationNames(s, dir.path());
    EXPECT_TRUE(s.combinationNames.empty());
}

}  // namespace kvt
