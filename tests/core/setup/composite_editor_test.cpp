/*
 * Follows a composite formula from an empty or copied draft into the store and its files. Members
 * enter and leave the draft through addMember and removeMember, confirmProblem judges the draft
 * against a store, and appendComposite or storeComposite puts it there. The store keeps
 * definitions in a list addressed by index and members in a map keyed by composite name, so a
 * definition finds its members through its current name.
 */
#include "core/setup/composite_editor.h"

#include <gtest/gtest.h>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/packed.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::val;

// A technical indicator member with its first parameter and condition; id tells entries made
// at other times apart.
FormulaEntry ma(std::uint32_t id, float n1, int lineA = 0, int op = 1, int lineB = 1) {
    // Zeroing first makes entries that differ only in the id argument equal in their other bytes,
    // so unset fields cannot make a duplicate look like a new member.
    FormulaEntry e = zeroed<FormulaEntry>();
    e.id = id;
    setFieldText(e.shortName, "MA");
    e.paramCount = 2;
    e.params[0].value = n1;
    e.params[1].value = 10;
    e.conditionLineA = static_cast<std::int16_t>(lineA);
    e.conditionOp = static_cast<std::int16_t>(op);
    e.conditionLineB = static_cast<std::int16_t>(lineB);
    return e;
}

TEST(CompositeEditor, MembersAreRefusedInTheirOrder) {
    CompositeEditor editor;
    EXPECT_EQ(editor.addMember(ma(1, 5), false), AddMember::Added);
    // The same formula with the same parameters and condition, made at another time.
    EXPECT_EQ(editor.addMember(ma(2, 5), false), AddMember::AlreadyPresent);
    // Another parameter value, another condition: other members.
    EXPECT_EQ(editor.addMember(ma(3, 6), false), AddMember::Added);
    EXPECT_EQ(editor.addMember(ma(4, 5, 1, 1, 0), false), AddMember::Added);
    EXPECT_EQ(editor.addMember(ma(4, 5, 0, 1, -1), false), AddMember::Added);  // the constant 0
    // Parameter 7 is new and the draft holds four members, so nothing but the account function
    // flag can cause this refusal.
    EXPECT_EQ(editor.addMember(ma(5, 7), true), AddMember::HasAccountFunctions);
    // Four members are in by now, so the loop adds six, with values 10 to 15 that avoid the 5 and
    // 6 already used.
    for (float n = 10; editor.draft().members.size() < 10; ++n)
        ASSERT_EQ(editor.addMember(ma(6, n), false), AddMember::Added);
    // The eleventh: refused before any other test, even as a duplicate.
    EXPECT_EQ(editor.addMember(ma(7, 99), false), AddMember::TooMany);
    EXPECT_EQ(editor.addMember(ma(8, 5), false), AddMember::TooMany);
    EXPECT_EQ(editor.draft().members.size(), 10u);

    EXPECT_EQ(addMemberMessage(AddMember::TooMany), gbk("最多只能加入10个公式！\r\n"));
    EXPECT_EQ(addMemberMessage(AddMember::AlreadyPresent),
              gbk("添加的公式已存在，请重新设置！\r\n"));
    EXPECT_EQ(addMemberMessage(AddMember::HasAccountFunctions),
              gbk("暂不支持添加含账户函数的公式！\r\n"));
    EXPECT_EQ(addMemberMessage(AddMember::Added), "");

    EXPECT_FALSE(editor.removeMember(10));
    EXPECT_FALSE(editor.removeMember(-1));
    EXPECT_TRUE(editor.removeMember(0));
    EXPECT_EQ(val(editor.draft().members[0].id), 3u);
    EXPECT_EQ(editor.addMember(ma(9, 5), false), AddMember::Added);  // no longer present
}

TEST(CompositeEditor, NameChecksOnConfirm) {
    CompositeState store;
    for (const char* name : {"trend", "swing"}) {
        CompositeEditor e;
        e.setName(name);
        ASSERT_EQ(e.addMember(ma(1, 5), false), AddMember::Added);
        appendComposite(store, e.draft());
    }
    struct Case {
        int opened;  // −1: a new composite
        std::string name;
        bool members;
        std::optional<std::string> problem;
    };
    // A name collides only with other composites: with index 0 opened, trend is its own name and
    // passes, while swing belongs to index 1 and is refused. The length limit counts GBK bytes,
    // and a Chinese character takes two, so 31 of them need 62 of the 63 bytes and a 32nd would
    // need 64.
    const Case cases[] = {
        {-1, "", true, gbk("复合公式名称不能为空！\r\n")},
        {-1, "trend", true, gbk("复合公式名称存在，请重新命名！\r\n")},
        {0, "trend", true, std::nullopt},  // edited without renaming
        {0, "swing", true, gbk("复合公式名称存在，请重新命名！\r\n")},
        {0, "TREND", true, std::nullopt},  // letter case makes another name
        {-1, "Swing", true, std::nullopt},
        {-1, "a/b", true, gbk("复合公式名称不能含有 / \\ : < > \" | ? * 等字符!\r\n")},
        {-1, "..", true, gbk("复合公式名称不能含有\"..\"!\r\n")},
        {-1, "NUL", true, gbk("复合公式名称不能是设备名(如CON、NUL、COM1)!\r\n")},
        {-1, "tab\there", true, gbk("复合公式名称不能含有控制字符!\r\n")},
        {-1, std::string(64, 'x'), true, gbk("复合公式名称太长, 最多63个字节(31个汉字)!\r\n")},
        {-1, std::string(63, 'x'), true, std::nullopt},
        {-1, "fresh", false, gbk("请至少加入一个公式！\r\n")},
        {0, "trend", false, gbk("请至少加入一个公式！\r\n")},
    };
    for (const Case& c : cases) {
        CompositeEditor e = c.opened < 0 ? CompositeEditor() : CompositeEditor(store, c.opened);
        if (c.opened < 0 && c.members) e.addMember(ma(1, 5), false);
        // An opened composite brings its one stored member along, so the case without members has
        // to remove it, whereas a new draft starts without any.
        if (c.opened >= 0 && !c.members) e.removeMember(0);
        e.setName(c.name);
        EXPECT_EQ(e.confirmProblem(store), c.problem) << c.opened << " " << c.name;
    }
}

TEST(CompositeEditor, NewAndEditedCompositesEnterTheStore) {
    test::TempDir dir;
    CompositeState store;
    CompositeEditor fresh;
    fresh.setName("trend");
    fresh.setCombineMode(1);
    fresh.addMember(ma(1, 5), false);
    EXPECT_EQ(appendComposite(store, fresh.draft()), 0);

    CompositeEditor edit(store, 0);
    EXPECT_EQ(edit.openedName(), "trend");
    EXPECT_EQ(edit.draft().combineMode, 1u);
    ASSERT_EQ(edit.draft().members.size(), 1u);
    edit.addMember(ma(2, 6), false);
    EXPECT_EQ(store.compositeMembers["trend"].size(), 1u);  // the editor works on a copy
    edit.setName("trend2");
    edit.setCombineMode(0);
    // Index 0 is overwritten in place while the members go into the map under the draft's name, so
    // the list keeps one definition and the map gains a second key.
    storeComposite(store, 0, edit.draft());
    ASSERT_EQ(store.compositeFormulas.size(), 1u);
    EXPECT_EQ(fieldText(store.compositeFormulas[0].name), "trend2");
    EXPECT_EQ(val(store.compositeFormulas[0].combineMode), 0u);
    EXPECT_EQ(store.compositeMembers["trend2"].size(), 2u);
    // count is asked here because operator[] would create a missing entry and hide its absence.
    EXPECT_EQ(store.compositeMembers.count("trend"), 1u);  // the old name keeps its entry
    storeComposite(store, 1, edit.draft());                // no such composite: nothing
    EXPECT_EQ(store.compositeFormulas.size(), 1u);

    // Only the listed name is written, and read back with its members.
    ASSERT_TRUE(writeComposites(store, dir.path()));
    EXPECT_TRUE(dir.exists("backtor/trend2.zhconf"));
    EXPECT_FALSE(dir.exists("backtor/trend.zhconf"));
    CompositeState back;
    readComposites(back, dir.path());
    ASSERT_EQ(back.compositeFormulas.size(), 1u);
    ASSERT_EQ(back.compositeMembers["trend2"].size(), 2u);
    // Comparing bytes shows that the file carries the whole entry, including the id that the
    // duplicate test ignores.
    EXPECT_TRUE(sameBytes(back.compositeMembers["trend2"][1], edit.draft().members[1]));

    CompositeEditor outside(store, 5);  // no such composite: a new one
    EXPECT_EQ(outside.openedName(), "");
    EXPECT_TRUE(outside.draft().members.empty());
}

}  // namespace
}  // namespace kvt
