#pragma once

class QWidget;

namespace kvt {

// Moves the window, size unchanged, so that its centre falls on the screen centre noted at
// initialisation, then shows it (also when hidden) and raises it.
void CentreWindow(QWidget* window);

}  // namespace kvt
