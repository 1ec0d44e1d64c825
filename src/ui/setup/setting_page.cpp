/*
 * Gives the setting pages a take-up and give-back cycle and factories for their controls.
 * showEvent calls pageShown and setVisible(false) calls pageHidden, and m_shownAsPage pairs the
 * two, so a page is not loaded twice without being saved in between. The factories give each
 * control its id and turn the UTF-8 or GBK texts into Qt strings.
 */
#include "ui/setup/setting_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "core/facade/display.h"
#include "core/platform/gbk.h"
#include "core/scheme/scheme_rules.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/window_message.h"

namespace kvt {

SettingPage::SettingPage(int templateId, QWidget* parent)
    : QWidget(parent), m_templateId(templateId) {
    setControlId(this, templateId);
}

void SettingPage::setVisible(bool visible) {
    QWidget::setVisible(visible);
    // Only the sheet hides a page by itself; a page that only disappears with its window
    // keeps its data in its controls and is not hidden here.
    if (!visible && m_shownAsPage) {
        // Cleared before the call, so a further hide from within pageHidden does not save again.
        m_shownAsPage = false;
        pageHidden();
    }
}

// Qt also sends this event when the whole window is shown again. Calling pageShown then would
// overwrite what the user has typed, hence the flag.
void SettingPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (m_shownAsPage) return;  // the window came back with the page already taken up
    m_shownAsPage = true;
    pageShown();
}

void SettingPage::requestPage(int page) {
    postWindowMessage(window(), WindowMessage::WizardStep, page);
}

QLineEdit* SettingPage::numberEdit(int id, Number kind, int designWidth) {
    auto* edit = new QLineEdit(this);
    setControlId(edit, id);
    // Validators in the C locale: the fields are read with a decimal point whatever the
    // desktop's language.
    if (kind == Number::Whole) {
        // Zero up to the largest 32-bit signed integer. Validators bind typing only: setText from
        // code passes them by, and an empty field remains possible, so readers must cope with
        // both.
        auto* v = new QIntValidator(0, 2147483647, edit);
        v->setLocale(QLocale::c());
        edit->setValidator(v);
    } else {
        auto* v = new QDoubleValidator(0, 1e15, 6, edit);
        // Standard notation keeps exponents such as 1e5 from being typed.
        v->setNotation(QDoubleValidator::StandardNotation);
        v->setLocale(QLocale::c());
        edit->setValidator(v);
    }
    edit->setFixedWidth(scalePixels(window(), designWidth));
    edit->setAlignment(Qt::AlignRight);
    return edit;
}

QLabel* SettingPage::label(const char* utf8Text) {
    return new QLabel(toQString(gbk(utf8Text)), this);
}

QRadioButton* SettingPage::radio(int id, const char* utf8Text) {
    auto* r = new QRadioButton(toQString(gbk(utf8Text)), this);
    setControlId(r, id);
    return r;
}

QCheckBox* SettingPage::check(int id, const char* utf8Text) {
    auto* c = new QCheckBox(toQString(gbk(utf8Text)), this);
    setControlId(c, id);
    return c;
}

// Unlike the other factories this one takes GBK texts. Rows follow the order of the vector, which
// lets pages use a row number as a value.
QComboBox* SettingPage::combo(int id, const std::vector<std::string>& gbkTexts) {
    auto* c = new QComboBox(this);
    setControlId(c, id);
    for (const std::string& t : gbkTexts) c->addItem(toQString(t));
    c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return c;
}

QPushButton* SettingPage::button(int id, const char* utf8Text) {
    auto* b = new QPushButton(toQString(gbk(utf8Text)), this);
    setControlId(b, id);
    // Without this, Enter pressed in a field of a dialog could press the button.
    b->setAutoDefault(false);
    return b;
}

std::string editValue(const QLineEdit* edit) {
    return fromQString(edit->text());
}

void setEditValue(QLineEdit* edit, const std::string& gbkText) {
    edit->setText(toQString(gbkText));
}

SchemeHead defaultBlock() {
    return defaultSchemeRecord().head();
}

// The layout is returned without a parent; adding it to another layout hands over ownership.
QHBoxLayout* settingRow(std::initializer_list<QWidget*> widgets) {
    auto* r = new QHBoxLayout;
    for (QWidget* w : widgets) r->addWidget(w);
    r->addStretch();
    return r;
}

}  // namespace kvt
