#include "host/app/instrument_picker.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>
#include <cstring>

#include "host/app/instrument_wizard.h"
#include "host/data/host_server.h"
#include "ui/controls/qt_text.h"

namespace kvt::hostapp {
namespace {

QString marketName(int m) {
    return QString::fromStdString(marketNameUtf8(m));
}

// Indexed by the integer value of InstrumentKind, so the order must follow that enum. The kind
// filter's loop in the constructor counts to the same nine entries and has to change with this
// array.
const char* kindLabels[] = {"股票", "指数", "基金", "债券", "板块", "期货", "期权", "港股", "美股"};

}  // namespace

bool matchesSearch(const hostdata::Instrument& ins, const QString& text) {
    return text.isEmpty() || QString::fromStdString(ins.code).contains(text, Qt::CaseInsensitive) ||
           toQString(ins.name).contains(text, Qt::CaseInsensitive) ||
           QString::fromStdString(nameInitials(ins.name)).startsWith(text, Qt::CaseInsensitive);
}

InstrumentPicker::InstrumentPicker(const hostdata::MarketData& data, bool single, QWidget* parent)
    : QDialog(parent), m_data(data) {
    setObjectName("instrumentPicker");
    setWindowTitle(QString::fromUtf8(single ? "选择品种" : "选择品种(可多选)"));
    auto* layout = new QVBoxLayout(this);
    auto* filters = new QHBoxLayout;
    m_search = new QLineEdit;
    m_search->setPlaceholderText(QString::fromUtf8("代码、名称或首字母"));
    m_search->setClearButtonEnabled(true);
    m_market = new QComboBox;
    m_market->addItem(QString::fromUtf8("全部市场"), -1);
    for (int m : {0, 1, 2, 30, 31, 74}) m_market->addItem(marketName(m), m);
    m_kind = new QComboBox;
    m_kind->addItem(QString::fromUtf8("全部类别"), -1);
    for (int k = 0; k < 9; ++k) m_kind->addItem(QString::fromUtf8(kindLabels[k]), k);
    filters->addWidget(m_search, 1);
    filters->addWidget(m_market);
    filters->addWidget(m_kind);
    layout->addLayout(filters);
    m_table = new QTableWidget(0, 4);
    m_table->setHorizontalHeaderLabels({QString::fromUtf8("市场"), QString::fromUtf8("代码"),
                                        QString::fromUtf8("名称"), QString::fromUtf8("类别")});
    m_table->verticalHeader()->hide();
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(single ? QAbstractItemView::SingleSelection
                                     : QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setDefaultSectionSize(m_table->fontMetrics().height() + 6);
    layout->addWidget(m_table, 1);
    m_count = new QLabel;
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_count, 1);
    bottom->addWidget(buttons);
    layout->addLayout(bottom);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_table, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
    connect(m_search, &QLineEdit::textChanged, this, [this] { refill(); });
    connect(m_market, &QComboBox::currentIndexChanged, this, [this] { refill(); });
    connect(m_kind, &QComboBox::currentIndexChanged, this, [this] { refill(); });
    resize(520, 560);
    refill();
}

void InstrumentPicker::refill() {
    QString text = m_search->text().trimmed();
    int market = m_market->currentData().toInt();
    int kind = m_kind->currentData().toInt();
    m_rows.clear();
    // With search text in the keyboard wizard's order: codes that start with it first.
    std::vector<int> candidates;
    if (text.isEmpty())
        for (int i = 0; i < m_data.size(); ++i) candidates.push_back(i);
    else
        candidates = wizardMatches(m_data, text.toStdString());
    for (int i : candidates) {
        const hostdata::Instrument& ins = m_data.at(i);
        if (market >= 0 && ins.market != market) continue;
        if (kind >= 0 && static_cast<int>(ins.kind) != kind) continue;
        m_rows.push_back(i);
    }
    m_table->setRowCount(static_cast<int>(m_rows.size()));
    for (int r = 0; r < static_cast<int>(m_rows.size()); ++r) {
        const hostdata::Instrument& ins = m_data.at(m_rows[static_cast<std::size_t>(r)]);
        m_table->setItem(r, 0, new QTableWidgetItem(marketName(ins.market)));
        m_table->setItem(r, 1, new QTableWidgetItem(QString::fromStdString(ins.code)));
        m_table->setItem(r, 2, new QTableWidgetItem(toQString(ins.name)));
        m_table->setItem(
            r, 3, new QTableWidgetItem(QString::fromUtf8(kindLabels[static_cast<int>(ins.kind)])));
    }
    m_count->setText(QString::fromUtf8("共 %1 个品种").arg(m_rows.size()));
    m_table->resizeColumnsToContents();
}

// The list follows through textChanged. Setting the text already there emits nothing, and the rows
// are then already right.
void InstrumentPicker::setSearch(const QString& text) {
    m_search->setText(text);
}

void InstrumentPicker::setMarketFilter(int market) {
    // findData gives -1 for a market that has no entry, and max turns that into position 0, which
    // shows all markets. Market 74 is found at position 6.
    m_market->setCurrentIndex(std::max(0, m_market->findData(market)));
}

void InstrumentPicker::setKindFilter(int kind) {
    m_kind->setCurrentIndex(std::max(0, m_kind->findData(kind)));
}

int InstrumentPicker::visibleCount() const {
    return static_cast<int>(m_rows.size());
}

void InstrumentPicker::selectVisibleRow(int r) {
    if (r < 0 || r >= visibleCount()) return;
    // With single selection the new row replaces the old one; otherwise it is added, so repeated
    // calls build up a multiple selection.
    auto flags = m_table->selectionMode() == QAbstractItemView::SingleSelection
                     ? QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows
                     : QItemSelectionModel::Select | QItemSelectionModel::Rows;
    m_table->selectionModel()->select(m_table->model()->index(r, 0), flags);
}

// Returns market data indices in table order, whatever order the rows were clicked in.
std::vector<int> InstrumentPicker::chosen() const {
    std::vector<int> out;
    for (int r = 0; r < m_table->rowCount(); ++r)
        if (m_table->selectionModel()->isRowSelected(r, QModelIndex()))
            out.push_back(m_rows[static_cast<std::size_t>(r)]);
    return out;
}

// On entry bytes holds the buffer's size, on return the length written. Choices beyond the
// capacity are dropped: with 60 bytes and three chosen, two records fit and bytes becomes 50. A
// missing or too small buffer returns 0 and leaves bytes as it was. The indices must be valid for
// data.
int InstrumentPicker::fillRecords(const hostdata::MarketData& data, const std::vector<int>& chosen,
                                  void* buffer, std::int32_t* bytes) {
    if (!buffer || !bytes || *bytes < 25) return 0;
    std::size_t capacity = static_cast<std::size_t>(*bytes) / 25;
    std::size_t n = std::min(capacity, chosen.size());
    auto* b = static_cast<std::uint8_t*>(buffer);
    for (std::size_t i = 0; i < n; ++i) {
        const hostdata::Instrument& ins = data.at(chosen[i]);
        std::uint8_t* r = b + i * 25;
        std::memset(r, 0, 25);
        std::uint16_t market = ins.market;
        // memcpy is used because records 25 bytes apart also start at odd addresses, where a
        // direct 16-bit store could be misaligned.
        std::memcpy(r, &market, 2);
        // The code fills at most offsets 2 to 23, so the zeroed byte 24 always ends it; a longer
        // code is cut to 22 bytes.
        std::memcpy(r + 2, ins.code.data(), std::min<std::size_t>(ins.code.size(), 22));
    }
    *bytes = static_cast<std::int32_t>(n * 25);
    return n > 0 ? 1 : 0;
}

}  // namespace kvt::hostapp
