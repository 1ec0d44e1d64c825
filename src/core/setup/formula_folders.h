#pragma once
// The folders and leaves of the formula trees: the formula page's and the composite editor's
// (which has no composite folder), and what selecting one of their items chooses.

#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/scheme/composite_store.h"

namespace kvt {

// An item's data: its category in the high 16 bits, its index in the low 16 bits.
enum class TreeCategory : std::uint16_t {
    Indicator = 0,
    Condition = 1,
    Expert = 2,
    Tradable = 7,             // a technical indicator whose flags hold indexFlagTradable
    TradableBarwise = 8,      // understood when selected, never created
    TradableWithAccount = 9,  // understood when selected, never created
    Composite = 10,           // index: position in compositeFormulas
};
inline constexpr std::uint16_t folderIndex = 20000;  // the index of every folder

constexpr std::uint32_t treeItemData(TreeCategory category, std::uint16_t index) {
    return static_cast<std::uint32_t>(category) << 16 | index;
}
constexpr std::uint16_t treeCategoryOf(std::uint32_t data) {
    return static_cast<std::uint16_t>(data >> 16);
}
constexpr std::uint16_t treeIndexOf(std::uint32_t data) {
    return static_cast<std::uint16_t>(data & 0xFFFF);
}

// The tree's four images, by position in its image list: the resources 4142, 4141, 4140, 4143.
inline constexpr int treeImageResources[4] = {4142, 4141, 4140, 4143};
inline constexpr int folderImage = 0;
inline constexpr int iconFormulaImage = 1;  // a formula whose flags hold indexFlagIcon; composites
inline constexpr int plainFormulaImage = 2;

struct FormulaTreeNode {
    std::string text;  // GBK
    int image = folderImage;
    std::uint32_t data = 0;
    bool expanded = false;  // folders: shown open after a rebuild
    std::vector<FormulaTreeNode> children;
};

// A formula's leaf text: its short name, " - " and its description.
std::string formulaLeafText(const tag_INDEXINFO& info);

// The folders in their order: "可交易指标公式" (the tradable indicators, open when it has any),
// "技术指标公式", "条件选股公式", "专家系统公式" (open when there is no tradable indicator),
// each with the library's formulas of its kind in library order; then, when composites is not
// null, "复合公式" (open) with one leaf per composite. A null library gives empty folders.
std::vector<FormulaTreeNode> formulaTreeFolders(CMainCalcInterface* library,
                                                const CompositeState* composites);

// What selecting an item chooses.
struct TreeChoice {
    bool leaf = false;       // a leaf below a folder
    bool composite = false;  // category 10: index is the composite's position
    std::uint8_t type = 0;   // the formula type shown (tradable categories count as 0)
    std::uint16_t index = 0;
    bool tradable = false;
    bool barwise = false;
    bool accountFunctions = false;
};
TreeChoice treeChoiceOf(std::uint32_t data, bool hasParent);

}  // namespace kvt
