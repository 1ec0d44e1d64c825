#pragma once
// Page 1 of the main evaluation window, "建仓规则": the date range, the warm-up bars and how
// positions are opened (scheme head bytes 4 to 47), and which formula is evaluated.

#include "core/scheme/scheme_record.h"
#include "ui/setup/setting_page.h"

class QButtonGroup;
class QDateEdit;

namespace kvt {

class CPage1 : public SettingPage {
    Q_OBJECT
public:
    static constexpr int templateId = 4055;
    static constexpr int startDateId = 4011, endDateId = 4012, extraBarsId = 4115;
    static constexpr int formulaId = 4015, capitalId = 4039;
    static constexpr int byCapitalId = 4020, byQuantityId = 4021, sizingModeId = 4016;
    static constexpr int sizingBeforeId = 4017, sizingValueId = 4114, sizingAfterId = 4018;
    static constexpr int stockQuantityId = 4040, futuresQuantityId = 4041;

    explicit CPage1(QWidget* parent = nullptr);

    // The page's block: the opening bytes of this head (the defaults until a scheme is loaded).
    const SchemeHead& block() const { return m_block; }
    // Takes the opening bytes of head into the block (a scheme loaded, a combination item),
    // without showing them.
    void setBlock(const SchemeHead& head);
    // Shows the block: the dates as the pickers can show them, the fields, the formula
    // description, the enabling by open-by.
    void showBlock();
    // Reads the controls into the block.
    void readControls();
    // Writes the block into head, or into the head of record.
    void writeBlock(SchemeHead& head) const;
    void writeBlock(SchemeRecord& record) const;
    // The save direction of the page exchange: the controls into the block, the block into the
    // global scheme record.
    void save();
    // Shows what the formula page has chosen (the description label).
    void showFormulaDescription();

protected:
    void pageShown() override;
    void pageHidden() override;

private:
    void applyOpenBy();
    void applySizingLabels();
    void sizingChanged();

    SchemeHead m_block;
    QDateEdit* m_start;
    QDateEdit* m_end;
    QLineEdit* m_extraBars;
    QLabel* m_formula;
    QLineEdit* m_capital;
    QRadioButton* m_byCapital;
    QRadioButton* m_byQuantity;
    QButtonGroup* m_openBy;
    QComboBox* m_sizing;
    QLabel* m_sizingBefore;
    QLineEdit* m_sizingValue;
    QLabel* m_sizingAfter;
    QLineEdit* m_stockQuantity;
    QLineEdit* m_futuresQuantity;
};

}  // namespace kvt
