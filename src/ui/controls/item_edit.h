#pragma once
// The edit box the editable list opens over one cell. Its left edge stays where the list pinned
// it, whatever moves or resizes the box later; Enter confirms, Escape cancels, and losing the
// focus confirms, as a list's own label editor does.

#include <QLineEdit>

namespace kvt {

class CItemEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CItemEdit(QWidget* parent = nullptr);

    void pinLeftEdge(int x);
    int pinnedX() const { return m_pinnedX; }
    // Ends the edit as Enter (confirmed) or Escape would.
    void end(bool confirmed);

Q_SIGNALS:
    // Emitted once per edit: confirmed carries whether the text is to be written back.
    void editEnded(bool confirmed);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void keepLeftEdge();

    int m_pinnedX = 0;
    bool m_ending = false;
};

}  // namespace kvt
