#pragma once
// Files named by GBK path text. The conversion of a path's GBK text to the file system's
// encoding happens in fsPath() and nowhere else. Files are never locked: other readers and
// writers may use a file while we hold it open, as the host and the terminal's own formula
// engine do with ours.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvt {

using Bytes = std::vector<std::uint8_t>;

// The directory separator that path texts are built with.
inline constexpr char pathSeparator = '/';

// A GBK path text as a file system path; nullopt when the text is not valid GBK.
std::optional<std::filesystem::path> fsPath(std::string_view gbkPath);

// dir + name, inserting a separator when dir does not end with one.
std::string joinPath(std::string_view dir, std::string_view name);

// The whole content of a file; nullopt when it cannot be opened or read.
std::optional<Bytes> readWholeFile(std::string_view gbkPath);

// Creates or truncates the file and writes data in one piece; false when that fails.
bool writeWholeFile(std::string_view gbkPath, const void* data, std::size_t size);
inline bool writeWholeFile(std::string_view gbkPath, std::string_view text) {
    return writeWholeFile(gbkPath, text.data(), text.size());
}
inline bool writeWholeFile(std::string_view gbkPath, const Bytes& bytes) {
    return writeWholeFile(gbkPath, bytes.data(), bytes.size());
}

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
    void close();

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
