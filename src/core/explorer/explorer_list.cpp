/*
 * Builds the explorer's rows from the formula library and the stored results. explorerFormulas
 * makes the entries an ExplorerList is constructed with; fill then looks up each ticked entry
 * through explorerBest, keeps the winner in that formula's slot, turns slots into texts with
 * explorerCells and sorts the rows. Formulas, check states and slots are parallel vectors sharing
 * one index, which each row carries along. Sorting works on the finished texts, so the column
 * order of headers, widths, cells and sort must agree.
 */
#include "core/explorer/explorer_list.h"

#include <algorithm>
#include <cstdio>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/list_sort.h"
#include "core/results/result_rows.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/period_id.h"

namespace kvt {
namespace {

// The design widths of the six columns at 96 dpi.
constexpr int columnWidths[] = {100, 90, 70, 70, 90, 150};

// 64 bytes hold even the largest float, which takes 39 digits before the point.
std::string number2(float v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", static_cast<double>(v));
    return b;
}

std::string count(long long v) {
    return std::to_string(v);
}

// explorerCells leaves the return cell empty exactly when the slot holds no result, so that cell
// stands for the whole row.
bool hasFigures(const ExplorerRow& row) {
    return row.cells.size() > 1 && !row.cells[1].empty();
}

}  // namespace

ExplorerObjective explorerObjectiveAt(int index) {
    if (index < 0 || index >= explorerObjectiveCount) return explorerDefaultObjective;
    return static_cast<ExplorerObjective>(index);
}

// The enumerator values double as combo indices, so reordering the enum changes what
// explorerObjectiveAt returns for an index.
int explorerObjectiveIndex(ExplorerObjective objective) {
    return static_cast<int>(objective);
}

std::string explorerObjectiveLabel(ExplorerObjective objective) {
    switch (objective) {
        case ExplorerObjective::Wins:
            return gbk("盈利次数最大化");
        case ExplorerObjective::Trades:
            return gbk("总交易次数最大化");
        case ExplorerObjective::WinRate:
            return gbk("胜率最大化");
        case ExplorerObjective::NetProfit:
            return gbk("净利润最大化");
        case ExplorerObjective::AnnualReturn:
            return gbk("年化收益率最大化");
        case ExplorerObjective::AverageNetProfit:
            return gbk("平均净利润最大化");
    }
    // Reached only by a value that is none of the enumerators.
    return {};
}

bool explorerBetter(ExplorerObjective objective, const EvalResult& candidate,
                    const EvalResult& best) {
    switch (objective) {
        case ExplorerObjective::Wins:
            return candidate.wins[sideTotal] > best.wins[sideTotal];
        case ExplorerObjective::Trades:
            return candidate.trades[sideTotal] > best.trades[sideTotal];
        case ExplorerObjective::WinRate:
            return candidate.winRatePct > best.winRatePct;
        case ExplorerObjective::NetProfit:
            return candidate.netProfit[sideTotal] > best.netProfit[sideTotal];
        case ExplorerObjective::AnnualReturn:
            return candidate.annualReturnPct[sideTotal] > best.annualReturnPct[sideTotal];
        case ExplorerObjective::AverageNetProfit: {
            // Net 300 over 4 trades scores 75; without trades the net profit is divided by 1.
            auto perTrade = [](const EvalResult& r) {
                const std::int32_t trades = r.trades[sideTotal];  // a packed field, copied
                return r.netProfit[sideTotal] / std::max(trades, 1);
            };
            return perTrade(candidate) > perTrade(best);
        }
    }
    return false;
}

// Fields not set here stay zero; the mask, not their content, keeps them out of the search.
EvalJob explorerKey(const FormulaEntry& entry) {
    EvalJob key = zeroed<EvalJob>();
    key.formulaId = entry.id;
    key.type = entry.type;
    key.number = entry.number;
    key.keyMask = runTemplateMask;
    return key;
}

ExplorerSlot explorerBest(const ResultMap& results, const FormulaEntry& entry,
                          ExplorerObjective objective) {
    ExplorerSlot best;
    // equal_range needs the map's order to keep all jobs matching the masked key next to each
    // other.
    auto range = results.equal_range(explorerKey(entry));
    for (auto it = range.first; it != range.second; ++it) {
        // The first match is taken without a comparison, because an empty slot has nothing to
        // compare with.
        if (best.valid && !explorerBetter(objective, it->second, best.result)) continue;
        best.valid = true;
        // Job and result are copied, so the slot does not depend on the map entry staying in
        // place.
        best.job = it->first;
        best.result = it->second;
    }
    return best;
}

std::vector<FormulaEntry> explorerFormulas(CMainCalcInterface* library, std::uint32_t id) {
    std::vector<FormulaEntry> out;
    if (!library) return out;
    const int n = library->GetIndexNum(formulaExpert);
    for (int i = 0; i < n; ++i) {
        const tag_INDEXINFO* info = indexRecord(*library, formulaExpert, i);
        // A record that cannot be had is passed over, so a position in the returned list may
        // differ from the library's index.
        if (!info) continue;
        FormulaEntry e = formulaEntryOf(*info, id, defaultPeriod);
        for (int k = 0; k < boundedParamCount(e); ++k) {
            e.params[k].optimise = 1;
            e.params[k].value = info->params[k].initial;
        }
        e.optimiseMarker = 1;
        out.push_back(e);
    }
    return out;
}

// The six columns match the cells of explorerCells one by one; a change here must be made there,
// in columnWidths and in sortRows.
std::vector<ListColumn> explorerColumns() {
    const char* headers[] = {"指标名称", "目标收益(%)", "盈利次数",
                             "亏损次数", "年收益率(%)", "指标参数"};
    std::vector<ListColumn> out;
    for (int i = 0; i < 6; ++i) out.push_back({gbk(headers[i]), columnWidths[i], true});
    return out;
}

std::vector<std::string> explorerCells(const FormulaEntry& entry, const ExplorerSlot& slot) {
    std::vector<std::string> cells(6);
    cells[0] = std::string(fieldText(entry.shortName));
    if (!slot.valid) return cells;
    const EvalResult& r = slot.result;
    cells[1] = number2(r.returnPct[sideTotal]);
    cells[2] = count(r.wins[sideTotal]);
    // Every trade that is not a win counts as a loss here: 10 trades with 6 wins show 4.
    cells[3] = count(static_cast<long long>(r.trades[sideTotal]) - r.wins[sideTotal]);
    cells[4] = number2(r.annualReturnPct[sideTotal]);
    std::vector<float> values;
    // The stored count is clamped, so a negative one reads nothing and a large one no more than 16
    // values.
    const int n = std::clamp<int>(slot.job.paramCount, 0, 16);
    for (int k = 0; k < n; ++k) {
        const float v = slot.job.params[k];
        values.push_back(v);
    }
    cells[5] = paramValuesText(values);
    return cells;
}

// The sizes are taken from m_formulas, as the parameter has been moved from. This works because
// m_formulas is declared before the other two vectors and is therefore initialised first.
ExplorerList::ExplorerList(std::vector<FormulaEntry> formulas)
    : m_formulas(std::move(formulas)),
      m_checked(m_formulas.size(), 0),
      m_slots(m_formulas.size()) {}

bool ExplorerList::checked(int formula) const {
    return formula >= 0 && formula < size() && m_checked[static_cast<std::size_t>(formula)];
}

void ExplorerList::setChecked(int formula, bool on) {
    if (formula >= 0 && formula < size()) m_checked[static_cast<std::size_t>(formula)] = on;
}

void ExplorerList::setAllChecked(bool on) {
    std::fill(m_checked.begin(), m_checked.end(), on ? 1 : 0);
}

std::vector<FormulaEntry> ExplorerList::tickedEntries() const {
    std::vector<FormulaEntry> out;
    for (int i = 0; i < size(); ++i)
        if (checked(i)) out.push_back(m_formulas[static_cast<std::size_t>(i)]);
    return out;
}

// An index outside the list gets a shared empty slot, so the returned reference is valid either
// way. A slot's content changes with the next fill or clearSlots.
const ExplorerSlot& ExplorerList::slot(int formula) const {
    static const ExplorerSlot none;
    return formula >= 0 && formula < size() ? m_slots[static_cast<std::size_t>(formula)] : none;
}

// Resets the slots in place, keeping one per formula; check states stay.
void ExplorerList::clearSlots() {
    std::fill(m_slots.begin(), m_slots.end(), ExplorerSlot{});
}

// An unticked formula keeps the result picked at an earlier fill, possibly by another objective,
// so rows of one list can stem from different objectives.
std::vector<ExplorerRow> ExplorerList::fill(const ResultMap& results, ExplorerObjective objective) {
    m_objective = objective;
    std::vector<ExplorerRow> rows;
    rows.reserve(m_formulas.size());
    for (int i = 0; i < size(); ++i) {
        const auto at = static_cast<std::size_t>(i);
        ExplorerRow row;
        // Sorting moves the rows, so each keeps the index of its formula for later lookups.
        row.formula = i;
        row.checked = checked(i);
        ExplorerSlot shown;
        if (row.checked) {
            shown = explorerBest(results, m_formulas[at], objective);
            // Only a found result overwrites the slot. If none is found the row stays blank now,
            // but unticking the formula brings the earlier result back.
            if (shown.valid) m_slots[at] = shown;
        } else {
            shown = m_slots[at];
        }
        row.cells = explorerCells(m_formulas[at], shown);
        rows.push_back(std::move(row));
    }
    sortRows(rows);
    return rows;
}

void ExplorerList::sortRows(std::vector<ExplorerRow>& rows) const {
    const int column = m_sortColumn;
    if (column < 1 || column > 4) return;
    const auto c = static_cast<std::size_t>(column);
    std::stable_sort(rows.begin(), rows.end(), [c](const ExplorerRow& a, const ExplorerRow& b) {
        // Two rows without figures compare false both ways and so count as equal, which the sort
        // requires of a consistent order.
        if (!hasFigures(a) || !hasFigures(b)) return hasFigures(a) && !hasFigures(b);
        // Values are compared as shown, not as stored: 12.336 and 12.344 both read 12.34 and keep
        // their current order.
        return cellValue(a.cells[c], false) > cellValue(b.cells[c], false);
    });
}

}  // namespace kvt
