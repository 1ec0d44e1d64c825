#pragma once
// What the indicator explorer lists: one row per expert-system formula of the library, the
// formulas the user ticked, the best stored result of each by the chosen objective ("探索策略"),
// and the row order of a remembered sort column. Built without a window, so that the explorer
// and the command line list the same rows.

#include <cstdint>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/engine/result_store.h"
#include "core/results/result_list.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// The objectives of "探索策略", in the combo's order.
enum class ExplorerObjective { Wins, Trades, WinRate, NetProfit, AnnualReturn, AverageNetProfit };
inline constexpr int explorerObjectiveCount = 6;
inline constexpr ExplorerObjective explorerDefaultObjective = ExplorerObjective::NetProfit;

// The objective at a combo index; the default one for an index outside 0 to 5.
ExplorerObjective explorerObjectiveAt(int index);
int explorerObjectiveIndex(ExplorerObjective objective);
// The combo's label (GBK), e.g. "净利润最大化".
std::string explorerObjectiveLabel(ExplorerObjective objective);

// True when candidate is strictly better than best by the objective, on the total column:
// more wins, more trades, a higher win rate, net profit, annual return, or net profit per trade
// (divided by at least one trade). Equal is not better.
bool explorerBetter(ExplorerObjective objective, const EvalResult& candidate,
                    const EvalResult& best);

// The best result of one formula.
struct ExplorerSlot {
    bool valid = false;
    EvalJob job{};
    EvalResult result{};
};

// The search key of every stored job of an entry, on any instrument with any parameters: the
// entry's id, type and number with the key mask 0xE6.
EvalJob explorerKey(const FormulaEntry& entry);

// The best stored result of the entry: the first one in the map's order is the best so far, a
// later one replaces it only when strictly better. Not valid when the map holds none.
ExplorerSlot explorerBest(const ResultMap& results, const FormulaEntry& entry,
                          ExplorerObjective objective);

// The entries the explorer evaluates: one per expert-system formula (type 2) of the library, in
// the library's order, all with the given id; every parameter marked for optimisation over the
// library's minimum, maximum and step, its current value the record's starting value (+28);
// the optimisation marker (+652) set, which the results window takes as its view. None without
// a library.
std::vector<FormulaEntry> explorerFormulas(CMainCalcInterface* library, std::uint32_t id);

// The list's columns (all centred) and the texts of a formula's row: its short name, then,
// when the slot holds a result, the total return "%.2f", wins, losses (trades minus wins),
// the annual return "%.2f" and the best job's parameter values "(5,30)" ("" without any).
std::vector<ListColumn> explorerColumns();
std::vector<std::string> explorerCells(const FormulaEntry& entry, const ExplorerSlot& slot);

// A row of the list as shown: the formula it stands for (its index in the formula list), its
// check box and its texts (GBK).
struct ExplorerRow {
    int formula = 0;
    bool checked = false;
    std::vector<std::string> cells;
};

// The formulas with their check states and best results. A check state is kept for every
// formula, however many the library holds.
class ExplorerList {
public:
    explicit ExplorerList(std::vector<FormulaEntry> formulas = {});

    const std::vector<FormulaEntry>& formulas() const { return m_formulas; }
    int size() const { return static_cast<int>(m_formulas.size()); }

    // Check states; indices outside the list are ignored (false).
    bool checked(int formula) const;
    void setChecked(int formula, bool on);
    void setAllChecked(bool on);
    // The ticked entries, in list order.
    std::vector<FormulaEntry> tickedEntries() const;

    const ExplorerSlot& slot(int formula) const;
    // Forgets every best result (the window's close).
    void clearSlots();

    // The objective of the last fill.
    ExplorerObjective objective() const { return m_objective; }

    // Fills the list: a ticked formula takes its best result anew from results by the
    // objective (none found: its slot is left as it was, and the row shows no figures); an
    // unticked one shows the result last stored for it. The rows come in list order, then
    // sorted by the remembered sort column.
    std::vector<ExplorerRow> fill(const ResultMap& results, ExplorerObjective objective);

    // A click on a column header: remembers the column (−1: none).
    void clickHeader(int column) { m_sortColumn = column; }
    int sortColumn() const { return m_sortColumn; }
    // Sorts rows by the remembered column when it is 1 to 4: the larger number first, rows
    // without figures last, rows of equal value in their current order. Columns 0 and 5 (and
    // none) leave the order as it is.
    void sortRows(std::vector<ExplorerRow>& rows) const;

private:
    std::vector<FormulaEntry> m_formulas;
    std::vector<std::uint8_t> m_checked;
    std::vector<ExplorerSlot> m_slots;
    ExplorerObjective m_objective = explorerDefaultObjective;
    int m_sortColumn = -1;
};

}  // namespace kvt
