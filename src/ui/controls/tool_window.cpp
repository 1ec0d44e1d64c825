/*
 * Sets up a modeless dialog that stays a top-level window even with a parent, because Qt::Window
 * is set, and uses its template id as control id.
 */
#include "ui/controls/tool_window.h"

#include "ui/controls/control_id.h"

namespace kvt {

ToolWindow::ToolWindow(int templateId, const QString& title, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_templateId(templateId) {
    setControlId(this, templateId);
    setWindowTitle(title);
    setModal(false);
}

void ToolWindow::restoreIfMinimised() {
    if (isMinimized()) showNormal();
}

}  // namespace kvt
