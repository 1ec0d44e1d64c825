/*
 * Edits the trading costs of a scheme head: fees for stocks and futures, margin, entry and exit
 * price points, slippage and the limit-day delay. The page works on its own copy, m_block, and
 * exchanges only the fee part of it with a head. showBlock fills the controls from the copy and
 * readControls does the reverse; leaving the page also writes the copy into the global
 * schemeRecord. The fee mode in the copy, not the radio buttons, decides which fee fields are
 * enabled, so it has to be current before applyEnabling runs.
 */
#include "ui/setup/page2.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/platform/gbk.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/value_tables.h"
#include "core/setup/head_blocks.h"
#include "core/setup/setting_numbers.h"
#include "core/state/global_state.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

// The six fee fields all go through this function and feeOf, so they are formatted and parsed
// alike.
void setFee(QLineEdit* edit, float value) {
    setEditValue(edit, editText(value));
}

float feeOf(const QLineEdit* edit) {
    return typedFloat(editValue(edit));
}

}  // namespace

// Only builds and arranges the controls; their values come from showBlock, which pageShown calls.
CPage2::CPage2(QWidget* parent) : SettingPage(templateId, parent), m_block(defaultBlock()) {
    // The four price combos share this list, and a row number stands for the price point:
    // showBlock sets the index from the point's value and readControls turns the index back with
    // pricePointOf. The order of the rows must therefore match those values.
    const std::vector<std::string>& points = pricePointTable().texts();
    m_stockByTurnover = radio(stockByTurnoverId, "按成交额计算手续费");
    m_stockPerLot = radio(stockPerLotId, "按成交量计算手续费");
    m_stockBuy = numberEdit(stockBuyFeeId, Number::Decimal, 70);
    m_stockSell = numberEdit(stockSellFeeId, Number::Decimal, 70);
    m_stockPerLotFee = numberEdit(stockFeePerLotId, Number::Decimal, 70);
    m_futuresByTurnover = radio(futuresByTurnoverId, "按成交额计算手续费");
    m_futuresPerLot = radio(futuresPerLotId, "按成交量计算手续费");
    m_futuresBuy = numberEdit(futuresBuyFeeId, Number::Decimal, 70);
    m_futuresSell = numberEdit(futuresSellFeeId, Number::Decimal, 70);
    m_futuresPerLotFee = numberEdit(futuresFeePerLotId, Number::Decimal, 70);
    m_margin = numberEdit(marginId, Number::Whole, 50);
    m_longEntry = combo(longEntryId, points);
    m_longExit = combo(longExitId, points);
    m_shortEntry = combo(shortEntryId, points);
    m_shortExit = combo(shortExitId, points);
    m_slippage = numberEdit(slippageId, Number::Whole, 50);
    m_limitDelay = check(limitDelayId, "沪深京股票涨跌停一字板信号延后");

    // Adding the radio buttons to the layout of this box makes the box their parent, and Qt
    // excludes radio buttons among siblings. With the futures pair in a box of its own, choosing a
    // stock mode leaves the futures mode alone; in one common parent only one of the four could be
    // checked.
    auto* stock = new QGroupBox(toQString(gbk("股票")), this);
    auto* stockGrid = new QGridLayout(stock);
    stockGrid->addWidget(m_stockByTurnover, 0, 0);
    stockGrid->addLayout(settingRow({label("买入费率"), m_stockBuy, label("卖出费率"), m_stockSell,
                                     label("% 成交额")}),
                         0, 1);
    stockGrid->addWidget(m_stockPerLot, 1, 0);
    stockGrid->addLayout(settingRow({label("交易费率"), m_stockPerLotFee, label("元/手")}), 1, 1);
    stockGrid->setColumnStretch(1, 1);

    auto* futures = new QGroupBox(toQString(gbk("期货")), this);
    auto* futuresGrid = new QGridLayout(futures);
    futuresGrid->addWidget(m_futuresByTurnover, 0, 0);
    futuresGrid->addLayout(settingRow({label("买入费率"), m_futuresBuy, label("卖出费率"),
                                       m_futuresSell, label("% 成交额")}),
                           0, 1);
    futuresGrid->addWidget(m_futuresPerLot, 1, 0);
    futuresGrid->addLayout(settingRow({label("交易费率"), m_futuresPerLotFee, label("元/手")}), 1,
                           1);
    futuresGrid->addLayout(settingRow({label("保证金:"), m_margin, label("%")}), 2, 0);
    futuresGrid->addWidget(label("每手乘数: 系统内置"), 2, 1);
    futuresGrid->setColumnStretch(1, 1);

    auto* pointsBox = new QGroupBox(toQString(gbk("介入价位")), this);
    auto* pointGrid = new QGridLayout(pointsBox);
    pointGrid->addWidget(label("多头开仓"), 0, 0);
    pointGrid->addWidget(m_longEntry, 0, 1);
    pointGrid->addWidget(label("多头平仓"), 0, 2);
    pointGrid->addWidget(m_longExit, 0, 3);
    pointGrid->addWidget(label("空头开仓"), 1, 0);
    pointGrid->addWidget(m_shortEntry, 1, 1);
    pointGrid->addWidget(label("空头平仓"), 1, 2);
    pointGrid->addWidget(m_shortExit, 1, 3);
    // Column 4 holds nothing and takes the spare width, which keeps the labels and combos together
    // on the left.
    pointGrid->setColumnStretch(4, 1);
    pointGrid->addLayout(settingRow({label("滑点"), m_slippage, label("个最小变动价位")}), 2, 0, 1,
                         4);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(stock);
    layout->addWidget(futures);
    layout->addWidget(pointsBox);
    layout->addWidget(m_limitDelay);
    layout->addStretch();

    // Each mode's radio buttons exclude each other inside their group.
    for (QRadioButton* r : {m_stockByTurnover, m_stockPerLot, m_futuresByTurnover, m_futuresPerLot})
        connect(r, &QRadioButton::clicked, this, [this] {
            // The click has already changed the button, so this read puts the new mode into
            // m_block for applyEnabling. It also takes in whatever has been typed in the other
            // fields.
            readControls();
            applyEnabling();
        });
}

// Takes over only the fee bytes and leaves the controls alone; showBlock must follow if the page
// is visible, or the next readControls puts the old values back.
void CPage2::setBlock(const SchemeHead& head) {
    copyHeadBlock(HeadBlock::Fees, m_block, head);
}

// Writes only the fee bytes, so the parts of the head that other pages edit are preserved.
void CPage2::writeBlock(SchemeHead& head) const {
    copyHeadBlock(HeadBlock::Fees, head, m_block);
}

// editHead hands the record's head to the overload above.
void CPage2::writeBlock(SchemeRecord& record) const {
    record.editHead([this](SchemeHead& h) { writeBlock(h); });
}

void CPage2::showBlock() {
    // A mode outside the set counts as by turnover, as the simulator takes it.
    const bool stockPerLot = m_block.feeMode(false) == FeeMode::PerLot;
    // The argument of feeMode picks the market: false for stocks, true for futures.
    const bool futuresPerLot = m_block.feeMode(true) == FeeMode::PerLot;
    // Both buttons of a pair are set because Qt will not uncheck the checked one of an exclusive
    // pair directly. Going from turnover to per lot, this call has no effect, and the next one
    // checks the other button and so clears this one.
    m_stockByTurnover->setChecked(!stockPerLot);
    m_stockPerLot->setChecked(stockPerLot);
    m_futuresByTurnover->setChecked(!futuresPerLot);
    m_futuresPerLot->setChecked(futuresPerLot);
    setFee(m_stockBuy, m_block.stockBuyFee);
    setFee(m_stockSell, m_block.stockSellFee);
    setFee(m_stockPerLotFee, m_block.stockFeePerLot);
    setFee(m_futuresBuy, m_block.futuresBuyFee);
    setFee(m_futuresSell, m_block.futuresSellFee);
    setFee(m_futuresPerLotFee, m_block.futuresFeePerLot);
    setEditValue(m_margin, std::to_string(m_block.futuresMargin));
    // A price point outside the table shows the one the simulator takes for it.
    m_longEntry->setCurrentIndex(fieldValue(m_block.longEntryPoint()));
    m_longExit->setCurrentIndex(fieldValue(m_block.longExitPoint()));
    m_shortEntry->setCurrentIndex(fieldValue(m_block.shortEntryPoint()));
    m_shortExit->setCurrentIndex(fieldValue(m_block.shortExitPoint()));
    setEditValue(m_slippage, std::to_string(m_block.slippage));
    // Any nonzero value shows as checked, and readControls stores 1 for it, so a stored 5 becomes
    // 1 once the page has been read.
    m_limitDelay->setChecked(m_block.limitDelay != 0);
    // setChecked raises no clicked signal, so the handler connected in the constructor does not do
    // this.
    applyEnabling();
}

// Replaces the whole fee part of the block, disabled fields included, so the rates of the mode not
// in use are kept. A fee mode outside the set, shown as by turnover, is stored as ByTurnover from
// here on.
void CPage2::readControls() {
    m_block.setFeeMode(false, m_stockPerLot->isChecked() ? FeeMode::PerLot : FeeMode::ByTurnover);
    m_block.setFeeMode(true, m_futuresPerLot->isChecked() ? FeeMode::PerLot : FeeMode::ByTurnover);
    // The page does no scaling of its own: the rates by turnover stay in percent, as the label
    // beside them says, and the per-lot fees in yuan.
    m_block.stockBuyFee = feeOf(m_stockBuy);
    m_block.stockSellFee = feeOf(m_stockSell);
    m_block.stockFeePerLot = feeOf(m_stockPerLotFee);
    m_block.futuresBuyFee = feeOf(m_futuresBuy);
    m_block.futuresSellFee = feeOf(m_futuresSell);
    m_block.futuresFeePerLot = feeOf(m_futuresPerLotFee);
    m_block.futuresMargin = typedWhole(editValue(m_margin));
    m_block.setLongEntryPoint(pricePointOf(m_longEntry->currentIndex()));
    m_block.setLongExitPoint(pricePointOf(m_longExit->currentIndex()));
    m_block.setShortEntryPoint(pricePointOf(m_shortEntry->currentIndex()));
    m_block.setShortExitPoint(pricePointOf(m_shortExit->currentIndex()));
    m_block.slippage = typedWhole(editValue(m_slippage));
    m_block.limitDelay = m_limitDelay->isChecked() ? 1 : 0;
}

// Reads first, so the record gets what is on screen and not the block as last shown. The record is
// created when there is none yet.
void CPage2::save() {
    readControls();
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>();
    writeBlock(*schemeRecord);
}

// Filling the controls at each showing makes a block set while the page was hidden appear.
void CPage2::pageShown() {
    showBlock();
}

// Nothing is checked or refused here, so leaving the page always succeeds and stores the values as
// read.
void CPage2::pageHidden() {
    save();
}

// Leaves just the fields of the chosen mode editable, separately for stocks and futures: with
// stocks per lot and futures by turnover, the stock per-lot fee and the futures buy and sell rates
// are enabled. Disabling keeps a field's text, so switching back loses nothing.
void CPage2::applyEnabling() {
    const bool stockPerLot = m_block.feeMode(false) == FeeMode::PerLot;
    m_stockBuy->setEnabled(!stockPerLot);
    m_stockSell->setEnabled(!stockPerLot);
    m_stockPerLotFee->setEnabled(stockPerLot);
    const bool futuresPerLot = m_block.feeMode(true) == FeeMode::PerLot;
    m_futuresBuy->setEnabled(!futuresPerLot);
    m_futuresSell->setEnabled(!futuresPerLot);
    m_futuresPerLotFee->setEnabled(futuresPerLot);
}

}  // namespace kvt
