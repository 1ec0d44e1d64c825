#pragma once
// The formula tree of the formula page and of the composite editor: the folders and leaves of a
// FormulaTreeContent, each item carrying its 32-bit item data.

#include <QTreeWidget>
#include <cstdint>

#include "core/setup/formula_tree.h"

namespace kvt {

class CFormulaTree : public QTreeWidget {
    Q_OBJECT
public:
    // The tree's id in the composite editor; the formula page gives its own (CPage0::treeId).
    static constexpr int editorTreeId = 4005;

    explicit CFormulaTree(int controlId = editorTreeId, QWidget* parent = nullptr);

    // Replaces every item by the content's, with window updates locked; the folders the content
    // marks are opened. While it runs, filling() is true: the owner ignores the selection and
    // expansion signals the replacement sends.
    void fill(const FormulaTreeContent& content);
    bool filling() const { return m_filling; }
    const FormulaTreeContent& content() const { return m_content; }

    static std::uint32_t dataOf(const QTreeWidgetItem* item);
    // The item at a position of the content; null when there is none.
    QTreeWidgetItem* itemOf(const TreePosition& position) const;
    // The folder of a category; null when the tree has none.
    QTreeWidgetItem* folderOf(TreeCategory category) const;
    // Opens the folder at position folder and closes every other (−1: closes them all).
    void openOnly(int folder);

private:
    void showFolderState(QTreeWidgetItem* item);

    FormulaTreeContent m_content;
    bool m_filling = false;
};

}  // namespace kvt
