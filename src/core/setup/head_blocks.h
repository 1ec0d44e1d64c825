#pragma once
// The blocks of a scheme head that the opening, fees and closing pages edit and copy in and out
// whole.

#include <cstring>

#include "core/scheme/scheme_types.h"

namespace kvt {

enum class HeadBlock { Opening, Fees, Closing };

// Copies block's bytes of from into to; the rest of to stays as it is.
inline void copyHeadBlock(HeadBlock block, SchemeHead& to, const SchemeHead& from) {
    std::size_t begin = openingBlockBegin, end = openingBlockEnd;
    if (block == HeadBlock::Fees) {
        begin = feesBlockBegin;
        end = feesBlockEnd;
    } else if (block == HeadBlock::Closing) {
        begin = closingBlockBegin;
        end = closingBlockEnd;
    }
    std::memcpy(reinterpret_cast<std::uint8_t*>(&to) + begin,
                reinterpret_cast<const std::uint8_t*>(&from) + begin, end - begin);
}

}  // namespace kvt
