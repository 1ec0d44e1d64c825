#pragma once
// A top-level tool window of the plug-in: modeless, created once, hidden when closed and shown
// again by the next request, so its state survives.

#include <QDialog>

namespace kvt {

class ToolWindow : public QDialog {
    Q_OBJECT
public:
    ToolWindow(int templateId, const QString& title, QWidget* parent = nullptr);
    int templateId() const { return m_templateId; }

    // Restores a minimised window; the caller centres and shows it.
    void restoreIfMinimised();

private:
    int m_templateId;
};

}  // namespace kvt
