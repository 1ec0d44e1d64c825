#pragma once
// The main evaluation window "程序交易评测系统": the six setting pages as a wizard, the start and
// stop of an evaluation through the core's start sequence (EvalRun), its progress, the results
// window a run leaves, the scheme files, and the combination panel with the open combination's
// schemes. One instance lives from the first function request to the plug-in's unload; closing
// it only hides it.
//
// The combination panel is a section of the window that the panel button opens and closes; the
// window then asks for its full or compact height. A window manager may refuse that: the pages
// sit in a scrolling area, so that with the panel open both stay usable at any height.

#include <QPointer>
#include <QTimer>
#include <array>
#include <memory>
#include <string>

#include "core/engine/run_mode.h"
#include "core/run/eval_run.h"
#include "core/setup/evaluation_start.h"
#include "ui/controls/tool_window.h"

class QPushButton;
class QScrollArea;

namespace kvt {

class CEvalEngin;
class CEvalRes;
class CGradientProgressCtrl;
class CLabel;
class CPage0;
class CPage1;
class CPage2;
class CPage3;
class CPage4;
class CPage5;
class CTabSheet;
class CZhConfDescDlg;
class CombinationPanel;

class CBacktorSys : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int templateId = 4053;
    static constexpr int resultsTemplateId = 4067;

    explicit CBacktorSys(QWidget* parent = nullptr);
    // Stops a run still active, then closes down as the close command does and destroys the
    // results window.
    ~CBacktorSys() override;

    CPage0* page0() const { return m_page0; }
    CPage1* page1() const { return m_page1; }
    CPage2* page2() const { return m_page2; }
    CPage3* page3() const { return m_page3; }
    CPage4* page4() const { return m_page4; }
    CPage5* page5() const { return m_page5; }
    CTabSheet* tabs() const { return m_sheet; }
    CombinationPanel* combinationPanel() const { return m_panel; }
    CZhConfDescDlg* compositeDescription() const { return m_compositeDesc; }
    int currentPage() const;

    // A run is active (started and not yet stopped), and the one of the last start.
    bool running() const { return m_active; }
    const EvalRun* run() const { return m_run.get(); }
    bool progressTimerActive() const { return m_progressTimer.isActive(); }
    bool clockTimerActive() const { return m_clockTimer.isActive(); }
    int elapsedSeconds() const { return m_elapsed; }
    // The results window of the last run; null before one ended or after a new start.
    CEvalRes* resultsWindow() const { return m_results.get(); }
    // Destroys the results window: a run of the indicator explorer changes what it shows.
    void closeResultsWindow();
    bool panelOpen() const { return m_panelOpen; }
    int fullHeight() const { return m_fullHeight; }
    int compactHeight() const { return m_compactHeight; }

    // ---- the handlers, by control ----
    void onStart();                   // 4005 "开始评测" / "停止评测"
    void onImportScheme();            // 4001 "引入方案"
    void onSaveScheme();              // 4109 "保存方案"
    void onDownloadData();            // 4110 "下载数据"
    void onPreviousPage();            // 4003
    void onNextPage();                // 4004
    void onTogglePanel();             // 4006 "组合评测∨" / "组合评测∧"
    void onShowResults();             // 4007 "评测报告"
    void onAddScheme();               // 3 "添加方案∨"
    void onUpdateScheme();            // 5 "更新方案∨"
    void onDeleteScheme();            // 4 "删除方案"
    void onSchemeActivated(int row);  // 4028, double-click
    void onNewCombination();          // 6
    void onOpenCombination();         // 7
    void onSaveCombination();         // 8
    void onDeleteCombination();       // 9
    void onNewComposite();            // page 0's "新增复合公式"
    void onEditComposite();  // page 0's "编辑复合公式" and double-click on a composite

    // Shows the open combination again: its schemes in the list and its name in the label.
    void showCombination();

    // Selects a page (as message 1026 does) and updates the navigation buttons.
    void selectPage(int page);

    // The page exchange. Save: the pages' controls into their blocks and into schemeRecord.
    // Load: the condition panel's period and price-adjust mode from schemeRecord, the pages
    // showing their blocks.
    void savePages();
    void loadPages();

    // "关闭", the close box and Esc: refused while a run is active; otherwise the combination's
    // unsaved-change question when the panel is open, the combination names and composite
    // formulas written, the window hidden.
    void reject() override;

protected:
    bool event(QEvent* e) override;

private:
    void buildControls();
    void readStores();
    void measureHeights();
    QPushButton* makeButton(int id, const char* utf8Text);
    QPushButton* buttonOf(int id) const;
    void updateNavigation();

    // The start paths and the end of a run.
    void startSingle();
    void startComposite();
    // The time dimension of a start: on, off, or asked about on the closing page; false when
    // the user declined to go on without it.
    bool decideTimeDimension(RunRequest& r, bool requested, bool holds, bool optimised);
    void startCombination();
    void launch(RunRequest request);
    void refuse(const StartCheck& check, int page);
    void pollProgress();
    void tick();
    void finishRun(bool openResults);
    void openResultsWindow();
    void enterRunningLayout(bool running);
    void showProgressText();

    // The combination panel.
    void schemeCommand(SchemeCommand command, int row);
    void refillSchemes();
    void showCombinationName();
    void unsavedCheck();
    void closeDown();

    // Reads a scheme file into schemeRecord and the pages' blocks; false (with the bad-file
    // message) when it cannot be loaded.
    bool loadSchemeFile(const std::string& gbkPath);
    void rebuildShownFormula();

    CPage0* m_page0 = nullptr;
    CPage1* m_page1 = nullptr;
    CPage2* m_page2 = nullptr;
    CPage3* m_page3 = nullptr;
    CPage4* m_page4 = nullptr;
    CPage5* m_page5 = nullptr;
    CLabel* m_progressText = nullptr;  // 4152
    CombinationPanel* m_panel = nullptr;
    CGradientProgressCtrl* m_progress = nullptr;  // 4034
    CTabSheet* m_sheet = nullptr;                 // 4000
    QScrollArea* m_pageArea = nullptr;
    CZhConfDescDlg* m_compositeDesc = nullptr;
    std::vector<QPushButton*> m_buttons;

    // The engine is the plug-in's; the window keeps it alive while its run and results refer
    // to it.
    std::shared_ptr<CEvalEngin> m_engine;
    std::unique_ptr<EvalRun> m_run;
    std::unique_ptr<CEvalRes> m_results;
    // One flag per kind of run, 1 while no run of that kind is active.
    std::array<int, 3> m_runIdle{1, 1, 1};
    RunMode m_mode = RunMode::Single;
    bool m_active = false;
    int m_elapsed = 0;
    QTimer m_progressTimer;  // 16
    QTimer m_clockTimer;     // 32

    bool m_panelOpen = false;
    int m_fullHeight = 0;
    int m_compactHeight = 0;
};

}  // namespace kvt
