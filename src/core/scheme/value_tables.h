#pragma once
// The code tables of the scheme record and the texts that name their codes (GBK), as shown in
// combo boxes and reports.

#include <string>
#include <vector>

namespace kvt {

class ValueTable {
public:
    explicit ValueTable(std::vector<std::string> gbkTexts) : m_texts(std::move(gbkTexts)) {}
    int size() const { return static_cast<int>(m_texts.size()); }
    // The text of code i; "" for a code outside the table.
    const std::string& text(int i) const;
    const std::vector<std::string>& texts() const { return m_texts; }

private:
    std::vector<std::string> m_texts;
};

const ValueTable& formulaTypeTable();       // 0 indicator, 1 condition, 2 expert
const std::string& tradableFormulaText();   // how a tradable indicator formula is shown
const std::string& compositeFormulaText();  // how a composite formula is shown
const ValueTable& sizingModeTable();
const ValueTable& pricePointTable();  // entry and exit price points, 0 to 9
const ValueTable& stopPriceTable();   // stop price choices, 0 to 4
const ValueTable& conditionOperatorTable();
const ValueTable& priceAdjustTable();
const ValueTable& endOfRunTable();          // evaluations always take entry 0
const ValueTable& continuousSignalTable();  // evaluations always take entry 0
const ValueTable& objectiveTable();         // optimisation objectives

// The fixed report lines that state the two rules every evaluation applies.
const std::string& endOfRunRuleText();
const std::string& continuousSignalRuleText();

enum class ConditionOp {
    Equal = 0,
    Above = 1,
    Below = 2,
    CrossAbove = 3,
    CrossBelow = 4,
    TurnUp = 5,
    TurnDown = 6
};
// Operators 5 and 6 take no second operand.
inline bool takesSecondOperand(int op) {
    return op >= 0 && op <= 4;
}

}  // namespace kvt
