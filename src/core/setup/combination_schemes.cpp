/*
 * Turns combination items into the panel's row texts, builds new items from the pages' settings,
 * and edits the open item list in memory. An entry from schemeFormula goes into schemeItems, whose
 * result addSchemes or updateScheme then puts into the list. The unsaved-change functions work on
 * CombinationState, where the open items and their saved copy stand side by side.
 */
#include "core/setup/combination_schemes.h"

#include <cstdio>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/period_id.h"
#include "core/setup/entry_texts.h"
#include "core/setup/formula_choice.h"
#include "core/setup/setting_numbers.h"

namespace kvt {
namespace {

// Splits each yyyymmdd number by division: 20250131 gives 2025, 1 and 31, shown as "2025/01/31".
// Nothing is validated, so a zero date shows as "0000/00/00". Even extreme 32-bit values take at
// most 15 characters per date, which fits the buffer.
std::string dateRangeText(std::int32_t start, std::int32_t end) {
    char b[64];
    std::snprintf(b, sizeof b, "%.4d/%.2d/%.2d-%.4d/%.2d/%.2d", start / 10000, start / 100 % 100,
                  start % 100, end / 10000, end / 100 % 100, end % 100);
    return b;
}

// The size is cast to int so that the comparison stays signed; row −1 is refused by the first
// test.
bool isRow(const std::vector<CombinationItem>& items, int row) {
    return row >= 0 && row < static_cast<int>(items.size());
}

}  // namespace

std::vector<ListColumn> combinationPanelColumns() {
    return {{gbk("品种代码"), 70, true}, {gbk("品种名称"), 80, true},  {gbk("公式"), 110, true},
            {gbk("周期"), 70, true},     {gbk("评测时间"), 140, true}, {gbk("初始资金"), 90, true}};
}

std::string capitalText(double capital) {
    return trimmedNumber(capital);
}

std::string itemFormulaText(const CombinationItem& item,
                            const std::vector<CompositeDef>& composites) {
    const FormulaEntry& e = item.formula;
    if (e.type != formulaComposite) return formulaWithParamsText(e);
    // The number comes from the stored item and may no longer fit the list, so it is checked
    // before indexing: with three composites, 0 to 2 are looked up and 3 is reported as missing.
    if (e.number < 0 || e.number >= static_cast<int>(composites.size()))
        return gbk("复合公式:不存在");
    return gbk("复合公式:") +
           std::string(fieldText(composites[static_cast<std::size_t>(e.number)].name));
}

std::vector<std::string> combinationPanelRow(const CombinationItem& item,
                                             const std::vector<CompositeDef>& composites,
                                             const PeriodTable& periods) {
    // An item lacks the head's first four bytes, so h.period stays zero here; the period shown
    // below comes from the formula entry instead.
    SchemeHead h = zeroed<SchemeHead>();
    loadItemSettings(h, item);
    // The order must match combinationPanelColumns().
    return {std::string(fieldText(item.instrument.code)),
            std::string(fieldText(item.instrument.name)),
            itemFormulaText(item, composites),
            periodName(item.formula.period, periods),
            dateRangeText(h.startDate, h.endDate),
            capitalText(h.initialCapital)};
}

FormulaEntry schemeFormula(const FormulaEntry& current, bool composite, int compositeIndex,
                           std::uint16_t compositePeriod) {
    // A composite entry keeps the current formula's names and parameters; only type, number and
    // period are overwritten.
    FormulaEntry e = current;
    if (composite) {
        e.type = formulaComposite;
        e.number = compositeIndex;
        e.period = compositePeriod;
    }
    return e;
}

std::vector<CombinationItem> schemeItems(const FormulaEntry& formula, const SchemeHead& head,
                                         const std::vector<InstrumentRef>& instruments,
                                         std::uint32_t firstId) {
    std::vector<CombinationItem> made;
    made.reserve(instruments.size());
    for (std::size_t k = 0; k < instruments.size(); ++k) {
        CombinationItem item = zeroed<CombinationItem>();
        item.formula = formula;
        // Ids run on from firstId: 100 with three instruments gives 100, 101 and 102.
        item.formula.id = firstId + static_cast<std::uint32_t>(k);
        storeItemSettings(item, head);
        item.instrument = instruments[k];
        made.push_back(item);
    }
    return made;
}

void addSchemes(std::vector<CombinationItem>& items, const std::vector<CombinationItem>& made) {
    // made must be a different vector from items, since insert may not take iterators into its own
    // container.
    items.insert(items.end(), made.begin(), made.end());
}

bool updateScheme(std::vector<CombinationItem>& items, int row,
                  const std::vector<CombinationItem>& made) {
    if (!isRow(items, row) || made.empty()) return false;
    // The row keeps its place: updating row 1 of A, B, C with X, Y, Z gives A, X, C, Y, Z. The
    // empty test above is what makes front() and begin() + 1 valid.
    items[static_cast<std::size_t>(row)] = made.front();
    items.insert(items.end(), made.begin() + 1, made.end());
    return true;
}

bool deleteScheme(std::vector<CombinationItem>& items, int row) {
    if (!isRow(items, row)) return false;
    // Later rows move up by one, so a row number held from before may now mean another item.
    items.erase(items.begin() + row);
    return true;
}

std::string noSchemeToUpdateText() {
    return gbk("请选中您要更新的方案!");
}

std::string noSchemeToDeleteText() {
    return gbk("请选中您要删除的方案!");
}

std::string panelButtonText(bool open) {
    return gbk(open ? "组合评测∧" : "组合评测∨");
}

std::string currentCombinationText(const CombinationState& state) {
    const int i = state.currentCombination;
    if (i < 0 || i >= static_cast<int>(state.combinationNames.size())) return {};
    return gbk("当前组合:") + state.combinationNames[static_cast<std::size_t>(i)];
}

std::string combinationSavedText() {
    return gbk("保存组合成功！");
}

std::optional<std::string> unsavedQuestion(const CombinationState& state) {
    if (!isCombinationUnsaved(state)) return std::nullopt;
    const int i = state.currentCombination;
    if (i < 0 || i >= static_cast<int>(state.combinationNames.size()))
        return gbk("组合尚未保存，您是否保存？");
    return gbk("组合“") + state.combinationNames[static_cast<std::size_t>(i)] +
           gbk("”尚未保存，您是否保存？");
}

void settleUnsavedCheck(CombinationState& state, std::string_view userDir) {
    const int i = state.currentCombination;
    if (i >= 0 && i < static_cast<int>(state.combinationNames.size())) {
        readCombination(state, userDir, state.combinationNames[static_cast<std::size_t>(i)]);
        return;
    }
    // Without a named combination there is nothing to read back, so the open items are kept and
    // the saved copy is made equal to them.
    state.savedCombinationItems = state.combinationItems;
}

// Names are compared byte for byte, so case matters; among duplicates the first position is
// returned.
int combinationPosition(const CombinationState& state, std::string_view name) {
    for (std::size_t i = 0; i < state.combinationNames.size(); ++i)
        if (state.combinationNames[i] == name) return static_cast<int>(i);
    return -1;
}

}  // namespace kvt
