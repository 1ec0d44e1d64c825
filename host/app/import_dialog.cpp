#include "host/app/import_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include "host/app/chart_viewport.h"
#include "host/app/instrument_wizard.h"
#include "host/data/bar_csv.h"

namespace kvt::hostapp {
namespace {

const char* kindLabels[] = {"股票", "指数", "基金", "债券", "板块", "期货", "期权", "港股", "美股"};

// The dates of the preview, written as the chart writes them.
QString dateText(const BarRecord& b, bool minutes) {
    return QString::fromLatin1(chartDateText(b, minutes).c_str());
}

}  // namespace

ImportDialog::ImportDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("importDialog");
    setWindowTitle(QString::fromUtf8("导入K线数据"));
    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    auto* fileRow = new QHBoxLayout;
    m_file = new QLineEdit;
    m_file->setObjectName("file");
    m_file->setPlaceholderText(
        QString::fromUtf8("CSV 文件: 日期,开盘,最高,最低,收盘,成交量,成交额"));
    auto* browse = new QPushButton(QString::fromUtf8("浏览..."));
    fileRow->addWidget(m_file, 1);
    fileRow->addWidget(browse);
    form->addRow(QString::fromUtf8("文件"), fileRow);
    m_code = new QLineEdit;
    m_code->setObjectName("code");
    m_code->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[A-Za-z0-9]{1,22}"), m_code));
    form->addRow(QString::fromUtf8("代码"), m_code);
    m_market = new QComboBox;
    m_market->setObjectName("market");
    for (int m : {0, 1, 2, 30, 31, 74})
        m_market->addItem(QString::fromStdString(marketNameUtf8(m)), m);
    form->addRow(QString::fromUtf8("市场"), m_market);
    m_name = new QLineEdit;
    m_name->setObjectName("name");
    m_name->setMaxLength(21);
    form->addRow(QString::fromUtf8("名称"), m_name);
    m_kind = new QComboBox;
    m_kind->setObjectName("kind");
    for (int k = 0; k < 9; ++k) m_kind->addItem(QString::fromUtf8(kindLabels[k]), k);
    form->addRow(QString::fromUtf8("类别"), m_kind);
    m_decimals = new QSpinBox;
    m_decimals->setObjectName("decimals");
    m_decimals->setRange(0, 6);
    m_decimals->setValue(2);
    form->addRow(QString::fromUtf8("价格小数位"), m_decimals);
    auto* periodRow = new QHBoxLayout;
    m_day = new QRadioButton(QString::fromUtf8("日线"));
    m_minute = new QRadioButton(QString::fromUtf8("1分钟线"));
    m_day->setChecked(true);
    periodRow->addWidget(m_day);
    periodRow->addWidget(m_minute);
    periodRow->addStretch(1);
    form->addRow(QString::fromUtf8("周期"), periodRow);
    layout->addLayout(form);
    m_preview = new QLabel;
    m_preview->setObjectName("preview");
    m_preview->setWordWrap(true);
    m_preview->setMinimumHeight(fontMetrics().height() * 3);
    m_preview->setFrameShape(QFrame::StyledPanel);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_preview->setMargin(4);
    layout->addWidget(m_preview);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setText(QString::fromUtf8("导入"));
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        QString file = QFileDialog::getOpenFileName(this, QString::fromUtf8("选择K线文件"),
                                                    QString(), "CSV (*.csv *.txt);;*");
        if (!file.isEmpty()) m_file->setText(file);
    });
    connect(m_file, &QLineEdit::textChanged, this, &ImportDialog::preview);
    connect(m_minute, &QRadioButton::toggled, this, &ImportDialog::preview);
    // A code beginning as the A shares do suggests its market.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString& code) {
        if (code.startsWith('6'))
            m_market->setCurrentIndex(m_market->findData(1));
        else if (code.startsWith("00") || code.startsWith("30"))
            m_market->setCurrentIndex(m_market->findData(0));
    });
    resize(fontMetrics().horizontalAdvance('M') * 46, sizeHint().height());
    preview();
}

BarImportRequest ImportDialog::request() const {
    BarImportRequest r;
    r.source = m_file->text().trimmed().toStdString();
    r.code = m_code->text().trimmed().toStdString();
    r.market = m_market->currentData().toInt();
    r.name = m_name->text().trimmed().toStdString();
    r.kind = static_cast<hostdata::InstrumentKind>(m_kind->currentData().toInt());
    r.decimals = m_decimals->value();
    r.minutes = m_minute->isChecked();
    return r;
}

void ImportDialog::setRequest(const BarImportRequest& r) {
    m_code->setText(QString::fromStdString(r.code));
    m_market->setCurrentIndex(std::max(0, m_market->findData(r.market)));
    m_name->setText(QString::fromStdString(r.name));
    m_kind->setCurrentIndex(std::max(0, m_kind->findData(static_cast<int>(r.kind))));
    m_decimals->setValue(r.decimals);
    (r.minutes ? m_minute : m_day)->setChecked(true);
    m_file->setText(QString::fromStdString(r.source));
    preview();
}

void ImportDialog::preview() {
    std::string path = m_file->text().trimmed().toStdString();
    if (path.empty()) {
        m_preview->setText(
            QString::fromUtf8("选择一个 CSV 文件。表头须有日期与收盘列, 可用中文列名。"));
        return;
    }
    hostdata::CsvBars csv = hostdata::readBarCsv(path);
    if (csv.bars.empty()) {
        m_preview->setText(QString::fromUtf8("文件中没有可读的K线。"));
        return;
    }
    bool minutes = m_minute->isChecked();
    QString text =
        QString::fromUtf8("%1 根K线, %2 至 %3")
            .arg(csv.bars.size())
            .arg(dateText(csv.bars.front(), minutes), dateText(csv.bars.back(), minutes));
    std::size_t skipped = csv.problems.size();
    if (skipped > 0) text += QString::fromUtf8("; %1 行无法读取, 将跳过").arg(skipped);
    m_preview->setText(text);
}

}  // namespace kvt::hostapp
