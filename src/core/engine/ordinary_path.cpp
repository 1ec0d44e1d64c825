#include "core/engine/ordinary_path.h"

#include "core/engine/job_steps.h"

namespace kvt {

bool evaluateOrdinary(const JobContext& ctx, const EvalJob& job, CCalcBase& calc) {
    // The entry: the job's item in a combination run, else the run's entry of the job.
    std::optional<JobSteps> steps = JobSteps::open(ctx, job, calc, JobPath::Ordinary);
    if (!steps) return false;
    FormulaRecord record;
    if (!steps->copyRecord(job.type, job.number, record) || record.copy.lineCount == 0)
        return false;
    if (!steps->loadBars() || !steps->handAllBars()) return false;
    LineBuffers lines = steps->lineBuffers(record.copy);
    if (!steps->calculate(record, paramValues(job), lines) || record.copy.type > formulaExpert)
        return false;
    std::vector<TradeSignal>& signals = steps->signalList();
    if (!steps->signals(job, record.copy, lines, signals)) return false;
    steps->simulateAndStore(signals);
    return true;
}

}  // namespace kvt
