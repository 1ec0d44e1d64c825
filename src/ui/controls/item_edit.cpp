/*
 * Enter, Escape and the loss of focus all run through end(), which emits editEnded once and then
 * stays silent until pinLeftEdge() readies the box for the next edit. Every move or resize is
 * answered by putting the box back at the pinned x.
 */
#include "ui/controls/item_edit.h"

#include <QKeyEvent>

namespace kvt {

CItemEdit::CItemEdit(QWidget* parent) : QLineEdit(parent) {
    setFrame(false);
    hide();
}

void CItemEdit::pinLeftEdge(int x) {
    m_pinnedX = x;
    m_ending = false;
    keepLeftEdge();
}

void CItemEdit::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            end(true);
            return;
        case Qt::Key_Escape:
            end(false);
            return;
        default:
            QLineEdit::keyPressEvent(event);
    }
}

void CItemEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (isVisible()) end(true);
}

void CItemEdit::moveEvent(QMoveEvent* event) {
    QLineEdit::moveEvent(event);
    keepLeftEdge();
}

void CItemEdit::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    keepLeftEdge();
}

void CItemEdit::keepLeftEdge() {
    // The move raises another moveEvent, which finds x already right and ends the recursion.
    if (x() != m_pinnedX) move(m_pinnedX, y());
}

// Hiding the box moves the focus away, which would end the edit a second time.
void CItemEdit::end(bool confirmed) {
    if (m_ending) return;
    m_ending = true;
    Q_EMIT editEnded(confirmed);
}

}  // namespace kvt
