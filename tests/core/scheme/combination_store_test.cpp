/*
 * Checks how named lists of items are kept in a temporary directory and in a CombinationState. The
 * names go to the index backtor/zhinf.ini and the items of each name to backtor/<name>.zhtes, as
 * raw records. The state holds the names, the position of the open one, the current items and the
 * items as last saved; comparing those two item lists tells whether a save is due. Later tests
 * make one chosen write step fail and check that both files and the state stay consistent, with a
 * scripted prompter catching the messages.
 */
#include "core/scheme/combination_store.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>

#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/store_names.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

// The record starts out zeroed, so two items built from the same arguments are equal byte for
// byte. The tests below depend on this, because items are compared as raw bytes.
CombinationItem item(std::uint32_t id, const char* code) {
    CombinationItem it = zeroed<CombinationItem>();
    it.formula.id = id;
    setFieldText(it.instrument.code, code);
    return it;
}

// Builds the image of an items file: the records end to end with no header, then tail filler bytes
// that stand for an incomplete record.
std::string records(std::initializer_list<CombinationItem> items, std::size_t tail = 0) {
    std::string out;
    for (const CombinationItem& i : items) out.append(reinterpret_cast<const char*>(&i), sizeof i);
    return out + std::string(tail, '\x7F');
}

// A full disk at one step of writing the file named name.
WriteFault fullDiskAt(WriteStep step, std::string name) {
    // A result of 0 lets the step go on, and an errno value makes it fail. The lambda captures by
    // copy because it is used after step and name have gone out of scope.
    return [=](WriteStep s, const std::filesystem::path& file) {
        return s == step && file.filename() == name ? ENOSPC : 0;
    };
}

}  // namespace

TEST(CombinationStore, IndexTextAndNamesRoundTrip) {
    test::TempDir dir;
    CombinationState s;
    s.combinationNames = {"alpha", "", "beta"};
    ASSERT_TRUE(writeCombinationNames(s, dir.path()));
    // Keys count from 1 while the positions in the vector count from 0, and the empty second name
    // still gets its own line.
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
    // A name keeps at most 63 bytes, so the 70 written come back as the first 63.
    EXPECT_EQ(s.combinationNames[0], std::string(63, 'n'));
    // Entering such a name is refused, so a new one can never be lost this way.
    EXPECT_TRUE(addCombinationName(s, std::string(70, 'n')));
}

TEST(CombinationStore, NewNamesAreCheckedInTheirOrder) {
    const std::vector<std::string> names = {"alpha", "", gbk("均线")};
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"alpha", gbk("组合名称已存在，请重新命名！")},
        {gbk("均线"), gbk("组合名称已存在，请重新命名！")},
        {"", gbk("组合名称已存在，请重新命名！")},  // an index may hold an empty name
        {"ALPHA", std::nullopt},                    // letter case makes another name
        {"beta", std::nullopt},
        {"../up", gbk("组合名称不能含有 / \\ : < > \" | ? * 等字符!")},
        {"..", gbk("组合名称不能含有\"..\"!")},
        {"con", gbk("组合名称不能是设备名(如CON、NUL、COM1)!")},
        {"a\nb", gbk("组合名称不能含有控制字符!")},
        {std::string(64, 'n'), gbk("组合名称太长, 最多63个字节(31个汉字)!")},
    };
    for (const auto& [name, problem] : cases)
        EXPECT_EQ(combinationNameProblem(names, name), problem) << name;
    // The duplicate test runs before the empty test: "" was reported above as already existing
    // because the list held an empty name, and gets its own message when the list is empty.
    EXPECT_EQ(combinationNameProblem({}, ""), gbk("组合名称不能为空，请重新命名！"));

    CombinationState s;
    s.combinationNames = names;
    EXPECT_EQ(addCombinationName(s, "alpha"), gbk("组合名称已存在，请重新命名！"));
    EXPECT_EQ(s.combinationNames.size(), 3u);
    EXPECT_FALSE(addCombinationName(s, "Alpha"));
    // The new name is appended after the three existing ones and becomes the open one, hence
    // position 3.
    EXPECT_EQ(s.currentCombination, 3);
}

TEST(CombinationStore, ReadsWholeRecordsOnly) {
    test::TempDir dir;
    CombinationState s;
    dir.write("backtor/two.zhtes", records({item(1, "600000"), item(2, "000001")}));
    readCombination(s, dir.path(), "two");
    ASSERT_EQ(s.combinationItems.size(), 2u);  // 1802 bytes
    EXPECT_EQ(test::val(s.combinationItems[1].formula.id), 2u);
    EXPECT_FALSE(isCombinationUnsaved(s));
    // Two records of 901 bytes make 1802, and 98 filler bytes bring the file to 1900. 1900 / 901
    // gives 2 whole records, and the remainder is dropped.
    dir.write("backtor/tail.zhtes", records({item(1, "a"), item(2, "b")}, 98));
    readCombination(s, dir.path(), "tail");
    EXPECT_EQ(s.combinationItems.size(), 2u);  // 1900 bytes
    // A file that can't be found empties the list, so the two items of the previous read don't
    // linger under another name.
    readCombination(s, dir.path(), "missing");
    EXPECT_TRUE(s.combinationItems.empty());
    // Joined to the directory, this name would lead to the existing two.zhtes, so an empty result
    // shows that the name itself was refused.
    readCombination(s, dir.path(), "../backtor/two");  // never used as a path
    EXPECT_TRUE(s.combinationItems.empty());
}

TEST(CombinationStore, UnsavedTestComparesCountAndBytes) {
    CombinationState s;
    s.combinationItems = {item(1, "a")};
    s.savedCombinationItems = s.combinationItems;
    EXPECT_FALSE(isCombinationUnsaved(s));
    // One changed byte inside the settings is enough to count as unsaved, though the number of
    // items is the same.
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
    // No name callback is needed here, since a combination is already open and the save goes to
    // its file.
    ASSERT_TRUE(saveCombination(s, dir.path(), nullptr));
    // "first" was added but never saved, so its file is put there by hand for the deletion to
    // remove.
    dir.write("backtor/first.zhtes", records({item(1, "x")}));

    // Removing position 0 moves "second" from 1 to 0, and the open position has to follow. If it
    // stayed at 1 it would point past the end of the one remaining name.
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
    // An empty optional means that no name was given: the save fails and the list of names stays
    // as it was. The next call shows the same for a name that the name check refuses.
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
    // The count is capped at maxIndexNames before names are taken, so a damaged number can't ask
    // for two billion entries. The names that are present are still read.
    dir.write("backtor/zhinf.ini", "[CONFIG]\r\nnum=2000000000\r\nszName1=a\r\n");
    CombinationState s;
    readCombinationNames(s, dir.path());
    EXPECT_EQ(s.combinationNames.size(), static_cast<std::size_t>(maxIndexNames));
    EXPECT_EQ(s.combinationNames[0], "a");
    // A negative count reads as no names, and the list from the previous read is replaced.
    dir.write("backtor/zhinf.ini", "[CONFIG]\r\nnum=-4\r\n");
    readCombinationNames(s, dir.path());
    EXPECT_TRUE(s.combinationNames.empty());
}

}  // namespace kvt

namespace kvt {

TEST(CombinationStore, FailedSaveKeepsTheStoredFilesAndSaysSo) {
    // Three items stored; a save of five fails part-way. Before, the file was left with the items
    // that fitted; now both files stay byte for byte and the user is told.
    struct Case {
        // Each case names the step that fails and the file being written at that moment. The first
        // two hit the items file, the next two the index, and the last the journal, before either
        // file has been replaced.
        const char* what;
        WriteStep step;
        const char* file;
    } cases[] = {
        {"items cut short", WriteStep::Write, "three.zhtes"},
        {"items not flushed", WriteStep::Sync, "three.zhtes"},
        {"index cut short", WriteStep::Write, "zhinf.ini"},
        {"index not closed", WriteStep::Close, "zhinf.ini"},
        {"journal refused", WriteStep::Create, "zhinf.ini.journal"},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        CombinationState s;
        ASSERT_FALSE(addCombinationName(s, "three"));
        s.combinationItems = {item(1, "a"), item(2, "b"), item(3, "c")};
        // This save runs without a fault and gives the baseline of 3 × 901 bytes, against which
        // both files are compared after the failed one.
        ASSERT_TRUE(saveCombination(s, dir.path(), nullptr));
        const std::string items = dir.read("backtor/three.zhtes"),
                          index = dir.read("backtor/zhinf.ini");
        ASSERT_EQ(items.size(), 3 * 901u);

        s.combinationItems.push_back(item(4, "d"));
        s.combinationItems.push_back(item(5, "e"));
        auto prompts = std::make_shared<ScriptedPrompter>();
        ScopedPrompter scope(prompts);
        {
            ScopedWriteFault fault(fullDiskAt(c.step, c.file));
            EXPECT_FALSE(saveCombination(s, dir.path(), nullptr)) << c.what;
        }
        // The items file must be unchanged even when the index is what failed, because the two are
        // replaced as a pair.
        EXPECT_EQ(dir.read("backtor/three.zhtes"), items) << c.what;
        EXPECT_EQ(dir.read("backtor/zhinf.ini"), index) << c.what;
        // The saved copy in memory may move on only after a successful write. Otherwise the two
        // added items would look stored and could be lost without a question.
        EXPECT_TRUE(isCombinationUnsaved(s)) << c.what;
        ASSERT_EQ(prompts->shown.size(), 1u) << c.what;
        EXPECT_EQ(prompts->shown[0].text,
                  storeWriteFailedText(gbk("组合“three”"), ENOSPC) + "\r\n");
        // Nothing but the two files: no temporary or journal is left behind.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("backtor")), {}), 2)
            << c.what;
    }
}

TEST(CombinationStore, FailedSaveUnderANewNameTakesTheNameBack) {
    test::TempDir dir;
    CombinationState s;
    // The name is set directly, so no combination is open and the save has to ask for one. It also
    // means that no index file exists yet.
    s.combinationNames = {"kept"};
    s.combinationItems = {item(1, "a")};
    ScopedPrompter scope(std::make_shared<ScriptedPrompter>());
    {
        ScopedWriteFault fault(fullDiskAt(WriteStep::Write, "fresh.zhtes"));
        EXPECT_FALSE(
            saveCombination(s, dir.path(), [] { return std::optional<std::string>("fresh"); }));
    }
    // The name "fresh" was added for the save and is taken out again, leaving nothing open and no
    // file for it.
    EXPECT_EQ(s.combinationNames, std::vector<std::string>{"kept"});
    EXPECT_EQ(s.currentCombination, -1);
    EXPECT_FALSE(dir.exists("backtor/fresh.zhtes"));
    EXPECT_FALSE(dir.exists("backtor/zhinf.ini"));
}

TEST(CombinationStore, SaveCutShortBetweenRenamesIsCompletedByTheNextRead) {
    test::TempDir dir;
    CombinationState s;
    ASSERT_FALSE(addCombinationName(s, "new"));
    s.combinationItems = {item(1, "a"), item(2, "b")};
    {
        // The items are in place, the index not yet: as after a crash between the renames.
        ScopedPrompter scope(std::make_shared<ScriptedPrompter>());
        ScopedWriteFault fault(fullDiskAt(WriteStep::Rename, "zhinf.ini"));
        EXPECT_FALSE(saveCombination(s, dir.path(), nullptr));
    }
    // A new state knows nothing of the failed save, so what it holds can come from the disk alone.
    // Reading the names finishes the pending index from the journal, which is then removed.
    CombinationState back;
    readCombinationNames(back, dir.path());
    EXPECT_EQ(back.combinationNames, std::vector<std::string>{"new"});
    readCombination(back, dir.path(), "new");
    EXPECT_EQ(back.combinationItems.size(), 2u);
    EXPECT_FALSE(dir.exists("backtor/zhinf.ini.journal"));
}

TEST(CombinationStore, TextsWithoutTerminatorAreBoundedByTheirFields) {
    // A reference code that fills its field without a NUL once ran a reader past the record.
    CombinationItem full = item(1, "x");
    std::memset(full.instrument.code, 'C', sizeof full.instrument.code);
    std::memset(full.instrument.name, '\xB0', sizeof full.instrument.name);  // lead bytes only
    std::memset(full.formula.shortName, 'S', sizeof full.formula.shortName);
    std::memset(full.formula.params[15].name, 'P', sizeof full.formula.params[15].name);
    // The settings hold a stretch of SchemeHead that starts at itemSettingsBegin, so the field's
    // offset in the head is reduced by that start. The 23 bytes written come back below as 22
    // characters, since the last byte is needed for the NUL.
    std::memset(full.settings + offsetof(SchemeHead, referenceCode) - itemSettingsBegin, 'R', 23);
    test::TempDir dir;
    dir.write("backtor/full.zhtes", records({full, item(2, "600000")}));
    CombinationState s;
    readCombination(s, dir.path(), "full");
    ASSERT_EQ(s.combinationItems.size(), 2u);
    const CombinationItem& a = s.combinationItems[0];
    EXPECT_EQ(fieldText(a.instrument.code), std::string(22, 'C'));
    EXPECT_EQ(fieldText(a.instrument.name), std::string(42, '\xB0'));  // never half a character
    EXPECT_EQ(fieldText(a.formula.shortName), std::string(13, 'S'));
    EXPECT_EQ(fieldText(a.formula.params[15].name), std::string(15, 'P'));
    SchemeHead h = zeroed<SchemeHead>();
    loadItemSettings(h, a);
    EXPECT_EQ(fieldText(h.referenceCode), std::string(22, 'R'));
    EXPECT_TRUE(sameBytes(s.combinationItems[1], item(2, "600000")));  // a sound item is untouched
}

}  // namespace kvt
