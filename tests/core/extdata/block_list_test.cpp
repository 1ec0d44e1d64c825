/*
 * Checks the reading of the block list, which is a run of 120-byte records, and of the text files
 * that hold the members of one block. The tests write such files into a temporary directory, call
 * the reader and look at what it kept. Bad or surplus input is dropped, not reported as an error.
 */
#include "core/extdata/block_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace kvt {

TEST(BlockList, ReadsRecordsForcingTheirTerminators) {
    test::TempDir dir;
    std::string file;
    for (int i = 0; i < 3; ++i) {
        std::string rec(120, 'z');  // no NUL anywhere
        rec.replace(0, 2, "B" + std::to_string(i));
        file += rec;
    }
    // The seven bytes at the end are less than a record, so 367 bytes still give three entries.
    dir.write("blocknew/blocknew.cfg", file + "partial");
    BlockList list;
    readBlockList(dir.path(), list);
    ASSERT_EQ(list.count, 3);
    // The field is full of letters, so the reader must end it itself after 49 characters.
    EXPECT_EQ(std::string(list.entries[2].name).size(), 49u);
    EXPECT_EQ(std::string(list.entries[2].stem).size(), 49u);
    EXPECT_EQ(list.entries[1].name[1], '1');
    std::remove(dir.file("blocknew/blocknew.cfg").c_str());
    // The same list is used again: a missing file must clear the three old entries.
    readBlockList(dir.path(), list);
    EXPECT_EQ(list.count, 0);
}

TEST(BlockList, HoldsAtMost400Blocks) {
    test::TempDir dir;
    std::string file;
    for (int i = 0; i < 450; ++i) {
        std::string rec(120, '\0');
        rec.replace(0, 4, std::to_string(1000 + i));
        file += rec;
    }
    dir.write("blocknew/blocknew.cfg", file);
    BlockList list;
    readBlockList(dir.path(), list);
    ASSERT_EQ(list.count, 400);
    EXPECT_STREQ(list.entries[399].name, "1399");
}

// Without a '#' the first digit is the market and the rest is the code. With one, the number
// before it is the market. A code may have 22 characters; 23 drop the line.
TEST(BlockList, MembersOneALine) {
    struct Case {
        const char* text;
        std::vector<std::pair<int, std::string>> members;
    } cases[] = {
        {"1600000\r\n0000001\r\n", {{1, "600000"}, {0, "000001"}}},
        {"74#SPX\n47#IF2506", {{74, "SPX"}, {47, "IF2506"}}},  // no line end after the last
        {"\r\n\n  \n1600000  \r\n", {{1, "600000"}}},
        {"256#X\n-1#X\n99999999999999999999#X\n#X\nA600000\n", {}},  // no market 0 to 255
        {"1\n7#\n0#12345678901234567890123\n", {}},                  // no code, or one too long
        {"0#1234567890123456789012\n", {{0, "1234567890123456789012"}}},
        {"1#a#b\n", {{1, "a#b"}}},  // the first '#' ends the market
    };
    for (const Case& c : cases) {
        std::vector<std::pair<int, std::string>> got;
        for (const BlockMember& m : blockMembers(c.text)) got.emplace_back(m.market, m.code);
        EXPECT_EQ(got, c.members) << c.text;
    }
}

TEST(BlockList, MemberFileIsReadOnlyFromTheBlockFolder) {
    test::TempDir dir;
    dir.write("blocknew/ZXG.blk", "1600000\r\n");
    // This file does exist, so the empty result for "../outside" comes from refusing the name, not
    // from a missing file.
    dir.write("outside.blk", "1600001\r\n");
    EXPECT_EQ(readBlockMembers(dir.path(), "ZXG").size(), 1u);
    EXPECT_TRUE(readBlockMembers(dir.path(), "../outside").empty());
    EXPECT_TRUE(readBlockMembers(dir.path(), "").empty());
    EXPECT_TRUE(readBlockMembers(dir.path(), "missing").empty());
}

}  // namespace kvt
