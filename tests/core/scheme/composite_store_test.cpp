#include "core/scheme/composite_store.h"

#include <gtest/gtest.h>

#include "support/packed.h"

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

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

}  // namespace

TEST(CompositeStore, WritesIndexAndMembersAndReadsThemBack) {
    test::TempDir dir;
    CompositeState s;
    s.compositeFormulas = {def(gbk("趋势"), 0), def("any", 1)};
    s.compositeMembers[gbk("趋势")] = {member("MA"), member("MACD")};
    s.compositeMembers["old name"] = {member("KDJ")};  // a renamed composite's old entry
    ASSERT_TRUE(writeComposites(s, dir.path()));
    EXPECT_EQ(dir.read("backtor/zhconf.ini"), "[CONFIG]\r\nnum=2\r\n\r\nszName1=" + gbk("趋势") +
                                                  "\r\nnType1=0\r\nszName2=any\r\nnType2=1\r\n");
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
    dir.write("backtor/zhconf.ini",
              "[CONFIG]\r\nnum=3\r\nszName1=one\r\nnType1=1\r\nszName2=\r\nszName3=three\r\n");
    FormulaEntry e = member("MA");
    std::string two(reinterpret_cast<const char*>(&e), sizeof e);
    dir.write("backtor/one.zhconf", two + two + std::string(60, 'x'));  // 1400 bytes
    CompositeState s;
    readComposites(s, dir.path());
    ASSERT_EQ(s.compositeFormulas.size(), 2u);
    EXPECT_STREQ(s.compositeFormulas[0].name, "one");
    EXPECT_STREQ(s.compositeFormulas[1].name, "three");
    EXPECT_EQ(test::val(s.compositeFormulas[1].combineMode), 0u);  // nType3 missing
    EXPECT_EQ(s.compositeMembers["one"].size(), 2u);
    EXPECT_EQ(s.compositeMembers.count("three"), 0u);  // no member file: no members
}

TEST(CompositeStore, WritingNoneLeavesOnlyTheHeader) {
    test::TempDir dir;
    CompositeState s;
    ASSERT_TRUE(writeComposites(s, dir.path()));
    EXPECT_EQ(dir.read("backtor/zhconf.ini"), "[CONFIG]\r\nnum=0\r\n\r\n");
}

TEST(CompositeStore, DeleteRemovesFileAndDefinition) {
    test::TempDir dir;
    CompositeState s;
    s.compositeFormulas = {def("a", 0), def("b", 1)};
    ASSERT_TRUE(writeComposites(s, dir.path()));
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
    ASSERT_EQ(s.compositeFormulas.size(), 1u);
    EXPECT_TRUE(s.compositeMembers.empty());
    EXPECT_FALSE(writeComposites(s, dir.path()));  // its member file cannot be written
    EXPECT_EQ(dir.size("escape.zhconf"), 670u);
}

}  // namespace kvt
