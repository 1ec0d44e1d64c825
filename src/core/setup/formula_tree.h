#pragma once
// What the formula tree of the formula page (and of the composite editor) holds: its folders and
// leaves in order, with their texts, images and item data; what selecting or opening an item
// means; and where a formula entry is found again.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// The kind of a tree item, the high half of its item data. The three formula types, then the
// tradable indicators: the tree files them in a folder of their own as Tradable; the selection
// rules also understand the bar-by-bar and account-function kinds, which no tree makes.
enum class TreeCategory : std::uint16_t {
    Indicator = 0,
    Condition = 1,
    Expert = 2,
    Tradable = 7,
    TradableBarwise = 8,
    TradableAccount = 9,
    Composite = 10,
};

// The index half of a folder's item data; a leaf's is the formula's number or the composite's
// position.
inline constexpr std::uint16_t folderIndex = 20000;

constexpr std::uint32_t treeItemData(TreeCategory category, std::uint16_t index) {
    return static_cast<std::uint32_t>(category) << 16 | index;
}
constexpr std::uint16_t categoryOf(std::uint32_t data) {
    return static_cast<std::uint16_t>(data >> 16);
}
constexpr std::uint16_t indexOf(std::uint32_t data) {
    return static_cast<std::uint16_t>(data & 0xFFFF);
}

// The tree's four images, in image-list order.
enum class TreeImage : int {
    Folder = 0,      // a closed folder
    Marked = 1,      // a formula whose flags carry indexFlagIcon; every composite
    Plain = 2,       // any other formula
    OpenFolder = 3,  // an expanded folder
};
// The icon resource of an image: 4142, 4141, 4140, 4143.
int treeImageResource(TreeImage image);

struct TreeItem {
    std::string text;  // GBK
    std::uint32_t data = 0;
    TreeImage image = TreeImage::Folder;
    bool expanded = false;  // a folder opened when the tree is built
    std::vector<TreeItem> children;
};

struct FormulaTreeContent {
    std::vector<TreeItem> folders;
    // Positions among the composite folder's children: the one at the selected composite
    // index, and the last; −1 when there is none (or no composite folder).
    int selectedComposite = -1;
    int lastComposite = -1;
};

// A formula leaf's text, "%-.14s - %-.50s" of short name and description (a double-byte
// character cut by a field's end is left out).
std::string formulaItemText(const tag_INDEXINFO& info);

// The tree: the tradable indicators' folder, the three type folders and, when composites is not
// null, the composite folder with one leaf per composite. compositeIndex names the selected
// composite. A null library gives the folders without formulas.
FormulaTreeContent buildFormulaTree(CMainCalcInterface* library,
                                    const std::vector<CompositeDef>* composites,
                                    int compositeIndex);

// The category a user's expansion of a folder makes current, from the folder's text:
// indicators for "技术指标公式" and "可交易指标公式", conditions for "条件选股公式", expert systems
// for any other.
TreeCategory categoryOfFolderText(std::string_view gbkText);

// What selecting an item means.
struct TreeSelection {
    bool leaf = false;       // below a folder, and not a folder itself
    bool composite = false;  // compositeMode
    bool tradable = false;   // tradableSelected
    bool barwise = false;    // tradableBarwise
    bool accountFunctions = false;
    std::uint8_t type = 0;  // the formula type the panel shows (tradable kinds count as 0)
    int index = 0;          // the item's index: formula number or composite position
};
TreeSelection selectionOf(std::uint32_t data, bool hasParent);

// Whether opening a leaf (double click) shows the library's own dialog of a formula: types 0
// to 2 with a valid number.
bool opensLibraryDialog(const TreeSelection& selection);

// The formula's number in the library for an entry that is to be selected again: found by its
// short name within its type when the name is not empty (the first record of that name), else
// the entry's own number; none when the name is not found.
std::optional<int> libraryNumberOf(CMainCalcInterface& library, const FormulaEntry& entry);

// Where an item lies: folder position, and child position or −1 for the folder itself.
struct TreePosition {
    int folder = -1;
    int child = -1;
    bool operator==(const TreePosition&) const = default;
};
// The first item in display order with all folders open whose text is text.
std::optional<TreePosition> findItemByText(const FormulaTreeContent& tree, std::string_view text);
// The composite folder's position; −1 when the tree has none.
int compositeFolderOf(const FormulaTreeContent& tree);

// The composite menu ("组合菜单") shown on a right click in the composite folder.
enum class CompositeCommand : int { New = 32771, Edit = 32772, Delete = 32773 };
struct MenuItem {
    CompositeCommand command;
    std::string text;  // GBK
};
inline constexpr int compositeMenuId = 4184;
// All three commands on a composite; only "新增复合公式" on the folder itself.
std::vector<MenuItem> compositeMenu(bool onFolder);
// The question before a composite is deleted.
std::string deleteCompositeQuestion(std::string_view gbkName);

}  // namespace kvt
