// Scheme files of any content: reading never runs past the block, a loadable block hands out
// only the instruments it holds, every text ends inside its field, and a block written back
// reads back byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/platform/files.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"

namespace {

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
};

template <std::size_t N>
void requireBounded(const char (&field)[N]) {
    if (strnlen(field, N) >= N) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzDir dir;
    const std::string file = dir.path + "in.tes";
    if (!kvt::writeWholeFile(file, data, size)) std::abort();
    kvt::SchemeRead read = kvt::readSchemeFile(file);
    if (!read.opened || read.fileLength != static_cast<long long>(size)) std::abort();
    if (read.record.size() < kvt::schemeMinimumSize) std::abort();
    requireBounded(read.record.head().referenceCode);
    for (std::size_t i = 0; i < read.record.instrumentSlots(); ++i) {
        kvt::InstrumentRef r = read.record.instrument(i);
        requireBounded(r.code);
        requireBounded(r.name);
    }
    if (kvt::isSchemeLoadable(read)) {
        std::vector<kvt::InstrumentRef> list = read.record.instruments();
        if (list.size() != static_cast<std::size_t>(read.record.instrumentCount())) std::abort();
        // Saved as the window saves it and read again: the same block.
        kvt::SchemeHead head = read.record.head();
        kvt::SchemeRecord block = kvt::schemeFileBlock(head.period, head.priceAdjust, head, list);
        const std::string out = dir.path + "out.tes";
        if (!kvt::writeSchemeFile(out, block)) std::abort();
        kvt::SchemeRead again = kvt::readSchemeFile(out);
        if (again.record.bytes() != block.bytes() || !kvt::isSchemeLoadable(again)) std::abort();
        kvt::removeFile(out);
    }
    kvt::FormulaEntry entry = kvt::zeroed<kvt::FormulaEntry>();
    kvt::SelectionState state{true, false, false, &entry, &read.record};
    (void)kvt::checkFormulaSelection(state);
    kvt::removeFile(file);
    return 0;
}
