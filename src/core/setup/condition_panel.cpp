/*
 * Translates in both directions between the condition panel's choices and a FormulaEntry. Line B's
 * list omits line A, so lineBOfRow and rowOfLineB convert between list rows and real line numbers;
 * setCondition uses the first to write an entry and conditionOf the second to show it again. In
 * the entry, a conditionLineB of −1 means that the constant is the second operand. panelEntry
 * joins the parts: it starts from the library's record, puts in the form's values and adds the
 * condition for a technical indicator.
 */
#include "core/setup/condition_panel.h"

#include <algorithm>
#include <cfloat>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/run/run_request.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/period_id.h"
#include "core/setup/setting_numbers.h"

namespace kvt {

FormulaEntry initialPanelEntry() {
    FormulaEntry e = zeroed<FormulaEntry>();
    e.type = formulaExpert;
    e.number = -1;
    e.period = defaultPeriod;
    return e;
}

tag_INDEXINFO* shownFormulaRecord(CMainCalcInterface* library, int type, int number) {
    // The range is tested before the cast to eight bits, which would turn a type of 256 into 0 and
    // fetch another formula's record.
    if (!library || number < 0 || type < formulaIndicator || type > formulaExpert) return nullptr;
    return library->GetIndexInfo(static_cast<std::uint8_t>(type), number);
}

std::vector<PeriodChoice> periodChoices(const PeriodTable& table) {
    std::vector<PeriodChoice> out;
    const int claimed = table.count;
    // The count comes from the host and bounds an array index: a claim of 40 reads 25 entries, a
    // negative one none.
    const int n = std::clamp(claimed, 0, 25);
    for (int i = 0; i < n; ++i) {
        // The name is bounded in a copy, so the host's table stays untouched.
        PeriodEntry e = table.entries[i];
        boundFieldText(e.name);
        out.push_back({e.id, std::string(fieldText(e.name))});
    }
    return out;
}

int periodRow(const std::vector<PeriodChoice>& choices, int periodId) {
    for (std::size_t i = 0; i < choices.size(); ++i)
        if (choices[i].id == periodId) return static_cast<int>(i);
    return -1;
}

std::string periodNotice(int periodId, const PeriodTable& table) {
    return isSecondPeriod(periodId, table) ? gbk("不支持秒线数据评测") : std::string();
}

std::vector<std::string> outputLineNames(const tag_INDEXINFO& info) {
    std::vector<std::string> names;
    // A record claiming 120 lines yields 100 names, which keeps the index inside the lines array.
    const int n = std::min<int>(info.lineCount, maxIndexLines);
    for (int k = 0; k < n; ++k) {
        IndexLine line = info.lines[k];
        boundFieldText(line.name);
        names.emplace_back(fieldText(line.name));
    }
    return names;
}

std::vector<std::string> lineBChoices(const std::vector<std::string>& lines, int lineA) {
    std::vector<std::string> out;
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (static_cast<int>(k) != lineA) out.push_back(lines[k]);
    return out;
}

int lineBOfRow(int lineA, int row) {
    if (row < 0) return -1;
    return row >= lineA ? row + 1 : row;
}

int rowOfLineB(int lineA, int lineB) {
    if (lineB < 0) return -1;
    return lineB > lineA ? lineB - 1 : lineB;
}

bool showsCondition(const tag_INDEXINFO* info, int type, bool tradable) {
    return info && type == formulaIndicator && !tradable;
}

float constantOfText(std::string_view text) {
    // Clamping happens in double, before the cast, because converting a double beyond float's
    // range is undefined. A value of 1e50 becomes FLT_MAX.
    return static_cast<float>(std::clamp(typedNumber(text), -double(FLT_MAX), double(FLT_MAX)));
}

ConditionChoice initialCondition() {
    return {0, 0, -1, "0"};
}

void setCondition(FormulaEntry& entry, const ConditionChoice& choice) {
    entry.conditionLineA = static_cast<std::int16_t>(choice.lineA);
    entry.conditionOp = static_cast<std::int16_t>(choice.op);
    if (choice.lineBRow < 0) {
        entry.conditionLineB = -1;
        entry.conditionConstant = constantOfText(choice.lineBText);
    } else {
        entry.conditionLineB = static_cast<std::int16_t>(lineBOfRow(choice.lineA, choice.lineBRow));
        // The unused constant is zeroed so that no earlier number stays behind: sameMemberSetting
        // compares these bytes too, and would take two equal conditions for different ones.
        entry.conditionConstant = 0;
    }
}

ConditionChoice conditionOf(const FormulaEntry& entry) {
    ConditionChoice c;
    c.lineA = entry.conditionLineA;
    c.op = entry.conditionOp;
    c.lineBRow = rowOfLineB(entry.conditionLineA, entry.conditionLineB);
    // When line B is a line, the text stays empty and the row alone carries the choice.
    if (entry.conditionLineB < 0) c.lineBText = trimmedNumber(entry.conditionConstant);
    return c;
}

std::optional<FormulaEntry> panelEntry(const tag_INDEXINFO* info, const PanelFormula& formula,
                                       const ConditionChoice& condition, std::uint32_t id) {
    if (!info || formula.number < 0) return std::nullopt;
    FormulaEntry e = formulaEntryOf(*info, id, formula.period);
    // The values are the form's, not the record's slots.
    for (int k = 0; k < e.paramCount; ++k)
        e.params[k].value =
            static_cast<std::size_t>(k) < formula.values.size() ? formula.values[k] : 0.0f;
    e.type = formula.type;
    e.number = formula.number;
    // For the other types the condition fields stay as formulaEntryOf left them.
    if (formula.type == formulaIndicator) setCondition(e, condition);
    return e;
}

}  // namespace kvt
