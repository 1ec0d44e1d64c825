/*
 * Builds the folders and leaves of a formula tree as plain nodes, and turns an item's data back
 * into the choice it stands for. formulaTreeFolders first lays down four folders in a fixed order,
 * then files the library's records into them by position, and last appends the composite folder
 * when it was given composites. Every node carries its category and index packed into one number,
 * which treeChoiceOf unpacks, so both directions depend on the same layout.
 */
#include "core/setup/formula_folders.h"

#include "core/platform/fixed_text.h"
#include "core/scheme/value_tables.h"

namespace kvt {
namespace {

bool isTradable(const tag_INDEXINFO& info) {
    return (info.flags & indexFlagTradable) != 0;
}

FormulaTreeNode leafOf(const tag_INDEXINFO& info, TreeCategory category) {
    FormulaTreeNode leaf;
    leaf.text = formulaLeafText(info);
    leaf.image = (info.flags & indexFlagIcon) ? iconFormulaImage : plainFormulaImage;
    // Number 12 in the Tradable category gives 7 << 16 | 12 = 458764.
    leaf.data = treeItemData(category, info.number);
    return leaf;
}

FormulaTreeNode folderOf(std::string text, TreeCategory category) {
    FormulaTreeNode folder;
    folder.text = std::move(text);
    folder.data = treeItemData(category, folderIndex);
    return folder;
}

}  // namespace

std::string formulaLeafText(const tag_INDEXINFO& info) {
    // "%-.14s - %-.50s": both fields end inside those widths, so nothing is ever cut.
    return std::string(fieldText(info.shortName)) + " - " +
           std::string(fieldText(info.description));
}

std::vector<FormulaTreeNode> formulaTreeFolders(CMainCalcInterface* library,
                                                const CompositeState* composites) {
    std::vector<FormulaTreeNode> folders;
    folders.push_back(folderOf(tradableFormulaText(), TreeCategory::Tradable));
    for (int t = 0; t <= 2; ++t)
        folders.push_back(folderOf(formulaTypeTable().text(t), static_cast<TreeCategory>(t)));
    // The null test sits in the loop condition, so without a library the four folders are still
    // returned, but empty.
    for (std::uint8_t t = 0; library && t <= 2; ++t) {
        const int count = library->GetIndexNum(t);
        for (int i = 0; i < count; ++i) {
            const tag_INDEXINFO* info = indexRecord(*library, t, i);
            // A null record ends this type only: leaves already added stay, and the next type is
            // still read.
            if (!info) break;
            if (isTradable(*info)) {
                // Only technical indicators can be traded by their own lines.
                if (t == formulaIndicator)
                    folders[0].children.push_back(leafOf(*info, TreeCategory::Tradable));
                continue;
            }
            // Position 0 is the tradable folder, so a record of type 2 goes to folders[3].
            folders[1 + t].children.push_back(leafOf(*info, static_cast<TreeCategory>(t)));
        }
    }
    // Must follow the filling loop: exactly one of the tradable and expert folders is opened.
    folders[0].expanded = !folders[0].children.empty();
    folders[3].expanded = folders[0].children.empty();
    if (composites) {
        FormulaTreeNode folder = folderOf(compositeFormulaText(), TreeCategory::Composite);
        folder.expanded = true;
        const auto& defs = composites->compositeFormulas;
        for (std::size_t i = 0; i < defs.size(); ++i) {
            FormulaTreeNode leaf;
            leaf.text = std::string(fieldText(defs[i].name));
            leaf.image = iconFormulaImage;
            leaf.data = treeItemData(TreeCategory::Composite, static_cast<std::uint16_t>(i));
            folder.children.push_back(std::move(leaf));
        }
        folders.push_back(std::move(folder));
    }
    return folders;
}

TreeChoice treeChoiceOf(std::uint32_t data, bool hasParent) {
    TreeChoice c;
    c.index = treeIndexOf(data);
    // A folder's index is 20000, so it fails the first test even if it has a parent.
    c.leaf = c.index < folderIndex && hasParent;
    switch (static_cast<TreeCategory>(treeCategoryOf(data))) {
        case TreeCategory::Composite:
            c.composite = true;
            break;
        case TreeCategory::Tradable:
            c.tradable = true;
            break;
        case TreeCategory::TradableBarwise:
            c.tradable = c.barwise = true;
            break;
        case TreeCategory::TradableWithAccount:
            c.tradable = c.accountFunctions = true;
            break;
        default:
            c.type = static_cast<std::uint8_t>(treeCategoryOf(data));
            break;
    }
    return c;
}

}  // namespace kvt
