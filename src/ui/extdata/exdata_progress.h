#pragma once
// The modal progress window of a long computation: a refresh batch of extended data, or the
// background task of the trade signal window. It only polls the shared progress values that the
// workers write, and closes itself with OK when they report the end.

#include <QDialog>
#include <QTimer>
#include <string>

namespace kvt {

class CLabel;
class CGradientProgressCtrl;

enum class ProgressMode : int { ExtendedData = 0, BackgroundTask = 1 };

class CExdataProgress : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4181;
    static constexpr int labelId = 4154;
    static constexpr int barId = 4034;
    static constexpr int cancelId = 4196;
    static constexpr int extendedDataTimerId = 16;
    static constexpr int backgroundTaskTimerId = 32;
    static constexpr int tickMilliseconds = 200;

    explicit CExdataProgress(QWidget* owner = nullptr);

    void SetMode(ProgressMode mode) { m_mode = mode; }
    ProgressMode mode() const { return m_mode; }
    // The id of the running timer for the mode; 0 before the window opens and after it closes.
    int timerId() const { return m_timer.isActive() ? m_timerId : 0; }
    // Set once a cancel came from the button or the close box (not from the Escape key).
    bool cancelFromUser() const { return m_cancelFromUser; }
    // The batch title last taken over (GBK); empty until a batch names itself.
    const std::string& lastTitle() const { return m_lastTitle; }

    CLabel* label() const { return m_label; }
    CGradientProgressCtrl* bar() const { return m_bar; }

    // One poll of the shared progress values for the mode.
    void onTick();
    // The button 4196 and the close box.
    void onCancel();
    // The Escape key and every other reject: ignored while extended data is refreshed, since
    // a refresh is stopped only through the confirmed cancel.
    void reject() override;
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void opening();
    void tickExtendedData();
    void tickBackgroundTask();
    void setPercent(float fraction);

    ProgressMode m_mode = ProgressMode::ExtendedData;
    bool m_cancelFromUser = false;
    bool m_opened = false;
    bool m_ending = false;
    CLabel* m_label = nullptr;
    CGradientProgressCtrl* m_bar = nullptr;
    std::string m_lastTitle;
    QTimer m_timer;
    int m_timerId = 0;
};

}  // namespace kvt
