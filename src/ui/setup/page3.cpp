/*
 * Moves the closing rules, the reference instrument and the time-dimension request between three
 * places: the controls, the page's m_block and the global schemeRecord. Showing the page fills the
 * controls from the block; hiding it reads them back and writes the block into the record. Text
 * being typed exists only in the controls until readControls runs, while showBlock overwrites
 * every control, so the order of these two calls decides whether typed text survives. The enabling
 * of the number fields follows the block and not the check boxes.
 */
#include "ui/setup/page3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/value_tables.h"
#include "core/setup/head_blocks.h"
#include "core/setup/setting_numbers.h"
#include "core/setup/time_dimension_rule.h"
#include "core/state/global_state.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"

namespace kvt {

// The block starts with the default scheme's values, but the controls stay unfilled until
// pageShown calls showBlock.
CPage3::CPage3(QWidget* parent) : SettingPage(templateId, parent), m_block(defaultBlock()) {
    m_maxLossOn = check(maxLossOnId, "最大损失止损: 与开仓资金相比亏损达到");
    m_maxLoss = numberEdit(maxLossId, Number::Decimal, 60);
    m_maxProfitOn = check(maxProfitOnId, "最大收益止盈: 与开仓资金相比收益达到");
    m_maxProfit = numberEdit(maxProfitId, Number::Decimal, 60);
    m_targetOn = check(targetOnId, "目标周期平仓: 开仓");
    m_targetPeriod = numberEdit(targetPeriodId, Number::Whole, 60);
    m_stopPrice = combo(stopPriceId, stopPriceTable().texts());
    m_reference = new QLineEdit(this);
    setControlId(m_reference, referenceId);
    m_reference->setReadOnly(true);
    m_reference->setMinimumWidth(160);
    QPushButton* choose = button(chooseReferenceId, "...");
    choose->setFixedWidth(choose->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
    m_timeDimension = check(timeDimensionId, "增加时间维度方式显示评测结果");
    m_showConditions = button(showConditionsId, "查看满足条件");

    auto* rules = new QGroupBox(toQString(gbk("平仓条件")), this);
    auto* rulesBox = new QVBoxLayout(rules);
    rulesBox->addLayout(settingRow({m_maxLossOn, m_maxLoss, label("%")}));
    rulesBox->addLayout(settingRow({m_maxProfitOn, m_maxProfit, label("%")}));
    rulesBox->addLayout(settingRow({m_targetOn, m_targetPeriod, label("周期后，无论涨跌都平仓")}));
    rulesBox->addLayout(settingRow({label("平仓的位置和价位"), m_stopPrice}));

    auto* shown = new QGroupBox(toQString(gbk("评测结果")), this);
    auto* shownBox = new QVBoxLayout(shown);
    shownBox->addLayout(settingRow({label("计算相对收益率选择参照品种"), m_reference, choose}));
    shownBox->addLayout(settingRow({m_timeDimension, m_showConditions}));

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rules);
    layout->addWidget(shown);
    layout->addStretch();

    // clicked is emitted for the user's clicks and not for setChecked. With toggled, the first
    // setChecked in showBlock could run readControls while the other controls still held old
    // values, and these would overwrite the block being shown.
    for (QCheckBox* c : {m_maxLossOn, m_maxProfitOn, m_targetOn})
        connect(c, &QCheckBox::clicked, this, [this] {
            readControls();
            applyEnabling();
        });
    connect(choose, &QPushButton::clicked, this, &CPage3::chooseReference);
    connect(m_timeDimension, &QCheckBox::clicked, this, &CPage3::timeDimensionClicked);
    connect(m_showConditions, &QPushButton::clicked, this, &CPage3::showConditions);
}

// Only the closing part of head is copied; whatever else m_block holds stays as it was.
void CPage3::setBlock(const SchemeHead& head) {
    copyHeadBlock(HeadBlock::Closing, m_block, head);
}

void CPage3::writeBlock(SchemeHead& head) const {
    copyHeadBlock(HeadBlock::Closing, head, m_block);
}

// The record's head is edited in place, so the settings that belong to the other pages keep their
// values.
void CPage3::writeBlock(SchemeRecord& record) const {
    record.editHead([this](SchemeHead& h) { writeBlock(h); });
}

std::string CPage3::referenceText() const {
    return fromQString(m_reference->text());
}

// Fills every control from the block and finishes with applyEnabling, so that the fields match the
// check boxes just set.
void CPage3::showBlock() {
    m_maxLossOn->setChecked(m_block.maxLossOn != 0);
    setEditValue(m_maxLoss, editText(m_block.maxLoss));
    m_maxProfitOn->setChecked(m_block.maxProfitOn != 0);
    setEditValue(m_maxProfit, editText(m_block.maxProfit));
    m_targetOn->setChecked(m_block.targetPeriodOn != 0);
    setEditValue(m_targetPeriod, std::to_string(m_block.targetPeriod));
    // A choice outside the table shows the one the simulator takes for it.
    m_stopPrice->setCurrentIndex(fieldValue(m_block.stopPrice()));
    // The block stores only market and code; the name is looked up again at each showing.
    setEditValue(m_reference, InstrumentNameOf(m_block.referenceMarket, m_block.referenceCode));
    m_timeDimension->setChecked(m_block.timeDimension != 0);
    applyEnabling();
}

// The reference is left out on purpose: its field is read-only and shows a name, from which market
// and code could not be taken back. They stay as setBlock or chooseReference left them.
void CPage3::readControls() {
    m_block.maxLossOn = m_maxLossOn->isChecked() ? 1 : 0;
    m_block.maxLoss = typedFloat(editValue(m_maxLoss));
    m_block.maxProfitOn = m_maxProfitOn->isChecked() ? 1 : 0;
    m_block.maxProfit = typedFloat(editValue(m_maxProfit));
    m_block.targetPeriodOn = m_targetOn->isChecked() ? 1 : 0;
    m_block.targetPeriod = typedWhole(editValue(m_targetPeriod));
    // The row number stands for the stop price itself, so the rows of stopPriceTable must keep the
    // order that fieldValue and stopPriceOf count in.
    m_block.setStopPrice(stopPriceOf(m_stopPrice->currentIndex()));
    m_block.timeDimension = m_timeDimension->isChecked() ? 1 : 0;
}

// The controls are read first, since the block may be older than what the user has typed.
void CPage3::save() {
    readControls();
    if (!schemeRecord) schemeRecord = std::make_unique<SchemeRecord>();
    writeBlock(*schemeRecord);
}

void CPage3::clearTimeDimension() {
    m_block.timeDimension = 0;
    showBlock();
}

bool CPage3::timeDimensionHolds() const {
    // The kvt:: is needed: inside the class the plain name finds the member, which hides the free
    // function.
    return kvt::timeDimensionHolds(currentFormula, m_block, calcInterface);
}

bool CPage3::compositeTimeDimensionHolds() const {
    return kvt::timeDimensionHolds(compositeIndex, compositePeriod, composites, m_block,
                                   calcInterface);
}

void CPage3::chooseReference() {
    const std::vector<InstrumentRef> chosen = host::pickInstruments(true);
    // Nothing picked leaves the block and the controls untouched.
    if (chosen.empty()) return;
    // What was typed on the page stays: the page is shown again from its block.
    readControls();
    // Only the first instrument counts, even if the picker returned more.
    m_block.referenceMarket = chosen.front().market;
    setFieldText(m_block.referenceCode, fieldText(chosen.front().code));
    showBlock();
}

void CPage3::timeDimensionClicked() {
    // The block is brought up to date before the message opens, so the conditions button is
    // already enabled or disabled behind it. Clearing the box ends here without a message.
    readControls();
    applyEnabling();
    if (!m_timeDimension->isChecked()) return;
    prompter().message(this, gbk("提示"),
                       gbk("增加时间维度方式显示功能需要复杂的逻辑计算,\r\n可能导致客户端运行卡顿,"
                           "请尽量减少评测品种或分批进行评测.\r\n\r\n\r\n"),
                       mb::ok);
}

void CPage3::showConditions() {
    prompter().message(
        this, gbk("满足条件"),
        gbk("1、非组合评测\r\n2、非优化参数评测\r\n3、计算周期为日线\r\n"
            "4、平仓条件只能选择为目标周期平仓\r\n5、公式中不可含有账户函数\t\t\t\r\n"
            "6、如果非复合公式，须为技术指标公式或条件选股公式\r\n"
            "7、如果是复合公式，仅含有技术指标公式或条件选股公式"
            "\r\n\r\n\r\n\r\n\r\n\r\n\r\n\r\n"),
        mb::ok);
}

void CPage3::pageShown() {
    showBlock();
}

void CPage3::pageHidden() {
    save();
}

// Reads the block only, so a caller reacting to a click must run readControls first. Ticking the
// loss box, for example, sets maxLossOn to 1 there, and only then does m_maxLoss become editable
// here.
void CPage3::applyEnabling() {
    m_maxLoss->setEnabled(m_block.maxLossOn != 0);
    m_maxProfit->setEnabled(m_block.maxProfitOn != 0);
    m_targetPeriod->setEnabled(m_block.targetPeriodOn != 0);
    m_showConditions->setEnabled(m_block.timeDimension != 0);
}

}  // namespace kvt
