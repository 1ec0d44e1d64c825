#include "core/platform/files.h"

#include <gtest/gtest.h>

#include "core/platform/gbk.h"
#include "support/temp_dir.h"

namespace kvt {

TEST(Files, WritesAndReadsWholeFilesUnderGbkNames) {
    test::TempDir dir;
    std::string name = dir.path() + gbk("组合一") + ".zhtes";
    ASSERT_TRUE(writeWholeFile(name, std::string("abc\0def", 7)));
    // The file system sees the name in UTF-8.
    EXPECT_TRUE(dir.exists("组合一.zhtes"));
    auto back = readWholeFile(name);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), 7u);
    EXPECT_TRUE(writeWholeFile(name, std::string("x")));  // truncates
    EXPECT_EQ(readWholeFile(name)->size(), 1u);
    EXPECT_TRUE(removeFile(name));
    EXPECT_FALSE(readWholeFile(name));
}

TEST(Files, FailuresAreReportedNotHidden) {
    test::TempDir dir;
    EXPECT_FALSE(readWholeFile(dir.file("missing")));
    EXPECT_FALSE(readWholeFile(dir.path()));  // a directory is not a file
    EXPECT_FALSE(writeWholeFile(dir.file("no/such/dir/f"), std::string("x")));
    EXPECT_FALSE(fsPath("bad\xFF"));          // invalid GBK never becomes a path
    EXPECT_TRUE(ensureDirectory(dir.file("a/b/c")));
    EXPECT_EQ(joinPath("dir/", "f"), "dir/f");
    EXPECT_EQ(joinPath("dir", "f"), "dir/f");
}

TEST(Files, BinaryFileReadsWritesAndSeeks) {
    test::TempDir dir;
    BinaryFile f;
    ASSERT_TRUE(f.open(dir.file("b.dat"), BinaryFile::Mode::CreateTruncate));
    ASSERT_TRUE(f.write("0123456789", 10));
    f.close();
    ASSERT_TRUE(f.open(dir.file("b.dat"), BinaryFile::Mode::Read));
    EXPECT_EQ(f.size(), 10);
    ASSERT_TRUE(f.seek(7));
    char buf[8] = {};
    EXPECT_EQ(f.read(buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "789");
}

}  // namespace kvt
