#include "core/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

std::optional<Bytes> readWholeFile(std::string_view gbkPath) {
    BinaryFile f;
    if (!f.open(gbkPath, BinaryFile::Mode::Read)) return std::nullopt;
    Bytes out;
    long long size = f.size();
    if (size > 0) out.reserve(static_cast<std::size_t>(size));
    std::uint8_t chunk[65536];
    for (;;) {
        long long n = f.read(chunk, sizeof chunk);
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        out.insert(out.end(), chunk, chunk + n);
    }
    return out;
}

bool writeWholeFile(std::string_view gbkPath, const void* data, std::size_t size) {
    BinaryFile f;
    if (!f.open(gbkPath, BinaryFile::Mode::CreateTruncate)) return false;
    return f.write(data, size);
}

bool removeFile(std::string_view gbkPath) {
    auto p = fsPath(gbkPath);
    return p && ::unlink(p->c_str()) == 0;
}

bool fileExists(std::string_view gbkPath) {
    auto p = fsPath(gbkPath);
    std::error_code ec;
    return p && std::filesystem::is_regular_file(*p, ec);
}

bool ensureDirectory(std::string_view gbkPath) {
    auto p = fsPath(gbkPath);
    if (!p) return false;
    std::error_code ec;
    std::filesystem::create_directories(*p, ec);
    return std::filesystem::is_directory(*p, ec);
}

BinaryFile::~BinaryFile() { close(); }

BinaryFile::BinaryFile(BinaryFile&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }

BinaryFile& BinaryFile::operator=(BinaryFile&& other) noexcept {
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
        case Mode::Read: flags |= O_RDONLY; break;
        case Mode::CreateTruncate: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
        case Mode::ReadWrite: flags |= O_RDWR | O_CREAT; break;
    }
    do {
        m_fd = ::open(p->c_str(), flags, 0644);
    } while (m_fd < 0 && errno == EINTR);
    if (m_fd >= 0 && mode == Mode::Read) {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || S_ISDIR(st.st_mode)) close();
    }
    return m_fd >= 0;
}

void BinaryFile::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

long long BinaryFile::read(void* buffer, std::size_t size) {
    if (m_fd < 0) return -1;
    auto* p = static_cast<char*>(buffer);
    std::size_t done = 0;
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
    return m_fd >= 0 && ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == offset;
}

long long BinaryFile::size() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

}  // namespace kvt
