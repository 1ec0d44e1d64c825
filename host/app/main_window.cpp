/*
 * Builds the terminal's window, a searchable instrument table beside a chart, and carries a
 * selection through to what the chart draws. The filter text leads to refill, which fills the
 * rows; a changed selection, period, adjustment or extended data number leads to showPreview,
 * which sets the bars and then lays the extra line and the formula over them. Column 0 of a row
 * holds the instrument's index in the market data. Those indices change on a reload, so reloadData
 * drops the selection first, fills the table again and finds the instrument by market and code.
 */
#include "host/app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

#include "host/app/bar_import.h"
#include "host/app/candle_view.h"
#include "host/app/chart_ext_data.h"
#include "host/app/import_dialog.h"
#include "host/app/instrument_picker.h"
#include "host/app/instrument_wizard.h"
#include "host/app/keyboard_wizard.h"
#include "host/app/load_message_text.h"
#include "ui/controls/qt_text.h"

namespace kvt::hostapp {
namespace {

// A table cell that sorts by its value instead of its text: 9.50 comes before 10.20, while as text
// the 1 would put 10.20 first.
class NumberItem : public QTableWidgetItem {
public:
    NumberItem(double v, int decimals, const QString& suffix = QString())
        : QTableWidgetItem(QString::number(v, 'f', decimals) + suffix), m_value(v) {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    // A cell of another kind, such as the "-" of an instrument without bars, has no value to
    // compare, so the order falls back to the texts.
    bool operator<(const QTableWidgetItem& other) const override {
        auto* n = dynamic_cast<const NumberItem*>(&other);
        return n ? m_value < n->m_value : QTableWidgetItem::operator<(other);
    }

private:
    double m_value;
};

// The change's colour: red up, green down, as the market's own; no change in the list's text
// colour, whatever the theme.
QBrush changeBrush(double change, const QPalette& palette) {
    if (change > 0) return QColor(210, 0, 0);
    if (change < 0) return QColor(0, 150, 0);
    return palette.brush(QPalette::Text);
}

// A period counts as intraday when its unitKind is 0; an id that is not in the list counts as not
// intraday.
bool isIntraday(int periodId) {
    for (const hostdata::PeriodInfo& p : hostdata::periodList())
        if (p.id == periodId) return p.unitKind == 0;
    return false;
}

// An id that is not in the list is shown as its number.
QString periodName(int periodId) {
    for (const hostdata::PeriodInfo& p : hostdata::periodList())
        if (p.id == periodId) return QString::fromUtf8(p.utf8Name);
    return QString::number(periodId);
}

// The position is the value of hostdata::Adjust: the combo box is filled in this order, adjust()
// casts its index, and showPreview looks the name up with it. The order must therefore follow the
// enum.
const char* adjustNames[] = {"不复权", "前复权", "后复权"};

// Gives a text such as 1:600001, which saveSettings stores and useSettings splits again at the
// first colon.
QString instrumentKey(const hostdata::Instrument& ins) {
    return QString("%1:%2").arg(ins.market).arg(QString::fromStdString(ins.code));
}

}  // namespace

// The widgets are built first, then connected, and the table is filled last, because refill and
// the selection that follows reach the filter, the table and the chart. The opener is kept and
// called by openTool.
MainWindow::MainWindow(hostdata::MarketData& data, OpenTool opener, QWidget* parent)
    : QMainWindow(parent), m_data(data), m_openTool(std::move(opener)) {
    setObjectName("hostMainWindow");
    setWindowTitle(QString::fromUtf8("kvt 交易终端"));

    auto* file = menuBar()->addMenu(QString::fromUtf8("文件(&F)"));
    auto* importAction = file->addAction(QString::fromUtf8("导入K线数据(&I)..."), this,
                                         [this] { openImportDialog(); });
    importAction->setObjectName("importBars");
    auto* reloadAction =
        file->addAction(QString::fromUtf8("重新载入数据(&R)"), this, [this] { reloadData(); });
    reloadAction->setObjectName("reloadData");
    reloadAction->setShortcut(QKeySequence(Qt::Key_F5));
    file->addSeparator();
    file->addAction(QString::fromUtf8("退出(&X)"), this, [this] { close(); });

    auto* formulas = menuBar()->addMenu(QString::fromUtf8("公式(&M)"));
    auto* newFormula = formulas->addAction(QString::fromUtf8("新建公式(&N)..."), this, [this] {
        // The menu exists before setFormulaActions is called, and calling an empty std::function
        // would throw.
        if (m_newFormula) m_newFormula();
    });
    newFormula->setObjectName("newFormula");
    auto* reloadFormulas =
        formulas->addAction(QString::fromUtf8("重新载入公式库(&L)"), this, [this] {
            if (m_reloadFormulas) m_reloadFormulas();
        });
    reloadFormulas->setObjectName("reloadFormulas");

    auto* tools = menuBar()->addMenu(QString::fromUtf8("工具(&T)"));
    auto* toolbar = addToolBar(QString::fromUtf8("工具"));
    // saveState and restoreState recognise toolbars and docks by their object names. If this one
    // or the dock's changed, the stored places would no longer apply to them.
    toolbar->setObjectName("tools");
    struct ToolAction {
        const char* text;
        unsigned function;
    };
    for (const ToolAction& t :
         {ToolAction{"程序交易评测系统", 11}, ToolAction{"探索最佳专家系统", 12},
          ToolAction{"扩展数据管理器", 13}}) {
        auto* action = new QAction(QString::fromUtf8(t.text), this);
        action->setObjectName(QString("tool%1").arg(t.function));
        // The function number is copied into the lambda, since t is gone after the loop.
        connect(action, &QAction::triggered, this, [this, f = t.function] { openTool(f); });
        tools->addAction(action);
        toolbar->addAction(action);
    }
    auto* help = menuBar()->addMenu(QString::fromUtf8("帮助(&H)"));
    help->addAction(QString::fromUtf8("关于"), this, [this] {
        QMessageBox::about(
            this, QString::fromUtf8("关于 kvt"),
            QString::fromUtf8("kvt 交易终端与程序交易评测插件。\n数据目录: %1\n\n"
                              "图表: ←/→ 移动十字光标, ↑/↓ 缩放, Home/End 最早与最新, "
                              "滚轮缩放, 拖动平移。\n键入代码或名称首字母打开键盘精灵。")
                .arg(QString::fromStdString(m_data.directory())));
    });

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(QString::fromUtf8("按代码、名称或首字母查找"));
    m_filter->setClearButtonEnabled(true);
    m_table = new QTableWidget(0, 5);
    m_table->setObjectName("instruments");
    m_table->setHorizontalHeaderLabels({QString::fromUtf8("市场"), QString::fromUtf8("代码"),
                                        QString::fromUtf8("名称"), QString::fromUtf8("最新"),
                                        QString::fromUtf8("涨幅")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->horizontalHeader()->setHighlightSections(false);
    m_table->setWordWrap(false);
    m_table->setTextElideMode(Qt::ElideRight);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    // Sorting is not switched on yet, so this sets the column and direction that take effect when
    // refill enables it.
    m_table->sortByColumn(0, Qt::AscendingOrder);
    m_table->installEventFilter(this);
    leftLayout->addWidget(m_filter);
    leftLayout->addWidget(m_table, 1);

    // The chart with its switches above it.
    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 4, 4, 4);
    rightLayout->setSpacing(2);
    auto* switches = new QHBoxLayout;
    m_period = new QComboBox;
    m_period->setObjectName("period");
    // The period's id goes in as the item's data, because periods of unitKind 3 are left out and
    // the row is no guide to the id.
    for (const hostdata::PeriodInfo& p : hostdata::periodList())
        if (p.unitKind != 3) m_period->addItem(QString::fromUtf8(p.utf8Name), p.id);
    m_adjust = new QComboBox;
    m_adjust->setObjectName("adjust");
    for (int a = 0; a < 3; ++a) m_adjust->addItem(QString::fromUtf8(adjustNames[a]), a);
    switches->addWidget(new QLabel(QString::fromUtf8("周期")));
    switches->addWidget(m_period);
    switches->addSpacing(8);
    switches->addWidget(new QLabel(QString::fromUtf8("复权")));
    switches->addWidget(m_adjust);
    switches->addSpacing(8);
    switches->addWidget(new QLabel(QString::fromUtf8("扩展数据")));
    m_extData = new QSpinBox;
    m_extData->setObjectName("extData");
    // The lowest value, 0, is shown as the special text and means no extended data; showPreview
    // draws a line only for numbers above it.
    m_extData->setRange(0, 200);
    m_extData->setSpecialValueText(QString::fromUtf8("无"));
    m_extData->setToolTip(QString::fromUtf8("扩展数据管理器写出的第 N 号扩展数据, 画在成交量之下"));
    switches->addWidget(m_extData);
    switches->addStretch(1);
    auto* keys = new QLabel(QString::fromUtf8("←→ 十字光标  ↑↓ 缩放  Home/End"));
    keys->setForegroundRole(QPalette::PlaceholderText);
    switches->addWidget(keys);
    rightLayout->addLayout(switches);
    m_preview = new CandleView;
    m_preview->installEventFilter(this);
    rightLayout->addWidget(m_preview, 1);
    connect(m_preview, &CandleView::removeOverlayRequested, this, [this] { removeFormula(); });
    m_split = new QSplitter;
    m_split->setObjectName("split");
    m_split->addWidget(left);
    m_split->addWidget(right);
    m_split->setStretchFactor(1, 1);
    setCentralWidget(m_split);
    // The starting choices are made before the signals are connected below, so they do not run
    // showPreview during the construction.
    setPeriod(hostdata::period::day);
    setAdjust(hostdata::Adjust::Forward);
    connect(m_period, &QComboBox::currentIndexChanged, this, [this] { showPreview(); });
    connect(m_adjust, &QComboBox::currentIndexChanged, this, [this] { showPreview(); });
    connect(m_extData, &QSpinBox::valueChanged, this, [this] { showPreview(); });

    m_messages = new QListWidget;
    m_messages->setObjectName("messages");
    m_messages->installEventFilter(this);
    auto* dock = new QDockWidget(QString::fromUtf8("消息"), this);
    dock->setObjectName("messagesDock");
    dock->setWidget(m_messages);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    resizeDocks({dock}, {130}, Qt::Vertical);

    m_wizard = new KeyboardWizard(m_data, this);
    // The focus goes on to the chart, so that the arrow keys work there at once after a choice in
    // the wizard.
    connect(m_wizard, &KeyboardWizard::chosen, this, [this](int index) {
        selectIndex(index);
        m_preview->setFocus();
    });

    connect(m_filter, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { showPreview(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { openTool(12); });
    statusBar()->showMessage(QString::fromUtf8("数据目录 %1, %2 个品种")
                                 .arg(QString::fromStdString(m_data.directory()))
                                 .arg(m_data.size()));
    resize(1180, 760);
    // Once a second the panel takes over what the loader has reported since the last look. The
    // timer belongs to the window and ends with it.
    auto* loaderPoll = new QTimer(this);
    connect(loaderPoll, &QTimer::timeout, this, &MainWindow::showLoaderMessages);
    loaderPoll->start(1000);
    // The columns are measured on filled rows, so refill comes first. Selecting the first row then
    // draws the first chart through the selection signal.
    refill();
    fitColumns();
    if (m_table->rowCount() > 0) m_table->selectRow(0);
}

// Fills the table again from the filter text: the whole market table when it is empty, otherwise
// the matches of wizardMatches. m_rows holds the instruments in the order they were filled in;
// after a sort the visible rows may differ from it.
void MainWindow::refill() {
    QString text = m_filter->text().trimmed();
    // Sorting is off while the cells are set. Otherwise a row could move as soon as its sort cell
    // is in, and the remaining cells would land in another instrument's row.
    m_table->setSortingEnabled(false);
    m_rows.clear();
    if (text.isEmpty()) {
        for (int i = 0; i < m_data.size(); ++i) m_rows.push_back(i);
    } else {
        m_rows = wizardMatches(m_data, text.toStdString());
    }
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        int index = m_rows[static_cast<std::size_t>(r)];
        const hostdata::Instrument& ins = m_data.at(index);
        // Sorting by market keeps the table's order within a market.
        auto* marketItem = new NumberItem(ins.market * 100000.0 + index, 0);
        // The text replaces the number on display, while the value given to the constructor still
        // sorts: market 1 with index 42 sorts as 100042. This keeps the markets apart as long as
        // there are fewer than 100000 instruments.
        marketItem->setText(QString::fromStdString(marketNameUtf8(ins.market)));
        marketItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // selectedInstrument and selectIndex read the index from here, since a sorted row's number
        // says nothing about its instrument.
        marketItem->setData(Qt::UserRole, index);
        m_table->setItem(r, 0, marketItem);
        m_table->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(ins.code)));
        auto* nameItem = new QTableWidgetItem(toQString(ins.name));
        nameItem->setToolTip(nameItem->text());
        m_table->setItem(r, 2, nameItem);
        const std::vector<BarRecord>& day = m_data.dayBars(index);
        if (day.empty()) {
            m_table->setItem(r, 3, new QTableWidgetItem("-"));
            m_table->setItem(r, 4, new QTableWidgetItem("-"));
            continue;
        }
        double last = day.back().close;
        // The change is measured from the close before: 10.00 followed by 10.50 gives 5.00%. With
        // a single bar its own open takes that place, and a base that is not above zero gives 0
        // instead of a division by it.
        double prev = day.size() > 1 ? day[day.size() - 2].close : day.back().open;
        double change = prev > 0 ? (last / prev - 1) * 100 : 0;
        m_table->setItem(r, 3, new NumberItem(last, ins.decimals));
        auto* changeItem = new NumberItem(change, 2, "%");
        changeItem->setForeground(changeBrush(change, m_table->palette()));
        m_table->setItem(r, 4, changeItem);
    }
    // With search text the wizard's order (codes first) holds; without, the chosen sort.
    m_table->setSortingEnabled(text.isEmpty());
}

void MainWindow::fitColumns() {
    // Each column as wide as its widest text or title, the last filling the rest; the list's
    // side of the splitter as wide as the columns.
    QHeaderView* header = m_table->horizontalHeader();
    int total = 0;
    QFontMetrics fm = m_table->fontMetrics();
    // A long name (a foreign series' description) is cut short, in full in its tip.
    int nameAtMost = fm.horizontalAdvance(QString::fromUtf8("模拟沪深300指数期货"));
    for (int c = 0; c < m_table->columnCount(); ++c) {
        // The widest text or the title; a stretched last section's size is not its need.
        int w = header->sectionSizeHint(c);
        for (int r = 0; r < m_table->rowCount(); ++r)
            if (QTableWidgetItem* item = m_table->item(r, c))
                w = std::max(w, fm.horizontalAdvance(item->text()) + 8);
        w += fm.averageCharWidth() * 2;
        // Only the name column is capped. The same margin is added to the cap, so a name just as
        // wide as the sample text still fits.
        if (c == 2) w = std::min(w, nameAtMost + fm.averageCharWidth() * 2);
        header->resizeSection(c, w);
        total += w;
    }
    int listWidth = total + m_table->verticalScrollBar()->sizeHint().width() + 16;
    // The chart's side is given at least 400: in a window 1180 wide a list of 500 leaves it 680,
    // and a list of 900 still leaves it 400 in the proportion.
    m_split->setSizes({listWidth, std::max(400, width() - listWidth)});
}

// Gives −1 when no row is selected, which callers must test before using it as an index.
int MainWindow::selectedInstrument() const {
    auto rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    return m_table->item(rows.front().row(), 0)->data(Qt::UserRole).toInt();
}

// An id that the box does not offer changes nothing. Otherwise the new index draws the chart again
// through the box's signal, once the constructor has connected it.
void MainWindow::setPeriod(int periodId) {
    int i = m_period->findData(periodId);
    if (i >= 0) m_period->setCurrentIndex(i);
}

void MainWindow::setAdjust(hostdata::Adjust adjust) {
    m_adjust->setCurrentIndex(static_cast<int>(adjust));
}

void MainWindow::setExtData(int number) {
    // The spin box keeps the value within 0 to 200, so 250 would become 200.
    m_extData->setValue(number);
}

int MainWindow::period() const {
    return m_period->currentData().toInt();
}

hostdata::Adjust MainWindow::adjust() const {
    return static_cast<hostdata::Adjust>(m_adjust->currentIndex());
}

// Draws the selected instrument. The bars are set first, because the extra line and the overlay
// are computed from m_preview->bars() and must match them one to one. Without a selection the
// chart stays as it was.
void MainWindow::showPreview() {
    int i = selectedInstrument();
    if (i < 0) return;
    const hostdata::Instrument& ins = m_data.at(i);
    int periodId = period();
    auto bars = m_data.series(i, periodId, adjust());
    m_preview->setBars(*bars,
                       QString::fromStdString(ins.code) + "  " + toQString(ins.name) + "  " +
                           periodName(periodId) + " " +
                           QString::fromUtf8(adjustNames[static_cast<int>(adjust())]),
                       ins.decimals, isIntraday(periodId));
    // A file that lacks this instrument only puts the reason on the status line; the bars and a
    // formula are drawn all the same.
    if (int number = m_extData->value(); number > 0) {
        ChartExtRead ext = readChartExtData(m_userDir, number, ins.market, ins.code);
        if (ext.found)
            m_preview->setExtraLine(ChartExtraLine{
                QString::fromUtf8("扩展数据 %1").arg(number),
                alignChartExtData(ext.points, m_preview->bars(), isIntraday(periodId))});
        else
            showStatus(QString::fromStdString(ext.problem));
    }
    if (!m_formula || !m_library) return;
    OverlayResult r = computeOverlay(*m_library, *m_formula, m_preview->bars(), ins.code,
                                     ins.market, static_cast<std::uint16_t>(periodId));
    // When the formula cannot be computed no overlay is set, and the reason goes to the status
    // line.
    if (!r.overlay) {
        showStatus(QString::fromStdString(r.problem));
        return;
    }
    // The title is read before the next line moves the overlay out of r.
    showStatus(QString::fromUtf8("图表叠加 %1").arg(QString::fromStdString(r.overlay->title)));
    m_preview->setOverlay(std::move(r.overlay));
}

void MainWindow::selectIndex(int index) {
    // An index of −1, as find gives for an unknown instrument, ends here, so callers can pass its
    // result on unchecked.
    if (index < 0 || index >= m_data.size()) return;
    // An instrument hidden by the filter has no row to select. Clearing the filter runs refill at
    // once through its signal, so the loop below already sees the full table.
    if (std::find(m_rows.begin(), m_rows.end(), index) == m_rows.end()) m_filter->clear();
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (m_table->item(r, 0)->data(Qt::UserRole).toInt() == index) {
            // The selection signal draws the chart. If the row is already selected no signal
            // comes, so a caller whose bars have changed must call showPreview itself.
            m_table->selectRow(r);
            m_table->scrollToItem(m_table->item(r, 0));
        }
}

bool MainWindow::selectInstrument(int market, const std::string& code) {
    int index = m_data.find(market, code);
    // For an unknown instrument neither the selection nor the window's place on the screen
    // changes.
    if (index < 0) return false;
    selectIndex(index);
    bringChartToFront();
    return true;
}

void MainWindow::bringChartToFront() {
    if (isMinimized()) showNormal();
    // A chart dragged shut behind the splitter opens again.
    QList<int> sizes = m_split->sizes();
    // Sizes of 600 and 0 become 300 and 300, since a chart without width would show nothing of
    // what was asked for.
    if (sizes.size() == 2 && sizes[1] == 0) m_split->setSizes({sizes[0] / 2, sizes[0] / 2});
    raise();
    activateWindow();
}

void MainWindow::setFormulaActions(std::function<void()> newFormula, std::function<void()> reload) {
    m_newFormula = std::move(newFormula);
    m_reloadFormulas = std::move(reload);
}

// Lays a formula over the chart and keeps it for the instruments selected later. A formula the
// library does not have is refused before m_formula changes, so an earlier one stays in place.
void MainWindow::showFormula(const FormulaRef& formula) {
    if (!m_library) {
        showStatus(QString::fromUtf8("终端没有公式库, 无法显示指标"));
        return;
    }
    if (!findFormula(*m_library, formula)) {
        showStatus(QString::fromUtf8("公式库中没有公式 %1%2")
                       .arg(formula.type == formulaExpert ? "exp_" : "zb_")
                       .arg(toQString(formula.shortName)));
        return;
    }
    // Stored before the selection is looked at: with no instrument selected nothing is drawn yet,
    // and showPreview picks the formula up when one is.
    m_formula = formula;
    bringChartToFront();
    if (selectedInstrument() < 0) {
        showStatus(QString::fromUtf8("没有选中的品种, 指标将显示在选中的品种上"));
        return;
    }
    showPreview();
}

void MainWindow::removeFormula() {
    // Without the reset the next showPreview would lay the formula over the chart again.
    m_formula.reset();
    m_preview->setOverlay(std::nullopt);
    statusBar()->clearMessage();
}

void MainWindow::showStatus(const QString& text) {
    statusBar()->showMessage(text, 15000);
}

void MainWindow::setFilter(const QString& text) {
    m_filter->setText(text);
}

void MainWindow::addMessages(const QString& heading, const std::vector<std::string>& lines) {
    // No lines means no heading, so callers pass their lists on without testing them. Otherwise
    // the heading carries the count, as in 公式错误 (3).
    if (lines.empty()) return;
    auto* head = new QListWidgetItem(heading + QString(" (%1)").arg(lines.size()));
    QFont f = head->font();
    f.setBold(true);
    head->setFont(f);
    m_messages->addItem(head);
    for (const std::string& l : lines) m_messages->addItem("  " + QString::fromStdString(l));
    m_messages->scrollToBottom();
}

void MainWindow::showLoaderMessages() {
    // m_loaderShown marks how far the messages have been shown. The timer calls this every second,
    // so the mark has to move on with them or they would be listed again.
    std::vector<hostdata::LoadMessage> fresh = m_data.messagesFrom(m_loaderShown, m_loaderShown);
    // Messages of one kind in a row go under one heading, in the order they came.
    for (std::size_t i = 0; i < fresh.size();) {
        // The inner loop starts at i itself, so it takes at least one message and the outer loop
        // moves on. Problem, problem, notice, problem gives three headings, with two messages
        // under the first.
        std::vector<std::string> lines;
        std::size_t j = i;
        for (; j < fresh.size() && fresh[j].kind == fresh[i].kind; ++j)
            lines.push_back(chineseLoadMessage(fresh[j].text));
        addMessages(
            QString::fromUtf8(fresh[i].kind == hostdata::LoadMessageKind::Problem ? "数据问题"
                                                                                  : "数据提示"),
            lines);
        i = j;
    }
}

// Reads the data again and keeps the same instrument selected where it still exists. The order
// matters: remember the key, clear the selection, reload, refill, and only then look the
// instrument up under its new index.
hostdata::MarketData::Reload MainWindow::reloadData() {
    // The selection by its instrument: indices change with the table.
    std::optional<std::pair<int, std::string>> shown;
    if (int i = selectedInstrument(); i >= 0) shown = {{m_data.at(i).market, m_data.at(i).code}};
    // The rows name instruments by index: none stays selected while the indices change.
    {
        // The blocker ends with this scope, so the selection made again below is signalled as
        // usual.
        QSignalBlocker quiet(m_table);
        m_table->clearSelection();
    }
    hostdata::MarketData::Reload r = m_data.reload();
    if (!r.ok) {
        // After a refused reload the rows were not filled again, so the cleared selection is put
        // back by its key.
        if (shown) selectIndex(m_data.find(shown->first, shown->second));
        showLoaderMessages();
        alert(QString::fromUtf8("数据目录 %1 中没有品种表 instruments.csv, 数据未重新载入。")
                  .arg(QString::fromStdString(m_data.directory())),
              QMessageBox::Warning);
        return r;
    }
    refill();
    showLoaderMessages();  // the changed files were read again for the list's quotes
    std::vector<std::string> lines;
    lines.push_back(QString::fromUtf8("%1 个品种; %2 个有变化, 新增 %3 个, 移除 %4 个")
                        .arg(m_data.size())
                        .arg(r.changed.size())
                        .arg(r.added.size())
                        .arg(r.removed.size())
                        .toStdString());
    auto list = [&](const char* what, const std::vector<std::string>& keys) {
        if (keys.empty()) return;
        std::string line = QString::fromUtf8(what).toStdString();
        // At most 20 keys are written out, the first after a space and the others after a comma;
        // with 25 the line ends in " ...".
        for (std::size_t k = 0; k < keys.size() && k < 20; ++k) line += (k ? ", " : " ") + keys[k];
        if (keys.size() > 20) line += " ...";
        lines.push_back(line);
    };
    list("重新读入:", r.changed);
    list("新增:", r.added);
    list("移除:", r.removed);
    addMessages(QString::fromUtf8("重新载入数据"), lines);
    // The summary was added first, so lines has a front even when nothing changed.
    showStatus(QString::fromStdString(lines.front()));
    // An instrument that has left the table gives −1, and the first row is selected in its place.
    int again = shown ? m_data.find(shown->first, shown->second) : -1;
    if (again >= 0)
        selectIndex(again);
    else if (m_table->rowCount() > 0)
        m_table->selectRow(0);
    // Called directly, because selecting a row that is already selected sends no signal while its
    // bars may have changed.
    showPreview();
    return r;
}

// Writes a file of bars into the data directory and shows the result. The return value tells
// openImportDialog whether it can close.
bool MainWindow::importBars(const BarImportRequest& request) {
    // The qualifier is needed: inside the class the plain name finds this method and not the free
    // function that does the import.
    BarImportResult done = hostapp::importBars(m_data.directory(), request);
    // Notices are shown before the result is tested, so a refused import lists them too.
    if (!done.notices.empty()) {
        std::vector<std::string> lines;
        for (const std::string& n : done.notices) lines.push_back(chineseLoadMessage(n));
        addMessages(QString::fromUtf8("导入提示"), lines);
    }
    if (!done.ok) {
        alert(QString::fromUtf8("没有导入: ") + QString::fromStdString(done.error),
              QMessageBox::Warning);
        return false;
    }
    addMessages(
        QString::fromUtf8("导入"),
        {QString::fromUtf8("%1 根K线写入 %2%3")
             .arg(done.bars)
             .arg(QString::fromStdString(done.written))
             .arg(done.addedToTable ? QString::fromUtf8(", 品种已加入 instruments.csv") : QString())
             .toStdString()});
    // The reload comes before the selection, since an instrument the import has just added is not
    // found until the table is read again.
    reloadData();
    selectInstrument(request.market, request.code);
    // A minute import switches to the one-minute period, so that the new bars are the ones on the
    // chart.
    if (request.minutes) setPeriod(hostdata::period::min1);
    return true;
}

void MainWindow::openImportDialog() {
    ImportDialog dialog(this);
    // The same dialog object is run again on each turn, which is why its fields keep their
    // contents. Cancelling ends the loop.
    while (dialog.exec() == QDialog::Accepted) {
        // A refused import leaves the dialog open with what was typed.
        if (importBars(dialog.request())) return;
    }
}

void MainWindow::startWizard(const QString& typed) {
    m_wizard->start(typed);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Typing a code or initials over the list or the chart opens the keyboard wizard.
    if ((watched == m_table || watched == m_preview || watched == m_messages) &&
        event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tested before the base class sees the key. Returning true ends its handling, so the
        // table's own search by typed letters does not start as well.
        if (KeyboardWizard::startsWizard(key->text(), key->modifiers())) {
            startWizard(key->text());
            return true;
        }
        if (watched == m_table && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Enter in the list hands the keyboard to the chart of the selected row.
            m_preview->setFocus();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// Restores what saveSettings stored and keeps the pointer for the save on closing, so the settings
// must still exist then. A null pointer turns both off. Values that were not stored leave the
// current state alone.
void MainWindow::useSettings(QSettings* settings) {
    m_settings = settings;
    if (!settings) return;
    QSettings& s = *settings;
    s.beginGroup("mainWindow");
    if (s.contains("geometry")) restoreGeometry(s.value("geometry").toByteArray());
    if (s.contains("state")) restoreState(s.value("state").toByteArray());
    // A restored splitter sets m_splitPlaced, which keeps showEvent from fitting the columns over
    // it.
    if (s.contains("splitter"))
        m_splitPlaced = m_split->restoreState(s.value("splitter").toByteArray());
    if (s.contains("columns"))
        m_table->horizontalHeader()->restoreState(s.value("columns").toByteArray());
    if (s.contains("period")) setPeriod(s.value("period").toInt());
    // The stored number is held within 0 to 2, so that a 7 in the file becomes 2 and still names
    // an entry of adjustNames.
    if (s.contains("adjust"))
        setAdjust(static_cast<hostdata::Adjust>(std::clamp(s.value("adjust").toInt(), 0, 2)));
    // Read before endGroup, because the key is looked up within the group.
    QString last = s.value("instrument").toString();
    s.endGroup();
    // The sort the header's state holds applies to the rows.
    QHeaderView* h = m_table->horizontalHeader();
    m_table->sortByColumn(h->sortIndicatorSection(), h->sortIndicatorOrder());
    // For 1:600001 this gives market 1 and code 600001; the second part takes everything after the
    // first colon.
    int market = last.section(':', 0, 0).toInt();
    std::string code = last.section(':', 1).toStdString();
    if (!last.isEmpty()) {
        int index = m_data.find(market, code);
        // If the instrument is no longer in the data, the row selected before stays.
        if (index >= 0) selectIndex(index);
    }
}

void MainWindow::saveSettings() {
    if (!m_settings) return;
    QSettings& s = *m_settings;
    s.beginGroup("mainWindow");
    s.setValue("geometry", saveGeometry());
    s.setValue("state", saveState());
    s.setValue("splitter", m_split->saveState());
    s.setValue("columns", m_table->horizontalHeader()->saveState());
    s.setValue("period", period());
    s.setValue("adjust", static_cast<int>(adjust()));
    int i = selectedInstrument();
    // With no row selected, the instrument stored by an earlier run stays in the settings.
    if (i >= 0) s.setValue("instrument", instrumentKey(m_data.at(i)));
    s.endGroup();
    s.sync();
}

void MainWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The list's side as wide as its columns, once the window has its size.
    if (!m_splitPlaced) fitColumns();
    // The fitting is done on the first show alone; hiding and showing the window again leaves a
    // splitter the user has moved where it is.
    m_splitPlaced = true;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Saved before the base class handles the event, while the window still has its place and its
    // selection.
    saveSettings();
    QMainWindow::closeEvent(event);
}

// Tells the user something that needs attention. Attended, it is a modal box that waits for an
// answer; otherwise the text goes to stderr and the messages panel, and the run continues.
void MainWindow::alert(const QString& text, QMessageBox::Icon icon) {
    if (m_attention == Attention::User) {
        QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
        box.exec();
        return;
    }
    std::fprintf(stderr, "kvt-host: %s\n", text.toUtf8().constData());
    std::vector<std::string> lines;
    // Split at the line breaks, so that each line of the text gets a row of its own in the panel.
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    addMessages(QString::fromUtf8("提示"), lines);
}

// Asks the opener for a tool. Function 12 works on an instrument and is refused without a
// selection; the others are passed on even with an index of −1.
void MainWindow::openTool(unsigned function) {
    int i = selectedInstrument();
    if (function == 12 && i < 0) {
        alert(QString::fromUtf8("请先在列表中选择一个品种。"));
        return;
    }
    // Any result but 1 counts as not opened and is reported, since no window appears then to show
    // it.
    if (m_openTool(function, i) != 1)
        alert(QString::fromUtf8("插件没有打开该工具(插件未加载?)。"), QMessageBox::Warning);
}

}  // namespace kvt::hostapp
