/*
 * Fills a dialog with the trade signals and charts of finished evaluation jobs. A window message
 * leaves its jobs in the members, startTask computes rows and series on a worker thread behind a
 * modal progress window, and takeOver moves the result into the list and the chart view. Choosing
 * a row of another job takes the same path again but keeps the list. The scheme copy or the
 * combination items have to be set before the message, because the task works with the settings
 * they leave. Window and task share the bgTaskDone and bgProgress globals.
 */
#include "ui/charts/display_his_dat.h"

#include <QCheckBox>
#include <QFontInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QTabBar>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "core/charts/chart_labels.h"
#include "core/charts/chart_layout.h"
#include "core/charts/signal_selection.h"
#include "core/engine/eval_engine.h"
#include "core/engine/job_key.h"
#include "core/facade/display.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/results/export_file.h"
#include "core/results/result_list.h"
#include "core/state/global_state.h"
#include "ui/charts/signal_chart_view.h"
#include "ui/controls/control_id.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/controls/window_message.h"
#include "ui/extdata/exdata_progress.h"

namespace kvt {
namespace {

// The name of the combination that is open, "" when none is.
std::string openCombinationName() {
    const int i = combinations.currentCombination;
    if (i < 0 || i >= static_cast<int>(combinations.combinationNames.size())) return {};
    return combinations.combinationNames[static_cast<std::size_t>(i)];
}

// Composite formulas are found by position: entry.number is an index into
// composites.compositeFormulas. Another formula type, or a number outside that list, gives an
// empty name.
std::string compositeNameOf(const FormulaEntry& entry) {
    const int i = entry.number;
    if (entry.type != formulaComposite || i < 0 ||
        i >= static_cast<int>(composites.compositeFormulas.size()))
        return {};
    return std::string(fieldText(composites.compositeFormulas[static_cast<std::size_t>(i)].name));
}

// The families are tried in order, so a system without the first fonts can fall back on the later
// ones. The size is in pixels, to agree with the lengths that scaled() returns.
QFont windowFont(int pixels) {
    QFont f;
    f.setFamilies({QString::fromUtf8("宋体"), QStringLiteral("SimSun"),
                   QStringLiteral("Noto Sans CJK SC"), QStringLiteral("WenQuanYi Micro Hei")});
    f.setPixelSize(pixels);
    return f;
}

// Built from width and height because QRect counts its right and bottom edges as inside, whereas a
// ChartRect has them outside.
QRect qrect(const ChartRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

}  // namespace

CDisplayHisDat::CDisplayHisDat(QWidget* parent) : QDialog(parent) {
    setControlId(this, templateId);
    setWindowTitle(toQString(gbk("交易信号数据")));
    setWindowIcon(resourceIcon(windowIconId));
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    // Indexed by the value of SignalImage; fillList picks a row's image with the same cast.
    for (int i = 0; i < 3; ++i)
        m_images[i] = resourceIcon(signalImageIcon(static_cast<SignalImage>(i)));

    // The canvas first: the controls above the chart lie on it.
    m_view = new SignalChartView(this);
    m_view->setScale([this](int v) { return scaled(v); });
    m_view->setChartFont(windowFont(scaled(12)));

    m_tabs = new QTabBar(this);
    setControlId(m_tabs, tabId);
    for (const char* t : {"资金曲线", "浮动盈亏", "月度盈亏"}) m_tabs->addTab(toQString(gbk(t)));
    m_tabs->setDrawBase(false);
    m_tabs->setExpanding(false);
    // Connected only after the tabs exist: adding the first tab emits currentChanged, and
    // selectTab would then use the sliders while they are still null.
    connect(m_tabs, &QTabBar::currentChanged, this, &CDisplayHisDat::selectTab);

    m_markers = new QCheckBox(toQString(gbk("K线图上显示信号")), this);
    setControlId(m_markers, markerCheckId);
    // It stands on the canvas, whose colour does not follow the theme.
    QPalette onCanvas = m_markers->palette();
    onCanvas.setColor(QPalette::WindowText, Qt::black);
    m_markers->setPalette(onCanvas);
    connect(m_markers, &QCheckBox::toggled, m_view, &SignalChartView::setMarkers);

    m_export = new QPushButton(toQString(gbk("导出结果")), this);
    setControlId(m_export, exportId);
    // Push buttons in a QDialog are auto-default otherwise, and Enter would press one of them.
    m_export->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, &CDisplayHisDat::exportList);
    m_close = new QPushButton(toQString(gbk("关闭")), this);
    setControlId(m_close, closeId);
    m_close->setAutoDefault(false);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);

    m_barSlider = new QSlider(Qt::Horizontal, this);
    setControlId(m_barSlider, barSliderId);
    m_floatSlider = new QSlider(Qt::Horizontal, this);
    setControlId(m_floatSlider, floatSliderId);
    for (QSlider* s : {m_barSlider, m_floatSlider}) {
        // Nothing can be scrolled until takeOver sets a range from the number of bars or records.
        // The lambda keeps the slider's pointer so that one handler serves both.
        s->setRange(0, 0);
        connect(s, &QSlider::valueChanged, this, [this, s](int p) { sliderMoved(s, p); });
    }
    // Both sliders occupy the same strip, and the window opens on the capital tab.
    m_floatSlider->hide();

    m_list = new ReportList(this);
    setControlId(m_list, listId);
    QFont listFont = m_list->font();
    // QFontInfo gives the size really used; QFont::pixelSize() is -1 for a font that was set in
    // points.
    listFont.setPixelSize(scaled(QFontInfo(listFont).pixelSize()));
    m_list->setFont(listFont);
    m_list->header()->setFont(listFont);
    m_list->setIconSize(QSize(scaled(16), scaled(16)));
    std::vector<ListColumn> columns;
    for (const SignalColumn& c : signalListColumns())
        columns.push_back({c.header, c.width, c.centred});
    m_list->setColumns(columns, [this](int w) { return scaled(w); });
    connect(m_list, &ReportList::rowSelected, this, &CDisplayHisDat::rowSelected);

    resize(scaled(signalWindowWidth), scaled(780));
    // Called directly because a hidden widget gets its resize event only when it is about to be
    // shown.
    placeControls();
}

CDisplayHisDat::~CDisplayHisDat() {
    // Destroying a joinable std::thread terminates the program. The flag is set before the join so
    // that the task stops at its next step instead of running to its end.
    if (m_worker.joinable()) {
        bgTaskDone = 1;
        m_worker.join();
    }
}

// Null when neither engine exists, so the callers test the result. It is looked up anew on each
// call rather than kept.
CEvalEngin* CDisplayHisDat::engine() const {
    return m_engine ? m_engine : evalEngine.get();
}

int CDisplayHisDat::scaled(int designPixels) {
    return scalePixels(static_cast<QWidget*>(this), designPixels);
}

// A record shorter than schemeMinimumSize is copied whole. The combination items stay stored, but
// rowSelected consults them only while m_combination is set.
void CDisplayHisDat::setSchemeCopy(const SchemeRecord& scheme) {
    std::vector<std::uint8_t> bytes(
        scheme.bytes().begin(),
        scheme.bytes().begin() + std::min<std::size_t>(scheme.size(), schemeMinimumSize));
    m_scheme = SchemeRecord::fromBytes(std::move(bytes));
    m_combination = false;
}

void CDisplayHisDat::setCombinationItems(std::vector<CombinationItem> items) {
    m_items = std::move(items);
    m_combination = true;
}

bool CDisplayHisDat::event(QEvent* e) {
    // The type is compared first because the static_cast below is unchecked.
    if (e->type() != WindowMessageEvent::eventType()) return QDialog::event(e);
    auto* m = static_cast<WindowMessageEvent*>(e);
    switch (m->message()) {
        case WindowMessage::SingleJob:
            // A message without its payload is swallowed: it starts nothing and still counts as
            // handled. startTask returns only after the progress window has closed, so this
            // handler lasts as long as the task.
            if (auto* p = m->payload<SingleJobMessage>()) {
                m_currentKey = p->key;
                m_entry = p->entry;
                m_jobs.clear();
                m_multiJob = false;
                startTask(true);
            }
            return true;
        case WindowMessage::MultiJob:
            // An empty key list is ignored, since front() needs at least one element. The keys are
            // moved out of the message, which is not read for them again.
            if (auto* p = m->payload<MultiJobMessage>(); p && !p->keys.empty()) {
                m_jobs = std::move(p->keys);
                m_currentKey = m_jobs.front();
                m_entry = p->entry;
                m_multiJob = true;
                startTask(true);
            }
            return true;
        case WindowMessage::CombinationJobs:
            // m_combination is not set here; setCombinationItems does that beforehand. If no item
            // matches the first key, formula and scheme keep their earlier values.
            if (auto* p = m->payload<CombinationJobsMessage>(); p && !p->keys.empty()) {
                m_jobs = std::move(p->keys);
                m_currentKey = m_jobs.front();
                m_multiJob = true;
                // Formula and settings are those of the first job's item.
                if (const CombinationItem* item = itemOfSignalJob(m_items, m_currentKey)) {
                    m_entry = item->formula;
                    m_scheme = schemeCopyOfItem(*item);
                }
                startTask(true);
            }
            return true;
        default:
            return QDialog::event(e);
    }
}

void CDisplayHisDat::setTitleFromJobs() {
    SignalTitle t;
    t.multiJob = m_multiJob;
    t.combination = m_combination;
    t.entry = &m_entry;
    t.job = &m_currentKey;
    t.compositeName = compositeNameOf(m_entry);
    t.combinationName = openCombinationName();
    setWindowTitle(toQString(signalWindowTitle(t)));
}

// Runs one task from start to take-over and blocks the caller meanwhile, though the progress
// window's event loop keeps handling events. With rebuildList true the list is made anew for a
// message; with false only the charts change, for a selected row.
void CDisplayHisDat::startTask(bool rebuildList) {
    bgProgressFraction = 0;
    bgProgressText.set({});
    bgTaskDone = 0;
    // A joinable worker means that this call came from inside the progress window's event loop.
    // Assigning a new thread over it would terminate the program.
    if (m_worker.joinable()) return;
    if (rebuildList) {
        setTitleFromJobs();
        // Emptied before the task starts, so that no row of the former jobs remains while the new
        // ones are computed.
        m_rows.clear();
        m_list->beginFill();
        m_list->endFill();
    }

    SignalTaskRequest request;
    if (CEvalEngin* run = engine()) {
        // The task gets a pointer to the engine's results, not a copy, so the engine must stay
        // alive until the join below.
        request.results = &run->results;
        request.run = run->runContext();
    }
    // With three jobs and a row of the second selected, jobs holds all three while current names
    // the second, whose bars and series are wanted.
    request.jobs = m_multiJob ? m_jobs : std::vector<EvalJob>{m_currentKey};
    request.current = m_currentKey;
    request.scheme = m_scheme.head();
    request.rebuildList = rebuildList;
    request.beforeStep = m_hook;

    // Written by the worker and read here only after the join, which makes its writes visible to
    // this thread; no lock is needed.
    auto result = std::make_shared<SignalTaskResult>();
    // A std::thread has no timed wait, so a future reports the end of the task.
    std::promise<void> ended;
    std::future<void> end = ended.get_future();
    m_worker =
        std::thread([request = std::move(request), result, ended = std::move(ended)]() mutable {
            runSignalTask(request, *result);
            ended.set_value();
        });

    CExdataProgress progress(this);
    progress.SetMode(ProgressMode::BackgroundTask);
    // Any result other than Accepted counts as a cancel.
    const bool finished = progress.exec() == QDialog::Accepted;
    // A cancel stops every loop of the task at its next step.
    if (!finished) bgTaskDone = 1;
    // The task ends within a step of the stop; waited for at most 30 times 100 ms, then for as
    // long as it takes, since the window must not read its result before it has ended.
    for (int i = 0;
         i < 30 && end.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i) {
    }
    m_worker.join();
    takeOver(*result, finished, rebuildList);
}

void CDisplayHisDat::takeOver(SignalTaskResult& r, bool finished, bool rebuildList) {
    // A task that left the list alone says nothing new about it, so the flag of the previous task
    // goes on being valid.
    const bool listDone = rebuildList ? r.listDone : m_listDone;
    if (!finished) {
        // After a cancel the parts to drop are emptied and their flags cleared together, so a flag
        // that is set here matches data that was kept. Bars and job signals have no flag and are
        // handed on as they are.
        const DiscardedParts d =
            discardedParts(listDone, r.capitalDone, r.floatDone, r.monthlyDone);
        if (d.list) r.rows.clear();
        if (d.capital) r.capitalCurve.clear();
        if (d.floating) r.floatSeries.clear();
        if (d.monthly) r.monthlyPnl.clear();
        m_listDone = !d.list;
        m_capitalDone = !d.capital;
        m_floatDone = !d.floating;
        m_monthlyDone = !d.monthly;
    } else {
        m_listDone = listDone;
        m_capitalDone = r.capitalDone;
        m_floatDone = r.floatDone;
        m_monthlyDone = r.monthlyDone;
    }
    // When a row was selected and the list is complete, m_rows and the visible rows stay
    // untouched, and with them the user's selection.
    if (rebuildList || !listDone) {
        m_rows = std::move(r.rows);
        fillList();
    }

    std::string header;
    if (CEvalEngin* run = engine()) {
        // Without a result for the current key the header stays empty and the view draws none.
        auto it = run->results.resultMap.find(m_currentKey);
        if (it != run->results.resultMap.end())
            header = chartHeaderText(it->second, periodNameOf(periodTable, m_entry.period));
    }
    m_view->setHeader(header, InstrumentNameOf(m_currentKey.market, m_currentKey.code));
    m_view->setPeriod(m_entry.period);
    // The bar chart's geometry depends on the initial capital, so it is set before the setters
    // below recompute that geometry.
    m_view->setInitialCapital(m_scheme.head().initialCapital);
    // Counted before the vector is moved away. setBars shows the whole range again, and
    // resetSlider puts the slider back to 0 to agree with it.
    const int bars = static_cast<int>(r.bars.size());
    m_view->setBars(std::move(r.bars), std::move(r.jobSignals));
    resetSlider(m_barSlider, bars, m_barPosition);
    m_view->setCapitalCurve(std::move(r.capitalCurve));
    const int records = static_cast<int>(r.floatSeries.size());
    m_view->setFloatSeries(std::move(r.floatSeries));
    resetSlider(m_floatSlider, records, m_floatPosition);
    m_view->setMonthly(std::move(r.monthlyPnl));
}

void CDisplayHisDat::fillList() {
    m_list->beginFill();
    // Each row carries its index in m_rows as its data.
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        m_list->addRow(m_rows[i].texts, m_images[static_cast<int>(m_rows[i].image)],
                       QVariant(static_cast<int>(i)));
    m_list->endFill();
    // The code column is widened where its design width cannot show a code beside its image.
    const int design = m_list->columnWidth(0);
    m_list->resizeColumnToContents(0);
    // Fitting to the contents may also shrink the column, so the width from before is restored
    // then: with 80 before, contents of 60 give 80 and contents of 95 give 95.
    if (m_list->columnWidth(0) < design) m_list->setColumnWidth(0, design);
}

void CDisplayHisDat::resetSlider(QSlider* slider, int count, int& position) {
    // Without the blocker setValue could call sliderMoved and shift the range that the view has
    // just reset. The stored position is therefore set by hand.
    const QSignalBlocker quiet(slider);
    slider->setRange(0, sliderMaximum(count));
    slider->setValue(0);
    position = 0;
}

// The view gets the old and the new position because it moves its range relative to where it is:
// dragging the chart shifts that range without telling the slider.
void CDisplayHisDat::sliderMoved(QSlider* slider, int position) {
    const bool bars = slider == m_barSlider;
    int& last = bars ? m_barPosition : m_floatPosition;
    m_view->moveSlider(bars ? ChartTab::Capital : ChartTab::Floating, last, position);
    last = position;
}

void CDisplayHisDat::rowSelected(int row) {
    if (row < 0 || row >= static_cast<int>(m_rows.size())) return;
    m_view->selectCapitalPoint(-1);
    // The row carries its job: another job's row brings that job's bars and series.
    const SignalRow selected = m_rows[static_cast<std::size_t>(row)];
    if (compareJobs(selected.job, m_currentKey) != 0) {
        m_currentKey = selected.job;
        // In a combination each item has its own formula and settings, so these change along with
        // the job.
        if (m_combination)
            if (const CombinationItem* item = itemOfSignalJob(m_items, m_currentKey)) {
                m_entry = item->formula;
                m_scheme = schemeCopyOfItem(*item);
            }
        startTask(false);
    }
    // startTask has already taken over the new curve here, so the record is looked up in the right
    // one. After a cancel the curve may be empty; selectCapitalPoint turns an index outside it
    // into -1.
    m_view->selectCapitalPoint(
        capitalPointOf(m_view->capitalCurve(), selected.record, m_entry.period));
}

void CDisplayHisDat::selectTab(int index) {
    const ChartTab tab = static_cast<ChartTab>(std::clamp(index, 0, 2));
    // When called from code rather than by a click, the tab bar has to follow. The blocker keeps
    // it from calling this method again.
    if (m_tabs->currentIndex() != index) {
        const QSignalBlocker quiet(m_tabs);
        m_tabs->setCurrentIndex(index);
    }
    m_view->setTab(tab);
    // At most one slider shows on the shared strip; the monthly chart has none.
    m_barSlider->setVisible(tab == ChartTab::Capital);
    m_floatSlider->setVisible(tab == ChartTab::Floating);
}

void CDisplayHisDat::exportList() {
    if (m_list->rowCount() == 0) return;
    FileRequest request;
    request.save = true;
    request.title = gbk("保存文件");
    request.filter = "(*.xls)|*.xls||";
    request.defaultSuffix = "xls";
    request.defaultName = defaultExportName(localNow(), fromQString(windowTitle()));
    std::optional<std::string> path = prompter().chooseFile(static_cast<QWidget*>(this), request);
    if (!path) return;
    // A file that cannot be created is left silently, as every export does.
    writeExport(*path, m_list->texts());
}

void CDisplayHisDat::placeControls() {
    const SignalWindowLayout l =
        signalWindowLayout(width(), height(), [this](int v) { return scaled(v); });
    // The view starts at the window's origin, so the layout's window coordinates serve as view
    // coordinates without conversion.
    m_view->setGeometry(0, 0, width(), std::max(0, l.list.top));
    m_view->setRects(l.headerText, l.chart);
    int tabsWidth = 0;
    for (int i = 0; i < m_tabs->count(); ++i) tabsWidth += m_tabs->tabRect(i).width();
    m_tabs->setGeometry(0, 0, tabsWidth + scaled(20), l.header.height());
    m_markers->setGeometry(qrect(l.markerCheck));
    m_export->setGeometry(qrect(l.exportButton));
    m_close->setGeometry(qrect(l.closeButton));
    // The sliders span the plot, under it.
    const ChartRect plot =
        plotArea(l.chart, ChartTab::Capital, [this](int v) { return scaled(v); });
    const QRect strip(plot.left, l.sliderStrip.top, plot.width(), l.sliderStrip.height());
    m_barSlider->setGeometry(strip);
    m_floatSlider->setGeometry(strip);
    m_list->setGeometry(qrect(l.list));
    for (QWidget* w : std::initializer_list<QWidget*>{m_tabs, m_markers, m_export, m_close,
                                                      m_barSlider, m_floatSlider})
        w->raise();
}

void CDisplayHisDat::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    // The cross hair is removed while the view still has its old rectangles; placeControls changes
    // them.
    m_view->leaveCursorMode();
    placeControls();
}

}  // namespace kvt
