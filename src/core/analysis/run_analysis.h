#pragma once
// The marked-to-market curves and risk figures of a finished run's rows: one job's own for an
// instrument row, the sum of a parameter set's jobs for a parameter-set row, the sum of every
// row for the summary row.

#include <optional>
#include <vector>

#include "core/analysis/equity_curve.h"
#include "core/analysis/risk_figures.h"
#include "core/engine/job_context.h"
#include "core/engine/result_store.h"
#include "core/results/result_rows.h"

namespace kvt {

// The curve of a job of a run (run: the engine's runContext()), on the bars it ran on, with its
// own settings and its reference instrument. nullopt when the job cannot be placed or has no
// bars.
std::optional<AnalysisCurve> jobEquityCurve(const JobContext& run, const EvalJob& job,
                                            const std::vector<TradeSignal>& signals);

struct AnalysisRow {
    EvalJob key{};  // the row's key in the RowMap
    AnalysisCurve curve;
    AnalysisFigures figures;
    std::vector<AnalysisYear> years;
};

// What analyseRows keeps.
struct AnalysisOptions {
    double riskFreePct = 0;
    bool keepCurves = true;     // false: every row's curve is emptied once its figures are made
    bool summaryCurve = false;  // with keepCurves false: the summary row keeps its curve
    unsigned threads = 0;       // at most; 0: as many as the machine lends (up to sixteen)
};

// One entry per row of rows, in the map's order (the summary row where the map has it). The
// jobs of a row are found in store: in the parameter-set view every stored job of the row's
// parameter set, otherwise the row's own job.
std::vector<AnalysisRow> analyseRows(const JobContext& run, const RowMap& rows, RowView view,
                                     const ResultStore& store, const AnalysisOptions& options);

// The analysis of one row of rows (its curve kept): the summary row over every row, another
// row over its own jobs. nullopt when rows has no such row.
std::optional<AnalysisRow> analyseRow(const JobContext& run, const RowMap& rows, RowView view,
                                      const EvalJob& row, const ResultStore& store,
                                      double riskFreePct);

// The period of a job's bars, for barsPerYearOf.
std::uint16_t jobPeriod(const JobContext& run, const EvalJob& job);

}  // namespace kvt
