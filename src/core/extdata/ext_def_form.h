#pragma once
// What the properties dialog of a definition checks and builds when "确定" is pressed, and the
// texts of its formula tree: the dialog only collects its controls' values into an
// ExtDataFormInput and shows the refusal or takes the definition.

#include <optional>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/contract/host_records.h"
#include "core/extdata/ext_records.h"

namespace kvt {

// The item data of the formula tree's root ("技术指标公式"), and of no formula chosen yet.
inline constexpr int extTreeRootData = 20000;
inline constexpr int extNoFormula = -1;

struct ExtDataFormInput {
    ExtDataDef original{};  // the edited copy: its number and last computation stamp are kept
    int formulaType = 0;
    int formulaNumber = extNoFormula;  // extTreeRootData: the root is selected
    std::string name;                  // GBK
    bool exactAdjust = true;
    int universe = 0;
    bool ranking = false;
    int rankMethod = 0;
    int rangeMode = 0;
    int startDate = 0, endDate = 0;  // the pickers, yyyymmdd
    bool excludeSt = false, excludeNotTrading = false;
    int period = 4;
    bool secondPeriod = false;          // the chosen period is second-based
    int block = -1;                     // the chosen entry of the block list, −1 none
    int outputLine = -1;                // −1: none selected
    float params[maxIndexParams] = {};  // the parameter form's 16 current values
};

struct ExtDataFormResult {
    std::string refusal;  // GBK, empty when accepted
    ExtDataDef def{};     // the new record when accepted
    bool ok() const { return refusal.empty(); }
};

// The checks of "确定" in their order (formula, block, name, period, dates, output line), then
// the record rebuilt from zero with the stamp kept. blocks: the host's custom blocks.
ExtDataFormResult confirmExtDataForm(const ExtDataFormInput& in, CMainCalcInterface* library,
                                     const BlockList& blocks);

// The formulas the tree offers: technical indicators that are not tradable, as (number, text
// "%-.14s - %-.50s", icon flag), in library order.
struct ExtTreeFormula {
    int number;
    std::string text;
    bool marked;
};
std::vector<ExtTreeFormula> extTreeFormulas(CMainCalcInterface& library);
std::string extTreeText(const tag_INDEXINFO& info);

// "不支持秒线数据计算" for a second-based period, else "".
std::string extPeriodNotice(bool secondPeriod);

}  // namespace kvt
