#pragma once
// What the formula page's condition panel lists and how it turns its choices into a formula
// entry: the period list, the output lines of the entry condition, the condition fields, and
// the entry itself.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/contract/host_records.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// The entry the panel edits before any formula is shown: type 2, number −1, the day period.
FormulaEntry initialPanelEntry();

// The library record of the formula (type, number) a setup window shows: null without a
// library, for a type that is no formula type of the library (a composite) or a negative number.
tag_INDEXINFO* shownFormulaRecord(CMainCalcInterface* library, int type, int number);

// ---- period ----

struct PeriodChoice {
    std::uint16_t id = 0;
    std::string name;  // GBK
};
// The host's periods in table order (at most 25, whatever count the table claims).
std::vector<PeriodChoice> periodChoices(const PeriodTable& table);
// The row of a period id; −1 when the list lacks it.
int periodRow(const std::vector<PeriodChoice>& choices, int periodId);
// The notice beside the period combo: "不支持秒线数据评测" for a second-based period, else "".
std::string periodNotice(int periodId, const PeriodTable& table);

// ---- condition ----

// The formula's output line names (at most 100).
std::vector<std::string> outputLineNames(const tag_INDEXINFO& info);
// Line B's list: every line but line A.
std::vector<std::string> lineBChoices(const std::vector<std::string>& lines, int lineA);
// The line a row of line B's list stands for: a row at or after line A's own line is one
// further on, since the list lacks line A. A negative row stays −1.
int lineBOfRow(int lineA, int row);
// The row of line B's list that shows line B: lower by one when line B lies after line A.
int rowOfLineB(int lineA, int lineB);
// The condition combos are shown for an existing technical indicator that is not a tradable one.
bool showsCondition(const tag_INDEXINFO* info, int type, bool tradable);
// A typed constant as the condition field holds it: the text's number (typedNumber), kept
// inside the range of a float.
float constantOfText(std::string_view text);

// The three condition combos as they stand.
struct ConditionChoice {
    int lineA = -1;         // line A's selection; −1 none
    int op = -1;            // the operator's selection; −1 none
    int lineBRow = -1;      // line B's selection in its list; −1 when a text was typed
    std::string lineBText;  // line B's edit text (GBK)
};
// What a new formula shows: line A the first line, the operator "等于", line B the text "0".
ConditionChoice initialCondition();
// Writes the condition fields of an entry from the combos.
void setCondition(FormulaEntry& entry, const ConditionChoice& choice);
// The combos that show an entry's condition: line B's row, or its constant as trimmed text.
ConditionChoice conditionOf(const FormulaEntry& entry);

// ---- the entry ----

// What the panel shows and holds, beside the condition.
struct PanelFormula {
    std::uint8_t type = 0;  // formula type (a tradable indicator is 0)
    int number = -1;
    std::uint16_t period = 0;   // the entry's period field
    std::vector<float> values;  // the parameter form's values, one per parameter
};

// The entry for a library record: id, the record's names and parameter ranges with the given
// values, period, type and number; for a technical indicator the condition. None when there is
// no record or the number is negative.
std::optional<FormulaEntry> panelEntry(const tag_INDEXINFO* info, const PanelFormula& formula,
                                       const ConditionChoice& condition, std::uint32_t id);

}  // namespace kvt
