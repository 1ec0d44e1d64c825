#pragma once
// The rows the results window lists: the stored results of the shown formula entry, one per
// job or merged per parameter set, and an aggregated summary row.

#include <map>
#include <vector>

#include "core/engine/result_store.h"

namespace kvt {

using RowMap = std::map<EvalJob, EvalResult, JobLess>;

// Key masks of the results window's templates.
inline constexpr std::uint8_t runTemplateMask = 0xE6;    // market, code and parameters ignored
inline constexpr std::uint8_t childTemplateMask = 0xC6;  // market and code ignored

enum class RowView { Instruments = 0, ParameterSets = 1, Combination = 2 };

// The rows of a single-scheme results window: the entries equal to the template, one per job or
// one per parameter set, then the summary row (none when nothing was selected).
RowMap buildRows(const EvalJob& rowTemplate, RowView view, const ResultMap& results,
                 const SignalMap& signals);
// Every entry, then the summary row (combination and composite results).
RowMap buildAllRows(const ResultMap& results, const SignalMap& signals);

// The summary row of rows, or nothing when rows is empty; inserted into rows.
void addSummaryRow(RowMap& rows, const SignalMap& signals);

// The summary row's key: formula id 0, market 0xFFFF, code "------", name "综合统计".
EvalJob summaryKey();
bool isSummaryRow(const EvalJob& key);

// The dispersion cap of the summary row.
inline constexpr std::size_t maxSummaryReturns = 100000;

// The rows by place, as a list or a table model reads them: row i is the i-th entry of the map
// in its order. Refers into the map, which must outlive the view and stay unchanged meanwhile.
class RowIndex {
public:
    using Row = RowMap::value_type;

    RowIndex() = default;
    explicit RowIndex(const RowMap& rows);

    int size() const { return static_cast<int>(m_rows.size()); }
    // Row i, or null when i is outside 0 .. size() − 1.
    const Row* at(int i) const;

private:
    std::vector<const Row*> m_rows;
};

}  // namespace kvt
