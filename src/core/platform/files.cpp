#include "core/platform/files.h"

#include <fcntl.h>
#include <stdio.h>  // renameat2
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "core/platform/gbk.h"

namespace kvt {

std::optional<std::filesystem::path> fsPath(std::string_view gbkPath) {
    TextConversion c = gbkToUtf8(gbkPath);
    if (!c.ok) return std::nullopt;
    return std::filesystem::path(c.text);
}

std::string joinPath(std::string_view dir, std::string_view name) {
    std::string out(dir);
    if (!out.empty() && out.back() != pathSeparator) out += pathSeparator;
    out += name;
    return out;
}

std::optional<Bytes> readWholeFile(std::string_view gbkPath, std::size_t limit) {
    BinaryFile f;
    if (!f.open(gbkPath, BinaryFile::Mode::Read)) return std::nullopt;
    Bytes out;
    // The size only guides the reservation. A device may report 0 and a file may grow meanwhile,
    // so the loop reads on to the real end.
    long long size = f.size();
    if (size > 0) out.reserve(static_cast<std::size_t>(std::min<long long>(size, limit)));
    std::uint8_t chunk[65536];
    for (;;) {
        long long n = f.read(chunk, sizeof chunk);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        // out never holds more than limit, so the subtraction cannot wrap. With a limit of 100 and
        // 90 bytes held, 10 more fit and 11 fail.
        if (static_cast<std::size_t>(n) > limit - out.size()) {
            errno = EFBIG;
            return std::nullopt;
        }
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

namespace {

namespace fs = std::filesystem;

// Built on first use, so it is ready even for a write made during static initialisation. An empty
// function means that no fault is installed.
WriteFault& installedFault() {
    static WriteFault fault;
    return fault;
}

// errno value a test wants the step to fail with; 0 lets it go ahead.
int injected(WriteStep step, const fs::path& file) {
    const WriteFault& fault = installedFault();
    return fault ? fault(step, file) : 0;
}

// The result is always false, so a caller can set errno and return in one statement.
bool failWith(int code) {
    errno = code;
    return false;
}

// Runs cleanup without letting it change the errno of the failure being reported.
template <typename F>
bool failAfter(F cleanup) {
    int saved = errno;
    cleanup();
    errno = saved;
    return false;
}

bool writeAll(int fd, const fs::path& file, const void* data, std::size_t size) {
    if (int e = injected(WriteStep::Write, file)) return failWith(e);
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    // write() may take fewer bytes than asked: if 4 of 10 are taken, the next call starts at p +
    // 4. EINTR means that nothing was taken, so the same piece is tried again.
    while (done < size) {
        ssize_t n = ::write(fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A result of 0 sets no errno and would repeat without end, so it becomes an I/O error.
        if (n == 0) return failWith(EIO);
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool syncFile(int fd, const fs::path& file) {
    if (int e = injected(WriteStep::Sync, file)) return failWith(e);
    return ::fsync(fd) == 0;
}

// Closes fd in every case; false when the system reports a failure (delayed write errors of
// some file systems only show here).
bool closeFile(int fd, const fs::path& file) {
    int e = injected(WriteStep::Close, file);
    int r = ::close(fd);
    // The injected code is set after the close, which could otherwise overwrite errno.
    if (e) return failWith(e);
    return r == 0;
}

bool renameOver(const fs::path& from, const fs::path& to) {
    if (int e = injected(WriteStep::Rename, to)) return failWith(e);
    return ::rename(from.c_str(), to.c_str()) == 0;
}

// Puts from in place of the regular file `to` by exchanging the two names atomically, then
// removes the old content, now under from's name (with keptOld, opened first and left open
// there, or −1). The same outcome as renameOver, without the flush some file systems start when
// a rename replaces a file whose new content has not been written yet (for a large unsynced
// output, most of its commit's time). Falls back to renameOver when `to` is missing or not a
// regular file, or the file system cannot exchange names.
bool exchangeOver(const fs::path& from, const fs::path& to, int* keptOld = nullptr) {
    if (int e = injected(WriteStep::Rename, to)) return failWith(e);
    struct stat st {};
    if (::lstat(to.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return renameOver(from, to);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_EXCHANGE) != 0)
        return renameOver(from, to);
    if (keptOld) *keptOld = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    ::unlink(from.c_str());  // the old content; should this fail, a hidden temporary stays
    return true;
}

// A bare name such as a.dat has an empty parent, which open() would refuse, so the current
// directory stands in for it.
fs::path directoryOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

// Makes the renames in dir durable. Best effort: some file systems refuse to sync a directory,
// and the renames themselves have already succeeded.
void syncDirectory(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The start of every temporary name for target: hidden, and recognisably ours so that a journal
// can only ever name a temporary of the file it replaces. Long names are cut so that the
// temporary's name still fits the file system's limit.
std::string temporaryPrefix(const std::string& targetName) {
    return "." + targetName.substr(0, 160) + ".kvt-";
}

// A new, empty temporary beside target, created with the permissions a new file gets (or those
// of the file it will replace); its descriptor, or −1.
int createTemporary(const fs::path& target, const struct stat* replaced, fs::path& temporary) {
    if (int e = injected(WriteStep::Create, target)) return failWith(e), -1;
    // The process id keeps processes apart and the counter keeps writers within one process apart.
    // It is atomic so that two threads cannot draw the same number.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary =
            directoryOf(target) / (temporaryPrefix(target.filename().string()) +
                                   std::to_string(::getpid()) + "-" + std::to_string(counter++));
        int fd;
        do {
            fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        // O_EXCL refuses a name already present, perhaps left by an earlier process with the same
        // id. The next round draws a new number; after 100 taken names the function gives up.
        if (fd < 0 && errno == EEXIST) continue;
        // The umask trims the mode given to open(), so the replaced file's permission bits are set
        // explicitly on the descriptor.
        if (fd >= 0 && replaced && ::fchmod(fd, replaced->st_mode & 07777) != 0) {
            failAfter([&] {
                ::close(fd);
                ::unlink(temporary.c_str());
            });
            return -1;
        }
        return fd;
    }
    return failWith(EEXIST), -1;
}

// Writes data to a new temporary beside target and flushes it to the disk; the temporary's path,
// or nullopt (nothing left behind) when any step fails.
std::optional<fs::path> writeTemporary(const fs::path& target, const void* data, std::size_t size) {
    struct stat st {};
    bool replacing = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    fs::path temporary;
    int fd = createTemporary(target, replacing ? &st : nullptr, temporary);
    if (fd < 0) return std::nullopt;
    // After a failed write or sync the descriptor is still open and is closed below with errno
    // kept. closeFile() releases it even when it fails, so that path must only unlink.
    bool ok = writeAll(fd, target, data, size) && syncFile(fd, target);
    if (!ok)
        failAfter([&] { ::close(fd); });
    else
        ok = closeFile(fd, target);
    if (!ok) {
        failAfter([&] { ::unlink(temporary.c_str()); });
        return std::nullopt;
    }
    return temporary;
}

enum class Target { Replace, InPlace };

// What writing to path means: replacing a regular file (or creating one), or writing in place.
// A symbolic link is resolved, so that the link stays and its target is replaced.
Target targetOf(fs::path& path) {
    struct stat st {};
    // lstat() does not follow a link, so a link can be told from its target here. A name that
    // cannot be examined is treated as a file still to be created.
    if (::lstat(path.c_str(), &st) != 0) return Target::Replace;
    if (S_ISLNK(st.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (!resolved)
            return Target::InPlace;  // a dangling link: creating its target loses nothing
        // The caller's path now names the link's target. The temporary is then created in the
        // target's own directory, as rename() cannot move a file across file systems.
        path = resolved;
        std::free(resolved);
        if (::stat(path.c_str(), &st) != 0) return Target::Replace;
    }
    return S_ISREG(st.st_mode) ? Target::Replace : Target::InPlace;
}

// finishPendingReplace() compares this line byte for byte and carries out no journal that starts
// differently.
constexpr std::string_view journalHeader = "kvt replace journal 1\n";

}  // namespace

// The chain stops at the first failure, and the destructor then clears up whatever was not
// committed.
bool writeWholeFile(std::string_view gbkPath, const void* data, std::size_t size) {
    StreamedFile file;
    return file.open(gbkPath) && file.write(data, size) && file.commit();
}

StreamedFile::~StreamedFile() {
    discard();
    if (m_replaced >= 0) ::close(m_replaced);
}

// Returns the writer to its closed state; with nothing open it has no effect. errno survives, so
// write() can call this and still report its own failure.
void StreamedFile::discard() {
    failAfter([&] {
        if (m_fd >= 0) ::close(m_fd);
        if (!m_temporary.empty()) ::unlink(m_temporary.c_str());
    });
    m_fd = -1;
    m_temporary.clear();
}

bool StreamedFile::open(std::string_view gbkPath, Durability durability) {
    // Opening again abandons an uncommitted file and removes its temporary.
    discard();
    m_durability = durability;
    auto p = fsPath(gbkPath);
    if (!p || p->empty()) return failWith(EINVAL);
    m_target = *p;
    if (targetOf(m_target) == Target::InPlace) {
        // A device or a pipe: there is nothing to replace; the data goes through it.
        if (int e = injected(WriteStep::Create, m_target)) return failWith(e);
        do {
            m_fd = ::open(m_target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        } while (m_fd < 0 && errno == EINTR);
        return m_fd >= 0;
    }
    struct stat st {};
    bool replacing = ::stat(m_target.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    fs::path temporary;
    m_fd = createTemporary(m_target, replacing ? &st : nullptr, temporary);
    // createTemporary() sets the path even when it fails, and the name may then belong to someone
    // else's file. It is kept only with a valid descriptor, so that discard() cannot unlink that
    // file.
    if (m_fd >= 0) m_temporary = temporary;
    return m_fd >= 0;
}

bool StreamedFile::write(const void* data, std::size_t size) {
    if (m_fd < 0) return failWith(EBADF);
    if (writeAll(m_fd, m_target, data, size)) return true;
    discard();
    return false;
}

bool StreamedFile::reserve(std::size_t bytes) {
    if (m_fd < 0 || m_temporary.empty() || bytes == 0) return false;
    return ::fallocate(m_fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes)) == 0;
}

bool StreamedFile::commit() {
    if (m_fd < 0) return failWith(EBADF);
    bool inPlace = m_temporary.empty();
    if (!inPlace && m_durability == Durability::Synced && !syncFile(m_fd, m_target))
        return failAfter([&] { discard(); });
    int fd = m_fd;
    m_fd = -1;
    if (!closeFile(fd, m_target)) return failAfter([&] { discard(); });
    if (inPlace) return true;
    bool synced = m_durability == Durability::Synced;
    if (m_replaced >= 0) ::close(std::exchange(m_replaced, -1));
    if (!(synced ? renameOver(m_temporary, m_target)
                 : exchangeOver(m_temporary, m_target, m_keepReplaced ? &m_replaced : nullptr)))
        return failAfter([&] { discard(); });
    m_temporary.clear();
    if (synced) syncDirectory(directoryOf(m_target));
    return true;
}

void ReplaceSet::add(std::string gbkPath, Bytes content) {
    m_files.emplace_back(std::move(gbkPath), std::move(content));
}

bool ReplaceSet::commit() {
    auto journal = fsPath(m_journal);
    if (!journal || journal->filename().empty()) return failWith(EINVAL);
    if (m_files.empty()) return true;
    const fs::path dir = directoryOf(*journal);
    struct Staged {
        fs::path target;
        fs::path temporary;
    };
    std::vector<Staged> staged;
    auto removeStaged = [&] {
        for (const Staged& s : staged) ::unlink(s.temporary.c_str());
    };
    // All names are checked before any temporary is created, so a bad one needs no cleanup.
    std::vector<fs::path> targets;
    for (const auto& [gbkPath, content] : m_files) {
        auto target = fsPath(gbkPath);
        // Directories are compared as path texts: data/a and ./data/a do not match, although they
        // name the same place.
        if (!target || directoryOf(*target) != dir) return failWith(EINVAL);
        std::string name = target->filename().string();
        // Tab and newline separate the journal's fields and lines, so a name containing one could
        // not be read back.
        if (name.empty() || name.find_first_of("\t\n") != std::string::npos)
            return failWith(EINVAL);
        targets.push_back(*target);
    }
    // An earlier commit cut short is completed first, so that its journal cannot later be
    // applied over this one's files.
    if (!finishPendingReplace(m_journal)) return false;

    // Each line holds a temporary's name, a tab and its target's name, without directories. For
    // a.dat, process 812 and counter 0 that is .a.dat.kvt-812-0, tab, a.dat.
    std::string text(journalHeader);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const Bytes& content = m_files[i].second;
        auto temporary = writeTemporary(targets[i], content.data(), content.size());
        if (!temporary) return failAfter(removeStaged);
        staged.push_back({targets[i], *temporary});
        text += temporary->filename().string() + '\t' + targets[i].filename().string() + '\n';
    }
    // The commit point: from here on the new contents win, even over a crash.
    if (!writeWholeFile(m_journal, text)) return failAfter(removeStaged);
    for (const Staged& s : staged)
        if (!renameOver(s.temporary, s.target)) return false;  // the journal finishes it later
    // The renames are flushed before the journal goes. In the other order a crash could lose a
    // rename with nothing left to repeat it.
    syncDirectory(dir);
    ::unlink(journal->c_str());
    return true;
}

bool finishPendingReplace(std::string_view gbkJournalPath) {
    auto journal = fsPath(gbkJournalPath);
    if (!journal) return failWith(EINVAL);
    struct stat st {};
    // Only a missing journal means there is nothing to do. After another error, such as denied
    // access, a journal may still exist, so the call fails.
    if (::lstat(journal->c_str(), &st) != 0) return errno == ENOENT;
    auto bytes = readWholeFile(gbkJournalPath);
    if (!bytes) return false;
    std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    const fs::path dir = directoryOf(*journal);
    std::vector<std::pair<std::string, std::string>> renames;
    bool ours = text.substr(0, journalHeader.size()) == journalHeader;
    text.remove_prefix(ours ? journalHeader.size() : text.size());
    // The whole journal is parsed before the first rename, and one bad line rejects all of it, so
    // a doubtful journal is never carried out in part.
    while (ours && !text.empty()) {
        std::size_t end = text.find('\n');
        // Without a newline, end is npos and the line takes the rest of the text; the check below
        // then rejects it as cut short.
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        std::size_t tab = line.find('\t');
        std::string temporary(line.substr(0, tab));
        std::string target(tab == std::string_view::npos ? std::string_view()
                                                         : line.substr(tab + 1));
        // Only a temporary of the named file, both plain names inside the journal's directory.
        ours = end != std::string_view::npos && !target.empty() && target != "." &&
               target != ".." && temporary.find('/') == std::string::npos &&
               target.find('/') == std::string::npos && target.find('\t') == std::string::npos &&
               temporary.rfind(temporaryPrefix(target), 0) == 0;
        renames.emplace_back(std::move(temporary), std::move(target));
    }
    if (ours) {
        // Replaying is repeatable: if the first of two files was already renamed, its temporary is
        // missing and only the second moves. A failed rename keeps the journal for a later call.
        for (const auto& [temporary, target] : renames) {
            struct stat ts {};
            fs::path from = dir / temporary;
            if (::lstat(from.c_str(), &ts) != 0) continue;  // renamed before the interruption
            if (!S_ISREG(ts.st_mode)) continue;
            if (!renameOver(from, dir / target)) return false;
        }
        syncDirectory(dir);
    }
    ::unlink(journal->c_str());
    return true;
}

// The previous fault is kept and put back by the destructor, so nested objects must end in reverse
// order of their creation.
ScopedWriteFault::ScopedWriteFault(WriteFault fault) : m_previous(std::move(installedFault())) {
    installedFault() = std::move(fault);
}

ScopedWriteFault::~ScopedWriteFault() {
    installedFault() = std::move(m_previous);
}

bool removeFile(std::string_view gbkPath) {
    auto p = fsPath(gbkPath);
    return p && ::unlink(p->c_str()) == 0;
}

bool fileExists(std::string_view gbkPath) {
    auto p = fsPath(gbkPath);
    std::error_code ec;
    // A link to a regular file counts, a directory does not. With the error_code form a failed
    // query gives false instead of an exception.
    return p && std::filesystem::is_regular_file(*p, ec);
}

bool ensureDirectory(std::string_view gbkPath) {
    auto p = fsPath(gbkPath);
    if (!p) return false;
    std::error_code ec;
    // The result is ignored because it is also false for a directory that already exists; the
    // check after it decides.
    std::filesystem::create_directories(*p, ec);
    return std::filesystem::is_directory(*p, ec);
}

BinaryFile::~BinaryFile() {
    close();
}

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : m_fd(other.m_fd) {
    // The source gives up the descriptor, or both destructors would close it.
    other.m_fd = -1;
}

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
    // Without this test, assigning an object to itself would close its own file.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool BinaryFile::open(std::string_view gbkPath, Mode mode) {
    close();
    auto p = fsPath(gbkPath);
    if (!p) return false;
    int flags = O_CLOEXEC;
    switch (mode) {
        case Mode::Read:
            flags |= O_RDONLY;
            break;
        case Mode::CreateTruncate:
            flags |= O_WRONLY | O_CREAT | O_TRUNC;
            break;
        case Mode::ReadWrite:
            // There is no O_TRUNC here, so existing content stays and writing starts over it at
            // offset 0.
            flags |= O_RDWR | O_CREAT;
            break;
    }
    do {
        m_fd = ::open(p->c_str(), flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd >= 0 && mode == Mode::Read) {
        struct stat st {};
        // open() accepts a directory for reading although read() then fails, so it is refused at
        // once.
        if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) close();
    }
    return m_fd >= 0;
}

bool BinaryFile::close() {
    // Closing an unopened or already closed file counts as success, which lets open() and the
    // destructor call this freely.
    if (m_fd < 0) return true;
    int r = ::close(m_fd);
    m_fd = -1;
    return r == 0;
}

long long BinaryFile::read(void* buffer, std::size_t size) {
    if (m_fd < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
    // Short reads are joined: a pipe that yields 3 and then 5 bytes fills a request for 8. A
    // smaller total therefore means the end was reached.
    while (done < size) {
        ssize_t n = ::read(m_fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

bool BinaryFile::write(const void* data, std::size_t size) {
    if (m_fd < 0) return false;
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::write(m_fd, p + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool BinaryFile::seek(long long offset) {
    // The offset counts from the start of the file. A pipe cannot seek, so the result is false
    // there.
    return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

long long BinaryFile::size() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace kvt
