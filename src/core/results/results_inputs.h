#pragma once
// What a results window shows, as the window that opens it sets it: the run's formula entries
// and the shown one, the scheme, the search template of its rows, and which view it is. The
// rules the window follows (rows, titles, double-clicks, tabs, buttons) read these inputs.

#include <cstdint>
#include <vector>

#include "core/engine/result_store.h"
#include "core/results/export_file.h"
#include "core/results/result_rows.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/period_id.h"
#include "core/scheme/scheme_record.h"

namespace kvt {

struct PeriodTable;

enum class ResultsKind { Single, Combination, Composite };

struct ResultsInputs {
    // The engine's maps and its formula entries; read, never owned. The window exists only
    // after the run has completed, so they are read without the engine's lock.
    const ResultStore* results = nullptr;
    const std::vector<FormulaEntry>* formulas = nullptr;
    int entryIndex = 0;                    // the shown entry
    const SchemeRecord* scheme = nullptr;  // instruments, dates, sizing; not owned
    EvalJob rowTemplate{};                 // the shown entry's id, type and number, and a mask
    bool optimisationView = false;         // one row per parameter set
    bool conditionEnabled = true;          // the condition combo; off in a child window
    bool combinationView = false;          // a combination run, with its items
    std::vector<CombinationItem> items;
    bool compositeView = false;  // a composite run: the composite's index and period
    int compositeIndex = -1;
    std::uint16_t compositePeriod = defaultPeriod;

    ResultsKind kind() const;
    RowView rowView() const;
    // The shown entry, or null when entryIndex is outside the entries.
    const FormulaEntry* shownEntry() const;
    // The scheme's instrument count (0 without a scheme).
    int instrumentCount() const;
};

// The inputs of a window of a run: a single run shows its first entry, one row per job or per
// parameter set as the entry's optimisation marker says, with the run template (0xE6).
ResultsInputs singleRunInputs(const ResultStore& results, const std::vector<FormulaEntry>& formulas,
                              const SchemeRecord& scheme);
// Makes entry index the shown one: the template takes its id, type and number, the view its
// optimisation marker. False, and nothing changes, when there is no such entry.
bool showEntry(ResultsInputs& inputs, int index);

// The rows of the main list: the shown entry's rows for a single run, every result otherwise;
// the summary row first. Empty without results.
RowMap resultsRows(const ResultsInputs& inputs);
// The main list's texts (GBK) of rows as the view shows them. periods names the combination
// items' periods (null: none named).
ListTexts resultsListTexts(const ResultsInputs& inputs, const RowMap& rows,
                           const std::vector<CompositeDef>& compositeDefs,
                           const PeriodTable* periods);

}  // namespace kvt
