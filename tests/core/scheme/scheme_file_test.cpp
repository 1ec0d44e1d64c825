/*
 * Checks how a scheme record is laid out on disk and what comes back from whole, damaged and
 * missing files. A test builds a record with schemeFileBlock, puts it in a temporary directory
 * through writeSchemeFile or as altered raw bytes, and reads it back with readSchemeFile. Reading
 * reports two separate things: whether the file opened and, through isSchemeLoadable, whether its
 * content can be used.
 */
#include "core/scheme/scheme_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>

#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/store_names.h"
#include "support/instrument_ref.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

using test::instrument;

}  // namespace

TEST(SchemeFile, WritesTheBlockByteForByte) {
    test::TempDir dir;
    SchemeHead pages = defaultSchemeRecord().head();
    pages.period = 77;  // the pages' own bytes 0 to 3 are not used
    SchemeRecord block = schemeFileBlock(5, 2, pages, {});
    ASSERT_TRUE(writeSchemeFile(dir.file("empty.tes"), block));
    std::string bytes = dir.read("empty.tes");
    ASSERT_EQ(bytes.size(), 239u);
    EXPECT_EQ(bytes[0], 5);
    EXPECT_EQ(bytes[2], 2);
    // An empty list still occupies one zeroed instrument slot: bytes 165 to 168 are the count and
    // 169 to 238 are the 70 bytes of the slot, which makes 239.
    for (std::size_t i = 165; i < 239; ++i) EXPECT_EQ(bytes[i], 0) << i;
    // The comparison starts at byte 4 because the first four bytes come from the period and adjust
    // arguments, and its 161 bytes end at 164, just before the count.
    EXPECT_EQ(0, std::memcmp(bytes.data() + 4, reinterpret_cast<const char*>(&pages) + 4, 161));
}

TEST(SchemeFile, RoundTripsInstrumentsInOrder) {
    test::TempDir dir;
    SchemeHead pages = defaultSchemeRecord().head();
    SchemeRecord block =
        schemeFileBlock(4, 1, pages, {instrument(1, "600000"), instrument(0, "000001")});
    ASSERT_TRUE(writeSchemeFile(dir.file("two.tes"), block));
    // Two instruments take 165 + 4 + 2 * 70 = 309 bytes; the first one uses the slot that an empty
    // record already has.
    EXPECT_EQ(dir.size("two.tes"), 309u);
    SchemeRead read = readSchemeFile(dir.file("two.tes"));
    ASSERT_TRUE(read.opened);
    ASSERT_TRUE(isSchemeLoadable(read));
    auto list = read.record.instruments();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].code, "600000");
    EXPECT_EQ(list[1].market, 0);
    EXPECT_STREQ(list[1].code, "000001");
}

TEST(SchemeFile, DamagedFilesAreNotLoadable) {
    test::TempDir dir;
    SchemeRecord good =
        schemeFileBlock(4, 1, defaultSchemeRecord().head(), {instrument(1, "600000")});
    auto bytesOf = [&](auto change) {
        std::string b(reinterpret_cast<const char*>(good.data()), good.size());
        change(b);
        return b;
    };
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"adjust -1", bytesOf([](std::string& b) {
             b[2] = '\xFF';
             b[3] = '\xFF';
         })},
        {"count 1000001", bytesOf([](std::string& b) {
             std::int32_t n = 1000001;
             std::memcpy(&b[165], &n, 4);
         })},
        {"count beyond the file", bytesOf([](std::string& b) {
             // The record was built with one instrument, so a count of 3 is small enough in itself
             // and has to be checked against the file's size.
             std::int32_t n = 3;
             std::memcpy(&b[165], &n, 4);
         })},
        {"100 bytes", std::string(100, '\0')},
        {"negative count", bytesOf([](std::string& b) {
             std::int32_t n = -2;
             std::memcpy(&b[165], &n, 4);
         })},
    };
    for (const Case& c : cases) {
        dir.write("bad.tes", c.content);
        SchemeRead read = readSchemeFile(dir.file("bad.tes"));
        EXPECT_TRUE(read.opened) << c.what;
        EXPECT_GE(read.record.size(), 239u) << c.what;
        EXPECT_FALSE(isSchemeLoadable(read)) << c.what;
        // Even a damaged record never hands out more instruments than it holds.
        EXPECT_LE(read.record.instruments().size(), read.record.instrumentSlots()) << c.what;
    }
}

TEST(SchemeFile, MissingFileGivesTheDefaultRecord) {
    test::TempDir dir;
    SchemeRead read = readSchemeFile(defaultSchemePath(dir.path()));
    EXPECT_FALSE(read.opened);
    EXPECT_EQ(read.record.size(), 239u);
    EXPECT_STREQ(read.record.head().referenceCode, "399300");
    EXPECT_TRUE(isSchemeLoadable(read));
    EXPECT_EQ(defaultSchemePath("/u/"), "/u/backtor/backtor_def.tst");
}

TEST(SchemeFile, FailedSaveKeepsTheOldFileByteForByte) {
    test::TempDir dir;
    SchemeHead pages = defaultSchemeRecord().head();
    SchemeRecord two =
        schemeFileBlock(4, 1, pages, {instrument(1, "600000"), instrument(0, "000001")});
    ASSERT_TRUE(writeSchemeFile(dir.file("s.tes"), two));
    const std::string old = dir.read("s.tes");
    SchemeRecord five =
        schemeFileBlock(4, 1, pages, std::vector<InstrumentRef>(5, instrument(0, "1")));
    for (WriteStep step :
         {WriteStep::Write, WriteStep::Sync, WriteStep::Close, WriteStep::Rename}) {
        // The fault returns ENOSPC for the chosen step and 0 for the others, which lets those run.
        // Being scoped to the loop body, it is gone before the next step is tried.
        ScopedWriteFault fault(
            [step](WriteStep s, const std::filesystem::path&) { return s == step ? ENOSPC : 0; });
        EXPECT_FALSE(writeSchemeFile(dir.file("s.tes"), five));
        EXPECT_EQ(dir.read("s.tes"), old);
        // One directory entry means that no temporary file stays behind after a failure, whichever
        // step it hit.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

TEST(SchemeFile, TextsWithoutTerminatorAreBoundedByTheirFields) {
    test::TempDir dir;
    SchemeRecord block =
        schemeFileBlock(4, 1, defaultSchemeRecord().head(), {instrument(1, "600000")});
    std::string bytes(reinterpret_cast<const char*>(block.data()), block.size());
    std::memset(&bytes[offsetof(SchemeHead, referenceCode)], 'R', 23);
    // The 67 bytes run through code and on into name, so a read of code that looked for a
    // terminator would carry on into the name. fieldText stops at 22 and 43 characters, one less
    // than each field's size.
    std::memset(&bytes[schemeInstrumentsOffset + offsetof(InstrumentRef, code)], 'C', 23 + 44);
    dir.write("full.tes", bytes);
    SchemeRead read = readSchemeFile(dir.file("full.tes"));
    ASSERT_TRUE(isSchemeLoadable(read));
    EXPECT_EQ(fieldText(read.record.head().referenceCode), std::string(22, 'R'));
    InstrumentRef r = read.record.instrument(0);
    EXPECT_EQ(fieldText(r.code), std::string(22, 'C'));
    EXPECT_EQ(fieldText(r.name), std::string(43, 'C'));
}

}  // namespace kvt
