#pragma once
// The steps every evaluation path shares, carried by one object per job: the job's setting and
// bars, a library record copied under the formula lock, the bars handed to the calculation, a
// calculation with the job's parameters, the signals of its lines, the result head, and the
// simulation, statistics and storing. A path opens the job, runs the steps in its own order and
// adds only what is its own (the composite's members, the tradable formula's bar-by-bar walk).

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"
#include "core/engine/job_setting.h"
#include "core/engine/simulator.h"

namespace kvt {

// A worker's line buffers, condition array and signal list, kept from job to job: a job takes
// what the last one left instead of asking the library for new buffers and the heap for new
// arrays. Belongs to one worker thread; released through the calculation object it was made
// with, which must outlive it.
class WorkerBuffers {
public:
    explicit WorkerBuffers(CCalcBase& calc) : m_calc(calc) {}
    ~WorkerBuffers();
    WorkerBuffers(const WorkerBuffers&) = delete;
    WorkerBuffers& operator=(const WorkerBuffers&) = delete;

    // The first `lines` buffers (at most maxIndexLines), each for at least n bars, with values
    // 0..n−1 and the code element at 6·n set to the no-value marker, and null after them, as a
    // job's own buffers would be. A buffer too short for n bars is replaced by a new one of the
    // library.
    float** lines(int lines, int n);
    std::vector<float>& condition() { return m_condition; }
    std::vector<TradeSignal>& signals() { return m_signals; }

private:
    CCalcBase& m_calc;
    float* m_lines[maxIndexLines] = {};
    int m_bars[maxIndexLines] = {};       // the bars each buffer was made for
    float* m_handed[maxIndexLines] = {};  // what lines() handed out
    std::vector<float> m_condition;
    std::vector<TradeSignal> m_signals;
};

// Line buffers of one job: the worker's, or without them buffers of the job's own, released on
// every path out.
class LineBuffers {
public:
    LineBuffers(CCalcBase& calc, WorkerBuffers* worker, int lines, int n);
    LineBuffers(const LineBuffers&) = delete;
    LineBuffers& operator=(const LineBuffers&) = delete;
    LineBuffers(LineBuffers&&) = default;
    float** data() { return m_lines; }
    int count() const { return m_count; }
    // Every buffer back to the no-value marker for n bars.
    void refill(int n);
    // Bar i of every line and the code element a calculation over bars 0..i writes, back to
    // the no-value marker: all a bar-by-bar step reads.
    void resetBar(int i);

private:
    std::unique_ptr<WorkerBuffers> m_own;
    float** m_lines = nullptr;
    int m_count = 0;
};

// A library record copied for reading (its type, number, lines and flags), with the shared
// record it came from, whose parameter slots a calculation reads.
struct FormulaRecord {
    tag_INDEXINFO copy;
    tag_INDEXINFO* shared = nullptr;
};

// A calculation's 16 parameter values.
using ParamValues = std::array<float, 16>;
// A job's 16 parameter values, copied out of the packed record.
ParamValues paramValues(const EvalJob& job);

// Reference bars of the scheme's range and the instrument's terms, for the simulator.
struct SimulationData {
    SharedBars reference;
    InstrumentTerms terms;
};

// One job on its way through the shared steps. It refers to the context, the job and the
// calculation it was opened with, which must outlive it; it owns the setting and the bars.
class JobSteps {
public:
    // The job's setting on path. nullopt when it has none; in a combination run a job that no
    // item is is reported then (a job the producer made always has one).
    static std::optional<JobSteps> open(const JobContext& ctx, const EvalJob& job, CCalcBase& calc,
                                        JobPath path);

    const JobContext& context() const { return m_ctx; }
    const EvalJob& job() const { return m_job; }
    const JobSetting& setting() const { return m_setting; }
    const SchemeHead& scheme() const { return m_setting.scheme; }
    std::uint16_t period() const { return m_setting.period; }
    // After loadBars(): bar index i of the job's signals is bars()[i]. The bars are shared with
    // other jobs and never changed.
    const BarRecord* bars() const { return m_bars.data(); }
    bool barsDateOrdered() const { return m_bars.dateOrdered(); }
    // The bars the steps work on: all loaded bars, or after handAllBars() those the calculation
    // took.
    int barCount() const { return m_n; }

    // Copies library record (type, number); false when the library has no such record. The
    // per-job mechanics copy it whole under the formula lock; the shared ones copy all but its
    // parameter block, without the lock.
    // A record that takes its parameters with the call also takes the bars' token: the bars
    // handed after it carry theirs.
    bool copyRecord(std::uint8_t type, int number, FormulaRecord& record);
    // Takes the job's bars (jobBarView); false when the host has none.
    bool loadBars();
    // Hands the first count bars to the calculation (SetData); its answer, below 1 a refusal.
    int handBars(int count);
    // Hands every bar; the bar count becomes the number the calculation took. False when it
    // took none.
    bool handAllBars();
    // Buffers for the output lines of record over the bar count: an expert formula's four
    // lines at least.
    LineBuffers lineBuffers(const tag_INDEXINFO& record) const;
    // Calc of record with params: given with the call when the record takes them so and the
    // context allows it; else in the shared record's slots of the job's period, restored
    // afterwards, all under the formula lock. False when the calculation answered −1.
    bool calculate(const FormulaRecord& record, const ParamValues& params, LineBuffers& lines,
                   std::int32_t accountId = 0) const;
    // The signals of record's computed lines over the bar count into out, for signalJob's
    // condition (the job's own, or a composite member's); false as buildSignals.
    bool signals(const EvalJob& signalJob, const tag_INDEXINFO& record, LineBuffers& lines,
                 std::vector<TradeSignal>& out) const;
    // A list for the job's signals: the worker's (emptied), or a new one.
    std::vector<TradeSignal>& signalList();

    // The result head over the bar count.
    EvalResult resultHead(std::size_t signalCount) const;
    // The reference bars and the instrument's terms, asked of the host.
    SimulationData simulationData() const;
    // The simulator's input over the bar count.
    SimulationInput simulationInput(const SimulationData& data) const;
    // Statistics on a copy of the signals, then the result stored under the job's key, with a
    // notice when the cap dropped bars of the job's range.
    void completeAndStore(EvalResult& result, const std::vector<TradeSignal>& tradeSignals,
                          const SimulationData& data) const;
    // Simulates the signals on the bar count, then completes and stores (ordinary and
    // composite paths).
    void simulateAndStore(std::vector<TradeSignal>& tradeSignals) const;

private:
    JobSteps(const JobContext& ctx, const EvalJob& job, CCalcBase& calc, JobSetting setting)
        : m_ctx(ctx), m_job(job), m_calc(calc), m_setting(std::move(setting)) {}

    const JobContext& m_ctx;
    const EvalJob& m_job;
    CCalcBase& m_calc;
    JobSetting m_setting;
    JobBarView m_bars;
    bool m_barTokens = false;  // the job's record takes the bars' token
    int m_n = 0;
    std::vector<TradeSignal> m_ownSignals;  // the job's list when the worker lends none
};

}  // namespace kvt
