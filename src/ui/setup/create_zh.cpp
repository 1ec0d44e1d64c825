/*
 * Asks for a combination name in a small modal dialog and lets it close with OK only when the name
 * passes the check against the names handed in. The buttons lead to accept and reject; accept
 * converts the text, checks it and stores it in m_name just before closing. ask wraps the whole
 * exchange, so its caller sees either an accepted name or nullopt.
 */
#include "ui/setup/create_zh.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/facade/display.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/combination_store.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/typed_name.h"

namespace kvt {

CCreateZh::CCreateZh(const std::string& title, std::vector<std::string> names, QWidget* parent)
    : QDialog(parent), m_names(std::move(names)) {
    setControlId(this, templateId);
    setWindowTitle(toQString(title.empty() ? gbk("更新组合") : title));

    auto* label = new QLabel(toQString(gbk("请输入组合名称")), this);
    m_edit = new QLineEdit(this);
    setControlId(m_edit, nameId);
    label->setBuddy(m_edit);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(toQString(gbk("确定")), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(toQString(gbk("取消")), QDialogButtonBox::RejectRole);
    setControlId(ok, okId);
    setControlId(cancel, cancelId);
    ok->setDefault(true);
    // OK arrives at the overridden accept, so the name check cannot be bypassed by the button;
    // Enter takes the same way through the default button.
    connect(buttons, &QDialogButtonBox::accepted, this, &CCreateZh::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CCreateZh::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_edit);
    layout->addSpacing(scalePixels(this, 6));
    layout->addWidget(buttons);
    setMinimumWidth(scalePixels(this, 300));
    m_edit->setFocus();
}

// Returning without calling QDialog::accept keeps the modal loop running. The refused text is
// selected, so that typing replaces it at once.
void CCreateZh::accept() {
    const std::string typed = typedName(m_edit->text());
    if (auto problem = combinationNameProblem(m_names, typed)) {
        ShowMessage(this, *problem, mb::ok | mb::iconExclamation);
        m_edit->setFocus();
        m_edit->selectAll();
        return;
    }
    // Set only here, so m_name is still empty after a cancelled dialog.
    m_name = typed;
    QDialog::accept();
}

std::optional<std::string> CCreateZh::ask(const std::string& title,
                                          const std::vector<std::string>& names, QWidget* parent) {
    CCreateZh dialog(title, names, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The name is copied into the result before the dialog on the stack is destroyed.
    return dialog.name();
}

}  // namespace kvt
