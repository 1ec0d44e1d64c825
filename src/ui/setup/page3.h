#pragma once
// Page 3 of the main evaluation window, "平仓规则": the closing rules, the stop price, the
// reference instrument of the relative return and the request to show results by time
// dimension (scheme head bytes 108 to 164).

#include "core/scheme/scheme_record.h"
#include "ui/setup/setting_page.h"

namespace kvt {

class CPage3 : public SettingPage {
    Q_OBJECT
public:
    static constexpr int templateId = 4057;
    static constexpr int maxLossOnId = 4026, maxLossId = 4114;
    static constexpr int maxProfitOnId = 4147, maxProfitId = 4039;
    static constexpr int targetOnId = 4112, targetPeriodId = 4040;
    static constexpr int stopPriceId = 4025, referenceId = 4041, chooseReferenceId = 4002;
    static constexpr int timeDimensionId = 4148, showConditionsId = 4003;

    explicit CPage3(QWidget* parent = nullptr);

    // The page's block: the closing bytes of this head (the defaults until a scheme is loaded).
    const SchemeHead& block() const { return m_block; }
    // Takes the closing bytes of head into the block, without showing them.
    void setBlock(const SchemeHead& head);
    // Shows the block, the reference instrument's name and the enabling.
    void showBlock();
    // Reads the controls into the block.
    void readControls();
    // Writes the block into head, or into the head of record.
    void writeBlock(SchemeHead& head) const;
    void writeBlock(SchemeRecord& record) const;
    // The save direction of the page exchange: controls into the block, block into the global
    // scheme record.
    void save();

    // The time-dimension view is requested, and the request withdrawn (the start goes on
    // without it when its precondition does not hold): the check box is cleared and shown.
    bool timeDimensionRequested() const { return m_block.timeDimension != 0; }
    void clearTimeDimension();
    // The precondition of the view for the formula or composite the formula page has chosen
    // (the global state), with this page's closing rules.
    bool timeDimensionHolds() const;
    bool compositeTimeDimensionHolds() const;

    // The reference instrument's name as shown (GBK).
    std::string referenceText() const;

    // "…": the host's picker for one instrument; a choice becomes the reference.
    void chooseReference();
    // The time-dimension check box clicked.
    void timeDimensionClicked();
    // "查看满足条件": the preconditions of the view.
    void showConditions();

protected:
    void pageShown() override;
    void pageHidden() override;

private:
    void applyEnabling();

    SchemeHead m_block;
    QCheckBox* m_maxLossOn;
    QLineEdit* m_maxLoss;
    QCheckBox* m_maxProfitOn;
    QLineEdit* m_maxProfit;
    QCheckBox* m_targetOn;
    QLineEdit* m_targetPeriod;
    QComboBox* m_stopPrice;
    QLineEdit* m_reference;
    QCheckBox* m_timeDimension;
    QPushButton* m_showConditions;
};

}  // namespace kvt
