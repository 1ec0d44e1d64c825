#pragma once
// Page 2 of the main evaluation window, "交易方式": fees, futures margin, slippage, the price
// points of entries and exits and the one-price-bar delay (scheme head bytes 48 to 107).

#include "core/scheme/scheme_record.h"
#include "ui/setup/setting_page.h"

namespace kvt {

class CPage2 : public SettingPage {
    Q_OBJECT
public:
    static constexpr int templateId = 4056;
    static constexpr int stockByTurnoverId = 4018, stockPerLotId = 4023;
    static constexpr int stockBuyFeeId = 4114, stockSellFeeId = 4039, stockFeePerLotId = 4040;
    static constexpr int futuresByTurnoverId = 4019, futuresPerLotId = 4024;
    static constexpr int futuresBuyFeeId = 4041, futuresSellFeeId = 4042;
    static constexpr int futuresFeePerLotId = 4043, marginId = 4044;
    static constexpr int longEntryId = 4025, longExitId = 4026, shortEntryId = 4111;
    static constexpr int shortExitId = 4028, slippageId = 4045, limitDelayId = 4194;

    explicit CPage2(QWidget* parent = nullptr);

    // The page's block: the fees bytes of this head (the defaults until a scheme is loaded).
    const SchemeHead& block() const { return m_block; }
    // Takes the fees bytes of head into the block, without showing them.
    void setBlock(const SchemeHead& head);
    // Shows the block and enables the fee fields by their modes.
    void showBlock();
    // Reads the controls into the block.
    void readControls();
    // Writes the block into head, or into the head of record.
    void writeBlock(SchemeHead& head) const;
    void writeBlock(SchemeRecord& record) const;
    // The save direction of the page exchange: controls into the block, block into the global
    // scheme record.
    void save();

protected:
    void pageShown() override;
    void pageHidden() override;

private:
    void applyEnabling();

    SchemeHead m_block;
    QRadioButton* m_stockByTurnover;
    QRadioButton* m_stockPerLot;
    QLineEdit* m_stockBuy;
    QLineEdit* m_stockSell;
    QLineEdit* m_stockPerLotFee;
    QRadioButton* m_futuresByTurnover;
    QRadioButton* m_futuresPerLot;
    QLineEdit* m_futuresBuy;
    QLineEdit* m_futuresSell;
    QLineEdit* m_futuresPerLotFee;
    QLineEdit* m_margin;
    QComboBox* m_longEntry;
    QComboBox* m_longExit;
    QComboBox* m_shortEntry;
    QComboBox* m_shortExit;
    QLineEdit* m_slippage;
    QCheckBox* m_limitDelay;
};

}  // namespace kvt
