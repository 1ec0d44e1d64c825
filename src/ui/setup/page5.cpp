/*
 * Shows a text report of all settings, built afresh from the global schemeRecord and the current
 * formula choice whenever the page appears. It holds no settings itself, so an edit on another
 * page is reported only after that page has saved it. When the selection cannot be reported, a
 * message is shown and another page is requested. Two buttons open the optimisation dialog and
 * trigger a save as the default scheme.
 */
#include "ui/setup/page5.h"

#include <QAbstractButton>
#include <QFont>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/run/run_request.h"
#include "core/setup/formula_choice.h"
#include "core/setup/settings_report.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/optimize_param.h"

namespace kvt {
namespace {

// The report's columns and its centred title count GBK bytes: a font whose Chinese characters
// are twice as wide as its Latin ones keeps them in place.
QFont reportFont() {
    QFont f(QStringLiteral("WenQuanYi Micro Hei Mono"));
    // If the named font is not installed, the hint steers the choice to a typewriter face, so the
    // columns still have a chance to line up.
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

}  // namespace

CPage5::CPage5(QWidget* parent) : SettingPage(templateId, parent) {
    m_report = new QTextEdit(this);
    setControlId(m_report, reportId);
    m_report->setReadOnly(true);
    m_report->setAcceptRichText(false);
    m_report->setLineWrapMode(QTextEdit::NoWrap);
    m_report->setFont(reportFont());
    // Eight spaces per tab, measured in the report font, so this must come after setFont.
    m_report->setTabStopDistance(m_report->fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 8);
    // Read-only, and still on the background of a text one can select and copy.
    m_report->setBackgroundRole(QPalette::Base);
    m_optimise = button(optimiseId, "优化参数");
    QPushButton* saveDefault = button(saveDefaultId, "保存为默认方案");
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_optimise);
    buttons->addStretch();
    buttons->addWidget(saveDefault);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_report, 1);
    layout->addLayout(buttons);

    connect(m_optimise, &QPushButton::clicked, this, [this] { openOptimisation(); });
    connect(saveDefault, &QPushButton::clicked, this, &CPage5::saveAsDefault);
}

// On either refusal the report text already in the edit stays as it was, and the page change is
// only posted, so this method returns before it happens.
bool CPage5::showReport() {
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>();
    const SettingsReport built =
        buildSettingsReport(formulaChoiceNow(), *schemeRecord, periodTable, calcInterface);
    if (built.check != SelectionCheck::Valid) {
        const StartRefusal refusal = selectionRefusal(built.check);
        ShowMessage(this, startRefusalText(refusal), mb::ok | mb::iconExclamation);
        requestPage(startRefusalPage(refusal));
        return false;
    }
    if (built.indicatorMissing) {
        // The choice is withdrawn before the message, so it no longer counts as selected when the
        // formula page comes up.
        formulaSelected = 0;
        ShowMessage(this, indicatorMissingText(), mb::ok | mb::iconExclamation);
        requestPage(0);
        return false;
    }
    QString text = toQString(built.text);
    // The report ends its lines with CR LF; the edit is given single line feeds.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_report->setPlainText(text);
    return true;
}

void CPage5::updateOptimiseButton() {
    m_optimise->setVisible(combinationMode == 0 && compositeMode == 0);
}

// The dialog works on the global currentFormula through a pointer. It deletes itself when closed,
// so the returned pointer must not be kept beyond that.
COptimizeParam* CPage5::openOptimisation() {
    auto* dlg = new COptimizeParam(&currentFormula, this);
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowModality(Qt::ApplicationModal);
    dlg->open();
    return dlg;
}

void CPage5::saveAsDefault() {
    // Set before the click is queued, so that it is already there when the save button's handler
    // runs.
    saveAsDefaultRequested = 1;
    // Pressed after this handler returns, as the main window's command would be posted.
    if (auto* save = findControl<QAbstractButton>(window(), saveSchemeId))
        QMetaObject::invokeMethod(save, &QAbstractButton::click, Qt::QueuedConnection);
}

void CPage5::pageShown() {
    showReport();
    updateOptimiseButton();
}

}  // namespace kvt
