#pragma once

#include <string_view>

#include "core/boundary/global_state.h"

namespace kvt {

// Re-reads the host's custom block list "blocknew/blocknew.cfg" under userDir: 120-byte
// records until the file ends or 400 are held, each with its two texts forced to end in NUL.
// A missing file leaves the list empty.
void readBlockList(std::string_view userDir, BlockList& list);

}  // namespace kvt
