#pragma once
// What the fuzz targets of the stores share: a private directory, bounded-text checks and the
// cutting of one input into several files.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace kvt::fuzz {

// One private directory for the process, removed at exit; in memory where the system has a
// memory file system, since every save flushes its files to the disk.
struct FuzzDir {
    std::string path;
    FuzzDir() {
        std::error_code ec;
        std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
        std::string pattern = (base / "kvt-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path = pattern + "/";
    }
    ~FuzzDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    FuzzDir(const FuzzDir&) = delete;
    FuzzDir& operator=(const FuzzDir&) = delete;
};

// A fixed-width text field must end inside its field.
template <std::size_t N>
void requireBounded(const char (&field)[N]) {
    if (strnlen(field, N) >= N) std::abort();
}

// The input as parts: each but the last is a little-endian u16 length and that many bytes.
inline std::vector<std::string_view> parts(const std::uint8_t* data, std::size_t size, int count) {
    std::vector<std::string_view> out;
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    for (int i = 0; i + 1 < count; ++i) {
        std::size_t n = rest.size() < 2 ? 0
                                        : static_cast<unsigned char>(rest[0]) |
                                              static_cast<unsigned char>(rest[1]) << 8;
        rest.remove_prefix(std::min<std::size_t>(2, rest.size()));
        n = std::min(n, rest.size());
        out.push_back(rest.substr(0, n));
        rest.remove_prefix(n);
    }
    out.push_back(rest);
    return out;
}

inline void put(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kvt::fuzz
