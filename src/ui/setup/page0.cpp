/*
 * Turns a pick in the formula tree into the shared globals that say what an evaluation runs. The
 * tree's selection signal leads to selectionChanged, which decodes the item, switches the panel to
 * it and, for a library formula, has the panel build the entry copied into currentFormula.
 * Selecting from code goes through setCurrent and so takes the same path as a click. A rebuild of
 * the tree does not itself touch the run flags, so whoever rebuilds must clear them or select
 * something afterwards.
 */
#include "ui/setup/page0.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMenu>

#include "core/facade/display.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/composite_store.h"
#include "core/state/global_state.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/formula_tree.h"
#include "ui/setup/tj_warn_conf_dlg.h"

namespace kvt {

namespace {

// Design sizes at 96 dpi.
constexpr int designTreeWidth = 250;

// True for the composite folder as well as for the composites in it; callers tell the two apart by
// comparing the item's index with folderIndex.
bool isCompositeItem(const QTreeWidgetItem* item) {
    return categoryOf(CFormulaTree::dataOf(item)) ==
           static_cast<std::uint16_t>(TreeCategory::Composite);
}

}  // namespace

// The handlers are connected before the first fill, so selectionChanged and folderExpanded ask the
// tree's filling() and ignore signals raised while it is being built.
CPage0::CPage0(QWidget* parent)
    : QWidget(parent), m_tree(new CFormulaTree(treeId, this)), m_panel(new CTjWarnConfDlg(this)) {
    setProperty("templateId", templateId);
    m_tree->setMinimumWidth(scalePixels(window(), designTreeWidth));
    auto* layout = new QHBoxLayout(this);
    // The width is shared 2 to 3 as far as the minimum widths allow: of 1000 free pixels the tree
    // gets 400 and the panel 600.
    layout->addWidget(m_tree, 2);
    layout->addWidget(m_panel, 3);

    // The selection, not the current item: a tree that takes the keyboard focus makes its first
    // item current without anyone choosing it.
    connect(m_tree, &QTreeWidget::itemSelectionChanged, this, [this] {
        // The signal also comes when the selection is emptied. selectionChanged then gets null and
        // returns, leaving the globals as the last item set them.
        const QList<QTreeWidgetItem*> chosen = m_tree->selectedItems();
        selectionChanged(chosen.isEmpty() ? nullptr : chosen.front());
    });
    connect(m_tree, &QTreeWidget::itemExpanded, this, &CPage0::folderExpanded);
    connect(m_tree, &QTreeWidget::itemDoubleClicked, this, &CPage0::itemOpened);
    connect(m_tree, &QWidget::customContextMenuRequested, this, &CPage0::contextMenuAt);
    connect(m_panel, &CTjWarnConfDlg::treeRefreshRequested, this, [this] {
        // The flags have to be reset by hand below: selectionChanged ignores a fill and an empty
        // selection, so the rebuild alone would leave them describing the item shown before.
        rebuildTree();
        // Nothing is shown after a refresh, so nothing stays selected.
        formulaSelected = 0;
        compositeMode = 0;
        tradableSelected = tradableBarwise = tradableHasAccountFunctions = 0;
    });
    rebuildTree();
}

// Copies the panel's entry only when there is one. selectionChanged, selectEntry and hideEvent
// turn the result into formulaSelected, so a stale currentFormula is not marked as selected.
bool CPage0::rebuildCurrentFormula() {
    std::optional<FormulaEntry> entry = m_panel->buildEntry();
    if (!entry) return false;
    currentFormula = *entry;
    return true;
}

void CPage0::setPeriod(std::uint16_t periodId) {
    m_panel->setPeriod(periodId);
}

std::uint16_t CPage0::period() const {
    return m_panel->period();
}

int CPage0::priceAdjust() const {
    return m_panel->priceAdjust();
}

void CPage0::setPriceAdjust(int mode) {
    m_panel->setPriceAdjust(mode);
}

namespace {

// What of the library the tree shows, to tell when it changed.
std::string librarySignature(CMainCalcInterface* library) {
    std::string s;
    if (!library) return s;
    for (std::uint8_t type = 0; type < 3; ++type) {
        int n = library->GetIndexNum(type);
        s += std::to_string(n) + ";";
        for (int i = 0; i < n; ++i)
            if (const tag_INDEXINFO* info = indexRecord(*library, type, i))
                s += std::string(fieldText(info->shortName)) + "|" +
                     std::string(fieldText(info->description)) + "|" +
                     std::to_string(info->paramCount) + "|" + std::to_string(info->lineCount) + ";";
    }
    return s;
}

}  // namespace

// The signature is taken together with the fill, so refreshIfLibraryChanged compares against what
// the tree really shows. Composites are not part of it: after a change to them, rebuildTree must
// be called directly.
void CPage0::rebuildTree() {
    m_librarySeen = librarySignature(calcInterface);
    m_tree->fill(buildFormulaTree(calcInterface, &composites.compositeFormulas, compositeIndex));
}

// Returns before touching anything when the signatures match, so merely switching back to the
// window keeps the user's selection.
bool CPage0::refreshIfLibraryChanged() {
    if (librarySignature(calcInterface) == m_librarySeen) return false;
    // The run flags are not touched while a run keeps the controls disabled: the library does
    // not load again while it computes.
    rebuildTree();
    formulaSelected = 0;
    compositeMode = 0;
    tradableSelected = tradableBarwise = tradableHasAccountFunctions = 0;
    return true;
}

void CPage0::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt sends ActivationChange on losing activation too, hence isActiveWindow. isEnabled keeps
    // the tree and flags untouched while the page is disabled.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && isEnabled())
        refreshIfLibraryChanged();
}

// Without m_opening, setExpanded would reach folderExpanded and set m_index to -1. Unless the item
// is already selected, setCurrentItem runs selectionChanged before it returns, so callers can rely
// on the globals afterwards.
void CPage0::setCurrent(QTreeWidgetItem* item) {
    if (!item) return;
    // Opening the folder to show the item is no user's expansion: the category stays the
    // selection's.
    m_opening = true;
    if (item->parent()) item->parent()->setExpanded(true);
    m_opening = false;
    m_tree->setCurrentItem(item);
    m_tree->scrollToItem(item);
}

// child() gives null for an index past the end, so with three composites both -1 and 5 select the
// folder.
void CPage0::selectComposite(int index) {
    QTreeWidgetItem* folder = m_tree->folderOf(TreeCategory::Composite);
    if (!folder) return;
    QTreeWidgetItem* child = index >= 0 ? folder->child(index) : nullptr;
    setCurrent(child ? child : folder);
}

void CPage0::selectCompositeFolder() {
    selectComposite(-1);
}

// The order matters: setCurrent first shows the formula as a click would, then LoadEntry puts the
// entry's own settings over it, and only then is currentFormula built again. Otherwise it would
// keep what selectionChanged took from the panel before the entry was loaded.
void CPage0::selectEntry(const FormulaEntry& entry) {
    rebuildTree();
    if (entry.type == formulaComposite) {
        selectComposite(entry.number);
        return;
    }
    if (!calcInterface) return;
    // The number stored in the entry may no longer fit the library, so it is looked up again. If
    // the entry says 4 and the lookup gives 7, the copy loaded into the panel carries 7, and the
    // caller's entry stays unchanged.
    std::optional<int> number = libraryNumberOf(*calcInterface, entry);
    if (!number) return;
    const tag_INDEXINFO* info = calcInterface->GetIndexInfo(entry.type, *number);
    if (!info) return;
    std::optional<TreePosition> at = findItemByText(m_tree->content(), formulaItemText(*info));
    m_tree->openOnly(at ? at->folder : -1);
    if (!at) return;
    setCurrent(m_tree->itemOf(*at));
    FormulaEntry shown = entry;
    shown.number = *number;
    m_panel->LoadEntry(shown);
    formulaSelected = rebuildCurrentFormula() ? 1 : 0;
}

// Sets the run flags for the chosen item, and null keeps them. A composite folder sets
// compositeMode but leaves formulaSelected at 0, since only a leaf can be run. The composite
// branch does not touch currentFormula.
void CPage0::selectionChanged(QTreeWidgetItem* item) {
    if (m_tree->filling() || !item) return;
    const TreeSelection s = selectionOf(CFormulaTree::dataOf(item), item->parent() != nullptr);
    m_leaf = s.leaf;
    if (s.composite) {
        tradableSelected = tradableBarwise = tradableHasAccountFunctions = 0;
        compositeMode = 1;
        formulaSelected = s.leaf ? 1 : 0;
        compositeIndex = s.index;
        m_panel->ShowComposite();
        return;
    }
    compositeMode = 0;
    tradableSelected = s.tradable ? 1 : 0;
    tradableBarwise = s.barwise ? 1 : 0;
    tradableHasAccountFunctions = s.accountFunctions ? 1 : 0;
    // The panel must show the formula before rebuildCurrentFormula below, which reads the entry
    // back from the panel.
    m_panel->ShowFormula(s.type, s.index);
    m_category = s.type;
    m_index = s.index;
    formulaSelected = rebuildCurrentFormula() ? 1 : 0;
}

void CPage0::folderExpanded(QTreeWidgetItem* item) {
    if (m_tree->filling() || m_opening || !item ||
        indexOf(CFormulaTree::dataOf(item)) != folderIndex)
        return;
    m_category = static_cast<int>(categoryOfFolderText(fromQString(item->text(0))));
    m_index = -1;
}

void CPage0::itemOpened(QTreeWidgetItem* item) {
    if (!item) return;
    const TreeSelection s = selectionOf(CFormulaTree::dataOf(item), item->parent() != nullptr);
    if (!s.leaf) return;
    if (s.composite) {
        // Set before the signal, because the receiver learns which composite to edit from
        // compositeIndex.
        compositeIndex = s.index;
        Q_EMIT editCompositeRequested();
    } else if (opensLibraryDialog(s) && calcInterface &&
               calcInterface->GetIndexInfo(s.type, s.index)) {
        calcInterface->PopupDlg(window(), s.type, s.index);
    }
}

// Each call makes a new menu owned by the page; contextMenuAt disposes of its own after use.
QMenu* CPage0::compositeMenuFor(QTreeWidgetItem* item) {
    if (!item || !isCompositeItem(item)) return nullptr;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("compositeMenu"));
    menu->setProperty("menuId", compositeMenuId);
    menu->setTitle(toQString(gbk("组合菜单")));
    const bool onFolder = indexOf(CFormulaTree::dataOf(item)) == folderIndex;
    for (const MenuItem& m : compositeMenu(onFolder)) {
        QAction* a = menu->addAction(toQString(m.text));
        a->setData(static_cast<int>(m.command));
    }
    return menu;
}

void CPage0::contextMenuAt(const QPoint& pos) {
    QTreeWidgetItem* item = m_tree->itemAt(pos);
    if (!item) return;
    // Selecting first makes the page show the item the menu acts on. An item already selected
    // raises no signal, so compositeIndex is also set explicitly below.
    setCurrent(item);
    QMenu* menu = compositeMenuFor(item);
    if (!menu) return;
    if (indexOf(CFormulaTree::dataOf(item)) != folderIndex)
        compositeIndex = indexOf(CFormulaTree::dataOf(item));
    QAction* chosen = menu->exec(m_tree->viewport()->mapToGlobal(pos));
    // deleteLater waits for the event loop, so the chosen action, which the menu owns, can still
    // be read on the next line.
    menu->deleteLater();
    if (chosen) compositeCommand(static_cast<CompositeCommand>(chosen->data().toInt()));
}

void CPage0::compositeCommand(CompositeCommand command) {
    switch (command) {
        case CompositeCommand::New:
            Q_EMIT newCompositeRequested();
            return;
        case CompositeCommand::Edit:
            Q_EMIT editCompositeRequested();
            return;
        case CompositeCommand::Delete:
            deleteComposite();
            return;
    }
}

void CPage0::deleteComposite() {
    std::vector<CompositeDef>& defs = composites.compositeFormulas;
    const bool valid = compositeIndex >= 0 && compositeIndex < static_cast<int>(defs.size());
    const std::string name =
        valid ? std::string(fieldText(defs[static_cast<std::size_t>(compositeIndex)].name)) : "";
    if (prompter().message(window(), gbk("提示"), deleteCompositeQuestion(name),
                           mb::okCancel | mb::iconQuestion) != Button::Ok)
        return;
    // The qualifier is needed: inside the class the plain name finds this member function instead
    // of the one that edits the store.
    if (valid) kvt::deleteComposite(composites, userDir, compositeIndex);
    rebuildTree();
    selectCompositeFolder();
}

// Edits made in the panel after the selection reach currentFormula here. In composite mode the
// panel's entry is not what runs, so the flag from the selection stands.
void CPage0::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Leaving the page takes what the panel shows; a window minimised takes nothing.
    if (!event->spontaneous() && compositeMode == 0)
        formulaSelected = rebuildCurrentFormula() ? 1 : 0;
}

}  // namespace kvt
