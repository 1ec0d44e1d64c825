#pragma once
// The combination panel of the main evaluation window: the list of the open combination's
// schemes with its columns and row texts, the schemes the pages make for it, adding, updating
// and deleting them, and the texts of the panel and of its unsaved-change question.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/host_records.h"
#include "core/results/result_list.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// ---- the list ----

// "品种代码" 70, "品种名称" 80, "公式" 110, "周期" 70, "评测时间" 140, "初始资金" 90, all centred.
std::vector<ListColumn> combinationPanelColumns();

// The initial capital as the list shows it: "%f" without its trailing zeros and then without a
// trailing point (1000000.000000 is "1000000", 2.500000 is "2.5").
std::string capitalText(double capital);

// An item's formula as the list names it: "复合公式:NAME" for a composite item ("复合公式:不存在"
// when its number is no position of composites), else the short name with the current
// parameter values, "MA(5,10)".
std::string itemFormulaText(const CombinationItem& item,
                            const std::vector<CompositeDef>& composites);

// The six texts of an item's row (GBK): code, name, formula, the period's name in the host's
// table ("" when not listed), "yyyy/mm/dd-yyyy/mm/dd" of the dates, the capital.
std::vector<std::string> combinationPanelRow(const CombinationItem& item,
                                             const std::vector<CompositeDef>& composites,
                                             const PeriodTable& periods);

// ---- the schemes ----

// The formula entry a scheme of the pages carries: currentFormula, or for a composite the
// composite's entry (type 10, its index as number, the composite period) over a copy of it.
FormulaEntry schemeFormula(const FormulaEntry& current, bool composite, int compositeIndex,
                           std::uint16_t compositePeriod);

// One item per instrument, in order: the formula with entry id firstId + k for the instrument at
// position k, the settings bytes 4 to 164 of head, the instrument.
std::vector<CombinationItem> schemeItems(const FormulaEntry& formula, const SchemeHead& head,
                                         const std::vector<InstrumentRef>& instruments,
                                         std::uint32_t firstId);

// "添加方案∨": the made items appended at the end.
void addSchemes(std::vector<CombinationItem>& items, const std::vector<CombinationItem>& made);
// "更新方案∨" on row: the first made item replaces the row, the others are appended at the end.
// False, and nothing changes, for a row that is not in items or no made item.
bool updateScheme(std::vector<CombinationItem>& items, int row,
                  const std::vector<CombinationItem>& made);
// "删除方案" on row; false, and nothing changes, for a row that is not in items.
bool deleteScheme(std::vector<CombinationItem>& items, int row);

// The messages for an update or a delete without a selected row (GBK).
std::string noSchemeToUpdateText();
std::string noSchemeToDeleteText();

// ---- the panel ----

// The panel button 4006: "组合评测∧" while the panel is open (pressing closes it), "组合评测∨"
// while it is closed.
std::string panelButtonText(bool open);
// The label 4179: "当前组合:NAME" for the open combination, "" without one.
std::string currentCombinationText(const CombinationState& state);
// The success message of "保存组合".
std::string combinationSavedText();

// The unsaved-change question, "组合“NAME”尚未保存，您是否保存？" (or without a name when no
// combination is current); nullopt when the open combination is as it was stored.
std::optional<std::string> unsavedQuestion(const CombinationState& state);
// After the unsaved-change question: the current combination read again from its file (so that
// declining discards the changes), or without one the stored state taken as the open one.
void settleUnsavedCheck(CombinationState& state, std::string_view userDir);

// The position of name in combinationNames; −1 when it is not there.
int combinationPosition(const CombinationState& state, std::string_view name);

}  // namespace kvt
