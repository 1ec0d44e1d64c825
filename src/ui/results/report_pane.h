#pragma once
// The read-only pane of the results window that shows a row's report: GBK text laid out in
// byte columns, shown unwrapped in the font that lines those columns up.

#include <QPlainTextEdit>
#include <string>

namespace kvt {

class ReportPane : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ReportPane(QWidget* parent = nullptr);

    // Shows a report (GBK, CR LF line ends); "" empties the pane.
    void setReport(const std::string& gbkText);
    const std::string& report() const { return m_report; }

private:
    std::string m_report;
};

}  // namespace kvt
