#pragma once
// Page 0 of the main evaluation window, "评测公式": the formula tree on the left, the condition
// panel on the right. It decides what is evaluated: currentFormula, or a composite, and the
// flags formulaSelected, tradableSelected, tradableBarwise, tradableHasAccountFunctions,
// compositeMode, compositeIndex and compositePeriod.
//
// The composite editor is not part of the page: its menu commands and the double click on a
// composite are signals, and the editor, once confirmed, rebuilds the tree through
// rebuildTree() and selects its composite with selectComposite().

#include <QWidget>
#include <cstdint>
#include <string>

#include "core/scheme/scheme_types.h"
#include "core/setup/formula_tree.h"

class QMenu;
class QTreeWidgetItem;

namespace kvt {

class CFormulaTree;
class CTjWarnConfDlg;

class CPage0 : public QWidget {
    Q_OBJECT
public:
    static constexpr int templateId = 4054;
    // The tree's id: not the editor's 4005, which the main window gives its start button, so
    // that a search of the main window by id finds one control.
    static constexpr int treeId = 4031;

    explicit CPage0(QWidget* parent = nullptr);

    CFormulaTree* tree() const { return m_tree; }
    CTjWarnConfDlg* panel() const { return m_panel; }

    // ---- what the main window asks of the page ----

    // Rebuilds currentFormula from the condition panel; false, leaving it as it was, when the
    // shown formula does not exist. The caller decides whether formulaSelected follows.
    bool rebuildCurrentFormula();
    // The condition panel's period (scheme byte 0): setting it also sets compositePeriod and
    // reloads the parameter form for it.
    void setPeriod(std::uint16_t periodId);
    std::uint16_t period() const;
    // The price-adjust combo (scheme byte 2; priceAdjustMode at a start).
    int priceAdjust() const;
    void setPriceAdjust(int mode);
    // Selects an entry again (a combination's scheme): the tree rebuilt, the composite at the
    // entry's number (or the composite folder), or the formula of the entry's short name within
    // its type with the entry's parameters and condition. Nothing is selected when the library
    // no longer has the formula.
    void selectEntry(const FormulaEntry& entry);

    // ---- the tree ----

    // Rebuilds the tree from the library and the composites; nothing is selected afterwards.
    void rebuildTree();
    // When the library's formulas are no longer those the tree shows (the terminal loaded its
    // catalogue again, a formula was saved), rebuilds the tree as its refresh does: the window
    // calls it when it becomes active. True when it rebuilt.
    bool refreshIfLibraryChanged();
    // Selects the composite at index, or the composite folder when there is none there.
    void selectComposite(int index);
    void selectCompositeFolder();
    // The composite menu for an item (null for an item outside the composite folder): the
    // actions carry their command ids as data.
    QMenu* compositeMenuFor(QTreeWidgetItem* item);
    // A command of the composite menu. New and edit are signalled; delete asks and deletes.
    void compositeCommand(CompositeCommand command);

    // The page's current category and index: set by a selection, and by a user's expansion of
    // a folder (the index then −1).
    int currentCategory() const { return m_category; }
    int currentIndex() const { return m_index; }
    bool leafSelected() const { return m_leaf; }

Q_SIGNALS:
    // "新增复合公式"
    void newCompositeRequested();
    // "编辑复合公式" and the double click on a composite; the composite is compositeIndex.
    void editCompositeRequested();

protected:
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void selectionChanged(QTreeWidgetItem* item);
    void folderExpanded(QTreeWidgetItem* item);
    void itemOpened(QTreeWidgetItem* item);
    void contextMenuAt(const QPoint& pos);
    void deleteComposite();
    void setCurrent(QTreeWidgetItem* item);

    CFormulaTree* m_tree;
    CTjWarnConfDlg* m_panel;
    int m_category = 2;
    int m_index = -1;
    bool m_leaf = false;
    bool m_opening = false;
    std::string m_librarySeen;  // what the tree was built from: the formulas' names and shapes
};

}  // namespace kvt
