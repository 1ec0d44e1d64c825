#pragma once
// The usage-notes dialog of a formula: its notes in a read-only text, and "关闭".

#include <QDialog>

#include "core/contract/calc_interface.h"

class QTextEdit;

namespace kvt {

class CDescZBDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4029;
    static constexpr int notesId = 4114;
    static constexpr int closeId = 1;

    CDescZBDlg(const tag_INDEXINFO& info, QWidget* parent = nullptr);
    QTextEdit* notes() const { return m_notes; }

private:
    QTextEdit* m_notes;
};

}  // namespace kvt
