/*
 * Builds the content of a formula tree as plain data and answers questions about its items.
 * buildFormulaTree reads the library's records type by type, files them under the tradable folder
 * or their type's folder, and adds the composites last. Each item's data packs a category and an
 * index; selectionOf unpacks them, and opensLibraryDialog judges the result. The lookups find
 * items again by text, short name or category instead of relying on a remembered position. All
 * state is in the arguments and results, so nothing is kept between calls.
 */
#include "core/setup/formula_tree.h"

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/value_tables.h"

namespace kvt {

namespace {

// The text of a field as "%-.Ns" prints it, less the lead byte of a double-byte character that
// the field's end cut in half.
template <std::size_t N>
std::string_view printedField(const char (&field)[N]) {
    // The prefix is measured up to one byte before the end. If whole characters fill exactly that
    // much, the last byte starts a new character, and a lead byte there has lost its second half.
    // With "AB", one double-byte character and a lone lead byte, the size is 5 and the prefix 4,
    // so the byte goes. Testing the last byte alone would not do, since a second byte can also
    // have a lead byte's value. Empty text gives 0 + 1 against 0, so back() is not reached.
    std::string_view t = fieldText(field);
    const std::size_t whole = gbkPrefixLength(t, t.size() - (t.empty() ? 0 : 1));
    if (whole + 1 == t.size() && isGbkLeadByte(static_cast<unsigned char>(t.back())))
        t.remove_suffix(1);
    return t;
}

TreeItem folder(std::string text, TreeCategory category) {
    TreeItem f;
    f.text = std::move(text);
    f.data = treeItemData(category, folderIndex);
    f.image = TreeImage::Folder;
    return f;
}

TreeItem formulaLeaf(const tag_INDEXINFO& info, TreeCategory category) {
    TreeItem leaf;
    leaf.text = formulaItemText(info);
    leaf.data = treeItemData(category, info.number);
    leaf.image = info.flags & indexFlagIcon ? TreeImage::Marked : TreeImage::Plain;
    return leaf;
}

// The records of a type in library order.
std::vector<const tag_INDEXINFO*> recordsOf(CMainCalcInterface* library, std::uint8_t type) {
    // Null records are skipped, not treated as the end, so the position in this vector can differ
    // from the position in the library.
    std::vector<const tag_INDEXINFO*> out;
    if (!library) return out;
    const int n = library->GetIndexNum(type);
    for (int i = 0; i < n; ++i)
        if (const tag_INDEXINFO* info = indexRecord(*library, type, i)) out.push_back(info);
    return out;
}

}  // namespace

int treeImageResource(TreeImage image) {
    switch (image) {
        case TreeImage::Folder:
            return 4142;
        case TreeImage::Marked:
            return 4141;
        case TreeImage::Plain:
            return 4140;
        case TreeImage::OpenFolder:
            return 4143;
    }
    return 0;
}

std::string formulaItemText(const tag_INDEXINFO& info) {
    std::string t(printedField(info.shortName));
    t += " - ";
    t += printedField(info.description);
    return t;
}

FormulaTreeContent buildFormulaTree(CMainCalcInterface* library,
                                    const std::vector<CompositeDef>* composites,
                                    int compositeIndex) {
    FormulaTreeContent tree;

    TreeItem tradable = folder(tradableFormulaText(), TreeCategory::Tradable);
    for (const tag_INDEXINFO* info : recordsOf(library, formulaIndicator))
        if (info->flags & indexFlagTradable)
            // A formula that consults its account is marked so, which its selection reports.
            tradable.children.push_back(formulaLeaf(*info, info->flags & indexFlagAccountFunctions
                                                               ? TreeCategory::TradableAccount
                                                               : TreeCategory::Tradable));
    tradable.expanded = !tradable.children.empty();
    // Kept because the folder is moved into the tree on the next line, while the expert folder
    // below still needs the answer.
    const bool anyTradable = tradable.expanded;
    tree.folders.push_back(std::move(tradable));

    // This order fixes the folder positions: indicators 1, conditions 2, experts 3, after the
    // tradable folder at 0.
    for (std::uint8_t type : {formulaIndicator, formulaCondition, formulaExpert}) {
        const auto category = static_cast<TreeCategory>(type);
        TreeItem f = folder(formulaTypeTable().text(type), category);
        for (const tag_INDEXINFO* info : recordsOf(library, type))
            if (!(info->flags & indexFlagTradable))
                f.children.push_back(formulaLeaf(*info, category));
        // With no tradable folder to open, the expert systems are what a trader evaluates first.
        f.expanded = type == formulaExpert && !anyTradable;
        tree.folders.push_back(std::move(f));
    }

    if (composites) {
        TreeItem f = folder(compositeFormulaText(), TreeCategory::Composite);
        for (std::size_t i = 0; i < composites->size(); ++i) {
            TreeItem leaf;
            leaf.text = std::string(fieldText((*composites)[i].name));
            leaf.data = treeItemData(TreeCategory::Composite, static_cast<std::uint16_t>(i));
            leaf.image = TreeImage::Marked;
            f.children.push_back(std::move(leaf));
        }
        f.expanded = true;
        // Counted before f is moved away. With three composites, index 2 is selected and index 3
        // leaves selectedComposite at −1; with no composites, lastComposite becomes −1 too.
        const int count = static_cast<int>(f.children.size());
        if (compositeIndex >= 0 && compositeIndex < count) tree.selectedComposite = compositeIndex;
        tree.lastComposite = count - 1;
        tree.folders.push_back(std::move(f));
    }
    return tree;
}

TreeCategory categoryOfFolderText(std::string_view gbkText) {
    // Compares with the same functions that give the folders their titles, so a title changed
    // there still matches here.
    if (gbkText == formulaTypeTable().text(formulaIndicator) || gbkText == tradableFormulaText())
        return TreeCategory::Indicator;
    if (gbkText == formulaTypeTable().text(formulaCondition)) return TreeCategory::Condition;
    return TreeCategory::Expert;
}

TreeSelection selectionOf(std::uint32_t data, bool hasParent) {
    TreeSelection s;
    s.index = indexOf(data);
    s.leaf = s.index < folderIndex && hasParent;
    const auto category = static_cast<TreeCategory>(categoryOf(data));
    // Data 524293 is 8 << 16 | 5: tradable, barwise, type indicator, index 5.
    switch (category) {
        case TreeCategory::Composite:
            s.composite = true;
            s.type = formulaComposite;
            return s;
        case TreeCategory::Tradable:
        case TreeCategory::TradableBarwise:
        case TreeCategory::TradableAccount:
            s.tradable = true;
            s.barwise = category == TreeCategory::TradableBarwise;
            s.accountFunctions = category == TreeCategory::TradableAccount;
            s.type = formulaIndicator;
            return s;
        default:
            // An unknown category such as 5 passes through as type 5, which opensLibraryDialog
            // then refuses.
            s.type = static_cast<std::uint8_t>(categoryOf(data));
            return s;
    }
}

bool opensLibraryDialog(const TreeSelection& selection) {
    // The leaf flag is not consulted; a folder is refused because its index equals folderIndex.
    return !selection.composite && selection.type <= formulaExpert && selection.index >= 0 &&
           selection.index < folderIndex;
}

std::optional<int> libraryNumberOf(CMainCalcInterface& library, const FormulaEntry& entry) {
    if (entry.type > formulaExpert) return std::nullopt;
    const std::string_view name = fieldText(entry.shortName);
    // Without a name there is nothing to search for, so the stored number is returned without
    // checking that the library has it.
    if (name.empty()) return entry.number;
    for (const tag_INDEXINFO* info : recordsOf(&library, entry.type))
        if (fieldText(info->shortName) == name) return info->number;
    return std::nullopt;
}

// Each folder is tested before its children, and closed folders are searched as well. If two
// folders hold the same leaf text, the earlier folder wins; the third leaf of the second folder
// gives {1, 2}.
std::optional<TreePosition> findItemByText(const FormulaTreeContent& tree, std::string_view text) {
    for (std::size_t f = 0; f < tree.folders.size(); ++f) {
        const TreeItem& folder = tree.folders[f];
        if (folder.text == text) return TreePosition{static_cast<int>(f), -1};
        for (std::size_t c = 0; c < folder.children.size(); ++c)
            if (folder.children[c].text == text)
                return TreePosition{static_cast<int>(f), static_cast<int>(c)};
    }
    return std::nullopt;
}

int compositeFolderOf(const FormulaTreeContent& tree) {
    // Searches by category, because the folder is absent when the tree was built without
    // composites.
    for (std::size_t f = 0; f < tree.folders.size(); ++f)
        if (categoryOf(tree.folders[f].data) == static_cast<std::uint16_t>(TreeCategory::Composite))
            return static_cast<int>(f);
    return -1;
}

std::vector<MenuItem> compositeMenu(bool onFolder) {
    std::vector<MenuItem> items = {{CompositeCommand::New, gbk("新增复合公式")}};
    if (!onFolder) {
        items.push_back({CompositeCommand::Edit, gbk("编辑复合公式")});
        items.push_back({CompositeCommand::Delete, gbk("删除复合公式")});
    }
    return items;
}

std::string deleteCompositeQuestion(std::string_view gbkName) {
    // The name is already GBK and goes in unchanged; only the fixed parts pass through gbk.
    return gbk("确定删除复合公式“") + std::string(gbkName) + gbk("”？\r\n");
}

}  // namespace kvt
