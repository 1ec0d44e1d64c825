#pragma once
// A setting page of the main evaluation window: a child dialog of its tab sheet that takes its
// data when the sheet shows it and gives it back when the sheet hides it. Showing or hiding the
// main window itself is neither.

#include <QWidget>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/scheme/scheme_types.h"

class QCheckBox;
class QHBoxLayout;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kvt {

class SettingPage : public QWidget {
    Q_OBJECT
public:
    SettingPage(int templateId, QWidget* parent);
    int templateId() const { return m_templateId; }

    void setVisible(bool visible) override;

protected:
    // The sheet has shown the page (also the first time the main window appears with it).
    virtual void pageShown() {}
    // The sheet has hidden the page for another.
    virtual void pageHidden() {}
    void showEvent(QShowEvent* event) override;

    // Asks the main window to show page (the wizard step message), after this call returns.
    void requestPage(int page);

    // Controls with their ids and texts (UTF-8 literals of our own source).
    enum class Number { Whole, Decimal };
    QLineEdit* numberEdit(int id, Number kind, int designWidth = 80);
    QLabel* label(const char* utf8Text);
    QRadioButton* radio(int id, const char* utf8Text);
    QCheckBox* check(int id, const char* utf8Text);
    QComboBox* combo(int id, const std::vector<std::string>& gbkTexts);
    QPushButton* button(int id, const char* utf8Text);

private:
    int m_templateId;
    bool m_shownAsPage = false;
};

// What a page holds until a scheme is loaded: the default scheme's settings.
SchemeHead defaultBlock();
// Controls side by side, left-aligned, the rest of the row empty.
QHBoxLayout* settingRow(std::initializer_list<QWidget*> widgets);

// The text of an edit in GBK, and an edit's text set from GBK.
std::string editValue(const QLineEdit* edit);
void setEditValue(QLineEdit* edit, const std::string& gbkText);

}  // namespace kvt
