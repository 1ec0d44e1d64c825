/*
 * Drives the dialog that lists evaluation results, shows a report or trades for the chosen row,
 * and opens further windows from it. The inputs must be set before create(), which picks the
 * layout once; after that the rows are derived from the inputs, indexed, and written to the main
 * list, in that order. Each main row carries its index rather than its key, so handlers go from
 * visible row to index to job key and keep working after a sort. The destructor and reject() share
 * one shutdown routine, which also drops the windows opened from here.
 */
#include "ui/results/eval_res.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <numeric>
#include <utility>

#include "core/contract/host_records.h"
#include "core/facade/host_facade.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/export_dialog.h"
#include "core/results/report.h"
#include "core/results/result_list.h"
#include "core/results/results_title.h"
#include "core/results/row_activation.h"
#include "core/state/global_state.h"
#include "ui/charts/display_his_dat.h"
#include "ui/controls/centre_window.h"
#include "ui/controls/control_id.h"
#include "ui/controls/label.h"
#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_font.h"
#include "ui/controls/report_list.h"
#include "ui/controls/window_message.h"
#include "ui/results/analysis_equity_window.h"
#include "ui/results/analysis_heat_map.h"
#include "ui/results/report_pane.h"
#include "ui/results/web_browser2.h"

namespace kvt {
namespace {

// Passed through columnWidth before use, so the font is converted in the same way as the column
// widths it has to fit.
constexpr int designListPixels = 12;

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QString lowerTabText(LowerTab tab) {
    switch (tab) {
        case LowerTab::Report:
            return text("评测指标详情");
        case LowerTab::TimeDetails:
            return text("时间维度详情");
        case LowerTab::Explanation:
            return text("评测指标说明");
    }
    // Reached only by a value outside the three cases; the tab would then have an empty caption.
    return {};
}

// The images of the lists: an instrument row, a summary or parameter-set row; a date or trade
// that gained, one that did not.
const QIcon& instrumentImage() {
    // Loaded on the first call, not at program start: pixmaps need the application object, which
    // exists by the time a list is filled. The three functions below do the same.
    static const QIcon icon = resourceIcon(4150);
    return icon;
}
const QIcon& summaryImage() {
    static const QIcon icon = resourceIcon(4117);
    return icon;
}
const QIcon& gainImage() {
    static const QIcon icon = resourceIcon(4120);
    return icon;
}
const QIcon& lossImage() {
    static const QIcon icon = resourceIcon(4119);
    return icon;
}

QPushButton* button(QWidget* parent, int id, const char* caption) {
    auto* b = new QPushButton(text(caption), parent);
    setControlId(b, id);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter pressed in a list
    // could click one of them.
    b->setAutoDefault(false);
    return b;
}

// True when the file can be opened for reading.
bool readable(const std::string& gbkPath) {
    BinaryFile f;
    return f.open(gbkPath, BinaryFile::Mode::Read);
}

}  // namespace

// Builds the widgets only. No row can be made yet, because the inputs arrive later through
// setInputs().
CEvalRes::CEvalRes(QWidget* parent) : QDialog(parent) {
    setControlId(this, templateId);
    setWindowTitle(text("评测结果"));
    setSizeGripEnabled(true);
    buildControls();
}

// Runs the shutdown while the members and child widgets still exist. The argument true skips the
// reject and close calls on the opened windows, which are deleted directly.
CEvalRes::~CEvalRes() {
    closeDown(true);
}

// Creates the widgets, arranges them and connects them last. The tab bars are still empty here;
// create() adds the tabs, and the connections made below then react to the first one.
void CEvalRes::buildControls() {
    m_conditionLabel = new QLabel(text("评测条件:"), this);
    setControlId(m_conditionLabel, 4178);
    m_condition = new QComboBox(this);
    setControlId(m_condition, 4025);
    m_condition->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_condition->setMinimumContentsLength(24);
    m_upperTabs = new QTabBar(this);
    setControlId(m_upperTabs, 4004);
    m_upperTabs->setExpanding(false);
    m_upperTabs->setDrawBase(false);

    m_mainList = new ReportList(this);
    setControlId(m_mainList, 4038);
    m_dateList = new ReportList(this);
    setControlId(m_dateList, 4039);
    m_tradeList = new ReportList(this);
    setControlId(m_tradeList, 4040);
    // The lists' design font, so that the design widths hold their texts.
    for (ReportList* list : {m_mainList, m_dateList, m_tradeList})
        list->setFont(designListFont(columnWidth(designListPixels)));
    m_report = new ReportPane(this);
    setControlId(m_report, 4160);
    m_web = new CWebBrowser2(this);
    setControlId(m_web, 4177);

    m_hint = new CLabel(this);
    m_hint->SetWindowText(text("双击列表行查看品种评测图表"));
    m_hint->attach(4154);
    m_export = button(this, 4150, "导出结果");
    m_indicator = button(this, 4149, "切换指标");
    m_chart = button(this, 4148, "切换分析图");
    m_close = button(this, 2, "关闭");
    m_equityButton = button(this, 4192, "权益分析");
    m_heatButton = button(this, 4193, "参数热力图");
    m_tradeExport = button(this, 4151, "导出结果");
    m_lowerTabBar = new QTabBar(this);
    setControlId(m_lowerTabBar, 4163);
    m_lowerTabBar->setExpanding(false);
    m_lowerTabBar->setDrawBase(false);

    // Upper pane: the condition and the dimension tabs over the main or date list; the hint and
    // the buttons that act on the list below it.
    auto* upper = new QWidget(this);
    auto* upperLayout = new QVBoxLayout(upper);
    upperLayout->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(m_conditionLabel);
    top->addWidget(m_condition);
    top->addStretch(1);
    top->addWidget(m_upperTabs);
    upperLayout->addLayout(top);
    // A hidden widget takes no room in a Qt layout, so both lists can share this one: switching
    // their visibility swaps them in place. The lower pane does the same with its three views.
    upperLayout->addWidget(m_mainList, 1);
    upperLayout->addWidget(m_dateList, 1);
    auto* actions = new QHBoxLayout;
    actions->addWidget(m_hint);
    actions->addStretch(1);
    actions->addWidget(m_equityButton);
    actions->addWidget(m_heatButton);
    actions->addWidget(m_export);
    actions->addWidget(m_indicator);
    actions->addWidget(m_chart);
    upperLayout->addLayout(actions);

    // Lower pane: its tabs, then the report, the trades of a date or the explanation page.
    auto* lower = new QWidget(this);
    auto* lowerLayout = new QVBoxLayout(lower);
    lowerLayout->setContentsMargins(0, 0, 0, 0);
    lowerLayout->setSpacing(0);
    auto* tabs = new QHBoxLayout;
    tabs->addWidget(m_lowerTabBar);
    tabs->addStretch(1);
    tabs->addWidget(m_tradeExport);
    lowerLayout->addLayout(tabs);
    lowerLayout->addWidget(m_report, 1);
    lowerLayout->addWidget(m_tradeList, 1);
    lowerLayout->addWidget(m_web, 1);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->addWidget(upper);
    m_splitter->addWidget(lower);
    // Keeps the user from dragging either pane down to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->setStretchFactor(0, 5);
    m_splitter->setStretchFactor(1, 4);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_splitter, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(m_close);
    layout->addLayout(bottom);

    connect(m_condition, &QComboBox::currentIndexChanged, this, &CEvalRes::onConditionChosen);
    connect(m_mainList, &ReportList::rowSelected, this, &CEvalRes::onMainRowSelected);
    connect(m_mainList, &ReportList::rowActivated, this, &CEvalRes::onMainRowActivated);
    connect(m_dateList, &ReportList::rowSelected, this, &CEvalRes::onDateRowSelected);
    connect(m_tradeList, &ReportList::rowActivated, this, &CEvalRes::onTradeRowActivated);
    connect(m_mainList, &ReportList::headerClicked, this,
            [this](int c) { onSort(m_mainList, m_mainSort, ResultListKind::Main, c); });
    connect(m_dateList, &ReportList::headerClicked, this,
            [this](int c) { onSort(m_dateList, m_dateSort, ResultListKind::Dates, c); });
    connect(m_tradeList, &ReportList::headerClicked, this,
            [this](int c) { onSort(m_tradeList, m_tradeSort, ResultListKind::Trades, c); });
    connect(m_chart, &QPushButton::clicked, this, &CEvalRes::onChartButton);
    connect(m_indicator, &QPushButton::clicked, this, &CEvalRes::onIndicatorButton);
    // The list is chosen at the moment of the click, so the export follows the upper tab shown
    // then.
    connect(m_export, &QPushButton::clicked, this, [this] {
        onExport(exportedList(m_timeDimension, m_upperTab) == ResultListKind::Dates ? m_dateList
                                                                                    : m_mainList);
    });
    connect(m_tradeExport, &QPushButton::clicked, this, [this] { onExport(m_tradeList); });
    // Esc and the title bar's close button also end in reject() in a QDialog, so closeDown runs
    // for them too.
    connect(m_close, &QPushButton::clicked, this, &CEvalRes::reject);
    connect(m_equityButton, &QPushButton::clicked, this,
            [this] { openEquityWindow(m_mainList->selectedRow()); });
    connect(m_heatButton, &QPushButton::clicked, this, &CEvalRes::openHeatMap);
    m_mainList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_mainList, &QWidget::customContextMenuRequested, this, &CEvalRes::showRowMenu);
    // Index 1 must stay the date tab, in the order create() adds them. Any other index, including
    // −1 for no tab, means the instrument view.
    connect(m_upperTabs, &QTabBar::currentChanged, this,
            [this](int i) { selectUpperTab(i == 1 ? UpperTab::Dates : UpperTab::Instruments); });
    // The bar reports −1 when it has no current tab, hence the range check. Tab i of the bar
    // stands for m_lowerTabs[i], so the two must keep the same order.
    connect(m_lowerTabBar, &QTabBar::currentChanged, this, [this](int i) {
        if (i >= 0 && i < static_cast<int>(m_lowerTabs.size()))
            showLowerPane(m_lowerTabs[static_cast<std::size_t>(i)]);
    });
}

// Only stores the inputs. The rows on screen stay as they were until create() or a RefreshResults
// message rebuilds them.
void CEvalRes::setInputs(ResultsInputs inputs) {
    m_in = std::move(inputs);
}

int CEvalRes::columnWidth(int designWidth) {
    return resultsColumnWidth(this, designWidth);
}

// Sets the window up from the stored inputs; a second call does nothing. There are three ways
// through: the time-dimension layout with upper tabs, results without a choice of condition, and
// single results with the condition box.
void CEvalRes::create() {
    if (m_created) return;
    m_created = true;
    m_tradeExport->hide();
    m_hint->SetTextColor(QColor(240, 0, 0));

    // Copied from the global once, so a later change of the mode does not alter a window that is
    // already set up.
    m_timeDimension = timeDimensionMode != 0;
    m_explanationPath = homeDir + "kbacktor.mht";
    m_explanationAvailable = readable(m_explanationPath);
    // Must be filled before the tabs are added: the first addTab makes that tab current and emits
    // currentChanged, whose handler looks the tab up in m_lowerTabs.
    m_lowerTabs = lowerTabs(m_timeDimension, m_explanationAvailable);
    for (LowerTab tab : m_lowerTabs) m_lowerTabBar->addTab(lowerTabText(tab));
    // A tab bar that is not shown yet does not tell its layout that it has grown.
    m_lowerTabBar->updateGeometry();

    m_web->hide();
    m_tradeList->hide();
    m_dateList->hide();

    // Wide enough for the widest view's columns, tall enough for a list and a report.
    int widest = 0;
    // All three row views are measured, since choosing another condition can change the view
    // without resizing the window. Column sums of 700, 900 and 820 would give a width of 900 + 48
    // = 948.
    for (RowView v : {RowView::Instruments, RowView::ParameterSets, RowView::Combination}) {
        int sum = 0;
        for (const ListColumn& c : mainListColumns(v)) sum += columnWidth(c.width);
        widest = std::max(widest, sum);
    }
    resize(widest + 48, columnWidth(660));

    if (m_timeDimension) {
        m_conditionLabel->hide();
        m_condition->hide();
        // Adding the first tab makes it current, so selectUpperTab(Instruments) already runs here,
        // before the lists have columns or rows. Adding the second leaves the current tab alone.
        m_upperTabs->addTab(text("品种维度显示"));
        m_upperTabs->addTab(text("时间维度显示"));
        m_upperTabs->updateGeometry();
        m_upperTabs->show();
        setUpTimeLists();
        setUpMainColumns();
        // Takes the steps of refresh() except filling the condition box.
        if (m_in.kind() == ResultsKind::Composite) {
            rebuildRows();
            fillMainList();
            applyTitle();
            return;
        }
        refresh();
        return;
    }

    m_upperTabs->hide();
    // Only single results offer a choice of condition; the others hide the box and never fill it.
    if (m_in.kind() != ResultsKind::Single) {
        m_conditionLabel->hide();
        m_condition->hide();
        setUpMainColumns();
        rebuildRows();
        fillMainList();
        applyTitle();
        return;
    }
    m_conditionLabel->show();
    m_condition->show();
    applyButtons();
    m_condition->setEnabled(m_in.conditionEnabled);
    setUpMainColumns();
    refresh();
}

// The order matters: the list takes its texts from m_rows and its images through m_rowIndex, so
// both must be rebuilt before it is filled.
void CEvalRes::refresh() {
    fillConditionCombo();
    rebuildRows();
    fillMainList();
    applyTitle();
}

void CEvalRes::setUpMainColumns() {
    // Remembers which view the columns were made for; onConditionChosen compares it with the new
    // view to decide whether they must be replaced.
    m_columnsView = m_in.rowView();
    m_mainList->setColumns(mainListColumns(m_columnsView),
                           [this](int w) { return columnWidth(w); });
    // Column numbers mean something else in another view, so the old sort state is dropped. The
    // lowest sortable column is set afterwards because this reset would wipe it.
    m_mainSort = {};
    m_mainSort.lowestColumn =
        lowestSortableColumn(ResultListKind::Main, m_columnsView, m_timeDimension);
}

void CEvalRes::fillConditionCombo() {
    // Clearing and refilling change the current index. Unblocked, that would call
    // onConditionChosen in the middle of the fill and rebuild the rows.
    QSignalBlocker block(m_condition);
    m_condition->clear();
    if (!m_in.formulas) return;
    for (const ConditionComboEntry& c : conditionChoices(*m_in.formulas)) {
        // The entry's own index travels as item data, so the position in the box need not equal
        // it.
        m_condition->addItem(toQString(c.text), c.entryIndex);
        // The item just added is the last one, hence count() − 1. If no entry matches, the first
        // item stays current, as Qt selects it when it enters an empty box.
        if (c.entryIndex == m_in.entryIndex) m_condition->setCurrentIndex(m_condition->count() - 1);
    }
}

// Replaces the rows and the index over them. m_rowIndex holds pointers into m_rows, so it has to
// be rebuilt whenever m_rows is assigned, and fillMainList must follow, because the values in the
// list still refer to the previous index.
void CEvalRes::rebuildRows() {
    m_rows = resultsRows(m_in);
    m_heatButton->setVisible(m_in.kind() == ResultsKind::Single &&
                             m_in.rowView() == RowView::ParameterSets);
    m_rowIndex.clear();
    for (const auto& row : m_rows) m_rowIndex.push_back(&row);
}

void CEvalRes::fillMainList() {
    // A local copy: for combination results with an empty global table the host is asked to fill
    // this copy, and the global is left as it is.
    PeriodTable periods = periodTable;
    if (m_in.kind() == ResultsKind::Combination && periods.count <= 0)
        host::fetchPeriodTable(periods);
    ListTexts texts = resultsListTexts(m_in, m_rows, composites.compositeFormulas, &periods);
    // The report belongs to a row of the old list, so it goes before the new rows arrive.
    m_reportText.clear();
    m_report->setReport({});
    m_mainList->beginFill();
    // Stops at the shorter of texts and index, so no row is added without a key. The value i
    // stored with the row is what mainRowKey reads back.
    for (std::size_t i = 0; i < texts.rows.size() && i < m_rowIndex.size(); ++i)
        m_mainList->addRow(
            texts.rows[i],
            m_rowIndex[i]->second.market == 0xFFFF ? summaryImage() : instrumentImage(),
            static_cast<int>(i));
    m_mainList->endFill();
    // The leading texts (codes, names, formulas) may be wider than their design widths: the
    // whole text shows when the pointer rests on them.
    int leading = static_cast<int>(mainListColumns(m_columnsView).size()) - 10;
    // With 12 columns leading is 2, so columns 0 and 1 get the tooltip. With ten columns or fewer
    // the inner loop does nothing.
    for (int r = 0; r < m_mainList->rowCount(); ++r)
        for (int c = 0; c < leading; ++c)
            m_mainList->topLevelItem(r)->setToolTip(c, m_mainList->topLevelItem(r)->text(c));
    m_mainList->selectRow(1);
}

void CEvalRes::applyTitle() {
    // Without a title from resultsTitle the window keeps the one it has.
    if (std::optional<std::string> title =
            resultsTitle(m_in, combinations, composites.compositeFormulas))
        setWindowTitle(toQString(*title));
}

// Visibility here is more than looks: onChartButton and onIndicatorButton return at once when
// their button is hidden.
void CEvalRes::applyButtons() {
    ChartButtons b = chartButtons(m_in);
    m_chart->setVisible(b.chart);
    m_indicator->setVisible(b.indicator);
}

void CEvalRes::setUpTimeLists() {
    auto width = [this](int w) { return columnWidth(w); };
    m_dateList->setColumns(dateListColumns(), width);
    m_dateSort = {};
    m_dateSort.lowestColumn = lowestSortableColumn(ResultListKind::Dates, m_columnsView, true);
    m_tradeList->setColumns(tradeListColumns(), width);
    m_tradeSort = {};
    m_tradeSort.lowestColumn = lowestSortableColumn(ResultListKind::Trades, m_columnsView, true);
    // Without results m_time stays empty, and so does the date list.
    if (m_in.results) m_time = buildTimeDimension(m_in.results->signalMap);
    fillDateList();
}

void CEvalRes::fillDateList() {
    m_dateList->beginFill();
    // The date itself is the row's value; onDateRowSelected reads it back to find the trades. A
    // net profit of exactly 0 gets the loss image.
    for (const auto& [date, summary] : m_time.timeSummaryMap)
        m_dateList->addRow(dateListRow(summary), summary.netProfit > 0 ? gainImage() : lossImage(),
                           date);
    m_dateList->endFill();
    m_dateList->selectRow(0);
}

// Lists m_shownTrades in order. Each row's value is its index in that vector, which
// onTradeRowActivated uses, so vector and list have to change together.
void CEvalRes::fillTradeList() {
    // One question to the host per instrument, not per trade: the overall row lists them all.
    std::map<std::pair<int, std::string>, std::string> names;
    m_tradeList->beginFill();
    for (std::size_t i = 0; i < m_shownTrades.size(); ++i) {
        const ClosedTrade& t = m_shownTrades[i];
        // Market and code together form the key, so equal codes in two markets keep separate
        // names.
        auto key = std::make_pair(int{t.market}, std::string(fieldText(t.code)));
        auto found = names.find(key);
        if (found == names.end())
            found = names.emplace(key, InstrumentNameOf(t.market, t.code)).first;
        m_tradeList->addRow(tradeListRow(t, found->second),
                            t.profit > 0 ? gainImage() : lossImage(), static_cast<int>(i));
    }
    m_tradeList->endFill();
}

LowerTab CEvalRes::lowerTab() const {
    int i = m_lowerTabBar->currentIndex();
    return i >= 0 && i < static_cast<int>(m_lowerTabs.size())
               ? m_lowerTabs[static_cast<std::size_t>(i)]
               : LowerTab::Report;
}

// Does nothing if this window has no such tab, for example the explanation when its file could not
// be read.
void CEvalRes::selectLowerTab(LowerTab tab) {
    auto found = std::find(m_lowerTabs.begin(), m_lowerTabs.end(), tab);
    if (found == m_lowerTabs.end()) return;
    {
        // The bar emits only when the index really changes. Blocking it and calling showLowerPane
        // directly updates the pane exactly once, even if the tab was already current.
        QSignalBlocker block(m_lowerTabBar);
        m_lowerTabBar->setCurrentIndex(static_cast<int>(found - m_lowerTabs.begin()));
    }
    showLowerPane(tab);
}

void CEvalRes::showLowerPane(LowerTab tab) {
    LowerPane pane = lowerPaneOf(tab);
    m_report->setVisible(pane.report);
    m_tradeList->setVisible(pane.tradeList);
    m_web->setVisible(pane.webView);
    m_tradeExport->setVisible(pane.tradeExport);
    // The page is loaded the first time its tab is shown and kept afterwards. Silent mode is set
    // before navigating so that it already holds during the load.
    if (tab == LowerTab::Explanation && !m_explanationLoaded) {
        m_web->put_Silent(true);
        m_web->Navigate(m_explanationPath);
        m_explanationLoaded = true;
    }
}

void CEvalRes::selectUpperTab(UpperTab tab) {
    // Kept for the export button, which uses it to choose between the two lists.
    m_upperTab = tab;
    UpperPane pane = upperPaneOf(tab);
    m_mainList->setVisible(pane.mainList);
    m_dateList->setVisible(pane.dateList);
    m_chart->setVisible(pane.chartButton);
    selectLowerTab(pane.lower);
}

// Turns a visible row into its job key, or null if the row or its value is out of range. After a
// sort, visible row 0 may carry the value 5; its key is then m_rowIndex[5]->first. The pointer
// leads into m_rows and is valid only until the next rebuildRows().
const EvalJob* CEvalRes::mainRowKey(int row) const {
    if (row < 0 || row >= m_mainList->rowCount()) return nullptr;
    bool ok = false;
    int index = m_mainList->rowValue(row).toInt(&ok);
    if (!ok || index < 0 || index >= static_cast<int>(m_rowIndex.size())) return nullptr;
    return &m_rowIndex[static_cast<std::size_t>(index)]->first;
}

void CEvalRes::onConditionChosen(int comboIndex) {
    if (comboIndex < 0) return;
    bool ok = false;
    int entry = m_condition->itemData(comboIndex).toInt(&ok);
    // showEntry changes m_in, so everything below works on the new entry. If it refuses, title,
    // columns and rows stay untouched.
    if (!ok || !showEntry(m_in, entry)) return;
    setWindowTitle(toQString(conditionChangeTitle(*m_in.shownEntry())));
    // Another entry may list other rows: parameter sets instead of instruments, or back.
    if (m_in.rowView() != m_columnsView) setUpMainColumns();
    applyButtons();
    rebuildRows();
    fillMainList();
}

void CEvalRes::onMainRowSelected(int row) {
    // In the optimisation view of single results, selecting a row changes neither the report nor
    // the lower tab.
    if (m_in.kind() == ResultsKind::Single && m_in.optimisationView) return;
    const EvalJob* key = mainRowKey(row);
    if (!key) return;
    auto found = m_rows.find(*key);
    if (found == m_rows.end()) return;
    selectLowerTab(LowerTab::Report);
    m_reportText = kvt::reportText(found->second);
    m_report->setReport(m_reportText);
}

void CEvalRes::onMainRowActivated(int row) {
    if (const EvalJob* key = mainRowKey(row)) activateRowKey(*key);
}

// Lets rowActivation decide what the key opens: nothing, a child results window, which is reused,
// or a signal window, which is made anew each time.
void CEvalRes::activateRowKey(const EvalJob& rowKey) {
    const EvalJob* key = &rowKey;
    RowActivation act = rowActivation(m_in, m_rows, *key);
    if (act.action == RowAction::None) return;
    if (act.action == RowAction::ChildWindow) {
        bool fresh = !m_child;
        if (fresh) m_child = std::make_unique<CEvalRes>(this);
        m_child->setInputs(childInputs(m_in, act.key));
        // create() reads the inputs, so it comes after setInputs. Centring only a fresh child
        // leaves a reused one where the user moved it.
        if (fresh) {
            m_child->create();
            CentreWindow(m_child.get());
        } else {
            if (m_child->isMinimized()) m_child->showNormal();
            m_child->show();
            m_child->raise();
        }
        // A reused child has only stored its new inputs so far; this message makes it run
        // refresh() and show them.
        sendWindowMessage(m_child.get(), WindowMessage::RefreshResults);
        return;
    }

    // Each double-click shows its jobs in a new signal window.
    m_signal.reset();
    // The reset above destroys the old window first. Assignment alone would build the new one
    // while the old one still existed.
    m_signal = std::make_unique<CDisplayHisDat>(this);
    // The window receives its items or scheme before the message that hands it the jobs.
    if (act.action == RowAction::SignalCombination)
        m_signal->setCombinationItems(m_in.items);
    else
        m_signal->setSchemeCopy(act.scheme);
    CentreWindow(m_signal.get());
    if (m_signal->isMinimized()) m_signal->showNormal();
    switch (act.action) {
        case RowAction::SignalSingle:
            sendWindowMessage(m_signal.get(), WindowMessage::SingleJob,
                              SingleJobMessage{act.key, act.entry});
            break;
        case RowAction::SignalMulti:
            sendWindowMessage(m_signal.get(), WindowMessage::MultiJob,
                              MultiJobMessage{std::move(act.keys), act.entry});
            break;
        case RowAction::SignalCombination:
            sendWindowMessage(m_signal.get(), WindowMessage::CombinationJobs,
                              CombinationJobsMessage{std::move(act.keys)});
            break;
        // None and ChildWindow have already returned above.
        default:
            break;
    }
}

void CEvalRes::onDateRowSelected(int row) {
    if (row < 0) return;
    selectLowerTab(LowerTab::TimeDetails);
    m_shownTrades = m_time.showDate(m_dateList->rowValue(row).toInt());
    fillTradeList();
}

void CEvalRes::onTradeRowActivated(int row) {
    bool ok = false;
    int index = m_tradeList->rowValue(row).toInt(&ok);
    if (!ok || index < 0 || index >= static_cast<int>(m_shownTrades.size())) return;
    const ClosedTrade& t = m_shownTrades[static_cast<std::size_t>(index)];
    host::showInstrument(t.code, t.market);
}

// Serves all three lists, each with its own sort state. The texts are read back from the list and
// a permutation of row numbers is sorted, starting as 0, 1, 2 for three rows; the list then
// rearranges itself by it. If clickHeader declines the column, nothing moves.
void CEvalRes::onSort(ReportList* list, ListSort& sort, ResultListKind kind, int column) {
    if (!clickHeader(sort, column)) return;
    ListTexts texts = list->texts();
    std::vector<int> order(texts.rows.size());
    std::iota(order.begin(), order.end(), 0);
    sortRows(order, texts, column, sort.order, isDashedDateColumn(kind, column));
    list->reorder(order);
}

void CEvalRes::onChartButton() {
    if (m_chart->isHidden()) return;
    const EvalJob* key = mainRowKey(m_mainList->selectedRow());
    if (!key) return;
    if (std::optional<ChartInstrument> ins = chartInstrument(m_in, *key))
        host::showInstrument(ins->code.c_str(), ins->market);
}

void CEvalRes::onIndicatorButton() {
    if (m_indicator->isHidden()) return;
    const EvalJob* key = mainRowKey(m_mainList->selectedRow());
    // The summary row names no formula of the library.
    if (!key || isSummaryRow(*key)) return;
    std::optional<ChartInstrument> ins = chartInstrument(m_in, *key);
    if (!ins) return;
    // m_patch works on the shared calcInterface, and closeDown calls its restore. The host gets a
    // command only if apply returns one.
    if (std::optional<std::string> command =
            m_patch.apply(calcInterface, *key, indicatorPeriod(m_in, *key)))
        host::hostCommand(ins->code.c_str(), ins->market, *command);
}

void CEvalRes::onExport(ReportList* list) {
    exportWithDialog(this, list->texts());
}

bool CEvalRes::event(QEvent* e) {
    if (e->type() == WindowMessageEvent::eventType()) {
        // The cast relies on the type check just made. Messages other than RefreshResults go on to
        // QDialog.
        auto* m = static_cast<WindowMessageEvent*>(e);
        if (m->message() == WindowMessage::RefreshResults) {
            refresh();
            return true;
        }
    }
    return QDialog::event(e);
}

// Closing hides the dialog but does not delete it. A parent can show the same child again, and
// RefreshResults then refills the lists emptied here.
void CEvalRes::reject() {
    closeDown(false);
    QDialog::reject();
}

// Can run twice, first from reject() and later from the destructor, so each step must tolerate
// having been done already; the null checks and resets see to that.
void CEvalRes::closeDown(bool destroying) {
    m_patch.restore(calcInterface);
    m_equity.reset();
    m_heatMap.reset();
    if (m_child) {
        // On a normal close the child goes through its own reject() and so shuts down the windows
        // it opened. During destruction the reset is enough, since the child's destructor calls
        // closeDown itself.
        if (!destroying) m_child->reject();
        m_child.reset();
    }
    if (m_signal) {
        if (!destroying) m_signal->close();
        m_signal.reset();
    }
    m_mainList->clear();
    m_dateList->clear();
    m_tradeList->clear();
    m_shownTrades.clear();
}

}  // namespace kvt
