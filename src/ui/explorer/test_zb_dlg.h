#pragma once
// The indicator explorer "探索最佳专家系统 - %s": the library's expert-system formulas evaluated
// on one instrument with every combination of their parameters under the default scheme, and,
// per formula, the best parameter set by the chosen objective. The list, its check states and
// best results, the period rule, the start's checks and request are the core's (ExplorerList,
// explorer_start.h); the window moves them between its controls, starts and stops the run
// through the start sequence (EvalRun), polls it every 200 ms and opens the results window.
//
// One instance lives from the first function request to the plug-in's unload; closing it only
// hides it, and a later request may give it another instrument.

#include <QTimer>
#include <functional>
#include <memory>

#include "core/explorer/explorer_list.h"
#include "core/explorer/explorer_start.h"
#include "core/run/eval_run.h"
#include "core/scheme/scheme_types.h"
#include "ui/controls/tool_window.h"

class QComboBox;
class QDateEdit;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kvt {

class CEvalEngin;
class CEvalRes;
class CGradientProgressCtrl;
class CLabel;
class ReportList;

class CTestZBDlg : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int templateId = 4075;
    // Control ids.
    static constexpr int listId = 4110;
    static constexpr int statusId = 4106;
    static constexpr int noticeId = 4154;
    static constexpr int periodComboId = 4026;
    static constexpr int strategyComboId = 4027;
    static constexpr int progressId = 4034;
    static constexpr int allDataId = 4019;
    static constexpr int dateRangeId = 4108;
    static constexpr int startDateId = 4037;
    static constexpr int endDateId = 4038;
    static constexpr int instrumentCountId = 4114;
    static constexpr int jobsTotalId = 4040;
    static constexpr int jobsDoneId = 4044;
    static constexpr int evaluationSystemId = 4083;
    static constexpr int tickAllId = 4107;
    static constexpr int startStopId = 1;
    static constexpr int closeId = 2;
    static constexpr int progressTimerMs = 200;

    explicit CTestZBDlg(QWidget* parent = nullptr);
    // Stops a run still active and destroys the results window.
    ~CTestZBDlg() override;

    // Takes the host's instrument: market (low byte), 22 bytes of code, 44 bytes of name, the
    // record's last byte cleared; the title follows. Called before the window is shown, new or
    // existing; the formulas, their check states and best results stay.
    void setInstrument(std::uint16_t market, const char* code, const char* name);
    const InstrumentRef& instrument() const { return m_instrument; }

    // What "评测系统" does: the plug-in opens its main evaluation window.
    void setEvaluationWindowOpener(std::function<void()> open) {
        m_openEvaluation = std::move(open);
    }

    bool running() const { return m_running; }
    bool progressTimerActive() const { return m_timer.isActive(); }
    const ExplorerList& list() const { return m_list; }
    const EvalRun* run() const { return m_run.get(); }
    // The results window of the last run; null before one or after a new start.
    CEvalRes* resultsWindow() const { return m_results.get(); }
    void closeResultsWindow();

    // The explorers of the application: their results windows closed (the main window's start
    // changes the results they show), and whether one of them has a run active.
    static void closeResultsWindows();
    static bool anyRunning();

    // ---- the handlers, by control ----
    void onStartStop();                 // 1 "开始评测" / "中止评测" / "停止评测"
    void onTickAll();                   // 4107 "全部选中" / "全部取消"
    void onStrategyChanged(int index);  // 4027
    void onPeriodChanged(int index);    // 4026
    void onTimeRangeChosen();           // 4019, 4108
    void onHeaderClicked(int column);   // 4110's header
    void onEvaluationSystem();          // 4083
    // Fills the list from the engine's results as the core's list chooses them.
    void fillList();

    // "关闭" and Esc: ignored while a run is active; otherwise the best results are forgotten,
    // the engine's results emptied (unless the main window's results window still shows them)
    // and the window hidden.
    void reject() override;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void buildControls();
    void fillPeriods();
    void applyTitle();
    void setStatus(const char* utf8Text, bool finished = false);
    void enterRunning(bool running);
    void start();
    void pollProgress();
    void finish(bool completed);
    void openResultsWindow();
    void showCounts();
    void storeCheckStates();
    ExplorerSettings settings() const;

    InstrumentRef m_instrument = zeroed<InstrumentRef>();
    ExplorerList m_list;
    FormulaEntry m_shown = zeroed<FormulaEntry>();  // the first ticked formula of the run
    bool m_running = false;
    bool m_allTicked = false;
    bool m_filling = false;
    std::function<void()> m_openEvaluation;
    // The engine is the plug-in's; the window keeps it alive while its run and results refer
    // to it. The run keeps the scheme the engine was handed until the next start.
    std::shared_ptr<CEvalEngin> m_engine;
    std::unique_ptr<EvalRun> m_run;
    std::unique_ptr<CEvalRes> m_results;
    QTimer m_timer;

    ReportList* m_listView = nullptr;
    CLabel* m_status = nullptr;
    CLabel* m_notice = nullptr;
    QComboBox* m_period = nullptr;
    QComboBox* m_strategy = nullptr;
    CGradientProgressCtrl* m_progress = nullptr;
    QRadioButton* m_allData = nullptr;
    QRadioButton* m_dateRange = nullptr;
    QDateEdit* m_startDate = nullptr;
    QDateEdit* m_endDate = nullptr;
    QLineEdit* m_instrumentCount = nullptr;
    QLineEdit* m_jobsTotal = nullptr;
    QLineEdit* m_jobsDone = nullptr;
    QPushButton* m_evaluationSystem = nullptr;
    QPushButton* m_tickAll = nullptr;
    QPushButton* m_startStop = nullptr;
    QPushButton* m_close = nullptr;
};

}  // namespace kvt
