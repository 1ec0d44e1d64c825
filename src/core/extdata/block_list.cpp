/*
 * Reads custom blocks in two steps: fixed-size records give the blocks and their file stems, and a
 * stem leads to the text file that lists one block's members. The parsing in blockMembers works on
 * text alone, and readBlockMembers feeds it a file's bytes. Unusable lines are dropped singly and
 * failed reads give empty results, so a caller cannot tell a missing file from an empty one.
 */
#include "core/extdata/block_list.h"

#include <cstring>

#include "core/platform/files.h"

namespace kvt {
namespace {

constexpr std::size_t maxBlocks = 400;
constexpr std::size_t maxCodeBytes = 22;

std::string blockFolder(std::string_view userDir) {
    return joinPath(userDir, "blocknew");
}

// A decimal market number from 0 to 255, or −1.
int marketOf(std::string_view digits) {
    // Three digits at most keep the sum below 1000, so it cannot overflow. "74" gives 7, then 7 *
    // 10 + 4 = 74; "256" is refused at the end.
    if (digits.empty() || digits.size() > 3) return -1;
    int m = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        m = m * 10 + (c - '0');
    }
    return m <= 255 ? m : -1;
}

}  // namespace

void readBlockList(std::string_view userDir, BlockList& list) {
    // Cleared before the file is opened, so a failed read cannot leave the previous list standing.
    list.count = 0;
    std::memset(list.entries, 0, sizeof list.entries);
    BinaryFile f;
    if (!f.open(joinPath(blockFolder(userDir), "blocknew.cfg"), BinaryFile::Mode::Read)) return;
    long long got = f.read(list.entries, sizeof list.entries);
    if (got <= 0) {
        std::memset(list.entries, 0, sizeof list.entries);
        return;
    }
    // Whole records only: 250 bytes at 120 each give 2 blocks, and the 10 bytes left over are
    // wiped below.
    std::size_t n = std::min(static_cast<std::size_t>(got) / sizeof(BlockEntry), maxBlocks);
    // A record cut short at the end of the file is not a block.
    std::memset(reinterpret_cast<char*>(list.entries) + n * sizeof(BlockEntry), 0,
                sizeof list.entries - n * sizeof(BlockEntry));
    for (std::size_t i = 0; i < n; ++i) {
        list.entries[i].name[49] = '\0';
        list.entries[i].stem[49] = '\0';
    }
    list.count = static_cast<int>(n);
}

std::vector<BlockMember> blockMembers(std::string_view text) {
    std::vector<BlockMember> out;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The text moves on before the line is judged, so the skips below cannot meet the same
        // line again. A last line without a line feed uses up the rest.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // An empty line must stop here, because substr(1) below would throw on it.
        if (line.empty()) continue;
        std::size_t hash = line.find('#');
        // Without '#' the first character alone is the market. "#SPX" has no digits before its
        // mark, so marketOf returns −1 and the line is skipped.
        int market = hash == std::string_view::npos ? marketOf(line.substr(0, 1))
                                                    : marketOf(line.substr(0, hash));
        std::string_view code =
            hash == std::string_view::npos ? line.substr(1) : line.substr(hash + 1);
        if (market < 0 || code.empty() || code.size() > maxCodeBytes) continue;
        out.push_back({market, std::string(code)});
    }
    return out;
}

std::vector<BlockMember> readBlockMembers(std::string_view userDir, std::string_view stem) {
    // The stem comes from the block list, a file of the host's: it names a file in the block
    // folder and nothing else.
    if (stem.empty() || stem.find_first_of("/\\") != std::string_view::npos || stem == "." ||
        stem == "..")
        return {};
    auto bytes = readWholeFile(joinPath(blockFolder(userDir), std::string(stem) + ".blk"));
    if (!bytes) return {};
    return blockMembers(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace kvt
