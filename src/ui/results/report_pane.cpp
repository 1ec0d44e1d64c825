/*
 * Keeps a report's GBK bytes as they were given and shows a converted copy with plain LF ends, so
 * report() still returns the CR LF text whatever the pane displays.
 */
#include "ui/results/report_pane.h"

#include "ui/controls/qt_text.h"
#include "ui/controls/report_font.h"

namespace kvt {

ReportPane::ReportPane(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    // A wrapped line would break the columns.
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFont(reportFont());
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void ReportPane::setReport(const std::string& gbkText) {
    m_report = gbkText;
    QString text = toQString(gbkText);
    text.replace("\r\n", "\n");
    setPlainText(text);
}

}  // namespace kvt
