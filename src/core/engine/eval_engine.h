#pragma once
// The backtest engine. The global state holds exactly one, created when the host registers its
// callbacks and destroyed when the plug-in is unloaded.
//
// A run: Start… asks the host to prepare data, then a dispatcher thread produces one job per
// instrument, formula entry and parameter combination into the queues of eight workers (at
// most five queued jobs each); each worker evaluates its jobs with its own calculation object
// and stores the results. jobsDone and progressFraction advance after every job; when all
// workers have ended the fraction becomes 1.5 and the dispatcher waits for Stop. Nothing here
// sleeps: producer, workers and dispatcher wait on condition variables.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/bar_cache.h"
#include "core/engine/eval_job.h"
#include "core/engine/job_context.h"
#include "core/engine/job_share.h"
#include "core/engine/result_store.h"
#include "core/engine/run_mode.h"
#include "core/scheme/period_id.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

inline constexpr int workerCount = 8;
inline constexpr std::size_t queueDepth = 5;

// How the engine does its work; no result, file or message shows which. Shared: the run's bars
// fetched once and shared by every job, each worker's buffers reused from job to job, a record
// that takes a job's parameters with the call calculated without the formula lock, a job put on
// the shortest queue. PerJob: every job fetches and copies its own bars and buffers, every
// calculation goes through the shared parameter slots under the lock, a job goes to the first
// queue with room; kept so that tests can show that both give the same results.
enum class EngineMechanics { Shared, PerJob };

class CEvalEngin {
public:
    CEvalEngin();
    // Ends an active run and waits for every thread of the engine.
    ~CEvalEngin();
    CEvalEngin(const CEvalEngin&) = delete;
    CEvalEngin& operator=(const CEvalEngin&) = delete;

    // Keeps the scheme (not owned; it must outlive the run) when size ≥ 239 bytes and copies
    // its instruments.
    void SetScheme(const std::uint8_t* scheme, std::size_t size);
    void SetFormula(const FormulaEntry& entry);
    void SetFormulas(const std::vector<FormulaEntry>& entries);

    // 1 when the run started or one is already active; 0 when the host refused (service 54) or
    // the user declined the optimisation question.
    int StartSingle();
    int StartCombination();
    int StartComposite();
    // Ends the run; results stay. Waits up to 3 s for the dispatcher; a run that has not ended
    // by then keeps the engine busy until it has. Returns 1.
    int Stop();
    // Asks the run to end as Stop() does and returns at once: the dispatcher and the workers
    // wind down meanwhile, and Stop() then waits for them.
    void BeginStop();
    void ClearResults();

    // True while a dispatcher thread exists (a run is active or has not been stopped).
    bool active() const;
    // Waits until progressFraction is 1.5 (all workers ended) or the timeout; true when ended.
    bool waitForCompletion(std::chrono::milliseconds timeout);

    ResultStore results;  // resultMap and signalMap under resultLock

    // What the paths of the last run were given: a job's settings and bars after the run
    // (barsOfJob) are those it was evaluated with. Valid until the next start.
    JobContext runContext();

    // The bars a capped (bar-by-bar) job keeps at most, from the next start on; 0 (the
    // default) reads the user's setting at every start (userBarLimit of userDir).
    void SetBarLimit(int limit) { m_barLimitOverride = limit; }
    // The limit the last start chose.
    int barLimit() const { return m_runBarLimit; }
    // Workers of the next runs, 1 to workerCount (others are taken as workerCount); by default
    // workerCount, or the environment variable KVT_WORKERS when it names such a number. For
    // measurements of how a run scales: the evaluation is the same with any number.
    void SetWorkerCount(int workers);
    int workerCountOfRuns() const { return m_workers; }
    // For tests that compare the two; Shared unless set. Not while a run is active.
    void SetMechanics(EngineMechanics mechanics) { m_mechanics = mechanics; }
    // The share of the jobs the next runs evaluate (job_share.h); every job unless set. jobsTotal
    // counts the share's jobs.
    void SetShare(JobShare share) { m_share = share; }
    // The positions the last run's share held in its producer's order, and the run's jobs.
    JobRange runRange() const { return m_runRange; }

    const std::vector<FormulaEntry>& formulas() const { return m_formulas; }
    const std::vector<InstrumentRef>& instruments() const { return m_instruments; }

private:
    struct WorkerSlot {
        int index = 0;
        std::thread thread;
        std::atomic<bool> alive{false};
        std::deque<EvalJob> queue;
        std::mutex queueLock;
        std::condition_variable ready;
    };

    int start(RunMode mode);
    bool prepareData(RunMode mode);
    void dispatcher(RunMode mode);
    void produceSingle();
    void produceComposite();
    void produceCombination();
    void enqueue(const EvalJob& job);
    // The queue the next job goes to; null when every queue of the run is full.
    WorkerSlot* queueFor();
    // Whether a job was taken from a queue since `seen` (or the run was cancelled) within
    // roomSpin.
    bool roomAppears(unsigned long seen) const;
    void worker(WorkerSlot& slot);
    void route(const JobContext& ctx, const EvalJob& job, CCalcBase& calc);
    void startWorkers();
    void finishProduction();

    WorkerSlot m_slots[workerCount];
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancel{false};
    std::vector<FormulaEntry> m_formulas;
    std::vector<FormulaEntry> m_runFormulas;  // the entries as the run started, for the workers
    std::vector<InstrumentRef> m_instruments;
    std::atomic<bool> m_producerDone{true};
    std::mutex formulaLock;
    const std::uint8_t* m_scheme = nullptr;
    std::size_t m_schemeSize = 0;
    SchemeHead m_runScheme{};

    std::thread m_dispatcher;
    std::mutex m_stateLock;
    std::condition_variable m_state;  // workers ended, cancel, dispatcher finished
    // Room in the queues for a waiting producer: a worker wakes it once its queue is down to
    // fewer than refillBelow jobs, and it then fills every queue again, instead of being woken
    // for every job taken.
    std::condition_variable m_room;
    static constexpr std::size_t refillBelow = 3;
    bool m_producerWaiting = false;  // under m_stateLock
    bool m_finished = true;          // the dispatcher has returned
    // Jobs taken from the queues: changed under m_stateLock, read without it by a producer
    // that looks for room before it sleeps.
    std::atomic<unsigned long> m_pops{0};
    // With a processor to spare beside the workers, a producer without room looks for it for up
    // to roomSpin before it sleeps: a worker then seldom has to wake it, which on a virtual
    // machine costs the worker as much as a tenth of a short job.
    bool m_spinForRoom = false;
    static constexpr std::chrono::microseconds roomSpin{200};
    bool m_timeDimension = false;
    RunMode m_mode = RunMode::Single;
    long long m_runSets = 0;  // parameter sets of a single run, counted at its start
    // What the run reads of the global state, copied when it starts.
    std::vector<CombinationItem> m_runItems;
    std::vector<CompositeDef> m_runComposites;
    std::map<std::string, std::vector<FormulaEntry>> m_runMembers;
    int m_runCompositeIndex = -1;
    std::uint16_t m_runCompositePeriod = defaultPeriod;
    bool m_runTradableBarwise = false;
    std::uint32_t m_runPriceAdjust = 1;
    int m_barLimitOverride = 0;
    int m_runBarLimit = barCap;
    int m_workers = workerCount;
    int m_runWorkers = workerCount;  // the workers of the active run
    EngineMechanics m_mechanics = EngineMechanics::Shared;
    EngineMechanics m_runMechanics = EngineMechanics::Shared;
    JobShare m_share;
    JobShare m_runShare;
    JobRange m_runRange;
    BarCache m_barCache;  // the run's bars; kept after it for its charts, emptied at a start
};

}  // namespace kvt
