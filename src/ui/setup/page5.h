#pragma once
// Page 5 of the main evaluation window, "设置报告": the report of every setting before a start,
// the optimisation dialog and saving the scheme as the default one.

#include "ui/setup/setting_page.h"

class QTextEdit;

namespace kvt {

class COptimizeParam;

class CPage5 : public SettingPage {
    Q_OBJECT
public:
    static constexpr int templateId = 4059;
    static constexpr int reportId = 4114, optimiseId = 4003, saveDefaultId = 4002;
    // The main window's "保存方案" button, which "保存为默认方案" presses.
    static constexpr int saveSchemeId = 4109;

    explicit CPage5(QWidget* parent = nullptr);

    // Builds the report from the global scheme record and the formula page's choice and shows
    // it; a scheme the start would refuse shows the start's message and asks the main window
    // for the page concerned instead. False when no report was built.
    bool showReport();
    // The optimisation button is offered only outside combination and composite evaluations.
    void updateOptimiseButton();
    // "优化参数": opens the dialog on the current formula entry, modal, without waiting for it.
    COptimizeParam* openOptimisation();
    // "保存为默认方案": the main window saves the scheme as the default without asking.
    void saveAsDefault();

    QTextEdit* report() const { return m_report; }

protected:
    void pageShown() override;

private:
    QTextEdit* m_report;
    QPushButton* m_optimise;
};

}  // namespace kvt
