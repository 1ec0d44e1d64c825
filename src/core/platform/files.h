#pragma once
// Files named by GBK path text. The conversion of a path's GBK text to the file system's
// encoding happens in fsPath() and nowhere else. Files are never locked: other readers and
// writers may use a file while we hold it open, as the host and the terminal's own formula
// engine do with ours.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvt {

using Bytes = std::vector<std::uint8_t>;

// The directory separator that path texts are built with.
inline constexpr char pathSeparator = '/';

// A GBK path text as a file system path; nullopt when the text is not valid GBK.
std::optional<std::filesystem::path> fsPath(std::string_view gbkPath);

// dir + name, inserting a separator when dir does not end with one.
std::string joinPath(std::string_view dir, std::string_view name);

// No file the system reads is anywhere near this long; a device that never ends (/dev/zero)
// is refused here instead of filling the memory.
inline constexpr std::size_t maxWholeFileBytes = std::size_t{1} << 30;

// The whole content of a file; nullopt when it cannot be opened or read, or when it holds more
// than limit bytes (errno EFBIG).
std::optional<Bytes> readWholeFile(std::string_view gbkPath, std::size_t limit = maxWholeFileBytes);

// Creates the file or replaces its content with data, in one piece. A regular file (or a missing
// one) is never overwritten in place: the data goes to a temporary file beside it, is flushed to
// the disk and renamed over the old file, so a full disk or a crash part-way leaves the old
// content whole, never a part of the new one; a replaced file keeps its permissions. A symbolic
// link is followed and its target replaced. Anything else under the name (a device such as
// /dev/stdout, a pipe) is written in place. False when any write, the flush, the close or the
// rename fails (the temporary is then removed); errno tells why.
bool writeWholeFile(std::string_view gbkPath, const void* data, std::size_t size);
inline bool writeWholeFile(std::string_view gbkPath, std::string_view text) {
    return writeWholeFile(gbkPath, text.data(), text.size());
}
inline bool writeWholeFile(std::string_view gbkPath, const Bytes& bytes) {
    return writeWholeFile(gbkPath, bytes.data(), bytes.size());
}

// A file written piece by piece with the guarantees of writeWholeFile, for output too large to
// hold whole: a regular file (or a missing one) is written to a temporary beside it that commit()
// flushes and renames over it; a device or a pipe is written in place. A writer destroyed before
// commit() removes its temporary, so that the old file stays as it was. Each call returns false
// when a step failed (errno tells why); the writer is then spent and its temporary removed.
class StreamedFile {
public:
    // Synced: commit() puts the content on the disk before the rename, so that even a crash
    // cannot leave a short file in place of the old one (settings, stores). Unsynced: the rename
    // still replaces the old file only by a whole new one, but the content may reach the disk
    // later; for large outputs that a run can write again, where syncing would cost more than the
    // run itself.
    enum class Durability { Synced, Unsynced };

    StreamedFile() = default;
    ~StreamedFile();
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;

    bool open(std::string_view gbkPath, Durability durability = Durability::Synced);
    bool write(const void* data, std::size_t size);
    bool commit();
    // Sets aside room on the disk for the first `bytes` of the file at once, which costs the
    // file system less than taking it page by page as the writes come. The file's size stays
    // what is written. Best effort: false when the file system cannot (nothing else changes).
    bool reserve(std::size_t bytes);

    // Unsynced: commit() keeps the content it replaced open while it removes its name, so that
    // freeing its pages (which takes a while for a large file) waits for the last close, and
    // takeReplaced() hands the descriptor over (−1 when nothing was kept), for the caller to
    // close when it suits. A descriptor not taken is closed with the writer.
    void keepReplacedOpen() { m_keepReplaced = true; }
    int takeReplaced() { return std::exchange(m_replaced, -1); }

private:
    void discard();

    std::filesystem::path m_target;
    std::filesystem::path m_temporary;  // empty when writing in place
    int m_fd = -1;
    int m_replaced = -1;
    Durability m_durability = Durability::Synced;
    bool m_keepReplaced = false;
};

// Files of one directory that replace their predecessors together, as a store's index and its
// record files do: after commit() a reader sees every file new or every file as it was, never a
// mixture. commit() writes each content to a temporary beside its file and flushes it; a failure
// there removes the temporaries and leaves every file untouched. The commit point is a journal
// that names the temporaries and their files, put in place by a rename; then the temporaries are
// renamed over their files and the journal removed. Should a rename fail or the process die after
// the commit point, the journal stays, and finishPendingReplace(), which every reader of the files
// calls before reading them, completes the renames.
class ReplaceSet {
public:
    // The journal's path; the files added must lie in its directory.
    explicit ReplaceSet(std::string gbkJournalPath) : m_journal(std::move(gbkJournalPath)) {}

    void add(std::string gbkPath, Bytes content);
    void add(std::string gbkPath, std::string_view content) {
        add(std::move(gbkPath), Bytes(content.begin(), content.end()));
    }
    void add(std::string gbkPath, const void* data, std::size_t size) {
        const auto* p = static_cast<const std::uint8_t*>(data);
        add(std::move(gbkPath), Bytes(p, p + size));
    }

    // True when every file holds its new content; errno tells why not.
    bool commit();

private:
    std::string m_journal;
    std::vector<std::pair<std::string, Bytes>> m_files;
};

// Completes a set whose journal is still present (a commit interrupted after its commit point).
// True when no journal is left: there was none, or its renames are done. A journal that is not one
// of ours, or that names files outside its directory, is removed without renaming anything.
bool finishPendingReplace(std::string_view gbkJournalPath);

// The steps of a write, for tests that make one of them fail.
enum class WriteStep { Create, Write, Sync, Close, Rename };

// A test's fault injection: called before each step with the file the step concerns (for Create,
// Write, Sync and Close the temporary or the file written in place; for Rename the file being
// replaced). A non-zero result makes the step fail with that errno value (ENOSPC for a full disk),
// as if the system had refused it. Installed for the life of the object; not for use while other
// threads write files.
using WriteFault = std::function<int(WriteStep step, const std::filesystem::path& file)>;
class ScopedWriteFault {
public:
    explicit ScopedWriteFault(WriteFault fault);
    ~ScopedWriteFault();
    ScopedWriteFault(const ScopedWriteFault&) = delete;
    ScopedWriteFault& operator=(const ScopedWriteFault&) = delete;

private:
    WriteFault m_previous;
};

bool removeFile(std::string_view gbkPath);
bool fileExists(std::string_view gbkPath);
// Creates the directory and its parents when missing; true when it exists afterwards.
bool ensureDirectory(std::string_view gbkPath);

// A file opened for sequential binary reading or writing, closed by the destructor.
class BinaryFile {
public:
    enum class Mode { Read, CreateTruncate, ReadWrite };

    BinaryFile() = default;
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;
    BinaryFile(BinaryFile&& other) noexcept;
    BinaryFile& operator=(BinaryFile&& other) noexcept;

    bool open(std::string_view gbkPath, Mode mode);
    bool isOpen() const { return m_fd >= 0; }
    // False when the system reports an error on closing (for a written file: data may be lost).
    bool close();

    // Bytes read (fewer at the end of the file), or −1 on failure.
    long long read(void* buffer, std::size_t size);
    // True when all bytes were written.
    bool write(const void* data, std::size_t size);
    bool seek(long long offset);
    long long size() const;

private:
    int m_fd = -1;
};

}  // namespace kvt
