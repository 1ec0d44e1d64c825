#pragma once
// The host's user directory: custom blocks ("blocknew"), "user.ini", and the plug-in's folders.
// Made with useful contents on first use.

#include <string>
#include <vector>

#include "host/data/market_data.h"

namespace kvt::hostdata {

struct Block {
    std::string name;                                      // GBK display name
    std::string stem;                                      // file stem
    std::vector<std::pair<int, std::string>> instruments;  // market, code
};

// Creates the directory and what is missing in it: the folders backtor, extdata and blocknew,
// and, when there is no block list yet, a few custom blocks of the data's instruments.
// Returns false when the directory cannot be created.
bool ensureUserDirectory(const std::string& userDir, const MarketData& data);

// Writes the block list (120-byte records) and one .blk file per block.
bool writeBlocks(const std::string& userDir, const std::vector<Block>& blocks);

// A block file line: "1600000" (market digit, code) or "31#00700" (market, '#', code).
std::string blockLine(int market, const std::string& code);

}  // namespace kvt::hostdata
