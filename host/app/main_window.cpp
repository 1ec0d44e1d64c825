#include "host/app/main_window.h"

#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QMessageBox>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/app/candle_view.h"
#include "host/app/instrument_picker.h"
#include "ui/controls/qt_text.h"

namespace kvt::hostapp {
namespace {

// The instrument list's column of extended data.
constexpr int extColumn = 5;

class NumberItem : public QTableWidgetItem {
public:
    NumberItem(double v, int decimals, const QString& suffix = QString())
        : QTableWidgetItem(QString::number(v, 'f', decimals) + suffix), m_value(v) {
        setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    bool operator<(const QTableWidgetItem& other) const override {
        auto* n = dynamic_cast<const NumberItem*>(&other);
        return n ? m_value < n->m_value : QTableWidgetItem::operator<(other);
    }

private:
    double m_value;
};

}  // namespace

MainWindow::MainWindow(const hostdata::MarketData& data, OpenTool opener, QWidget* parent)
    : QMainWindow(parent), m_data(data), m_openTool(std::move(opener)) {
    setObjectName("hostMainWindow");
    setWindowTitle(QString::fromUtf8("kvt 交易终端"));

    auto* tools = menuBar()->addMenu(QString::fromUtf8("工具(&T)"));
    auto* toolbar = addToolBar(QString::fromUtf8("工具"));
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
        connect(action, &QAction::triggered, this, [this, f = t.function] { openTool(f); });
        tools->addAction(action);
        toolbar->addAction(action);
    }
    auto* help = menuBar()->addMenu(QString::fromUtf8("帮助(&H)"));
    help->addAction(QString::fromUtf8("关于"), this, [this] {
        QMessageBox::about(this, QString::fromUtf8("关于 kvt"),
                           QString::fromUtf8("kvt 交易终端与程序交易评测插件。\n数据目录: %1")
                               .arg(QString::fromStdString(m_data.directory())));
    });

    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(4, 4, 4, 4);
    m_filter = new QLineEdit;
    m_filter->setPlaceholderText(QString::fromUtf8("按代码或名称查找"));
    m_filter->setClearButtonEnabled(true);
    m_table = new QTableWidget(0, 6);
    m_table->setObjectName("instruments");
    m_table->setHorizontalHeaderLabels({QString::fromUtf8("市场"), QString::fromUtf8("代码"),
                                        QString::fromUtf8("名称"), QString::fromUtf8("最新"),
                                        QString::fromUtf8("涨幅"), QString::fromUtf8("扩展数据")});
    m_table->setColumnHidden(extColumn, true);
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->sortByColumn(0, Qt::AscendingOrder);
    leftLayout->addWidget(m_filter);
    // Which extended data the last column shows, as EXTDATA_USER(N) reads it.
    auto* extRow = new QHBoxLayout;
    extRow->addWidget(new QLabel(QString::fromUtf8("扩展数据列:")));
    m_extChoice = new QSpinBox;
    m_extChoice->setObjectName("extDataColumn");
    m_extChoice->setRange(0, 200);
    m_extChoice->setSpecialValueText(QString::fromUtf8("不显示"));
    m_extChoice->setToolTip(QString::fromUtf8("列出扩展数据 N 的最新值或排名 (EXTDATA_USER(N))"));
    extRow->addWidget(m_extChoice);
    extRow->addStretch();
    leftLayout->addLayout(extRow);
    connect(m_extChoice, &QSpinBox::valueChanged, this, [this](int n) { showExtData(n); });
    leftLayout->addWidget(m_table, 1);
    m_preview = new CandleView;
    connect(m_preview, &CandleView::removeOverlayRequested, this, [this] { removeFormula(); });
    m_split = new QSplitter;
    m_split->addWidget(left);
    m_split->addWidget(m_preview);
    m_split->setStretchFactor(1, 1);
    m_split->setSizes({470, 630});
    setCentralWidget(m_split);

    m_messages = new QListWidget;
    m_messages->setObjectName("messages");
    auto* dock = new QDockWidget(QString::fromUtf8("消息"), this);
    dock->setObjectName("messagesDock");
    dock->setWidget(m_messages);
    addDockWidget(Qt::BottomDockWidgetArea, dock);
    resizeDocks({dock}, {130}, Qt::Vertical);

    connect(m_filter, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, [this] { showPreview(); });
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { openTool(12); });
    statusBar()->showMessage(QString::fromUtf8("数据目录 %1, %2 个品种")
                                 .arg(QString::fromStdString(m_data.directory()))
                                 .arg(m_data.size()));
    resize(1100, 720);
    auto* loaderPoll = new QTimer(this);
    connect(loaderPoll, &QTimer::timeout, this, &MainWindow::showLoaderMessages);
    // A refresh of the plug-in replaces the files meanwhile.
    connect(loaderPoll, &QTimer::timeout, this, &MainWindow::fillExtColumn);
    loaderPoll->start(1000);
    refill();
    if (m_table->rowCount() > 0) m_table->selectRow(0);
}

void MainWindow::showExtData(int number) {
    m_extNumber = std::clamp(number, 0, 200);
    if (m_extChoice->value() != m_extNumber) m_extChoice->setValue(m_extNumber);
    m_table->setColumnHidden(extColumn, m_extNumber == 0);
    m_table->horizontalHeaderItem(extColumn)->setText(
        QString::fromUtf8("扩展数据%1").arg(m_extNumber));
    fillExtColumn();
}

void MainWindow::fillExtColumn() {
    if (m_extNumber == 0 || !m_extFiles) return;
    const bool sorting = m_table->isSortingEnabled();
    m_table->setSortingEnabled(false);
    for (int r = 0; r < m_table->rowCount(); ++r) {
        QTableWidgetItem* first = m_table->item(r, 0);
        if (!first) continue;
        const hostdata::Instrument& ins = m_data.at(first->data(Qt::UserRole).toInt());
        float value = 0;
        int date = 0;
        if (m_extFiles->latest(m_extNumber, ins.market, ins.code, value, date)) {
            auto* item = new NumberItem(value, value == std::floor(value) ? 0 : 3);
            item->setToolTip(QString::number(date));
            m_table->setItem(r, extColumn, item);
        } else {
            m_table->setItem(r, extColumn, new QTableWidgetItem("-"));
        }
    }
    m_table->setSortingEnabled(sorting);
}

void MainWindow::refill() {
    QString text = m_filter->text().trimmed();
    m_table->setSortingEnabled(false);
    m_rows.clear();
    for (int i = 0; i < m_data.size(); ++i) {
        const hostdata::Instrument& ins = m_data.at(i);
        if (!matchesSearch(ins, text)) continue;
        m_rows.push_back(i);
    }
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const hostdata::Instrument& ins = m_data.at(m_rows[static_cast<std::size_t>(r)]);
        // Sorting by market keeps the table's order within a market.
        auto* marketItem =
            new NumberItem(ins.market * 100000.0 + m_rows[static_cast<std::size_t>(r)], 0);
        marketItem->setText(QString::number(ins.market));
        marketItem->setData(Qt::UserRole, m_rows[static_cast<std::size_t>(r)]);
        m_table->setItem(r, 0, marketItem);
        m_table->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(ins.code)));
        m_table->setItem(r, 2, new QTableWidgetItem(toQString(ins.name)));
        const std::vector<BarRecord>& day = m_data.dayBars(m_rows[static_cast<std::size_t>(r)]);
        if (day.empty()) {
            m_table->setItem(r, 3, new QTableWidgetItem("-"));
            m_table->setItem(r, 4, new QTableWidgetItem("-"));
            continue;
        }
        double last = day.back().close;
        double prev = day.size() > 1 ? day[day.size() - 2].close : day.back().open;
        double change = prev > 0 ? (last / prev - 1) * 100 : 0;
        m_table->setItem(r, 3, new NumberItem(last, ins.decimals));
        auto* changeItem = new NumberItem(change, 2, "%");
        changeItem->setForeground(change > 0   ? QColor(200, 0, 0)
                                  : change < 0 ? QColor(0, 140, 0)
                                               : QColor(Qt::black));
        m_table->setItem(r, 4, changeItem);
    }
    fillExtColumn();
    m_table->setSortingEnabled(true);
}

int MainWindow::selectedInstrument() const {
    auto rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    return m_table->item(rows.front().row(), 0)->data(Qt::UserRole).toInt();
}

void MainWindow::showPreview() {
    int i = selectedInstrument();
    if (i < 0) return;
    const hostdata::Instrument& ins = m_data.at(i);
    auto bars = m_data.series(i, hostdata::period::day, hostdata::Adjust::Forward);
    m_preview->setBars(*bars,
                       QString::fromStdString(ins.code) + "  " + toQString(ins.name) +
                           QString::fromUtf8("  日线 前复权"),
                       ins.decimals);
    if (!m_formula || !m_library) return;
    OverlayResult r = computeOverlay(*m_library, *m_formula, m_preview->bars(), ins.code,
                                     ins.market, hostdata::period::day);
    if (!r.overlay) {
        showStatus(QString::fromStdString(r.problem));
        return;
    }
    showStatus(QString::fromUtf8("图表叠加 %1").arg(QString::fromStdString(r.overlay->title)));
    m_preview->setOverlay(std::move(r.overlay));
}

bool MainWindow::selectInstrument(int market, const std::string& code) {
    int index = m_data.find(market, code);
    if (index < 0) return false;
    if (std::find(m_rows.begin(), m_rows.end(), index) == m_rows.end()) m_filter->clear();
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (m_table->item(r, 0)->data(Qt::UserRole).toInt() == index) {
            m_table->selectRow(r);
            m_table->scrollToItem(m_table->item(r, 0));
        }
    bringChartToFront();
    return true;
}

void MainWindow::bringChartToFront() {
    if (isMinimized()) showNormal();
    // A chart dragged shut behind the splitter opens again.
    QList<int> sizes = m_split->sizes();
    if (sizes.size() == 2 && sizes[1] == 0) m_split->setSizes({470, 630});
    raise();
    activateWindow();
}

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
    m_formula = formula;
    bringChartToFront();
    if (selectedInstrument() < 0) {
        showStatus(QString::fromUtf8("没有选中的品种, 指标将显示在选中的品种上"));
        return;
    }
    showPreview();
}

void MainWindow::removeFormula() {
    m_formula.reset();
    m_preview->setOverlay(std::nullopt);
}

void MainWindow::showStatus(const QString& text) {
    statusBar()->showMessage(text, 15000);
}

void MainWindow::setFilter(const QString& text) {
    m_filter->setText(text);
}

void MainWindow::addMessages(const QString& heading, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    auto* head = new QListWidgetItem(heading + QString(" (%1)").arg(lines.size()));
    QFont f = head->font();
    f.setBold(true);
    head->setFont(f);
    m_messages->addItem(head);
    for (const std::string& l : lines) m_messages->addItem("  " + QString::fromStdString(l));
}

void MainWindow::showLoaderMessages() {
    std::vector<hostdata::LoadMessage> fresh = m_data.messagesFrom(m_loaderShown, m_loaderShown);
    // Messages of one kind in a row go under one heading, in the order they came.
    for (std::size_t i = 0; i < fresh.size();) {
        std::vector<std::string> lines;
        std::size_t j = i;
        for (; j < fresh.size() && fresh[j].kind == fresh[i].kind; ++j)
            lines.push_back(fresh[j].text);
        addMessages(
            QString::fromUtf8(fresh[i].kind == hostdata::LoadMessageKind::Problem ? "数据问题"
                                                                                  : "数据提示"),
            lines);
        i = j;
    }
}

void MainWindow::alert(const QString& text, QMessageBox::Icon icon) {
    if (m_attention == Attention::User) {
        QMessageBox box(icon, windowTitle(), text, QMessageBox::Ok, this);
        box.exec();
        return;
    }
    std::fprintf(stderr, "kvt-host: %s\n", text.toUtf8().constData());
    std::vector<std::string> lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    addMessages(QString::fromUtf8("提示"), lines);
}

void MainWindow::openTool(unsigned function) {
    int i = selectedInstrument();
    if (function == 12 && i < 0) {
        alert(QString::fromUtf8("请先在列表中选择一个品种。"));
        return;
    }
    if (m_openTool(function, i) != 1)
        alert(QString::fromUtf8("插件没有打开该工具(插件未加载?)。"), QMessageBox::Warning);
}

}  // namespace kvt::hostapp
