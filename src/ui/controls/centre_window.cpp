/*
 * Shifts a window by the distance from its own centre to screenCentre, then shows and activates
 * it.
 */
#include "ui/controls/centre_window.h"

#include <QWidget>

#include "core/state/global_state.h"

namespace kvt {

void CentreWindow(QWidget* window) {
    if (!window) return;
    QRect frame = window->frameGeometry();
    // QRect::right() is left + width - 1, hence the + 1: left 100 and width 400 give (100 + 499 +
    // 1) / 2 = 300.
    int centreX = (frame.left() + frame.right() + 1) / 2;
    int centreY = (frame.top() + frame.bottom() + 1) / 2;
    window->move(frame.left() + screenCentre.x - centreX, frame.top() + screenCentre.y - centreY);
    window->update();
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace kvt
