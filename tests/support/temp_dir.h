/*
 * Makes a uniquely named directory under the system's temporary path and deletes it with all its
 * contents when the object goes. The helpers take names relative to that directory.
 */
#pragma once
// A fresh directory for one test, removed afterwards. path() ends with a separator, as the
// user directory does.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvt::test {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kvt-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable buffer, and returns
        // null on failure.
        char* made = mkdtemp(pattern.data());
        m_path = made ? made : pattern;
    }
    ~TempDir() {
        // The error code form does not throw on file system errors, which matters in a destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    // A copy would delete the directory while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return m_path + "/"; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

    void write(const std::string& name, const std::string& content) const {
        // Lets a name contain subdirectories.
        std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
        // The temporary stream closes at the end of the statement, so the content can be read
        // straight afterwards.
        std::ofstream(file(name), std::ios::binary) << content;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(file(name)); }
    std::uintmax_t size(const std::string& name) const {
        return std::filesystem::file_size(file(name));
    }

private:
    std::string m_path;
};

}  // namespace kvt::test
