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
#include "fuzz/fuzz_support.h"

using namespace kvt::fuzz;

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
