#include "core/extdata/block_list.h"

#include <cstring>

#include "core/platform/files.h"

namespace kvt {

void readBlockList(std::string_view userDir, BlockList& list) {
    list.count = 0;
    std::memset(list.entries, 0, sizeof list.entries);
    auto bytes = readWholeFile(joinPath(joinPath(userDir, "blocknew"), "blocknew.cfg"));
    if (!bytes) return;
    std::size_t n = std::min<std::size_t>(bytes->size() / sizeof(BlockEntry), 400);
    for (std::size_t i = 0; i < n; ++i) {
        BlockEntry& e = list.entries[i];
        std::memcpy(&e, bytes->data() + i * sizeof(BlockEntry), sizeof e);
        e.name[49] = '\0';
        e.stem[49] = '\0';
    }
    list.count = static_cast<int>(n);
}

}  // namespace kvt
