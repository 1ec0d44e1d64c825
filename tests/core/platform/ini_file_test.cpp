#include "core/platform/ini_file.h"

#include <gtest/gtest.h>

namespace kvt {

TEST(IniFile, ReadsLikeThePlatformReader) {
    IniFile ini = IniFile::fromText(
        "; comment\r\n"
        "[Other]\r\n"
        "StartMultiNo = 12 \r\n"
        "[CONFIG]\r\n"
        "num=3\r\n"
        "szName1=  first  \r\n"
        "szName2=\r\n"
        "szName3=\"quoted name\"\r\n"
        "hex=0x1F\r\n"
        "neg=-7\r\n"
        "junk=abc\r\n"
        "lead=42abc\r\n"
        "NUM=99\r\n"
        "[config]\n"
        "late=1\n");
    EXPECT_EQ(ini.readInt("Other", "StartMultiNo", 201), 12);
    EXPECT_EQ(ini.readInt("CONFIG", "num", 0), 3);  // the first of num and NUM wins
    EXPECT_EQ(ini.readInt("config", "NUM", 0), 3);  // sections and keys ignore case
    EXPECT_EQ(ini.readString("CONFIG", "szName1", "", 64), "first");
    EXPECT_EQ(ini.readString("CONFIG", "szName2", "dflt", 64), "");  // present but empty
    EXPECT_EQ(ini.readString("CONFIG", "szName3", "", 64), "quoted name");
    EXPECT_EQ(ini.readString("CONFIG", "missing", "dflt", 64), "dflt");
    EXPECT_EQ(ini.readString("CONFIG", "missing", "dflt", 3), "df");
    EXPECT_EQ(ini.readInt("CONFIG", "hex", 0), 31);
    EXPECT_EQ(ini.readInt("CONFIG", "neg", 0), -7);
    EXPECT_EQ(ini.readInt("CONFIG", "junk", 5), 0);
    EXPECT_EQ(ini.readInt("CONFIG", "lead", 5), 42);
    EXPECT_EQ(ini.readInt("CONFIG", "szName2", 5), 5);  // empty value: the default
    EXPECT_EQ(ini.readInt("CONFIG", "late", 0), 1);     // a repeated section adds to it
    EXPECT_EQ(ini.readInt("Missing", "num", -1), -1);
}

TEST(IniFile, StringReadIsCutToTheBuffer) {
    std::string seventy(70, 'n');
    IniFile ini = IniFile::fromText("[CONFIG]\r\nszName1=" + seventy + "\r\n");
    EXPECT_EQ(ini.readString("CONFIG", "szName1", "", 64), std::string(63, 'n'));
    EXPECT_EQ(ini.readString("CONFIG", "szName1", "", 0), "");
}

TEST(IniFile, NulEndsItsLine) {
    // Found by fuzzing: a name "a\xFF...\t\0..." was read as "a\xFF...\t" and written back
    // without its tab, so it no longer matched its own member file.
    const char text[] = "[CONFIG]\r\nszName1=a\xFF\t\0tail\r\nnum\0=4\r\nnum=5\r\n";
    IniFile ini = IniFile::fromText(std::string(text, sizeof text - 1));
    EXPECT_EQ(ini.readString("CONFIG", "szName1", "", 64), "a\xFF");
    EXPECT_EQ(ini.readInt("CONFIG", "num", 0), 5);  // "num" without "=4" is no entry
}

TEST(IniFile, MissingFileGivesDefaults) {
    IniFile ini = IniFile::fromFile("/nonexistent/dir/user.ini");
    EXPECT_EQ(ini.readInt("Other", "StartMultiNo", 201), 201);
}

TEST(IniTextWriter, BuildsExactCrlfText) {
    IniTextWriter w;
    w.section("CONFIG").entry("num", 2).blankLine().entry("szName1", "a").entry("szName2", "b");
    EXPECT_EQ(w.text(), "[CONFIG]\r\nnum=2\r\n\r\nszName1=a\r\nszName2=b\r\n");
}

}  // namespace kvt
