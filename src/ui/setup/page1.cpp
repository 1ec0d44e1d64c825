/*
 * Edits the opening part of a scheme head through a private copy, m_block. setBlock and writeBlock
 * exchange only that part with a head, showBlock carries the copy to the controls, and
 * readControls brings it back. Showing the page runs showBlock; leaving it reads the controls,
 * checks the dates and writes to the global schemeRecord, created when there is none. After
 * setBlock, showBlock must run before the controls are read again, or their older contents replace
 * the new block.
 */
#include "ui/setup/page1.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/contract/host_records.h"
#include "core/facade/display.h"
#include "core/platform/clock.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/value_tables.h"
#include "core/setup/formula_choice.h"
#include "core/setup/head_blocks.h"
#include "core/setup/opening_rules.h"
#include "core/setup/setting_numbers.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

// Splits the decimal digits: 20240315 / 10000 is 2024, 20240315 / 100 % 100 is 3, and 20240315 %
// 100 is 15. A number that is no date, such as 0, gives an invalid QDate.
QDate dateOf(std::int32_t yyyymmdd) {
    return QDate(yyyymmdd / 10000, yyyymmdd / 100 % 100, yyyymmdd % 100);
}

// The reverse of dateOf: 2024-03-15 gives 20240000 + 300 + 15 = 20240315. With the year leading,
// comparing two results as integers compares the dates, which pageHidden relies on.
std::int32_t yyyymmddOf(const QDate& d) {
    return d.year() * 10000 + d.month() * 100 + d.day();
}

QDateEdit* datePicker(QWidget* parent, int id) {
    auto* d = new QDateEdit(parent);
    setControlId(d, id);
    d->setDisplayFormat("yyyy-MM-dd");
    // The editor keeps its date inside this range, so what it shows, and what readControls later
    // stores, cannot fall outside it.
    d->setDateRange(dateOf(pickerFirstDate), dateOf(pickerLastDate));
    d->setCalendarPopup(true);
    // Room for the whole date beside the calendar button.
    d->setMinimumWidth(d->fontMetrics().horizontalAdvance(QStringLiteral("0000-00-00")) +
                       scalePixels(parent->window(), 44));
    return d;
}

}  // namespace

// The block starts from the defaults, so showBlock has values to show before a scheme is set. The
// constructor itself fills no field; that is left to showBlock.
CPage1::CPage1(QWidget* parent) : SettingPage(templateId, parent), m_block(defaultBlock()) {
    m_start = datePicker(this, startDateId);
    m_end = datePicker(this, endDateId);
    m_extraBars = numberEdit(extraBarsId, Number::Whole, 60);
    m_formula = new QLabel(this);
    setControlId(m_formula, formulaId);
    m_formula->setWordWrap(true);
    m_formula->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_capital = numberEdit(capitalId, Number::Decimal, 110);
    m_byCapital = radio(byCapitalId, "使用资金");
    m_byQuantity = radio(byQuantityId, "固定数量");
    // An explicit group rather than Qt's automatic exclusion, because showBlock has to switch the
    // exclusion off for a moment.
    m_openBy = new QButtonGroup(this);
    m_openBy->addButton(m_byCapital, 0);
    m_openBy->addButton(m_byQuantity, 1);
    // The row number is the stored sizing mode: showBlock and readControls use the combo's index
    // as the value. Reordering the table would change the meaning of stored schemes.
    m_sizing = combo(sizingModeId, sizingModeTable().texts());
    m_sizingBefore = new QLabel(this);
    setControlId(m_sizingBefore, sizingBeforeId);
    m_sizingValue = numberEdit(sizingValueId, Number::Decimal, 90);
    m_sizingAfter = new QLabel(this);
    setControlId(m_sizingAfter, sizingAfterId);
    m_stockQuantity = numberEdit(stockQuantityId, Number::Whole, 70);
    m_futuresQuantity = numberEdit(futuresQuantityId, Number::Whole, 70);

    auto* range = new QGroupBox(toQString(gbk("评测时间和公式")), this);
    auto* rangeGrid = new QGridLayout(range);
    rangeGrid->addWidget(label("评测时间段:"), 0, 0);
    auto* dates = new QHBoxLayout;
    dates->addWidget(m_start);
    dates->addWidget(label("至"));
    dates->addWidget(m_end);
    dates->addStretch();
    rangeGrid->addLayout(dates, 0, 1);
    auto* warmUp = new QHBoxLayout;
    warmUp->addWidget(label("向前多取"));
    warmUp->addWidget(m_extraBars);
    warmUp->addWidget(label("个数据用于计算"));
    warmUp->addStretch();
    rangeGrid->addLayout(warmUp, 1, 1);
    rangeGrid->addWidget(label("评测公式:"), 2, 0, Qt::AlignTop);
    rangeGrid->addWidget(m_formula, 2, 1);
    rangeGrid->setColumnStretch(1, 1);

    auto* opening = new QGroupBox(toQString(gbk("开仓方式")), this);
    auto* openGrid = new QGridLayout(opening);
    openGrid->addWidget(label("单品种初始分配资金:"), 0, 0);
    auto* capital = new QHBoxLayout;
    capital->addWidget(m_capital);
    capital->addWidget(label("元"));
    capital->addStretch();
    openGrid->addLayout(capital, 0, 1);
    openGrid->addWidget(m_byCapital, 1, 0);
    auto* sizing = new QHBoxLayout;
    sizing->addWidget(m_sizing);
    sizing->addSpacing(8);
    sizing->addWidget(m_sizingBefore);
    sizing->addWidget(m_sizingValue);
    sizing->addWidget(m_sizingAfter);
    sizing->addStretch();
    openGrid->addLayout(sizing, 1, 1);
    openGrid->addWidget(m_byQuantity, 2, 0);
    auto* quantities = new QHBoxLayout;
    quantities->addWidget(label("股票:"));
    quantities->addWidget(m_stockQuantity);
    quantities->addWidget(label("股"));
    quantities->addSpacing(16);
    quantities->addWidget(label("期货/期权:"));
    quantities->addWidget(m_futuresQuantity);
    quantities->addWidget(label("手"));
    quantities->addStretch();
    openGrid->addLayout(quantities, 2, 1);
    openGrid->setColumnStretch(1, 1);

    auto* rules = new QGroupBox(toQString(gbk("评测规则")), this);
    auto* rulesBox = new QVBoxLayout(rules);
    rulesBox->addWidget(label("评测结束时: 强制平仓并且计入收益"));
    rulesBox->addWidget(label("出现连续信号时: 不再买卖"));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(range);
    layout->addWidget(opening);
    layout->addWidget(rules);
    layout->addStretch();

    // clicked is raised by the user's click and not by setChecked, so showBlock does not come
    // through here. The block is changed first because applyOpenBy reads it, not the buttons.
    connect(m_byCapital, &QRadioButton::clicked, this, [this] {
        m_block.setOpening(OpenBy::Capital);
        applyOpenBy();
    });
    connect(m_byQuantity, &QRadioButton::clicked, this, [this] {
        m_block.setOpening(OpenBy::Quantity);
        applyOpenBy();
    });
    // activated is likewise for user choices only; setCurrentIndex in showBlock does not raise it.
    connect(m_sizing, &QComboBox::activated, this, [this] { sizingChanged(); });
}

// Only the opening bytes are taken; the rest of m_block keeps its defaults and is not meaningful
// here.
void CPage1::setBlock(const SchemeHead& head) {
    copyHeadBlock(HeadBlock::Opening, m_block, head);
}

// Copies just the opening bytes, so what other pages keep in the same head survives. Assigning the
// whole of m_block would overwrite it with defaults.
void CPage1::writeBlock(SchemeHead& head) const {
    copyHeadBlock(HeadBlock::Opening, head, m_block);
}

// Inside the lambda the argument is a SchemeHead, so the call picks the overload above and does
// not recurse.
void CPage1::writeBlock(SchemeRecord& record) const {
    record.editHead([this](SchemeHead& h) { writeBlock(h); });
}

void CPage1::showBlock() {
    // Read once, so both dates are worked out against the same day even around midnight.
    const std::int32_t today = localNow().yyyymmdd();
    m_start->setDate(dateOf(shownDate(m_block.startDate, today)));
    m_end->setDate(dateOf(shownDate(m_block.endDate, today)));
    setEditValue(m_extraBars, std::to_string(m_block.extraBars));
    setEditValue(m_capital, editText(m_block.initialCapital));
    // A mode outside the table selects nothing, and is kept until the user chooses one.
    m_sizing->setCurrentIndex(m_block.sizingMode >= 0 && m_block.sizingMode < m_sizing->count()
                                  ? m_block.sizingMode
                                  : -1);
    setEditValue(m_sizingValue, editText(m_block.sizingValue));
    setEditValue(m_stockQuantity, std::to_string(m_block.stockQuantity));
    setEditValue(m_futuresQuantity, std::to_string(m_block.futuresQuantity));
    // A value outside the set checks neither button, which an exclusive group cannot do.
    m_openBy->setExclusive(false);
    m_byCapital->setChecked(m_block.opening() == OpenBy::Capital);
    m_byQuantity->setChecked(m_block.opening() == OpenBy::Quantity);
    m_openBy->setExclusive(true);
    // Setting controls from code raises neither clicked nor activated, so the labels and the
    // enabling must be brought into line here.
    applySizingLabels();
    applyOpenBy();
    showFormulaDescription();
}

// Disabled and hidden fields are read too, so the quantities are kept while opening by capital is
// chosen, and the other way round.
void CPage1::readControls() {
    m_block.startDate = yyyymmddOf(m_start->date());
    m_block.endDate = yyyymmddOf(m_end->date());
    m_block.extraBars = typedWhole(editValue(m_extraBars));
    // An index of -1 means showBlock found a mode outside the table; skipping it keeps that mode.
    // In the same way, when neither open-by button is checked, the two tests below leave the
    // opening value alone.
    if (m_sizing->currentIndex() >= 0) m_block.sizingMode = m_sizing->currentIndex();
    m_block.sizingValue = typedNumber(editValue(m_sizingValue));
    m_block.initialCapital = typedNumber(editValue(m_capital));
    if (m_byCapital->isChecked()) m_block.setOpening(OpenBy::Capital);
    if (m_byQuantity->isChecked()) m_block.setOpening(OpenBy::Quantity);
    m_block.stockQuantity = typedWhole(editValue(m_stockQuantity));
    m_block.futuresQuantity = typedWhole(editValue(m_futuresQuantity));
}

// Writes without the date check that pageHidden makes. A new record is created first if none
// exists, so the write has a target.
void CPage1::save() {
    readControls();
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>();
    writeBlock(*schemeRecord);
}

// The text comes from the global formula choice, not from m_block, so it must be called again when
// that choice changes.
void CPage1::showFormulaDescription() {
    m_formula->setText(toQString(formulaDescription(formulaChoiceNow(), periodTable)));
}

void CPage1::pageShown() {
    showBlock();
}

void CPage1::pageHidden() {
    readControls();
    // Equal dates pass; 20240601 to 20240101 is refused. The record is then left unwritten, but
    // m_block already holds what was typed, so showBlock brings the same values back for
    // correction.
    if (m_block.startDate > m_block.endDate) {
        ShowMessage(this, gbk("评测时间段设置错误!"), mb::ok | mb::iconExclamation);
        requestPage(1);
        return;
    }
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>();
    writeBlock(*schemeRecord);
}

// Reads the block, so callers update it first. An opening value that is not Capital, including one
// outside the set, enables the quantity fields.
void CPage1::applyOpenBy() {
    const bool byCapital = m_block.opening() == OpenBy::Capital;
    m_sizing->setEnabled(byCapital);
    m_sizingValue->setEnabled(byCapital);
    m_stockQuantity->setEnabled(!byCapital);
    m_futuresQuantity->setEnabled(!byCapital);
}

// Some modes need no number; their value field and both labels are hidden together. The hidden
// field keeps its text.
void CPage1::applySizingLabels() {
    const SizingLabels l = sizingLabels(m_block.sizingMode);
    m_sizingBefore->setText(toQString(l.before));
    m_sizingAfter->setText(toQString(l.after));
    m_sizingBefore->setVisible(l.shown);
    m_sizingValue->setVisible(l.shown);
    m_sizingAfter->setVisible(l.shown);
}

// The read comes first because the labels are chosen from m_block.sizingMode, which still holds
// the previous mode until then.
void CPage1::sizingChanged() {
    readControls();
    applySizingLabels();
}

}  // namespace kvt
