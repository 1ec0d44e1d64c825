#pragma once
// A report list with a cell cursor: the first click on a cell of column 1 or beyond chooses the
// cell, a second click on the same cell of a ticked row opens a CItemEdit over it, and the
// confirmed text is written back into the cell. Column 0 holds the row's label and check box and
// is never edited. Owners see edits as changed cell texts (the table's cellChanged signal) and
// decide what the texts mean.

#include <QTableWidget>
#include <string>
#include <string_view>

#include "ui/controls/item_edit.h"

namespace kvt {

class CEditListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CEditListCtrl(QWidget* parent = nullptr);

    // The cell cursor: row and column, both -1 when there is none.
    int cellRow() const { return m_row; }
    int cellColumn() const { return m_column; }
    bool cellChosen() const { return m_cellChosen; }
    bool listActive() const { return m_listActive; }
    bool isEditing() const { return m_edit->isVisible(); }
    CItemEdit* itemEdit() const { return m_edit; }

    // Cell texts in the core's GBK; a missing cell reads as empty.
    std::string cellText(int row, int column) const;
    void setCellText(int row, int column, std::string_view gbkText);

    // The area the cell cursor of a cell with this text fills, inside the cell's rectangle.
    QRect cursorRect(const QRect& cell, const QString& text) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    // Whether the mouse cursor is over the list; tests replace it.
    virtual bool cursorInsideList() const;

private:
    bool rowTicked(int row) const;
    void beginEdit();
    void endEdit(bool confirmed);
    void forgetCell();

    int m_row = -1;
    int m_column = -1;
    bool m_cellChosen = false;
    bool m_listActive = false;
    CItemEdit* m_edit;
};

}  // namespace kvt
