#include "core/extdata/block_list.h"

#include <gtest/gtest.h>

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
    dir.write("blocknew/blocknew.cfg", file + "partial");
    BlockList list;
    readBlockList(dir.path(), list);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(std::string(list.entries[2].name).size(), 49u);
    EXPECT_EQ(std::string(list.entries[2].stem).size(), 49u);
    EXPECT_EQ(list.entries[1].name[1], '1');
    std::remove(dir.file("blocknew/blocknew.cfg").c_str());
    readBlockList(dir.path(), list);
    EXPECT_EQ(list.count, 0);
}

}  // namespace kvt
