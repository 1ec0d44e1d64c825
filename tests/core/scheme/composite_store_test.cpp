/*
 * Checks that composite definitions and their members survive the trip to disk, also when files
 * are damaged or a save is interrupted. readComposites and writeComposites handle a whole
 * CompositeState at once: backtor/zhconf.ini lists names and modes, and the members of a name go
 * to its own .zhconf file as packed 670-byte FormulaEntry records. The definitions lead and
 * compositeMembers is looked up by name, so an entry without a definition is not written. After an
 * injected write fault, a read must show either the whole old set or the whole new one.
 */
#include "core/scheme/composite_store.h"

#include <gtest/gtest.h>

#include <cerrno>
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

// The mode becomes the nType value in the index. Names outside ASCII are passed in GBK, because
// the same bytes serve as the key into compositeMembers.
CompositeDef def(const std::string& name, std::uint32_t mode) {
    CompositeDef d = zeroed<CompositeDef>();
    setFieldText(d.name, name);
    d.combineMode = mode;
    return d;
}

FormulaEntry member(const char* shortName) {
    FormulaEntry e = zeroed<FormulaEntry>();
    setFieldText(e.shortName, shortName);
    return e;
}

// Names the entries M0, M1 and so on; the fault test tells the old set from the new one by the
// count, 2 against 10.
std::vector<FormulaEntry> members(int n) {
    std::vector<FormulaEntry> out;
    for (int i = 0; i < n; ++i) out.push_back(member(("M" + std::to_string(i)).c_str()));
    return out;
}

// A full disk at one step of writing the file named name.
WriteFault fullDiskAt(WriteStep step, std::string name) {
    // The match is on the exact file name, so a fault on zhconf.ini does not also hit
    // zhconf.ini.journal.
    return [=](WriteStep s, const std::filesystem::path& file) {
        return s == step && file.filename() == name ? ENOSPC : 0;
    };
}

}  // namespace

TEST(CompositeStore, WritesIndexAndMembersAndReadsThemBack) {
    test::TempDir dir;
    CompositeState s;
    // The second definition has no entry in compositeMembers and still gets a member file, of 0
    // bytes.
    s.compositeFormulas = {def(gbk("趋势"), 0), def("any", 1)};
    s.compositeMembers[gbk("趋势")] = {member("MA"), member("MACD")};
    s.compositeMembers["old name"] = {member("KDJ")};  // a renamed composite's old entry
    ASSERT_TRUE(writeComposites(s, dir.path()));
    EXPECT_EQ(dir.read("backtor/zhconf.ini"), "[CONFIG]\r\nnum=2\r\n\r\nszName1=" + gbk("趋势") +
                                                  "\r\nnType1=0\r\nszName2=any\r\nnType2=1\r\n");
    // Two members of 670 bytes each. The index holds the name in GBK, while the file is looked up
    // here by the plain literal.
    EXPECT_EQ(dir.size("backtor/趋势.zhconf"), 1340u);
    EXPECT_EQ(dir.size("backtor/any.zhconf"), 0u);
    EXPECT_FALSE(dir.exists("backtor/old name.zhconf"));

    CompositeState back;
    readComposites(back, dir.path());
    ASSERT_EQ(back.compositeFormulas.size(), 2u);
    EXPECT_EQ(fieldText(back.compositeFormulas[0].name), gbk("趋势"));
    EXPECT_EQ(test::val(back.compositeFormulas[1].combineMode), 1u);
    ASSERT_EQ(back.compositeMembers[gbk("趋势")].size(), 2u);
    EXPECT_STREQ(back.compositeMembers[gbk("趋势")][1].shortName, "MACD");
}

TEST(CompositeStore, EmptyNamesAreSkippedAndTailsIgnored) {
    test::TempDir dir;
    // The empty szName2 gives no definition, so three moves up to index 1. The combination index
    // behaves differently: there an empty name keeps its position.
    dir.write("backtor/zhconf.ini",
              "[CONFIG]\r\nnum=3\r\nszName1=one\r\nnType1=1\r\nszName2=\r\nszName3=three\r\n");
    FormulaEntry e = member("MA");
    std::string two(reinterpret_cast<const char*>(&e), sizeof e);
    // The same 670-byte record twice plus 60 stray bytes; only the two whole records may be read.
    dir.write("backtor/one.zhconf", two + two + std::string(60, 'x'));  // 1400 bytes
    CompositeState s;
    readComposites(s, dir.path());
    ASSERT_EQ(s.compositeFormulas.size(), 2u);
    EXPECT_STREQ(s.compositeFormulas[0].name, "one");
    EXPECT_STREQ(s.compositeFormulas[1].name, "three");
    EXPECT_EQ(test::val(s.compositeFormulas[1].combineMode), 0u);  // nType3 missing
    EXPECT_EQ(s.compositeMembers["one"].size(), 2u);
    // Uses count because operator[] would insert the key it is asked about.
    EXPECT_EQ(s.compositeMembers.count("three"), 0u);  // no member file: no members
}

TEST(CompositeStore, WritingNoneLeavesOnlyTheHeader) {
    test::TempDir dir;
    CompositeState s;
    // Even an empty state writes an index, so the next read finds a count of 0.
    ASSERT_TRUE(writeComposites(s, dir.path()));
    EXPECT_EQ(dir.read("backtor/zhconf.ini"), "[CONFIG]\r\nnum=0\r\n\r\n");
}

TEST(CompositeStore, DeleteRemovesFileAndDefinition) {
    test::TempDir dir;
    CompositeState s;
    s.compositeFormulas = {def("a", 0), def("b", 1)};
    ASSERT_TRUE(writeComposites(s, dir.path()));
    // Neither composite has members, but the write made an empty file for each, so there is a file
    // to remove. Afterwards b moves down to index 0.
    deleteComposite(s, dir.path(), 0);
    EXPECT_FALSE(dir.exists("backtor/a.zhconf"));
    ASSERT_EQ(s.compositeFormulas.size(), 1u);
    EXPECT_STREQ(s.compositeFormulas[0].name, "b");
}

TEST(CompositeStore, UnsafeNameFromAnIndexIsNeverAPath) {
    test::TempDir dir;
    dir.write("backtor/zhconf.ini", "[CONFIG]\r\nnum=1\r\nszName1=../../escape\r\n");
    dir.write("escape.zhconf", std::string(670, 'x'));
    CompositeState s;
    readComposites(s, dir.path());
    // The definition stays as listed; only its members are left out, since the name is not
    // accepted as a file name.
    ASSERT_EQ(s.compositeFormulas.size(), 1u);
    EXPECT_TRUE(s.compositeMembers.empty());
    EXPECT_FALSE(writeComposites(s, dir.path()));  // its member file cannot be written
    EXPECT_EQ(dir.size("escape.zhconf"), 670u);
}

TEST(CompositeStore, IndexAndMembersChangeTogetherOrNotAtAll) {
    // Two members stored; a save with ten (and a second composite) fails part-way. Before, the
    // member file was left with six and the index already named the new composite.
    struct Case {
        const char* what;
        // Write and Sync faults strike while the new contents are being prepared, so the old files
        // stay in force. A Rename fault comes when the journal is already complete, and then the
        // new set wins.
        WriteStep step;
        const char* file;
        bool completed =
            false;  // the failure came after the commit point: the next read completes it
    } cases[] = {
        {"members cut short", WriteStep::Write, "pair.zhconf"},
        {"new member file", WriteStep::Sync, "extra.zhconf"},
        {"index cut short", WriteStep::Write, "zhconf.ini"},
        {"journal not written", WriteStep::Write, "zhconf.ini.journal"},
        {"crash before the members", WriteStep::Rename, "pair.zhconf", true},
        {"crash before the index", WriteStep::Rename, "zhconf.ini", true},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        CompositeState s;
        s.compositeFormulas = {def("pair", 0)};
        // The stored pair.zhconf is 2 * 670 = 1340 bytes; the failing save would replace it with
        // 6700.
        s.compositeMembers["pair"] = members(2);
        ASSERT_TRUE(writeComposites(s, dir.path()));
        const std::string index = dir.read("backtor/zhconf.ini"),
                          file = dir.read("backtor/pair.zhconf");

        // The second save changes the index, enlarges one member file and adds another, so a
        // partial result would show up as a mismatch between them.
        s.compositeFormulas.push_back(def("extra", 1));
        s.compositeMembers["pair"] = members(10);
        s.compositeMembers["extra"] = members(1);
        auto prompts = std::make_shared<ScriptedPrompter>();
        ScopedPrompter scope(prompts);
        {
            ScopedWriteFault fault(fullDiskAt(c.step, c.file));
            // The result is false in the completed rows too: it says that the save did not finish,
            // not that the old data is still in force.
            EXPECT_FALSE(writeComposites(s, dir.path())) << c.what;
        }
        ASSERT_EQ(prompts->shown.size(), 1u) << c.what;
        EXPECT_EQ(prompts->shown[0].text, storeWriteFailedText(gbk("复合公式"), ENOSPC) + "\r\n");
        CompositeState back;
        // Must run after the fault has ended, because in the completed rows this read carries out
        // the remaining renames. In the other rows it comes before the byte comparisons, which
        // therefore also show that reading leaves the old files alone.
        readComposites(back, dir.path());
        if (!c.completed) {
            EXPECT_EQ(dir.read("backtor/zhconf.ini"), index) << c.what;
            EXPECT_EQ(dir.read("backtor/pair.zhconf"), file) << c.what;
            EXPECT_FALSE(dir.exists("backtor/extra.zhconf")) << c.what;
            EXPECT_EQ(back.compositeFormulas.size(), 1u) << c.what;
            EXPECT_EQ(back.compositeMembers["pair"].size(), 2u) << c.what;
        } else {
            EXPECT_EQ(back.compositeFormulas.size(), 2u) << c.what;
            EXPECT_EQ(back.compositeMembers["pair"].size(), 10u) << c.what;
            EXPECT_EQ(back.compositeMembers["extra"].size(), 1u) << c.what;
        }
        // Nothing is left beside the store's own files.
        std::size_t expected = c.completed ? 3 : 2;
        EXPECT_EQ(static_cast<std::size_t>(
                      std::distance(std::filesystem::directory_iterator(dir.file("backtor")), {})),
                  expected)
            << c.what;
    }
}

TEST(CompositeStore, NameListedTwiceHasItsMembersOnce) {
    // Found by fuzzing: each listing appended the member file again, so every save doubled it.
    test::TempDir dir;
    dir.write("backtor/zhconf.ini", "[CONFIG]\r\nnum=2\r\nszName1=a\r\nszName2=a\r\nnType2=1\r\n");
    FormulaEntry e = member("MA");
    dir.write("backtor/a.zhconf", std::string(reinterpret_cast<const char*>(&e), sizeof e));
    // The second round reads what the first one wrote, so members doubled by a read or a write
    // would show up as 2 here or as 1340 bytes at the end.
    for (int round = 0; round < 2; ++round) {
        CompositeState s;
        readComposites(s, dir.path());
        ASSERT_EQ(s.compositeFormulas.size(), 2u);  // both definitions, as listed
        // Both definitions share one entry, because members are kept by name and not by position
        // in the index.
        EXPECT_EQ(s.compositeMembers["a"].size(), 1u) << round;
        ASSERT_TRUE(writeComposites(s, dir.path()));
    }
    EXPECT_EQ(dir.size("backtor/a.zhconf"), 670u);
}

TEST(CompositeStore, MemberTextsWithoutTerminatorAreBounded) {
    test::TempDir dir;
    dir.write("backtor/zhconf.ini", "[CONFIG]\r\nnum=1\r\nszName1=full\r\n");
    FormulaEntry e = member("MA");
    // Fills three text fields to their last byte, so none holds a NUL and a reader that looked for
    // one would run into the fields behind.
    std::memset(e.shortName, 'S', sizeof e.shortName);
    std::memset(e.description, 'D', sizeof e.description);
    std::memset(e.params[0].name, 'P', sizeof e.params[0].name);
    dir.write("backtor/full.zhconf", std::string(reinterpret_cast<const char*>(&e), sizeof e));
    CompositeState s;
    readComposites(s, dir.path());
    ASSERT_EQ(s.compositeMembers["full"].size(), 1u);
    const FormulaEntry& m = s.compositeMembers["full"][0];
    // The texts come back cut to 13, 49 and 15 characters, with nothing from the neighbouring
    // fields attached.
    EXPECT_EQ(fieldText(m.shortName), std::string(13, 'S'));
    EXPECT_EQ(fieldText(m.description), std::string(49, 'D'));
    EXPECT_EQ(fieldText(m.params[0].name), std::string(15, 'P'));
}

}  // namespace kvt
