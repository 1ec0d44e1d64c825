// Block lists and block files of any content: at most 400 blocks, every text ending inside its
// field, members with markets 0 to 255 and codes of 1 to 22 bytes, and member files read only
// from the block folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "core/extdata/block_list.h"
#include "fuzz/fuzz_support.h"

using namespace kvt::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzDir dir;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (const kvt::BlockMember& m : kvt::blockMembers(bytes))
        if (m.market < 0 || m.market > 255 || m.code.empty() || m.code.size() > 22) std::abort();

    const std::string user = dir.path + "user/";
    std::filesystem::create_directories(user + "blocknew");
    std::ofstream(user + "blocknew/blocknew.cfg", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The same bytes serve as every block's member file that the list may name.
    std::ofstream(user + "blocknew/ZXG.blk", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    auto list = std::make_unique<kvt::BlockList>();
    kvt::readBlockList(user, *list);
    if (list->count < 0 || list->count > 400 || static_cast<std::size_t>(list->count) > size / 120)
        std::abort();
    for (int i = 0; i < list->count; ++i) {
        const kvt::BlockEntry& e = list->entries[i];
        if (strnlen(e.name, sizeof e.name) >= sizeof e.name ||
            strnlen(e.stem, sizeof e.stem) >= sizeof e.stem)
            std::abort();
        for (const kvt::BlockMember& m : kvt::readBlockMembers(user, e.stem))
            if (m.market > 255 || m.code.size() > 22) std::abort();
    }
    std::error_code ec;
    std::filesystem::remove_all(user, ec);
    return 0;
}
