/*
 * Turns a row of the results window into what opens from it. rowActivation() picks the action by
 * the kind of run and whether the row is the summary, and fills in the key or keys, the formula
 * entry and a scheme copy. For a child window it gives only the template, from which childInputs()
 * builds the new inputs. chartInstrument() and indicatorPeriod() find a row's instrument and
 * period in the same sources: the combination item, the scheme, the shown entry or the row itself.
 */
#include "core/results/row_activation.h"

#include <cstring>

#include "core/contract/calc_interface.h"
#include "core/platform/fixed_text.h"
#include "core/results/result_list.h"
#include "core/scheme/scheme_types.h"

namespace kvt {
namespace {

// Parameter-set rows and the summary row carry the market 0xFFFF, which the window reads as a
// negative market: they have no job of their own.
bool hasOwnJob(const EvalJob& key) {
    // The cast makes 0xFFFF -1, while markets up to 0x7FFF stay 0 or more.
    return static_cast<std::int16_t>(key.market) >= 0;
}

// The key is taken by value, so the caller's row keeps its own mask.
EvalJob withMask(EvalJob key, std::uint8_t mask) {
    key.keyMask = mask;
    return key;
}

// Without a scheme the result is a default record, so callers need no null check.
SchemeRecord schemeCopyOf(const ResultsInputs& inputs) {
    return inputs.scheme ? *inputs.scheme : SchemeRecord();
}

}  // namespace

SchemeRecord itemSchemeCopy(const CombinationItem& item) {
    SchemeRecord copy;
    // The item's settings start at byte 4 of a scheme head: its first 44 bytes are bytes 4 to 47.
    std::memcpy(copy.data() + 4, item.settings, 44);
    return copy;
}

FormulaEntry compositeEntry(int compositeIndex, std::uint16_t compositePeriod) {
    // Zeroing first leaves the id, names and parameters empty; only the three fields below
    // identify the composite.
    FormulaEntry e = zeroed<FormulaEntry>();
    e.type = formulaComposite;
    e.number = compositeIndex;
    e.period = compositePeriod;
    return e;
}

// Items and the combination and composite flags are left at their defaults, so the child is a
// plain single view even though it shares the parent's results. The pointers are copied, not what
// they point to, so the results, formulas and scheme must outlive the child as well.
ResultsInputs childInputs(const ResultsInputs& parent, const EvalJob& childTemplate) {
    ResultsInputs child;
    child.results = parent.results;
    child.formulas = parent.formulas;
    child.entryIndex = parent.entryIndex;
    child.scheme = parent.scheme;
    child.rowTemplate = withMask(childTemplate, childTemplateMask);
    child.optimisationView = false;
    child.conditionEnabled = false;
    return child;
}

RowActivation rowActivation(const ResultsInputs& inputs, const RowMap& rows, const EvalJob& row) {
    RowActivation out;
    // A key that is not in the list gives RowAction::None, as does every early return below.
    if (rows.find(row) == rows.end()) return out;
    ResultsKind kind = inputs.kind();
    if (!isSummaryRow(row)) {
        switch (kind) {
            case ResultsKind::Combination:
                // A combination job runs on its item's formula and settings, so both come from the
                // item and not from the window's inputs. A row that matches no item does nothing.
                if (const CombinationItem* item = combinationItemOf(inputs.items, row)) {
                    out.action = RowAction::SignalSingle;
                    out.key = withMask(row, signalKeyMask);
                    out.entry = item->formula;
                    out.scheme = itemSchemeCopy(*item);
                }
                return out;
            case ResultsKind::Composite:
                if (!hasOwnJob(row)) return out;
                out.action = RowAction::SignalSingle;
                out.key = withMask(row, signalKeyMask);
                out.entry = compositeEntry(inputs.compositeIndex, inputs.compositePeriod);
                out.scheme = schemeCopyOf(inputs);
                return out;
            case ResultsKind::Single:
                break;
        }
        if (inputs.optimisationView) {
            // This stands before the own-job test because parameter-set rows would fail that test.
            if (inputs.instrumentCount() < 1) return out;
            out.action = RowAction::ChildWindow;
            out.key = withMask(row, childTemplateMask);
            return out;
        }
        const FormulaEntry* shown = inputs.shownEntry();
        if (!hasOwnJob(row) || !shown) return out;
        out.action = RowAction::SignalSingle;
        out.key = withMask(row, signalKeyMask);
        out.entry = *shown;
        out.scheme = schemeCopyOf(inputs);
        return out;
    }

    // The summary row: every job of the list.
    if (kind == ResultsKind::Single && inputs.optimisationView) return out;
    // Keys are collected in map order without the summary row, each with the signal mask.
    for (const auto& [key, result] : rows)
        if (!isSummaryRow(key)) out.keys.push_back(withMask(key, signalKeyMask));
    if (out.keys.empty()) return out;
    if (kind == ResultsKind::Combination) {
        // Entry and scheme stay blank here, as each item brings its own.
        out.action = RowAction::SignalCombination;
        return out;
    }
    if (kind == ResultsKind::Composite) {
        out.entry = compositeEntry(inputs.compositeIndex, inputs.compositePeriod);
    } else if (const FormulaEntry* shown = inputs.shownEntry()) {
        out.entry = *shown;
    } else {
        // The keys are already filled at this point; clearing them keeps a result of None empty.
        out.keys.clear();
        return out;
    }
    out.action = RowAction::SignalMulti;
    out.scheme = schemeCopyOf(inputs);
    return out;
}

std::optional<ChartInstrument> chartInstrument(const ResultsInputs& inputs, const EvalJob& row) {
    if (isSummaryRow(row)) return std::nullopt;
    if (inputs.kind() == ResultsKind::Combination) {
        const CombinationItem* item = combinationItemOf(inputs.items, row);
        if (!item) return std::nullopt;
        return ChartInstrument{item->instrument.market,
                               std::string(fieldText(item->instrument.code))};
    }
    if (inputs.kind() == ResultsKind::Single && inputs.optimisationView) {
        // The row holds no instrument in this view, so the scheme must supply exactly one. A count
        // of 1 also means the scheme pointer is not null when it is read below.
        if (inputs.instrumentCount() != 1) return std::nullopt;
        InstrumentRef only = inputs.scheme->instrument(0);
        return ChartInstrument{only.market, std::string(fieldText(only.code))};
    }
    return ChartInstrument{row.market, std::string(fieldText(row.code))};
}

int indicatorPeriod(const ResultsInputs& inputs, const EvalJob& row) {
    if (inputs.kind() == ResultsKind::Combination) {
        const CombinationItem* item = combinationItemOf(inputs.items, row);
        // A row without an item falls back to the day period, as does a window without a shown
        // entry below.
        return item ? item->formula.period : periodNumber(PeriodId::Day);
    }
    const FormulaEntry* shown = inputs.shownEntry();
    return shown ? shown->period : periodNumber(PeriodId::Day);
}

}  // namespace kvt
