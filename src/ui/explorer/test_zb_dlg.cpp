/*
 * Carries the explorer window from its controls to an evaluation run and back. start() stores the
 * ticks in m_list, turns settings and ticked formulas into one request and hands it to m_run,
 * which works on an engine shared with the main window. The timer then drives pollProgress() until
 * the run ends, and finish(), also reached from the stop button, stops the run before
 * openResultsWindow() and fillList() read the result map. That order matters, as the map is not
 * read while the engine is active. m_list, not the list control, holds the formulas' state between
 * refills.
 */
#include "ui/explorer/test_zb_dlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/engine/eval_engine.h"
#include "core/explorer/explorer_start.h"
#include "core/facade/display.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/setup/evaluation_window.h"
#include "core/state/global_state.h"
#include "ui/controls/centre_window.h"
#include "ui/controls/control_id.h"
#include "ui/controls/gradient_progress_ctrl.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/results/eval_res.h"
#include "ui/setup/backtor_sys.h"

namespace kvt {
namespace {

// Design sizes at 96 dpi.
constexpr int designWidth = 640;
constexpr int designHeight = 480;
constexpr int designResultsWidth = 991;
constexpr int designResultsHeight = 220;
// Divided by 86400 in the constructor this gives 365 days, so the start date is not quite the same
// calendar day a year earlier when a 29 February lies between: 2024-03-01 gives 2023-03-02.
constexpr int yearSeconds = 31536000;

const QColor statusColour(240, 0, 0);
const QColor finishedColour(92, 0, 0);
const QColor noticeColour(255, 0, 0);

// Literals take the way through GBK because toQString() expects the encoding of the core's texts.
QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

// Splits by decimal places: 20240315 gives 20240315 / 10000 = 2024, 202403 % 100 = 3 and 20240315
// % 100 = 15.
QDate dateOf(int yyyymmdd) {
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

// The inverse of dateOf(): 2024 * 10000 + 3 * 100 + 15 = 20240315.
int yyyymmddOf(const QDate& d) {
    return d.year() * 10000 + d.month() * 100 + d.day();
}

QDateEdit* datePicker(QWidget* parent, int id) {
    auto* d = new QDateEdit(parent);
    setControlId(d, id);
    d->setDisplayFormat("yyyy-MM-dd");
    d->setDateRange(QDate(1980, 1, 1), QDate(2038, 1, 1));
    d->setCalendarPopup(true);
    // Room for the ten characters of a date in the current font, plus 44 design pixels for what
    // the control draws beside the text.
    d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) +
                       scalePixels(parent, 44));
    return d;
}

QLineEdit* readOnlyField(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    setControlId(e, id);
    e->setReadOnly(true);
    e->setAlignment(Qt::AlignCenter);
    e->setMaximumWidth(scalePixels(parent, 90));
    return e;
}

QPushButton* button(QWidget* parent, int id, const char* utf8) {
    auto* b = new QPushButton(q(utf8), parent);
    setControlId(b, id);
    // In a dialog a push button is an auto-default button unless told otherwise, and Enter would
    // then click it while the focus is in another control, such as the list.
    b->setAutoDefault(false);
    return b;
}

// The entries' id: the tick count when the window is made, as the engine keys their results.
std::uint32_t tickCount() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the value wraps after 4294967296 ms, about 49.7 days.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Hidden windows are found too, as topLevelWidgets() does not ask for visibility; an explorer that
// was closed and merely hidden is still in the result.
std::vector<CTestZBDlg*> explorers() {
    std::vector<CTestZBDlg*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<CTestZBDlg*>(w)) out.push_back(e);
    return out;
}

std::vector<CBacktorSys*> mainWindows() {
    std::vector<CBacktorSys*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<CBacktorSys*>(w)) out.push_back(m);
    return out;
}

}  // namespace

// buildControls() connects the signals first, so filling the combo boxes below already runs
// onStrategyChanged() and onPeriodChanged(). The objectives must be in m_strategy before
// fillList(), which reads its current index.
CTestZBDlg::CTestZBDlg(QWidget* parent)
    : ToolWindow(templateId, q("探索最佳专家系统"), parent),
      m_list(explorerFormulas(calcInterface, tickCount())) {
    buildControls();
    resize(scalePixels(this, designWidth), scalePixels(this, designHeight));

    setStatus("评测前,请确保下载的相应数据的完整性.评测时使用评测平台默认方案!");
    m_listView->setColumns(explorerColumns(), [this](int w) { return scalePixels(this, w); });
    for (int i = 0; i < explorerObjectiveCount; ++i)
        m_strategy->addItem(toQString(explorerObjectiveLabel(explorerObjectiveAt(i))));
    m_strategy->setCurrentIndex(explorerObjectiveIndex(explorerDefaultObjective));
    fillPeriods();
    fillList();

    m_progress->SetPos(0);
    m_instrumentCount->setText(QStringLiteral("1"));
    applyTitle();
    const LocalTime now = localNow();
    const QDate today = dateOf(now.yyyymmdd());
    m_endDate->setDate(today);
    m_startDate->setDate(today.addDays(-(yearSeconds / 86400)));
    m_allData->setChecked(true);
    // Called by hand because the signals sent during fillPeriods() are not enough: the first item
    // becomes current before its unit kind is stored, and choosing index 0 again as the default
    // sends no signal.
    onPeriodChanged(m_period->currentIndex());

    m_timer.setInterval(progressTimerMs);
    connect(&m_timer, &QTimer::timeout, this, &CTestZBDlg::pollProgress);
}

// After this body the members go in reverse order of declaration, so m_run, which was built on
// *m_engine, is destroyed before the pointer that keeps the engine alive.
CTestZBDlg::~CTestZBDlg() {
    m_timer.stop();
    m_results.reset();
    // The engine must not run on after the window that holds the run's scheme.
    if (m_run) m_run->stop();
}

void CTestZBDlg::buildControls() {
    m_listView = new ReportList(this);
    setControlId(m_listView, listId);
    m_listView->setRootIsDecorated(false);
    m_status = new CLabel(this);
    m_status->attach(statusId);
    m_status->SetTextColor(statusColour);
    m_notice = new CLabel(this);
    m_notice->attach(noticeId);
    m_notice->SetTextColor(noticeColour);
    m_period = new QComboBox(this);
    setControlId(m_period, periodComboId);
    m_strategy = new QComboBox(this);
    setControlId(m_strategy, strategyComboId);
    m_progress = new CGradientProgressCtrl(this);
    setControlId(m_progress, progressId);
    m_progress->SetRange(0, 100);
    m_progress->setTextVisible(false);
    m_progress->SetBkColor(palette().color(QPalette::Base));
    m_allData = new QRadioButton(q("全部本地数据"), this);
    setControlId(m_allData, allDataId);
    m_dateRange = new QRadioButton(q("指定时间段:"), this);
    setControlId(m_dateRange, dateRangeId);
    auto* group = new QButtonGroup(this);
    group->addButton(m_allData, 0);
    group->addButton(m_dateRange, 1);
    m_startDate = datePicker(this, startDateId);
    m_endDate = datePicker(this, endDateId);
    m_instrumentCount = readOnlyField(this, instrumentCountId);
    m_jobsTotal = readOnlyField(this, jobsTotalId);
    m_jobsDone = readOnlyField(this, jobsDoneId);
    m_evaluationSystem = button(this, evaluationSystemId, "评测系统");
    m_tickAll = button(this, tickAllId, "全部选中");
    m_startStop = button(this, startStopId, "开始评测");
    m_close = button(this, closeId, "关闭");

    auto* choices = new QGridLayout;
    choices->addWidget(new QLabel(q("计算周期:"), this), 0, 0);
    choices->addWidget(m_period, 0, 1);
    choices->addWidget(new QLabel(q("探索策略:"), this), 0, 2);
    choices->addWidget(m_strategy, 0, 3);
    choices->addWidget(m_notice, 0, 4, 1, 3);
    choices->addWidget(m_allData, 1, 0, 1, 2);
    choices->addWidget(m_dateRange, 1, 2);
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_startDate);
    dates->addWidget(new QLabel(QStringLiteral("-"), this));
    dates->addWidget(m_endDate);
    dates->addStretch(1);
    choices->addLayout(dates, 1, 3, 1, 4);
    // Column 6 takes the spare width. The notice (columns 4 to 6) and the dates (3 to 6) both
    // reach into it, so the combo boxes do not stretch with the window.
    choices->setColumnStretch(6, 1);

    auto* counts = new QHBoxLayout;
    counts->addWidget(new QLabel(q("品种总数:"), this));
    counts->addWidget(m_instrumentCount);
    counts->addSpacing(scalePixels(this, 8));
    counts->addWidget(new QLabel(q("评测总量:"), this));
    counts->addWidget(m_jobsTotal);
    counts->addSpacing(scalePixels(this, 8));
    counts->addWidget(new QLabel(q("已完成量:"), this));
    counts->addWidget(m_jobsDone);
    counts->addStretch(1);

    auto* commands = new QHBoxLayout;
    commands->addWidget(m_evaluationSystem);
    commands->addWidget(m_tickAll);
    commands->addStretch(1);
    commands->addWidget(m_startStop);
    commands->addWidget(m_close);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_listView, 1);
    layout->addWidget(m_status);
    layout->addLayout(choices);
    layout->addLayout(counts);
    layout->addWidget(m_progress);
    layout->addLayout(commands);

    connect(m_startStop, &QPushButton::clicked, this, &CTestZBDlg::onStartStop);
    connect(m_close, &QPushButton::clicked, this, &CTestZBDlg::reject);
    connect(m_tickAll, &QPushButton::clicked, this, &CTestZBDlg::onTickAll);
    connect(m_evaluationSystem, &QPushButton::clicked, this, &CTestZBDlg::onEvaluationSystem);
    connect(m_strategy, &QComboBox::currentIndexChanged, this, &CTestZBDlg::onStrategyChanged);
    connect(m_period, &QComboBox::currentIndexChanged, this, &CTestZBDlg::onPeriodChanged);
    // One change of choice toggles both buttons and so calls the handler twice; it reads the
    // buttons' state afresh, so the second call does no harm.
    connect(m_allData, &QRadioButton::toggled, this, [this] { onTimeRangeChosen(); });
    connect(m_dateRange, &QRadioButton::toggled, this, [this] { onTimeRangeChosen(); });
    connect(m_listView, &ReportList::headerClicked, this, &CTestZBDlg::onHeaderClicked);
    // A check box the user clicks is the formula's check state at once, so that a refill
    // (a strategy change, a sort) shows it as it was left.
    connect(m_listView, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem*, int column) {
        // fillList() changes items as well, and a row it has just added has no check state yet.
        // Without the m_filling test such a row would be stored as unticked in the middle of the
        // fill.
        if (!m_filling && column == 0) storeCheckStates();
    });
}

void CTestZBDlg::fillPeriods() {
    PeriodTable table{};
    host::fetchPeriodTable(table);
    periodTable = table;
    m_period->clear();
    const int count = table.count;  // a packed field, copied
    // The count comes from the host: 30 becomes 25 and -1 becomes 0, so the loop does not index
    // past entry 24.
    const int n = std::clamp(count, 0, 25);
    for (int i = 0; i < n; ++i) {
        const PeriodEntry& p = table.entries[i];
        m_period->addItem(toQString(fieldText(p.name)), QVariant(p.id));
        // addItem() keeps the period id under Qt::UserRole; the unit kind goes one role higher,
        // and onPeriodChanged() needs both to find the period's rule.
        m_period->setItemData(i, QVariant(static_cast<int>(p.unitKind)), Qt::UserRole + 1);
    }
    m_period->setCurrentIndex(explorerDefaultPeriodIndex(table));
}

void CTestZBDlg::setInstrument(std::uint16_t market, const char* code, const char* name) {
    // Starting from zeroes means a shorter text leaves no remains of the previous instrument, and
    // a null code or name gives an empty field.
    m_instrument = zeroed<InstrumentRef>();
    m_instrument.market = static_cast<std::uint8_t>(market & 0xFF);
    // The host's texts are NUL-terminated; nothing past the terminator is read.
    if (code) std::memcpy(m_instrument.code, code, strnlen(code, 22));
    // At most 43 bytes, so the 44-byte name keeps a terminator.
    if (name) std::memcpy(m_instrument.name, name, strnlen(name, 43));
    reinterpret_cast<std::uint8_t*>(&m_instrument)[sizeof m_instrument - 1] = 0;
    applyTitle();
}

void CTestZBDlg::applyTitle() {
    std::string name(fieldText(m_instrument.name));
    // An instrument the host gave without a name is named by its code.
    if (name.empty()) name = std::string(fieldText(m_instrument.code));
    setWindowTitle(q("探索最佳专家系统 - ") + toQString(name));
}

// The colour is set on each call, so the finished colour does not carry over to the next run's
// status.
void CTestZBDlg::setStatus(const char* utf8Text, bool finished) {
    m_status->SetTextColor(finished ? finishedColour : statusColour);
    m_status->SetWindowText(q(utf8Text));
}

// During this window's own run the rows stay as they are. The strategy box and the headers remain
// usable then, and what was chosen there shows with the next fill, normally the one at the end of
// openResultsWindow().
void CTestZBDlg::fillList() {
    m_filling = true;
    const ExplorerObjective objective = explorerObjectiveAt(m_strategy->currentIndex());
    static const ResultMap none;
    // Before the first start the window has no engine of its own, so it looks at the shared one,
    // which may hold results or may not exist yet.
    CEvalEngin* engine = m_engine ? m_engine.get() : evalEngine.get();
    // The map is read only while no run of either window stores into it.
    const ResultMap& results = engine && !engine->active() ? engine->results.resultMap : none;
    // While a run stores results the map is not read: the list keeps what it showed.
    std::vector<ExplorerRow> rows =
        m_running ? std::vector<ExplorerRow>{} : m_list.fill(results, objective);
    if (!m_running) {
        m_listView->beginFill();
        for (const ExplorerRow& row : rows) {
            // The row carries its formula's number, because after a sort the row index no longer
            // tells which formula it shows.
            m_listView->addRow(row.cells, {}, QVariant(row.formula));
            QTreeWidgetItem* item = m_listView->topLevelItem(m_listView->rowCount() - 1);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        }
        m_listView->endFill();
    }
    m_listView->setFocus();
    m_filling = false;
}

// Goes by the formula number in the row, not by its position: if row 0 shows formula 7, its check
// box sets formula 7.
void CTestZBDlg::storeCheckStates() {
    for (int i = 0; i < m_listView->rowCount(); ++i) {
        QTreeWidgetItem* item = m_listView->topLevelItem(i);
        m_list.setChecked(m_listView->rowValue(i).toInt(), item->checkState(0) == Qt::Checked);
    }
}

void CTestZBDlg::showEvent(QShowEvent* e) {
    ToolWindow::showEvent(e);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. A show by the program refills, since the results may have changed while the window
    // was hidden.
    if (!e->spontaneous()) fillList();
}

ExplorerSettings CTestZBDlg::settings() const {
    ExplorerSettings s;
    s.instrument = m_instrument;
    // With no period selected the id is -1, and explorerCheck() gets to judge it. The dates below
    // are filled in even when timeRange is 0.
    s.periodId = m_period->currentIndex() >= 0 ? m_period->currentData().toInt() : -1;
    s.timeRange = m_dateRange->isChecked() ? 1 : 0;
    s.startDate = yyyymmddOf(m_startDate->date());
    s.endDate = yyyymmddOf(m_endDate->date());
    return s;
}

// m_running decides between the two actions, not the button's caption, which start() changes
// before the run has been accepted.
void CTestZBDlg::onStartStop() {
    if (m_running) {
        finish(false);
        return;
    }
    start();
}

void CTestZBDlg::start() {
    // The results windows go first, as the new run changes the results they show.
    closeResultsWindow();
    for (CBacktorSys* w : mainWindows()) w->closeResultsWindow();
    timeDimensionMode = 0;
    const ExplorerSettings s = settings();
    // Must come before tickedEntries(), which reads the ticks from m_list and not from the check
    // boxes.
    storeCheckStates();
    std::vector<FormulaEntry> ticked = m_list.tickedEntries();
    const ExplorerRefusal refusal = explorerCheck(s, ticked.size());
    if (refusal != ExplorerRefusal::None) {
        ShowMessage(this, explorerRefusalText(refusal), mb::ok | mb::iconInformation);
        return;
    }
    // The engine is shared, so a run of a main window rules out one here.
    for (CBacktorSys* w : mainWindows()) {
        if (w->running()) {
            ShowMessage(this, explorerEngineBusyText(), mb::ok | mb::iconInformation);
            return;
        }
    }

    // Copied before ticked is moved into the request below. front() needs at least one entry, so
    // explorerCheck() has to refuse a count of 0.
    m_shown = ticked.front();
    // Puts the period's own notice back, as finish() may have replaced it with the shortfall text
    // of the last run.
    onPeriodChanged(m_period->currentIndex());
    setStatus("正在进行评测...");
    enterRunning(true);
    m_startStop->setText(q("中止评测"));
    RunRequest request = explorerRunRequest(explorerBaseScheme(userDir), s, std::move(ticked),
                                            localNow().yyyymmdd());
    if (!evalEngine) evalEngine = std::make_shared<CEvalEngin>();
    // A run is tied to the engine it was built on, so it is kept while the shared engine is the
    // same. Otherwise the old run goes first: assigning m_engine may release the last hold on the
    // engine that run refers to.
    if (!m_run || m_engine != evalEngine) {
        m_run.reset();
        m_engine = evalEngine;
        m_run = std::make_unique<EvalRun>(*m_engine);
    }
    tradableSelected = 0;
    progressFraction = 0.0f;
    jobsDone = 0;
    jobsTotal = 0.0f;
    m_progress->SetPos(0);
    showCounts();
    // Ticks that arrive before m_running is set return at once in pollProgress().
    m_timer.start();
    const StartCheck started = m_run->start(std::move(request));
    // A refused start undoes the steps above by hand instead of calling finish(), which would
    // report an interruption and open a results window. A refusal without a text shows no message.
    if (!started.ok()) {
        m_run->stop();
        m_timer.stop();
        enterRunning(false);
        m_startStop->setText(q("开始评测"));
        setStatus("评测前,请确保下载的相应数据的完整性.评测时使用评测平台默认方案!");
        const std::string text = startRefusalText(started.refusal, started.item);
        if (!text.empty()) ShowMessage(this, text, mb::ok | mb::iconExclamation);
        return;
    }
    m_running = true;
    m_startStop->setText(q("停止评测"));
}

// Locks the controls but leaves m_running alone, because start() locks them before the run is
// accepted. The strategy, the dates and the check boxes stay usable; the run works from the
// request already built.
void CTestZBDlg::enterRunning(bool running) {
    m_period->setEnabled(!running);
    m_tickAll->setEnabled(!running);
    m_evaluationSystem->setEnabled(!running);
}

void CTestZBDlg::showCounts() {
    const RunProgress p = m_run ? m_run->progress() : RunProgress{};
    char total[48], done[24];
    // Written without decimals or exponent, so a total of 1500000 reads 1500000 and not 1.5e+06.
    std::snprintf(total, sizeof total, "%.0f", static_cast<double>(p.jobsTotal));
    std::snprintf(done, sizeof done, "%u", static_cast<unsigned>(p.jobsDone));
    m_jobsTotal->setText(QString::fromLatin1(total));
    m_jobsDone->setText(QString::fromLatin1(done));
}

void CTestZBDlg::pollProgress() {
    if (!m_running || !m_run) return;
    const RunProgress p = m_run->progress();
    m_progress->SetPos(progressPosition(p.fraction));
    showCounts();
    // The last position and counts are shown before finish() stops the timer.
    if (p.ended()) finish(true);
}

// completed is true from pollProgress() and false from the stop button. m_running is cleared and
// the run stopped before openResultsWindow(), because fillList() leaves the rows alone while
// m_running is set and passes over the map while the engine is active.
void CTestZBDlg::finish(bool completed) {
    m_timer.stop();
    m_running = false;
    if (m_run) m_run->stop();
    showCounts();
    enterRunning(false);
    m_startStop->setText(q("开始评测"));
    if (completed) {
        setStatus("评测完毕!", true);
        // A run of more sets than the engine keeps says which formulas lost some.
        const std::string lost = explorerShortfallText(
            explorerShortfalls(m_engine->results.resultMap, m_run->request().formulas));
        if (!lost.empty()) m_notice->SetWindowText(toQString(lost));
    } else {
        setStatus("评测中断...");
    }
    // An interrupted run opens the window too, with the results it had reached.
    openResultsWindow();
}

void CTestZBDlg::openResultsWindow() {
    m_results.reset();
    // Without a started run there is no evaluated scheme to show, and the list is not refilled
    // either.
    if (!m_run || !m_run->started()) return;
    m_results = std::make_unique<CEvalRes>(this);
    m_results->setInputs(explorerResultsInputs(m_engine->results, m_run->request().formulas,
                                               m_run->evaluatedScheme(), m_shown));
    m_results->create();
    m_results->resize(scalePixels(m_results.get(), designResultsWidth),
                      scalePixels(m_results.get(), designResultsHeight));
    CentreWindow(m_results.get());
    // Last, so that the rows show the best results of the run just ended.
    fillList();
}

void CTestZBDlg::closeResultsWindow() {
    m_results.reset();
}

void CTestZBDlg::closeResultsWindows() {
    for (CTestZBDlg* e : explorers()) e->closeResultsWindow();
}

bool CTestZBDlg::anyRunning() {
    for (CTestZBDlg* e : explorers())
        if (e->running()) return true;
    return false;
}

// The button follows its own flag, not the boxes: after the user ticks rows by hand, the first
// click still ticks all of them. The caption names what the next click will do.
void CTestZBDlg::onTickAll() {
    m_allTicked = !m_allTicked;
    m_list.setAllChecked(m_allTicked);
    m_tickAll->setText(q(m_allTicked ? "全部取消" : "全部选中"));
    fillList();
}

void CTestZBDlg::onStrategyChanged(int index) {
    // Skips the refill when the list already uses this objective.
    if (explorerObjectiveAt(index) != m_list.objective()) fillList();
}

void CTestZBDlg::onPeriodChanged(int index) {
    const int id = index >= 0 ? m_period->itemData(index).toInt() : -1;
    const int unitKind = index >= 0 ? m_period->itemData(index, Qt::UserRole + 1).toInt() : 0;
    const ExplorerPeriodRule rule = explorerPeriodRule(id, unitKind);
    // The choice moves to all data before the range button is disabled, so a disabled option is
    // not left selected.
    if (!rule.rangeAllowed) m_allData->setChecked(true);
    m_dateRange->setEnabled(rule.rangeAllowed);
    m_notice->SetWindowText(toQString(explorerPeriodNotice(rule)));
    // Called directly, since toggled is sent only when a button really changes.
    onTimeRangeChosen();
}

void CTestZBDlg::onTimeRangeChosen() {
    const bool range = m_dateRange->isChecked();
    m_startDate->setEnabled(range);
    m_endDate->setEnabled(range);
}

void CTestZBDlg::onHeaderClicked(int column) {
    m_list.clickHeader(column);
    fillList();
}

void CTestZBDlg::onEvaluationSystem() {
    // Calling an empty std::function throws, so the button does nothing until an opener has been
    // set.
    if (m_openEvaluation) m_openEvaluation();
}

void CTestZBDlg::reject() {
    // QDialog sends the title bar's close button through reject() as well, so that too is ignored
    // during a run.
    if (m_running) return;
    closeResultsWindow();
    m_list.clearSlots();
    // The main window's results window reads the same map: it is left alone while one exists.
    bool shownElsewhere = false;
    for (CBacktorSys* w : mainWindows()) shownElsewhere = shownElsewhere || w->resultsWindow();
    // m_engine is null if no run was ever started here. The engine may also be busy with a main
    // window's run, whose results must not be emptied under it.
    if (m_engine && !shownElsewhere && !m_engine->active()) m_engine->ClearResults();
    ToolWindow::reject();
}

}  // namespace kvt
