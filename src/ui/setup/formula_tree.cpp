/*
 * Turns a prepared tree content into Qt items and keeps the folder pictures in step with
 * expansion. fill rebuilds the items from the content and keeps a copy of it; each item carries
 * its 32-bit data under the user role, which the lookups read back. Expansion and collapse signals
 * lead to showFolderState, during a fill as well as after it.
 */
#include "ui/setup/formula_tree.h"

#include <QHeaderView>

#include "core/facade/display.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/formula_icons.h"

namespace kvt {

namespace {

constexpr int dataRole = Qt::UserRole;
constexpr int designIconSize = 16;

// A folder is told by the index part of its item data, not by its depth in the tree.
bool isFolder(const QTreeWidgetItem* item) {
    return indexOf(CFormulaTree::dataOf(item)) == folderIndex;
}

QTreeWidgetItem* newItem(const TreeItem& source) {
    auto* item = new QTreeWidgetItem(QStringList{toQString(source.text)});
    item->setData(0, dataRole, QVariant::fromValue<quint32>(source.data));
    item->setIcon(0, formulaTreeIcon(source.image));
    item->setToolTip(0, toQString(source.text));
    return item;
}

}  // namespace

CFormulaTree::CFormulaTree(int controlId, QWidget* parent) : QTreeWidget(parent) {
    setControlId(this, controlId);
    setHeaderHidden(true);
    setColumnCount(1);
    setRootIsDecorated(true);
    setUniformRowHeights(true);
    setExpandsOnDoubleClick(true);
    setContextMenuPolicy(Qt::CustomContextMenu);
    const int icon = scalePixels(window(), designIconSize);
    setIconSize(QSize(icon, icon));
    // A folder shows itself open while it is expanded, however it came to be.
    connect(this, &QTreeWidget::itemExpanded, this, &CFormulaTree::showFolderState);
    connect(this, &QTreeWidget::itemCollapsed, this, &CFormulaTree::showFolderState);
}

void CFormulaTree::fill(const FormulaTreeContent& content) {
    // Set before clear(), so that signals sent while the old items go already find filling() true.
    m_filling = true;
    // The earlier state is put back at the end, so a caller that had updates switched off keeps
    // them off.
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    clear();
    m_content = content;
    for (const TreeItem& folder : content.folders) {
        QTreeWidgetItem* f = newItem(folder);
        for (const TreeItem& child : folder.children) f->addChild(newItem(child));
        addTopLevelItem(f);
        // Expansion is a state of the view, so the folder has to be in the tree before this call.
        f->setExpanded(folder.expanded);
        showFolderState(f);
    }
    setUpdatesEnabled(updates);
    m_filling = false;
}

std::uint32_t CFormulaTree::dataOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, dataRole).value<quint32>() : 0;
}

QTreeWidgetItem* CFormulaTree::itemOf(const TreePosition& position) const {
    QTreeWidgetItem* folder = topLevelItem(position.folder);
    // A negative child means the folder itself: {2, -1} gives the third folder, {2, 0} its first
    // leaf.
    if (!folder || position.child < 0) return folder;
    return folder->child(position.child);
}

QTreeWidgetItem* CFormulaTree::folderOf(TreeCategory category) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (categoryOf(dataOf(topLevelItem(i))) == static_cast<std::uint16_t>(category))
            return topLevelItem(i);
    return nullptr;
}

void CFormulaTree::openOnly(int folder) {
    for (int i = 0; i < topLevelItemCount(); ++i) topLevelItem(i)->setExpanded(i == folder);
}

void CFormulaTree::showFolderState(QTreeWidgetItem* item) {
    if (!item || !isFolder(item)) return;
    item->setIcon(0,
                  formulaTreeIcon(item->isExpanded() ? TreeImage::OpenFolder : TreeImage::Folder));
}

}  // namespace kvt
