#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/contract/host_records.h"

namespace kvt {

// Re-reads the host's custom block list "blocknew/blocknew.cfg" under userDir: 120-byte
// records until the file ends or 400 are held, each with its two texts forced to end in NUL.
// A missing file leaves the list empty. No more of the file than 400 records is read.
void readBlockList(std::string_view userDir, BlockList& list);

struct BlockMember {
    int market = 0;    // 0 to 255
    std::string code;  // at most 22 bytes
};

// The members of a block file ("blocknew/STEM.blk"), in file order: one per line, either the
// market as one digit followed by the code ("1600000") or market, '#' and code ("74#SPX"), with
// CR LF or LF line ends, blanks around a line ignored. Blank lines and lines that name no market
// from 0 to 255 or no code of 1 to 22 bytes are skipped.
std::vector<BlockMember> blockMembers(std::string_view text);

// The members of the block with file stem stem under userDir; empty when the file cannot be
// read or the stem could leave the block folder.
std::vector<BlockMember> readBlockMembers(std::string_view userDir, std::string_view stem);

}  // namespace kvt
