#pragma once
// The instrument universes a definition of extended data can name, as the host lists them, and
// the A-share rule that picks universe 0 out of universe 1.

#include <array>
#include <string_view>
#include <vector>

#include "core/scheme/scheme_types.h"

namespace kvt {

enum class ExtUniverse : int {
    AShares = 0,      // "沪深京A股"
    AllDomestic = 1,  // "所有沪深京"
    CustomBlock = 2,  // "自定义板块"
    Etf = 3,
    ConvertibleBonds = 4,
    SectorIndices = 5,
    DomesticFutures = 6,
    HongKong = 7,
    Us = 8,
    Main = 9,  // "A股,ETF,可转债,主要板指等"
};
inline constexpr int extUniverseCount = 10;

// The lists of universes 0, 1 and 3..9 (that of 2, a custom block, is read when it is computed).
struct ExtUniverses {
    std::array<std::vector<InstrumentRef>, extUniverseCount> lists;
};

// Market 0: codes starting "00" or "30"; market 1: "6"; market 2: "43", "83", "87" or "92".
bool isAShareCode(int market, std::string_view code);

// Fills every list from the host: request 106 with selector 0 (universes 1 and 0) and 11
// (universe 9), request 134 for the categories of universes 3..8. A list request that answers
// nothing leaves its list and the lists after it empty; a category that answers nothing leaves
// only its own.
void LoadUniverses(ExtUniverses& universes);

// Universes 6, 7 and 8 hold instruments outside the stock markets.
inline bool isNonStockUniverse(int universe) {
    return universe >= 6 && universe <= 8;
}

}  // namespace kvt
