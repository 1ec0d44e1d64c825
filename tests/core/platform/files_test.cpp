/*
 * Checks that replacing files either completes or keeps the earlier content, for whole files,
 * streamed files and sets of files changed together. Failures come from a ScopedWriteFault, whose
 * callback fails one chosen step, or from /dev/full. The tests then compare the content and list
 * the folder, where a leftover temporary would show. A set is committed by renaming its journal
 * into place: a failure before that point keeps the old files, and one after it is completed by
 * finishPendingReplace().
 */
#include "core/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>

#include "core/platform/gbk.h"
#include "support/temp_dir.h"

namespace kvt {
namespace {

// The names in a directory, hidden ones included: temporaries must never be left behind.
std::vector<std::string> entries(const test::TempDir& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        out.push_back(e.path().filename());
    // Directory iteration has no fixed order, so the names are sorted to be compared with a
    // literal list.
    std::sort(out.begin(), out.end());
    return out;
}

// Fails the given step for files named name, once, with a full disk.
WriteFault failOnce(WriteStep step, std::string name) {
    // The flag lives on the heap because the lambda captures by value: copies of the callback
    // share this one flag, so the step fails once in total and not once per copy.
    auto done = std::make_shared<bool>(false);
    return [=](WriteStep s, const std::filesystem::path& file) {
        // Returning 0 lets the step go ahead; another value is the errno it fails with. The name
        // compared is that of the file being replaced, also while a temporary is being written for
        // it.
        if (s != step || file.filename() != name || *done) return 0;
        *done = true;
        return ENOSPC;
    };
}

// Names the step in failure messages. With no default case, a compiler that checks switches over
// enums can point out a step missing here.
const char* stepName(WriteStep s) {
    switch (s) {
        case WriteStep::Create:
            return "create";
        case WriteStep::Write:
            return "write";
        case WriteStep::Sync:
            return "sync";
        case WriteStep::Close:
            return "close";
        case WriteStep::Rename:
            return "rename";
    }
    return "?";
}

}  // namespace

TEST(Files, WritesAndReadsWholeFilesUnderGbkNames) {
    test::TempDir dir;
    std::string name = dir.path() + gbk("组合一") + ".zhtes";
    // The length is given because the text holds a NUL; without it the string would end after
    // "abc".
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
    // Cleared first, so that the EFBIG below can only come from this call.
    errno = 0;
    EXPECT_FALSE(readWholeFile("/dev/zero", 1 << 20));  // never ends: refused at the limit
    EXPECT_EQ(errno, EFBIG);
    dir.write("four", "four");
    // The limit is inclusive: four bytes pass a limit of 4 and are refused at 3.
    EXPECT_TRUE(readWholeFile(dir.file("four"), 4));
    EXPECT_FALSE(readWholeFile(dir.file("four"), 3));
    // Writing does not create missing parent folders; ensureDirectory() below does, several levels
    // at once.
    EXPECT_FALSE(writeWholeFile(dir.file("no/such/dir/f"), std::string("x")));
    EXPECT_FALSE(fsPath("bad\xFF"));  // invalid GBK never becomes a path
    EXPECT_TRUE(ensureDirectory(dir.file("a/b/c")));
    EXPECT_EQ(joinPath("dir/", "f"), "dir/f");
    EXPECT_EQ(joinPath("dir", "f"), "dir/f");
}

TEST(Files, FailedReplacementKeepsTheOldFileByteForByte) {
    // 3 + 1 + 7 = 11 bytes, with a NUL inside, so a comparison that stopped at the NUL would miss
    // a damaged tail.
    const std::string old("old\0content", 11);
    for (WriteStep step : {WriteStep::Create, WriteStep::Write, WriteStep::Sync, WriteStep::Close,
                           WriteStep::Rename}) {
        test::TempDir dir;
        dir.write("f.tes", old);
        ::chmod(dir.file("f.tes").c_str(), 0600);
        {
            // The inner block ends the fault before the write is tried again below.
            ScopedWriteFault fault(failOnce(step, "f.tes"));
            errno = 0;
            EXPECT_FALSE(writeWholeFile(dir.file("f.tes"), std::string(5000, 'n')))
                << stepName(step);
            // errno has to survive the removal of the temporary, or the caller would see the wrong
            // reason.
            EXPECT_EQ(errno, ENOSPC) << stepName(step);
        }
        EXPECT_EQ(dir.read("f.tes"), old) << stepName(step);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"f.tes"}) << stepName(step);
        // Without the fault the same write replaces the file and keeps its permissions.
        ASSERT_TRUE(writeWholeFile(dir.file("f.tes"), std::string("new")));
        EXPECT_EQ(dir.read("f.tes"), "new");
        struct stat st {};
        ASSERT_EQ(::stat(dir.file("f.tes").c_str(), &st), 0);
        // The replacement is a new file renamed over the old one, so the 0600 set above has to be
        // carried over to it. The mask leaves only the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << stepName(step);
        EXPECT_EQ(entries(dir), std::vector<std::string>{"f.tes"}) << stepName(step);
    }
}

TEST(Files, StreamedFileReplacesTheOldOneOnlyAtCommit) {
    test::TempDir dir;
    dir.write("out.json", "old");
    {
        // Abandoned part-way (a failed run, an exception): the old file stays, no temporary.
        StreamedFile f;
        ASSERT_TRUE(f.open(dir.file("out.json")));
        ASSERT_TRUE(f.write("new ", 4));
        // What has been written so far sits in a temporary; a reader of out.json still gets the
        // old content.
        EXPECT_EQ(dir.read("out.json"), "old");
    }
    EXPECT_EQ(dir.read("out.json"), "old");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.json"});

    StreamedFile f;
    ASSERT_TRUE(f.open(dir.file("out.json")));
    ASSERT_TRUE(f.write("new ", 4));
    ASSERT_TRUE(f.write("content", 7));
    EXPECT_EQ(dir.read("out.json"), "old");
    // commit() is what puts the new content under the final name. It spends the writer, so the
    // write after it is refused.
    ASSERT_TRUE(f.commit());
    EXPECT_EQ(dir.read("out.json"), "new content");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.json"});
    EXPECT_FALSE(f.write("x", 1));  // spent

    // A piece that cannot be written spends the writer and leaves nothing behind.
    {
        ScopedWriteFault fault(failOnce(WriteStep::Write, "out.json"));
        StreamedFile g;
        ASSERT_TRUE(g.open(dir.file("out.json")));
        EXPECT_FALSE(g.write("x", 1));
        // After a failed write, commit() must refuse too; otherwise it would replace the old file
        // with incomplete content.
        EXPECT_FALSE(g.commit());
    }
    EXPECT_EQ(dir.read("out.json"), "new content");
    EXPECT_EQ(entries(dir), std::vector<std::string>{"out.json"});

    // Synced waits for the disk before the rename; Unsynced replaces without that step.
    for (auto durability : {StreamedFile::Durability::Synced, StreamedFile::Durability::Unsynced}) {
        bool synced = durability == StreamedFile::Durability::Synced;
        // The fault hits the sync step. Synced reaches it, so its commit fails and the old content
        // stays; Unsynced skips it, so the fault does not fire and the commit succeeds.
        ScopedWriteFault fault(failOnce(WriteStep::Sync, "out.json"));
        StreamedFile h;
        ASSERT_TRUE(h.open(dir.file("out.json"), durability));
        ASSERT_TRUE(h.write(synced ? "synced" : "unsynced", synced ? 6 : 8));
        EXPECT_EQ(h.commit(), !synced);
        // The order of the loop matters: Synced fails first and leaves "new content", then
        // Unsynced writes the "unsynced" that the next block expects to find.
        EXPECT_EQ(dir.read("out.json"), synced ? "new content" : "unsynced");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.json"});
    }

    // Unsynced puts the new file in place by exchanging names: a failed exchange keeps the old
    // file, a missing one is simply created, and no temporary stays either way.
    {
        ScopedWriteFault fault(failOnce(WriteStep::Rename, "out.json"));
        StreamedFile h;
        ASSERT_TRUE(h.open(dir.file("out.json"), StreamedFile::Durability::Unsynced));
        ASSERT_TRUE(h.write("lost", 4));
        EXPECT_FALSE(h.commit());
        EXPECT_EQ(dir.read("out.json"), "unsynced");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"out.json"});
    }
    {
        StreamedFile h;
        ASSERT_TRUE(h.open(dir.file("fresh.json"), StreamedFile::Durability::Unsynced));
        ASSERT_TRUE(h.write("fresh", 5));
        ASSERT_TRUE(h.commit());
        EXPECT_EQ(dir.read("fresh.json"), "fresh");
        EXPECT_EQ(entries(dir), (std::vector<std::string>{"fresh.json", "out.json"}));
    }

    StreamedFile full;
    // The device opens normally, and the full disk is reported by the write itself, before any
    // commit.
    ASSERT_TRUE(full.open("/dev/full"));
    errno = 0;
    EXPECT_FALSE(full.write("x", 1));
    EXPECT_EQ(errno, ENOSPC);
}

TEST(Files, StreamedFileHandsOverTheReplacedContentOpenWhenAsked) {
    // The replaced content is kept open only when asked, with Unsynced, and when there was a
    // file to replace; its name is gone from the folder in every case.
    struct Case {
        // One row has all three conditions; each of the others lacks exactly one of them and must
        // hand over nothing.
        bool existing;
        bool keep;
        StreamedFile::Durability durability;
        bool handedOver;
    } cases[] = {
        {true, true, StreamedFile::Durability::Unsynced, true},
        {false, true, StreamedFile::Durability::Unsynced, false},
        {true, false, StreamedFile::Durability::Unsynced, false},
        {true, true, StreamedFile::Durability::Synced, false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        if (c.existing) {
            ASSERT_TRUE(writeWholeFile(dir.file("v.dat"), std::string_view("old!")));
        }
        StreamedFile f;
        // Asked for before open(), and taken only after commit().
        if (c.keep) f.keepReplacedOpen();
        ASSERT_TRUE(f.open(dir.file("v.dat"), c.durability));
        ASSERT_TRUE(f.write("new content", 11));
        ASSERT_TRUE(f.commit());
        EXPECT_EQ(dir.read("v.dat"), "new content");
        EXPECT_EQ(entries(dir), std::vector<std::string>{"v.dat"});
        // Taking the descriptor passes ownership to the caller, who has to close it. A second call
        // therefore gives -1 and not the same number again.
        const int fd = f.takeReplaced();
        EXPECT_EQ(fd >= 0, c.handedOver) << c.existing << c.keep;
        EXPECT_EQ(f.takeReplaced(), -1);
        if (fd < 0) continue;
        // Eight zeroed bytes for a content of four, so the text is terminated for the comparison
        // below.
        char old[8] = {};
        EXPECT_EQ(::pread(fd, old, sizeof old, 0), 4);
        EXPECT_STREQ(old, "old!");
        ::close(fd);
    }
}

TEST(Files, StreamedFileRoomSetAsideKeepsTheSizeWritten) {
    // Room for more than is written, and for less: the file holds exactly what was written.
    for (std::size_t room : {std::size_t{1} << 20, std::size_t{3}}) {
        test::TempDir dir;
        StreamedFile f;
        ASSERT_TRUE(f.open(dir.file("v.dat"), StreamedFile::Durability::Unsynced));
        ASSERT_TRUE(f.write("12345", 5));
        f.reserve(room);
        ASSERT_TRUE(f.write("678", 3));
        ASSERT_TRUE(f.commit());
        EXPECT_EQ(dir.read("v.dat"), "12345678") << room;
        // Space set aside but not used would show here as a size above 8.
        EXPECT_EQ(std::filesystem::file_size(dir.file("v.dat")), 8u) << room;
        EXPECT_EQ(entries(dir), std::vector<std::string>{"v.dat"});
    }
    // Nothing to set aside for a writer that is not open.
    StreamedFile closed;
    EXPECT_FALSE(closed.reserve(100));
}

TEST(Files, LinksAreFollowedAndDevicesWrittenInPlace) {
    test::TempDir dir;
    dir.write("real", "old");
    std::filesystem::create_symlink(dir.file("real"), dir.file("link"));
    // The link is resolved first and its target replaced. Renaming over the link itself would turn
    // it into a plain file and leave "real" with the old text.
    ASSERT_TRUE(writeWholeFile(dir.file("link"), std::string("new")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_EQ(dir.read("real"), "new");

    // A pipe is written through, never replaced by a file.
    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    // The reader has to be open before the write, since opening a pipe for writing normally waits
    // for one. O_NONBLOCK keeps this open from waiting for a writer in turn.
    int reader = ::open(dir.file("pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // The seven bytes fit the pipe's buffer, so the write returns although nobody has read yet.
    ASSERT_TRUE(writeWholeFile(dir.file("pipe"), std::string("through")));
    char buf[16] = {};
    EXPECT_EQ(::read(reader, buf, sizeof buf), 7);
    ::close(reader);
    EXPECT_STREQ(buf, "through");
    EXPECT_EQ(std::filesystem::status(dir.file("pipe")).type(), std::filesystem::file_type::fifo);

    errno = 0;
    EXPECT_FALSE(writeWholeFile("/dev/full", std::string("x")));  // a full device says so
    EXPECT_EQ(errno, ENOSPC);
    // Still a character device: the failed write has not put a regular file in its place.
    EXPECT_EQ(std::filesystem::status("/dev/full").type(), std::filesystem::file_type::character);
}

namespace {

// A folder in its old state, plus the set that changes it: two files to replace and one to create.
// allOld() and allNew() describe the only two acceptable end states; a mixture satisfies neither.
struct SetFixture {
    test::TempDir dir;
    SetFixture() {
        dir.write("index.ini", "num=2\r\n");
        dir.write("a.dat", "AA");
    }
    // Builds a fresh set on each call. Adding the files changes nothing yet; commit() does the
    // work.
    ReplaceSet set() const {
        ReplaceSet s(dir.file("index.ini.journal"));
        s.add(dir.file("index.ini"), std::string_view("num=3\r\n"));
        s.add(dir.file("a.dat"), std::string_view("AAA"));
        s.add(dir.file("b.dat"), std::string_view("BBB"));  // a new file
        return s;
    }
    bool allOld() const {
        // b.dat did not exist before, so its absence is part of the old state.
        return dir.read("index.ini") == "num=2\r\n" && dir.read("a.dat") == "AA" &&
               !dir.exists("b.dat");
    }
    bool allNew() const {
        return dir.read("index.ini") == "num=3\r\n" && dir.read("a.dat") == "AAA" &&
               dir.read("b.dat") == "BBB";
    }
};

}  // namespace

TEST(Files, ReplaceSetChangesEveryFileOrNone) {
    struct Case {
        // The border lies at the journal's own rename: if that fails, nothing has changed, while a
        // failed rename of a member comes after it and can only be completed.
        WriteStep step;
        const char* file;
        bool committed;  // the failure came after the commit point
    } cases[] = {
        {WriteStep::Create, "index.ini", false},
        {WriteStep::Write, "a.dat", false},
        {WriteStep::Sync, "b.dat", false},
        {WriteStep::Close, "b.dat", false},
        {WriteStep::Write, "index.ini.journal", false},
        {WriteStep::Rename, "index.ini.journal", false},
        {WriteStep::Rename, "index.ini", true},
        {WriteStep::Rename, "a.dat", true},
        {WriteStep::Rename, "b.dat", true},
    };
    for (const Case& c : cases) {
        SetFixture f;
        std::string label = std::string(stepName(c.step)) + " " + c.file;
        {
            ScopedWriteFault fault(failOnce(c.step, c.file));
            // commit() returns false on both sides of the border, so false does not mean that the
            // old files are still in place. The set is a temporary object and is gone before the
            // folder is listed.
            EXPECT_FALSE(f.set().commit()) << label;
        }
        if (!c.committed) {
            EXPECT_TRUE(f.allOld()) << label;
            // Neither the journal nor a temporary remains, and b.dat was not created.
            EXPECT_EQ(entries(f.dir), (std::vector<std::string>{"a.dat", "index.ini"})) << label;
        } else {
            // Interrupted between renames: the journal is left, and the next reader's
            // finishPendingReplace() completes the set.
            EXPECT_TRUE(f.dir.exists("index.ini.journal")) << label;
            EXPECT_TRUE(finishPendingReplace(f.dir.file("index.ini.journal"))) << label;
            EXPECT_TRUE(f.allNew()) << label;
            EXPECT_EQ(entries(f.dir), (std::vector<std::string>{"a.dat", "b.dat", "index.ini"}))
                << label;
        }
    }
    SetFixture f;
    ASSERT_TRUE(f.set().commit());
    EXPECT_TRUE(f.allNew());
    EXPECT_EQ(entries(f.dir), (std::vector<std::string>{"a.dat", "b.dat", "index.ini"}));
    // With no journal there is nothing to finish, which counts as success.
    EXPECT_TRUE(finishPendingReplace(f.dir.file("index.ini.journal")));  // none pending
}

TEST(Files, ForeignJournalRenamesNothing) {
    const char* journals[] = {
        "garbage",
        "kvt replace journal 1\n.victim.kvt-1\t../victim\n",  // outside the directory
        "kvt replace journal 1\nother\tvictim\n",             // not a temporary of victim
        "kvt replace journal 1\n.victim.kvt-1\tvictim",       // cut short
    };
    for (const char* j : journals) {
        test::TempDir dir;
        dir.write("victim", "keep");
        // This name does fit victim, so the journal that is cut short is refused for its missing
        // final line end alone. The file "other" is there for the journal that names it.
        dir.write(".victim.kvt-1", "evil");
        dir.write("other", "evil");
        dir.write("j", j);
        // A journal that cannot be accepted is deleted and reported as finished, so it does not
        // hold up later readers.
        EXPECT_TRUE(finishPendingReplace(dir.file("j"))) << j;
        EXPECT_EQ(dir.read("victim"), "keep") << j;
        EXPECT_FALSE(dir.exists("j")) << j;
    }
}

TEST(Files, BinaryFileReadsWritesAndSeeks) {
    test::TempDir dir;
    BinaryFile f;
    ASSERT_TRUE(f.open(dir.file("b.dat"), BinaryFile::Mode::CreateTruncate));
    ASSERT_TRUE(f.write("0123456789", 10));
    // The close is checked, and the same object is then opened again for reading.
    EXPECT_TRUE(f.close());
    ASSERT_TRUE(f.open(dir.file("b.dat"), BinaryFile::Mode::Read));
    EXPECT_EQ(f.size(), 10);
    ASSERT_TRUE(f.seek(7));
    char buf[8] = {};
    // From offset 7 only three of the ten bytes are left, so a read of eight returns 3. The zeroed
    // buffer terminates them.
    EXPECT_EQ(f.read(buf, sizeof buf), 3);
    EXPECT_STREQ(buf, "789");
}

}  // namespace kvt
