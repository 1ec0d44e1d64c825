#include "ui/extdata/exdata_progress.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"

namespace kvt {

CExdataProgress::CExdataProgress(QWidget* owner) : QDialog(owner) {
    setControlId(this, templateId);
    setWindowTitle(toQString(gbk("计算进度")));
    m_label = new CLabel(this);
    m_label->attach(labelId);
    m_bar = new CGradientProgressCtrl(this);
    setControlId(m_bar, barId);
    m_bar->SetRange(0, 100);
    auto* cancel = new QPushButton(toQString(gbk("取消")), this);
    setControlId(cancel, cancelId);
    // The button must not act as the default one: Enter would then cancel a running batch.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &CExdataProgress::onCancel);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addLayout(buttons);
    resize(400, 120);

    m_timer.setInterval(tickMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &CExdataProgress::onTick);
}

void CExdataProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!m_opened) opening();
}

void CExdataProgress::opening() {
    m_opened = true;
    // The engine's fraction is reset to 0 before a refresh batch, so only the signal window's
    // task can open at another position.
    setPercent(progressFraction.load());
    m_timerId = m_mode == ProgressMode::ExtendedData ? extendedDataTimerId : backgroundTaskTimerId;
    m_timer.start();
}

void CExdataProgress::setPercent(float fraction) {
    m_bar->SetPos(static_cast<int>(fraction * 100.0f));
}

void CExdataProgress::onTick() {
    if (m_mode == ProgressMode::ExtendedData)
        tickExtendedData();
    else
        tickBackgroundTask();
}

void CExdataProgress::tickExtendedData() {
    std::string batch = extBatchLabel.get();
    if (batch != m_lastTitle) {
        m_lastTitle = std::move(batch);
        setWindowTitle(toQString(m_lastTitle));
    }
    setPercent(extProgressFraction.load());
    m_label->SetWindowText(toQString(extProgressText.get()));
    if (extStopFlag.load() != 0) done(QDialog::Accepted);
}

void CExdataProgress::tickBackgroundTask() {
    setPercent(bgProgressFraction.load());
    m_label->SetWindowText(toQString(bgProgressText.get()));
    // The flag is cleared here, because the signal window's own recomputations that follow
    // stop early while it is set.
    if (bgTaskDone.exchange(0) != 0) done(QDialog::Accepted);
}

void CExdataProgress::onCancel() {
    m_cancelFromUser = true;
    if (m_mode == ProgressMode::ExtendedData) {
        // The batch may complete while the question is open; the timer waits for the answer,
        // so a "No" sees the completion at the next tick and a "Yes" is not overridden by it.
        const bool running = m_timer.isActive();
        m_timer.stop();
        const Button answer =
            ShowMessage(this, gbk("取消扩展数据刷新可能导致该数据异常，是否取消？\r\n\r\n"),
                        mb::yesNo | mb::iconExclamation);
        if (answer == Button::No) {
            if (running) m_timer.start();
            return;
        }
    }
    done(QDialog::Rejected);
}

void CExdataProgress::reject() {
    if (m_mode == ProgressMode::ExtendedData) return;
    done(QDialog::Rejected);
}

void CExdataProgress::done(int result) {
    m_timer.stop();
    m_ending = true;
    QDialog::done(result);
    m_ending = false;
}

void CExdataProgress::closeEvent(QCloseEvent* event) {
    // Closing through done() is the end itself; the close box asks like the button.
    if (m_ending) {
        event->accept();
        return;
    }
    event->ignore();
    onCancel();
}

}  // namespace kvt
