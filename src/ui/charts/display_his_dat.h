#pragma once
// The trade signal window: the signals of one job or of several, the instrument's bars with the
// signals on them, and the capital curve, floating profit and monthly profit charts.
//
// Each of the three messages (and a selected row of another job) starts the background task
// on a thread of its own while the modal progress window polls it; the task touches no widget,
// and the window takes over what it computed once the thread has ended. A cancelled task
// leaves only the parts that had finished.

#include <QDialog>
#include <QIcon>
#include <functional>
#include <thread>
#include <vector>

#include "core/charts/signal_task.h"
#include "core/engine/eval_job.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_types.h"

class QCheckBox;
class QPushButton;
class QSlider;
class QTabBar;

namespace kvt {

class CEvalEngin;
class ReportList;
class SignalChartView;

// The payloads of the three messages that name the jobs to show.
struct SingleJobMessage {  // 1025
    EvalJob key;
    FormulaEntry entry;
};
struct MultiJobMessage {  // 1028
    std::vector<EvalJob> keys;
    FormulaEntry entry;
};
struct CombinationJobsMessage {  // 1029: formula and scheme come from the first key's item
    std::vector<EvalJob> keys;
};

class CDisplayHisDat : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4068;
    static constexpr int tabId = 4004;
    static constexpr int markerCheckId = 4026;
    static constexpr int exportId = 4150;
    static constexpr int closeId = 2;
    static constexpr int barSliderId = 4162;
    static constexpr int floatSliderId = 4163;
    static constexpr int listId = 4040;
    static constexpr int windowIconId = 4182;

    explicit CDisplayHisDat(QWidget* parent = nullptr);
    // Stops a task still running and waits for it.
    ~CDisplayHisDat() override;

    // Set-up before a message: the scheme copy (its first 239 bytes; clears the combination
    // flag), or the combination run's items (sets it).
    void setSchemeCopy(const SchemeRecord& scheme);
    void setCombinationItems(std::vector<CombinationItem> items);

    // The engine whose finished run the window shows: the plug-in's evalEngine unless one is
    // set here (a program that runs its own engine). Not owned; it must outlive the window.
    void setEngine(CEvalEngin* engine) { m_engine = engine; }

    // What the last message named; the current key follows a selected row of another job.
    const EvalJob& currentKey() const { return m_currentKey; }
    const FormulaEntry& formulaEntry() const { return m_entry; }
    const std::vector<EvalJob>& jobs() const { return m_jobs; }
    bool multiJob() const { return m_multiJob; }
    bool combination() const { return m_combination; }
    const std::vector<CombinationItem>& combinationItems() const { return m_items; }
    const SchemeRecord& schemeCopy() const { return m_scheme; }

    // What the window shows.
    ReportList* signalList() const { return m_list; }
    SignalChartView* chartView() const { return m_view; }
    const std::vector<SignalRow>& rows() const { return m_rows; }
    // Parts finished by the last task: list, capital curve, floating series, monthly series.
    bool listDone() const { return m_listDone; }
    bool capitalDone() const { return m_capitalDone; }
    bool floatDone() const { return m_floatDone; }
    bool monthlyDone() const { return m_monthlyDone; }

    // Called on the task's thread before each of its steps (tests pause the task here).
    void setTaskHook(std::function<void(SignalTaskStep)> hook) { m_hook = std::move(hook); }

    // The export button: the list to a file chosen in the save dialog; nothing when empty.
    void exportList();
    // A selected row of the list (−1: none).
    void rowSelected(int row);
    void selectTab(int index);

protected:
    bool event(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    void startTask(bool rebuildList);
    void takeOver(SignalTaskResult& result, bool finished, bool rebuildList);
    void fillList();
    void setTitleFromJobs();
    void placeControls();
    void resetSlider(QSlider* slider, int count, int& position);
    void sliderMoved(QSlider* slider, int position);
    int scaled(int designPixels);
    CEvalEngin* engine() const;

    EvalJob m_currentKey{};
    FormulaEntry m_entry{};
    std::vector<EvalJob> m_jobs;
    bool m_multiJob = false;
    bool m_combination = false;
    std::vector<CombinationItem> m_items;
    SchemeRecord m_scheme;
    CEvalEngin* m_engine = nullptr;

    std::vector<SignalRow> m_rows;
    bool m_listDone = false, m_capitalDone = false, m_floatDone = false, m_monthlyDone = false;
    std::thread m_worker;
    std::function<void(SignalTaskStep)> m_hook;

    SignalChartView* m_view = nullptr;
    QTabBar* m_tabs = nullptr;
    QCheckBox* m_markers = nullptr;
    QPushButton* m_export = nullptr;
    QPushButton* m_close = nullptr;
    QSlider* m_barSlider = nullptr;
    QSlider* m_floatSlider = nullptr;
    int m_barPosition = 0, m_floatPosition = 0;
    ReportList* m_list = nullptr;
    QIcon m_images[3];
};

}  // namespace kvt
