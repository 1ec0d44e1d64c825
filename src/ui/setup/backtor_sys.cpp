/*
 * Builds the setup window of an evaluation, runs the engine from it and prepares the results
 * window. The pages work on one shared scheme record: a file or a scheme from the panel fills it,
 * savePages() brings it up to date, and a start turns it into a request that is checked before
 * launch(). Two timers then follow the run, and its end goes through onStart() into finishRun(),
 * as a press of the stop button does. The results window reads the engine's maps, so it is
 * destroyed before a new run. Combinations and composites are read at construction and written
 * back on closing.
 */
#include "ui/setup/backtor_sys.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cstring>
#include <functional>
#include <optional>

#include "core/engine/eval_engine.h"
#include "core/explorer/explorer_start.h"
#include "core/facade/display.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/files.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/results/results_inputs.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/store_names.h"
#include "core/setup/combination_schemes.h"
#include "core/setup/evaluation_window.h"
#include "core/state/global_state.h"
#include "ui/controls/centre_window.h"
#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/controls/tab_sheet.h"
#include "ui/controls/window_message.h"
#include "ui/explorer/test_zb_dlg.h"
#include "ui/results/eval_res.h"
#include "ui/setup/combination_panel.h"
#include "ui/setup/create_zh.h"
#include "ui/setup/open_zh.h"
#include "ui/setup/page0.h"
#include "ui/setup/page1.h"
#include "ui/setup/page2.h"
#include "ui/setup/page3.h"
#include "ui/setup/page4.h"
#include "ui/setup/page5.h"
#include "ui/setup/tj_warn_conf_dlg.h"
#include "ui/setup/zh_conf_desc_dlg.h"
#include "ui/setup/zh_conf_dlg.h"

namespace kvt {
namespace {

using namespace mainwin;

// Design sizes at 96 dpi.
constexpr int windowIconId = 4150;
constexpr int designProgressWidth = 160;
// This size and the next are given to the results window of a run whose inputs ask for the
// optimisation view; other results windows keep their own size.
constexpr int designOptimisationWidth = 991;
constexpr int designOptimisationHeight = 220;

// The pages' scrolling area asks for the whole size of the pages: a scroll bar appears only when
// the window cannot be given it.
class PageArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // Adds the frame on both sides: with a frame 1 pixel wide, pages of 600 by 400 ask for 602 by
    // 402.
    QSize sizeHint() const override {
        const int f = 2 * frameWidth();
        return widget() ? widget()->sizeHint() + QSize(f, f) : QScrollArea::sizeHint();
    }
};

// The enumerator's value is the place in m_runIdle, so a new run mode needs a place there too.
std::size_t modeIndex(RunMode mode) {
    return static_cast<std::size_t>(mode);
}

// The name dialog of a combination, as the store's save asks for a name.
std::function<std::optional<std::string>()> askCombinationName(QWidget* parent,
                                                               const char* utf8Title) {
    // The title is captured as a bare pointer and must outlive the callback; the callers in this
    // window pass string literals.
    return [parent, utf8Title] {
        return CCreateZh::ask(gbk(utf8Title), combinations.combinationNames, parent);
    };
}

}  // namespace

CBacktorSys::CBacktorSys(QWidget* parent)
    : ToolWindow(templateId, toQString(gbk("程序交易评测系统")), parent) {
    setWindowIcon(resourceIcon(windowIconId));
    ensureDirectory(backtorDir(userDir));
    // The panel opens closed: a start evaluates the pages until it is opened.
    combinationMode = 0;
    // Keeps the record non-null while the controls are made. loadSchemeFile() below replaces it
    // whether or not the file can be used.
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>(defaultSchemeRecord());
    // The formula page's tree lists the composites: they are read before it is made.
    readStores();
    // The pages have to exist before the scheme is loaded, since loadSchemeFile() writes into them
    // directly.
    buildControls();

    // The default scheme fills the pages (a missing file gives the default record silently).
    loadSchemeFile(defaultSchemePath(userDir));
    m_sheet->Show();
    selectPage(0);
    m_progress->hide();
    buttonOf(showResultsId)->setEnabled(false);
    // Comes after page 0 has been selected: rebuildShownFormula() takes the formula from that page
    // only while it is the current one.
    loadPages();
    measureHeights();

    // The timers are just set up here; launch() starts them and finishRun() stops them.
    m_progressTimer.setInterval(progressTimerMs);
    m_clockTimer.setInterval(clockTimerMs);
    m_progressTimer.setProperty("timerId", progressTimer);
    m_clockTimer.setProperty("timerId", clockTimer);
    connect(&m_progressTimer, &QTimer::timeout, this, &CBacktorSys::pollProgress);
    connect(&m_clockTimer, &QTimer::timeout, this, &CBacktorSys::tick);
}

CBacktorSys::~CBacktorSys() {
    // Stopped first, so that neither timer slot can run while closeDown() asks about unsaved
    // schemes.
    m_progressTimer.stop();
    m_clockTimer.stop();
    // The results window goes before the run and the engine, because its inputs point into both.
    m_results.reset();
    // The engine must not run on after the window that owns the run's request.
    if (m_run) m_run->stop();
    // Runs here even when reject() has already done it, so the stores are written whichever way
    // the window ends.
    closeDown();
    m_run.reset();
}

void CBacktorSys::readStores() {
    readCombinationNames(combinations, userDir);
    readComposites(composites, userDir);
}

QPushButton* CBacktorSys::makeButton(int id, const char* utf8Text) {
    auto* b = new QPushButton(toQString(gbk(utf8Text)), this);
    setControlId(b, id);
    // In a dialog a push button is auto-default unless told otherwise, and Enter could then press
    // a command the user did not mean.
    b->setAutoDefault(false);
    m_buttons.push_back(b);
    return b;
}

// Looks among the window's own buttons first, then in the panel. An id found in neither gives
// null, so callers with ids from a layout table must test the result.
QPushButton* CBacktorSys::buttonOf(int id) const {
    for (QPushButton* b : m_buttons)
        if (controlIdOf(b) == id) return b;
    return m_panel ? m_panel->button(id) : nullptr;
}

void CBacktorSys::buildControls() {
    // The window's own controls are made before the pages, so that a search by id finds them
    // before a page's control of the same id.
    QPushButton* importB = makeButton(importSchemeId, "引入方案");
    QPushButton* saveB = makeButton(saveSchemeId, "保存方案");
    QPushButton* downloadB = makeButton(downloadDataId, "下载数据");
    QPushButton* previousB = makeButton(previousPageId, "< 上一步");
    QPushButton* nextB = makeButton(nextPageId, "下一步 >");
    QPushButton* toggleB = makeButton(panelToggleId, "组合评测∨");
    QPushButton* startB = makeButton(startStopId, "开始评测");
    QPushButton* resultsB = makeButton(showResultsId, "评测报告");
    QPushButton* closeB = makeButton(closeId, "关闭");
    startB->setDefault(false);

    m_progressText = new CLabel(this);
    m_progressText->attach(progressTextId);
    // The text takes the room the row has and never widens the window.
    m_progressText->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Room for the final text of a run of thousands of jobs, which stays after it has ended.
    m_progressText->setMinimumWidth(
        m_progressText->fontMetrics().horizontalAdvance(QStringLiteral("00000/00000 00:00")));
    m_progress = new CGradientProgressCtrl(this);
    setControlId(m_progress, progressBarId);
    m_progress->SetRange(0, 100);
    m_progress->setTextVisible(false);
    // The part still to run in the list's colour, so that the bar's length shows.
    m_progress->SetBkColor(palette().color(QPalette::Base));
    m_progress->setFixedWidth(scalePixels(this, designProgressWidth));

    // Made before the connections further down, which ask the panel for its buttons by id.
    m_panel = new CombinationPanel(this);
    m_panel->setVisible(false);

    m_sheet = new CTabSheet;
    setControlId(m_sheet, tabsId);
    m_pageArea = new PageArea(this);
    m_pageArea->setFrameShape(QFrame::NoFrame);
    m_pageArea->setWidgetResizable(true);
    // The scroll area becomes the owner of the sheet, which is why the sheet is made without a
    // parent.
    m_pageArea->setWidget(m_sheet);

    m_page0 = new CPage0;
    m_page1 = new CPage1;
    m_page2 = new CPage2;
    m_page3 = new CPage3;
    m_page4 = new CPage4;
    m_page5 = new CPage5;
    const std::vector<std::string> titles = pageTitles();
    // Titles, pages and ids run in parallel, and the place in them is the page number used
    // elsewhere: decideTimeDimension() turns to page 3 and launch() to page 5.
    QWidget* pages[] = {m_page0, m_page1, m_page2, m_page3, m_page4, m_page5};
    const int ids[] = {CPage0::templateId, CPage1::templateId, CPage2::templateId,
                       CPage3::templateId, CPage4::templateId, CPage5::templateId};
    for (int i = 0; i < pageCount; ++i)
        m_sheet->AddPage(toQString(titles[static_cast<std::size_t>(i)]), pages[i], ids[i]);

    m_compositeDesc = new CZhConfDescDlg;
    m_page0->panel()->setCompositeView(m_compositeDesc);

    auto* commands = new QHBoxLayout;
    commands->addWidget(importB);
    commands->addWidget(saveB);
    commands->addWidget(downloadB);
    commands->addSpacing(scalePixels(this, 8));
    commands->addWidget(m_progressText, 1);
    commands->addWidget(m_progress);
    commands->addWidget(previousB);
    commands->addWidget(nextB);
    commands->addSpacing(scalePixels(this, 8));
    commands->addWidget(toggleB);
    commands->addWidget(startB);
    commands->addWidget(resultsB);
    commands->addWidget(closeB);

    auto* layout = new QVBoxLayout(this);
    // These stretch factors suit the closed panel, where spare height goes to the pages;
    // onTogglePanel() swaps them when it opens.
    layout->addWidget(m_pageArea, 1);
    layout->addLayout(commands);
    layout->addWidget(m_panel, 0);

    connect(startB, &QPushButton::clicked, this, &CBacktorSys::onStart);
    connect(importB, &QPushButton::clicked, this, &CBacktorSys::onImportScheme);
    connect(saveB, &QPushButton::clicked, this, &CBacktorSys::onSaveScheme);
    connect(downloadB, &QPushButton::clicked, this, &CBacktorSys::onDownloadData);
    connect(previousB, &QPushButton::clicked, this, &CBacktorSys::onPreviousPage);
    connect(nextB, &QPushButton::clicked, this, &CBacktorSys::onNextPage);
    connect(toggleB, &QPushButton::clicked, this, &CBacktorSys::onTogglePanel);
    connect(resultsB, &QPushButton::clicked, this, &CBacktorSys::onShowResults);
    connect(closeB, &QPushButton::clicked, this, &CBacktorSys::reject);
    // A tab clicked by the user does not pass through selectPage(), so the step buttons are
    // brought up to date from the signal as well.
    connect(m_sheet, &QTabBar::currentChanged, this, [this] { updateNavigation(); });

    connect(m_panel->button(addSchemeId), &QPushButton::clicked, this, &CBacktorSys::onAddScheme);
    connect(m_panel->button(updateSchemeId), &QPushButton::clicked, this,
            &CBacktorSys::onUpdateScheme);
    connect(m_panel->button(deleteSchemeId), &QPushButton::clicked, this,
            &CBacktorSys::onDeleteScheme);
    connect(m_panel->button(newCombinationId), &QPushButton::clicked, this,
            &CBacktorSys::onNewCombination);
    connect(m_panel->button(openCombinationId), &QPushButton::clicked, this,
            &CBacktorSys::onOpenCombination);
    connect(m_panel->button(saveCombinationId), &QPushButton::clicked, this,
            &CBacktorSys::onSaveCombination);
    connect(m_panel->button(deleteCombinationId), &QPushButton::clicked, this,
            &CBacktorSys::onDeleteCombination);
    connect(m_panel->list(), &ReportList::rowActivated, this, &CBacktorSys::onSchemeActivated);

    connect(m_page0, &CPage0::newCompositeRequested, this, &CBacktorSys::onNewComposite);
    connect(m_page0, &CPage0::editCompositeRequested, this, &CBacktorSys::onEditComposite);
    // The composites are looked up when the signal arrives, not when it is connected, so the view
    // follows later edits.
    connect(m_page0->panel(), &CTjWarnConfDlg::compositeShown, this, [this](int index) {
        m_compositeDesc->showComposite(composites, index, calcInterface);
    });

    // readStores() has run by now, so the panel has its contents before it is first opened.
    refillSchemes();
    showCombinationName();
}

void CBacktorSys::measureHeights() {
    // The compact height leaves the panel out; the full one adds the panel's own height.
    m_panel->setVisible(false);
    const QSize compact = sizeHint();
    // Worked out with the panel hidden: a hint of 600, a panel of 180 and a spacing of 6 give 600
    // closed and 786 open.
    m_compactHeight = compact.height();
    m_fullHeight = m_compactHeight + m_panel->sizeHint().height() + layout()->spacing();
    // The width is at least 900 design pixels: at a scale of 1 a hint of 840 becomes 900, while
    // one of 950 is kept.
    resize(std::max(compact.width(), scalePixels(this, 900)), m_compactHeight);
}

int CBacktorSys::currentPage() const {
    return m_sheet->GetCurSel();
}

void CBacktorSys::updateNavigation() {
    const WizardButtons nav = wizardButtons(currentPage());
    buttonOf(previousPageId)->setEnabled(nav.previous);
    buttonOf(nextPageId)->setEnabled(nav.next);
}

void CBacktorSys::selectPage(int page) {
    // Numbers that are no page are dropped here, so event() can pass on a message's payload
    // without a check of its own.
    if (!isPage(page)) return;
    m_sheet->SetCurSel(page);
    // Called directly because choosing the tab that is already current sends no change signal.
    updateNavigation();
}

bool CBacktorSys::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::eventType()) {
        auto* m = static_cast<WindowMessageEvent*>(e);
        // Only a wizard step carrying an int has an effect, but other window messages are taken as
        // handled too and do not reach the base class.
        if (m->message() == WindowMessage::WizardStep)
            if (const int* page = m->payload<int>()) selectPage(*page);
        return true;
    }
    return ToolWindow::event(e);
}

// ---- page exchange ----

void CBacktorSys::rebuildShownFormula() {
    // On another page, or with a composite chosen, the formula and its flag stay as they were last
    // set.
    if (currentPage() == 0 && compositeMode == 0)
        formulaSelected = m_page0->rebuildCurrentFormula() ? 1 : 0;
}

void CBacktorSys::savePages() {
    rebuildShownFormula();
    // startSingle(), startComposite() and schemeCommand() use the record right after this call
    // without a null test, so it has to exist when this returns.
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>(defaultSchemeRecord());
    m_page1->save();
    m_page2->save();
    m_page3->save();
    m_page4->save();
}

void CBacktorSys::loadPages() {
    // May set formulaSelected from the page as it stands, before the new period is applied; the
    // test further down reads that flag.
    rebuildShownFormula();
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>(defaultSchemeRecord());
    const SchemeHead h = schemeRecord->head();
    m_page0->setPeriod(h.period);
    m_page0->setPriceAdjust(h.priceAdjust);
    // The period reloads the panel's form: the chosen formula follows what the panel now shows,
    // so that a start evaluates the period the page displays.
    if (compositeMode == 0 && formulaSelected)
        formulaSelected = m_page0->rebuildCurrentFormula() ? 1 : 0;
    // Here the pages display what they were handed earlier: loadSchemeFile() and
    // onSchemeActivated() both set the blocks and instruments before they call this.
    m_page1->showBlock();
    m_page2->showBlock();
    m_page3->showBlock();
    m_page4->showList();
}

// ---- start and stop ----

void CBacktorSys::onStart() {
    // The explorer's results window reads the engine's results too, which a start replaces.
    CTestZBDlg::closeResultsWindows();
    // Looks at m_active first, so that a run of this window can still be stopped while the
    // explorer has one going.
    if (!m_active && CTestZBDlg::anyRunning()) {
        ShowMessage(this, explorerEngineBusyText(), mb::ok | mb::iconInformation);
        return;
    }
    closeResultsWindow();
    priceAdjustMode = static_cast<std::uint32_t>(m_page0->priceAdjust());
    // A press during a run and the poll that sees the run ended both arrive here, so a stopped run
    // opens its results the same way as a completed one.
    if (m_active) {
        finishRun(true);
        return;
    }
    const RunMode path = startPathOf(combinationMode != 0, compositeMode != 0);
    // Each mode has its own idle flag: launch() clears it once the run has started and finishRun()
    // sets it again.
    if (!m_runIdle[modeIndex(path)]) return;
    switch (path) {
        case RunMode::Single:
            startSingle();
            return;
        case RunMode::Composite:
            startComposite();
            return;
        case RunMode::Combination:
            // startCombination() does not go through decideTimeDimension(), so a flag still set
            // from before is cleared here.
            timeDimensionMode = 0;
            startCombination();
            return;
    }
}

// Window and button change together: while m_results is null there is nothing for the results
// button to show.
void CBacktorSys::closeResultsWindow() {
    m_results.reset();
    buttonOf(showResultsId)->setEnabled(false);
}

void CBacktorSys::refuse(const StartCheck& check, int page) {
    const std::string text = startRefusalText(check.refusal, check.item);
    // An empty text means a refusal without a message box, and a negative page leaves the current
    // one in place; the two are independent.
    if (!text.empty()) ShowMessage(this, text, mb::ok | mb::iconExclamation);
    if (page >= 0) selectPage(page);
}

void CBacktorSys::startSingle() {
    // The pages are saved before the request is made from the record; in the other order the run
    // would use the settings from before the last edits.
    savePages();
    RunRequest r = pagesRunRequest(RunMode::Single, *schemeRecord,
                                   static_cast<std::uint32_t>(m_page0->priceAdjust()));
    const StartCheck check = checkStart(r);
    if (!check.ok()) {
        refuse(check, startRefusalPage(check.refusal));
        return;
    }
    // The pages' settings and instruments, with bytes 0 to 3 zero, are what is evaluated.
    *schemeRecord = r.scheme;
    currentFormula.optimiseMarker = hasParamsToOptimise(currentFormula) ? 1 : 0;
    // Whether the choice holds is looked at only when it was requested. A false return below
    // abandons the start before anything in the running layout has changed.
    const bool requested = m_page3->timeDimensionRequested();
    if (!decideTimeDimension(r, requested, requested && m_page3->timeDimensionHolds(),
                             currentFormula.optimiseMarker != 0))
        return;
    launch(std::move(r));
}

void CBacktorSys::startComposite() {
    savePages();
    RunRequest r = pagesRunRequest(RunMode::Composite, *schemeRecord,
                                   static_cast<std::uint32_t>(m_page0->priceAdjust()));
    const StartCheck check = checkStart(r);
    if (!check.ok()) {
        refuse(check, startRefusalPage(check.refusal));
        return;
    }
    *schemeRecord = r.scheme;
    const bool requested = m_page3->timeDimensionRequested();
    // Passes false for optimised, so a composite start is judged by the request and the page's own
    // test alone.
    if (!decideTimeDimension(r, requested, requested && m_page3->compositeTimeDimensionHolds(),
                             false))
        return;
    launch(std::move(r));
}

// Settles the time dimension before a start. True means go on, with the flag set in the request
// for On; false means the user declined, and the caller must not launch.
bool CBacktorSys::decideTimeDimension(RunRequest& r, bool requested, bool holds, bool optimised) {
    switch (timeDimensionStart(requested, holds, optimised)) {
        case TimeDimensionStart::Off:
            return true;
        case TimeDimensionStart::On:
            r.timeDimension = true;
            return true;
        case TimeDimensionStart::Ask:
            // The page is turned before the question, so the user sees the setting it is about and
            // is left there after a No.
            selectPage(3);
            if (ShowMessage(this, timeDimensionQuestion(), mb::yesNo | mb::iconExclamation) !=
                Button::Yes)
                return false;
            // A Yes runs without the time dimension: the page's choice is cleared and the
            // request's flag is not set.
            m_page3->clearTimeDimension();
            return true;
    }
    // Reached only by a value outside the enumerators; the function must still return something
    // there.
    return true;
}

void CBacktorSys::startCombination() {
    // The pages are not read: every item carries its own settings.
    RunRequest r = pagesRunRequest(RunMode::Combination, *schemeRecord,
                                   static_cast<std::uint32_t>(m_page0->priceAdjust()));
    const StartCheck check = checkStart(r);
    // A refusal leaves schemeRecord as it was. Unlike the other two starts, this one does not copy
    // the request's scheme back after a passed check either.
    if (!check.ok()) {
        refuse(check, startRefusalPage(check.refusal));
        return;
    }
    launch(std::move(r));
}

void CBacktorSys::launch(RunRequest request) {
    const RunMode mode = request.mode;
    if (mode != RunMode::Combination) {
        // A page already current is not shown again by its selection, which builds the report.
        const bool reportShown = currentPage() == 5;
        selectPage(5);
        if (reportShown) m_page5->showReport();
    }
    if (!evalEngine) evalEngine = std::make_shared<CEvalEngin>();
    // A run is tied to the engine it was made with, so another shared engine calls for a new one.
    // The old run is dropped first, while m_engine still keeps its engine alive.
    if (!m_run || m_engine != evalEngine) {
        m_run.reset();
        m_engine = evalEngine;
        m_run = std::make_unique<EvalRun>(*m_engine);
    }
    m_mode = mode;
    m_elapsed = 0;
    // The layout changes before the run is started, so a refused start must undo it, which
    // finishRun() does.
    enterRunningLayout(true);
    m_progress->SetPos(0);
    m_progressTimer.start();
    const StartCheck started = m_run->start(std::move(request));
    if (!started.ok()) {
        // A host that refuses the data ends the start without a message.
        m_active = true;
        // finishRun() returns at once unless m_active is set, hence the line above. With false it
        // restores the layout and opens no results window.
        finishRun(false);
        return;
    }
    m_active = true;
    m_runIdle[modeIndex(mode)] = 0;
    // Started only once the run has been accepted, whereas the progress timer is already going by
    // then.
    m_clockTimer.start();
    buttonOf(startStopId)->setText(toQString(startButtonText(true)));
}

void CBacktorSys::showProgressText() {
    RunProgress p = m_run ? m_run->progress() : RunProgress{};
    // The window's own count replaces the time in the progress record; with no run the text is
    // made from an empty record.
    p.elapsedSeconds = m_elapsed;
    m_progressText->SetWindowText(toQString(progressText(p)));
}

void CBacktorSys::pollProgress() {
    if (!m_run) return;
    const RunProgress p = m_run->progress();
    m_progress->SetPos(progressPosition(p.fraction));
    showProgressText();
    if (p.ended()) {
        // Stopped before onStart(), so a further timeout cannot enter the end of the run a second
        // time.
        m_progressTimer.stop();
        // With m_active still set, this takes the branch that finishes the run and opens its
        // results.
        onStart();
    }
}

void CBacktorSys::tick() {
    // The count is handed on as seconds in showProgressText(), so the clock timer's interval has
    // to be one second for the shown time to be right.
    ++m_elapsed;
}

void CBacktorSys::finishRun(bool openResults) {
    if (!m_active) return;
    m_runIdle[modeIndex(m_mode)] = 1;
    // The run is stopped before the results window is made, since that window needs the engine's
    // maps to stay unchanged.
    m_run->stop();
    m_active = false;
    m_progressTimer.stop();
    m_clockTimer.stop();
    // Shown before the count is cleared, so the text that remains after the run carries its final
    // time.
    showProgressText();
    m_elapsed = 0;
    buttonOf(startStopId)->setText(toQString(startButtonText(false)));
    // Comes before the results window is opened: with none yet, the results button is disabled
    // here, and openResultsWindow() enables it.
    enterRunningLayout(false);
    if (openResults && m_run->started()) openResultsWindow();
}

void CBacktorSys::openResultsWindow() {
    m_results.reset();
    ResultsInputs in;
    // The inputs hold pointers to the engine's results and the run's evaluated scheme, so both
    // must outlive the window. onStart() therefore closes it before anything is launched again.
    const RunRequest& r = m_run->request();
    switch (m_mode) {
        case RunMode::Single:
            in = singleRunInputs(m_engine->results, r.formulas, m_run->evaluatedScheme());
            break;
        case RunMode::Composite:
            in.results = &m_engine->results;
            in.scheme = &m_run->evaluatedScheme();
            in.compositeView = true;
            in.compositeIndex = r.compositeIndex;
            in.compositePeriod = r.compositePeriod;
            break;
        case RunMode::Combination:
            in.results = &m_engine->results;
            in.scheme = &m_run->evaluatedScheme();
            in.combinationView = true;
            in.items = r.items;
            break;
    }
    // Read now because the inputs are moved from two lines further on.
    const bool optimised = in.optimisationView;
    m_results = std::make_unique<CEvalRes>(this);
    m_results->setInputs(std::move(in));
    // Needs the inputs already set, and its panes must exist before the window is resized and
    // centred. onShowResults() is what calls show().
    m_results->create();
    if (optimised)
        m_results->resize(scalePixels(m_results.get(), designOptimisationWidth),
                          scalePixels(m_results.get(), designOptimisationHeight));
    CentreWindow(m_results.get());
    buttonOf(showResultsId)->setEnabled(true);
}

void CBacktorSys::enterRunningLayout(bool running) {
    const RunningLayout& layout = runningLayout();
    // The bar and the commands it stands in for are never shown together, so that the row never
    // asks for more width than either of its states.
    if (!running) m_progress->setVisible(false);
    for (int id : layout.hidden)
        if (QWidget* w = buttonOf(id)) w->setVisible(!running);
    for (int id : layout.disabled) {
        // The tabs are no button, so buttonOf() would not find them by this id.
        if (id == tabsId) {
            m_sheet->setEnabled(!running);
        } else if (QWidget* w = buttonOf(id)) {
            w->setEnabled(!running);
        }
    }
    // The results button comes back only with a results window to show.
    if (!running) buttonOf(showResultsId)->setEnabled(m_results != nullptr);
    if (running) m_progress->setVisible(true);
}

void CBacktorSys::onShowResults() {
    if (!m_results) return;
    m_results->show();
    m_results->raise();
    m_results->activateWindow();
}

void CBacktorSys::onDownloadData() {
    host::hostCommand(nullptr, -1, "ID_DOWNLOAD");
}

void CBacktorSys::onPreviousPage() {
    if (currentPage() > 0) selectPage(currentPage() - 1);
}

void CBacktorSys::onNextPage() {
    if (currentPage() < pageCount - 1) selectPage(currentPage() + 1);
}

// ---- scheme files ----

bool CBacktorSys::loadSchemeFile(const std::string& gbkPath) {
    SchemeRead read = readSchemeFile(gbkPath);
    // Judged while the read result is still whole; the next line moves the record out of it.
    const bool loadable = isSchemeLoadable(read);
    schemeRecord = std::make_unique<SchemeRecord>(std::move(read.record));
    if (!loadable) {
        ShowMessage(this, badSchemeFileText(), mb::ok | mb::iconExclamation);
        // The shared record has been replaced by now, so its start is blanked. The smaller size
        // bounds the write: a record of 100 bytes against a minimum of 200 has 100 cleared. The
        // pages keep the blocks they had.
        std::memset(schemeRecord->data(), 0, std::min(schemeRecord->size(), schemeMinimumSize));
        return false;
    }
    const SchemeHead h = schemeRecord->head();
    m_page1->setBlock(h);
    m_page2->setBlock(h);
    m_page3->setBlock(h);
    m_page4->setInstruments(schemeRecord->instruments());
    return true;
}

void CBacktorSys::onImportScheme() {
    // Drops a pending request to save as the default, so it cannot redirect a later save to the
    // default file.
    saveAsDefaultRequested = 0;
    FileRequest request = importSchemeRequest(userDir);
    request.title = gbk("引入方案");
    std::optional<std::string> path = prompter().chooseFile(this, request);
    if (!path) return;
    // Reloads the pages only for a usable file; after a bad one they go on showing what they did.
    if (loadSchemeFile(*path)) loadPages();
}

void CBacktorSys::onSaveScheme() {
    std::string path;
    if (saveAsDefaultRequested) {
        // The request counts once: it is cleared before the save, and the next save asks for a
        // file again.
        saveAsDefaultRequested = 0;
        path = defaultSchemePath(userDir);
    } else {
        FileRequest request = saveSchemeRequest(userDir);
        request.title = gbk("保存方案");
        std::optional<std::string> chosen = prompter().chooseFile(this, request);
        if (!chosen) return;
        path = schemeSavePath(*chosen);
    }
    // Done after the file has been chosen, so cancelling the file dialog leaves the record
    // untouched.
    savePages();
    const SchemeRecord block =
        schemeFileBlock(m_page0->period(), static_cast<std::uint16_t>(m_page0->priceAdjust()),
                        schemeRecord->head(), m_page4->instruments());
    const bool written = writeSchemeFile(path, block);
    ShowMessage(this, written ? schemeSavedText() : schemeCreateFailedText(),
                mb::ok | mb::iconExclamation);
}

// ---- the combination panel ----

void CBacktorSys::onTogglePanel() {
    const bool open = !m_panelOpen;
    // A height the user gave the window is kept for the next time it takes that state.
    if (isVisible()) (open ? m_compactHeight : m_fullHeight) = height();
    m_panelOpen = open;
    m_panel->setVisible(open);
    // The height the panel adds goes to its list; without it, to the pages.
    if (auto* box = qobject_cast<QBoxLayout*>(layout())) {
        box->setStretchFactor(m_pageArea, open ? 0 : 1);
        box->setStretchFactor(m_panel, open ? 1 : 0);
    }
    buttonOf(panelToggleId)->setText(toQString(panelButtonText(open)));
    // From here onStart() chooses the combination path while the panel is open, and closeDown()
    // asks about unsaved schemes.
    combinationMode = open ? 1 : 0;
    // If the user stretched the open window to 820, closing it stored 820 as the full height, and
    // the next opening returns to it.
    resize(width(), open ? m_fullHeight : m_compactHeight);
    if (isVisible()) CentreWindow(this);
    // Told last, when combinationMode already has its new value.
    m_page5->updateOptimiseButton();
}

void CBacktorSys::showCombination() {
    refillSchemes();
    showCombinationName();
}

void CBacktorSys::refillSchemes() {
    m_panel->fill(combinations.combinationItems, composites.compositeFormulas, periodTable);
}

void CBacktorSys::showCombinationName() {
    m_panel->setCombinationText(currentCombinationText(combinations));
}

void CBacktorSys::schemeCommand(SchemeCommand command, int row) {
    // The items are made from the record, so the pages' latest edits have to be in it first.
    savePages();
    // Follows the formula on the pages, never the combination path, although the panel that holds
    // these commands is open.
    const RunMode mode = compositeMode ? RunMode::Composite : RunMode::Single;
    const RunRequest r =
        pagesRunRequest(mode, *schemeRecord, static_cast<std::uint32_t>(m_page0->priceAdjust()));
    const StartCheck check = schemeCommandCheck(r, command);
    if (!check.ok()) {
        refuse(check, schemeCommandPage(check.refusal));
        return;
    }
    const FormulaEntry formula =
        schemeFormula(currentFormula, compositeMode != 0, compositeIndex, compositePeriod);
    const auto firstId = static_cast<std::uint32_t>(localNow().epochSeconds);
    const std::vector<CombinationItem> made =
        schemeItems(formula, schemeRecord->head(), m_page4->instruments(), firstId);
    if (command == SchemeCommand::Add)
        addSchemes(combinations.combinationItems, made);
    else
        updateScheme(combinations.combinationItems, row, made);
    refillSchemes();
}

void CBacktorSys::onAddScheme() {
    // The row has no use when adding; -1 stands in its place.
    schemeCommand(SchemeCommand::Add, -1);
}

void CBacktorSys::onUpdateScheme() {
    const int row = m_panel->selectedRow();
    // A negative row means that nothing is selected; schemeCommand() relies on this test for an
    // update.
    if (row < 0) {
        ShowMessage(this, noSchemeToUpdateText(), mb::ok | mb::iconExclamation);
        return;
    }
    schemeCommand(SchemeCommand::Update, row);
}

void CBacktorSys::onDeleteScheme() {
    const int row = m_panel->selectedRow();
    if (row < 0) {
        ShowMessage(this, noSchemeToDeleteText(), mb::ok | mb::iconExclamation);
        return;
    }
    deleteScheme(combinations.combinationItems, row);
    refillSchemes();
}

void CBacktorSys::onSchemeActivated(int row) {
    const std::vector<CombinationItem>& items = combinations.combinationItems;
    if (row < 0 || row >= static_cast<int>(items.size())) return;
    // A copy, so the steps below do not depend on the list staying as it is.
    const CombinationItem item = items[static_cast<std::size_t>(row)];
    // Starts from zeros, so a setting the item does not carry is zero rather than left from the
    // scheme shown before.
    SchemeHead h = zeroed<SchemeHead>();
    loadItemSettings(h, item);
    m_page1->setBlock(h);
    m_page2->setBlock(h);
    m_page3->setBlock(h);
    m_page4->setInstruments({item.instrument});
    // The item's settings for its one instrument; period and price-adjust bytes zero.
    auto record = std::make_unique<SchemeRecord>(1);
    record->setHead(h);
    record->setInstruments({item.instrument});
    schemeRecord = std::move(record);
    loadPages();
    // Must follow loadPages(), which sets page 0 from the new record, whose period is zero. The
    // item's own period and formula are then put in its place.
    m_page0->setPeriod(item.formula.period);
    m_page0->selectEntry(item.formula);
    selectPage(0);
}

void CBacktorSys::unsavedCheck() {
    if (std::optional<std::string> question = unsavedQuestion(combinations))
        if (ShowMessage(this, *question, mb::yesNo | mb::iconQuestion) == Button::Yes)
            saveCombination(combinations, userDir, askCombinationName(this, "保存组合"));
    // Runs whether a question was asked or not, and after a No as well. Callers that replace the
    // schemes call this check first, while the old ones are still in the list.
    settleUnsavedCheck(combinations, userDir);
}

void CBacktorSys::onNewCombination() {
    unsavedCheck();
    std::optional<std::string> name =
        CCreateZh::ask(gbk("新建组合"), combinations.combinationNames, this);
    if (name) {
        // A returned text is the reason the name was not accepted; the lists are then left alone.
        if (std::optional<std::string> problem = addCombinationName(combinations, *name)) {
            ShowMessage(this, *problem, mb::ok | mb::iconExclamation);
        } else {
            // Both lists are emptied, so neither the shown nor the saved schemes of the previous
            // combination pass to the new name.
            combinations.combinationItems.clear();
            combinations.savedCombinationItems.clear();
        }
    }
    // Done after a cancelled name too, because the unsaved check above may already have changed
    // the store.
    refillSchemes();
    showCombinationName();
}

void CBacktorSys::onOpenCombination() {
    COpenZh dialog(OpenZhMode::Open, combinations.combinationNames, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The name is kept, not its position: the check below may save under a new name and alter the
    // list, so the position is looked up afterwards.
    const std::string chosen = dialog.chosenName();
    unsavedCheck();
    const int position = combinationPosition(combinations, chosen);
    // A name no longer in the list leaves the current combination as it is.
    if (position >= 0) {
        combinations.currentCombination = position;
        readCombination(combinations, userDir, chosen);
    }
    refillSchemes();
    showCombinationName();
}

void CBacktorSys::onSaveCombination() {
    // There is nothing to save without a current combination and without schemes; schemes that
    // have no combination yet go on to the name dialog.
    if (combinations.currentCombination < 0 && combinations.combinationItems.empty()) return;
    // A cancelled name dialog writes nothing and keeps the schemes in the list.
    if (saveCombination(combinations, userDir, askCombinationName(this, "保存组合")))
        ShowMessage(this, combinationSavedText(), mb::ok | mb::iconInformation);
    refillSchemes();
    showCombinationName();
}

void CBacktorSys::onDeleteCombination() {
    COpenZh dialog(OpenZhMode::Delete, combinations.combinationNames, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The dialog's position can be used directly here, as nothing changes the names between the
    // choice and the deletion.
    deleteCombinationName(combinations, userDir, dialog.selectedPosition());
    refillSchemes();
    showCombinationName();
}

// ---- composite formulas ----

void CBacktorSys::onNewComposite() {
    // The -1 stands where onEditComposite() passes the index of an existing composite.
    CZhConfDlg dialog(composites, -1, calcInterface, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const int index = dialog.applyTo(composites);
    // The tree is rebuilt before the selection, so the composite is listed when it is selected.
    // This window writes the composites to file only in closeDown().
    m_page0->rebuildTree();
    m_page0->selectComposite(index);
}

void CBacktorSys::onEditComposite() {
    CZhConfDlg dialog(composites, compositeIndex, calcInterface, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The index applyTo() returns is the one selected afterwards, in place of the one the dialog
    // was opened with.
    const int index = dialog.applyTo(composites);
    m_page0->rebuildTree();
    m_page0->selectComposite(index);
}

// ---- closing ----

void CBacktorSys::closeDown() {
    // Asked only while the panel is open, and before the names are written, because saving may add
    // one.
    if (combinationMode) unsavedCheck();
    writeCombinationNames(combinations, userDir);
    writeComposites(composites, userDir);
}

void CBacktorSys::reject() {
    // Nothing the engine reads may change while it runs.
    if (m_active) return;
    // The stores are written before the dialog is dismissed, so the question about unsaved schemes
    // appears over a window still open.
    closeDown();
    ToolWindow::reject();
}

}  // namespace kvt
