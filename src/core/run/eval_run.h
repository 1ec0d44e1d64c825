#pragma once
// One evaluation run from start to results, as the main window and the command line drive it:
// start (the checks, the global mode flags, SetScheme/SetFormulas and the engine's start),
// follow its progress, stop it, and read what it left.
//
// Nothing here blocks but waitForEnd(): a window polls progress() from a timer and calls stop()
// once progress().ended() (or when the user presses stop); the command line may wait instead.
// All calls come from one thread, the one that started the run.

#include <chrono>
#include <optional>
#include <string>

#include "core/engine/eval_engine.h"
#include "core/results/export_file.h"
#include "core/results/result_rows.h"
#include "core/run/run_request.h"

namespace kvt {

struct RunProgress {
    int jobsDone = 0;
    float jobsTotal = 0;
    float fraction = 0;  // progressFraction: jobsDone / jobsTotal, 1.5 once every worker ended
    double elapsedSeconds = 0;
    // The engine has signalled the end of the run (the fraction is above 1.05).
    bool ended() const { return fraction > 1.05f; }
};

// "%ld/%.f %02d:%02d": jobs done, jobs in total, elapsed minutes and seconds (truncated).
std::string progressText(const RunProgress& progress);

// How a run ended, fixed by stop().
struct RunOutcome {
    bool interrupted = false;  // stopped before the engine signalled the end
    int jobsDone = 0;          // jobs finished (a job cut short by the stop counts as finished)
    float jobsTotal = 0;
    double elapsedSeconds = 0;
};

// The rows a results window lists for the run, and which kind they are.
struct RunRows {
    RowView view = RowView::Instruments;
    RowMap rows;
};

// Instruments of the run whose range holds no bar, and where the data of the run's
// instruments lies. Dates are yyyymmdd.
struct RangeCoverage {
    int instruments = 0;  // instruments (combination items) of the run
    int withoutBars = 0;  // of them, those without a bar in their range
    int rangeStart = 0;   // the earliest start and the latest end of their ranges
    int rangeEnd = 0;
    int dataLast = 0;   // the latest bar of any of them; 0 when none has a bar
    int dataFirst = 0;  // the earliest bar of those without a bar in their range; 0 when none
};

// The rows of a run's results as the results window builds them (EvalRun::rows), and their
// list texts (EvalRun::list), for results that were not left by an engine of this process: a
// run evaluated in shards and merged.
RunRows runRows(const RunRequest& request, const ResultStore& store);
ListTexts runList(const RunRequest& request, const RunRows& rows);
// The kind of rows runRows gives, and the headers of their list.
RowView runView(const RunRequest& request);
std::vector<std::string> runListHeaders(const RunRequest& request);

class EvalRun {
public:
    explicit EvalRun(CEvalEngin& engine) : m_engine(engine) {}
    // Stops a run still active: the engine must not outlive the scheme it was handed.
    ~EvalRun();
    EvalRun(const EvalRun&) = delete;
    EvalRun& operator=(const EvalRun&) = delete;

    // Checks the request (checkStart), writes its mode flags into the global state, hands the
    // scheme and the formulas to the engine and starts it. A formula with bar-by-bar functions
    // is announced with an information message first, as the window does. On a refusal nothing
    // is started; HostRefused leaves the global flags set, as the window's start does.
    StartCheck start(RunRequest request);

    // The run's progress values and the time since start() (frozen by stop()).
    RunProgress progress() const;
    // Waits up to timeout for the engine's end signal; true when it has come. For callers that
    // may block (the command line); a window polls progress() instead.
    bool waitForEnd(std::chrono::milliseconds timeout);
    // Stops the engine (results stay) and fixes the outcome. Safe to call more than once.
    RunOutcome stop();
    // The first half of stop(): the engine is asked to end, its threads wind down while the
    // caller goes on (an ended run's results and rows may be read meanwhile), and stop() then
    // waits for them. The outcome is fixed as of this call.
    void beginStop();

    bool started() const { return m_started; }
    const RunRequest& request() const { return m_request; }
    // The record the engine was handed: the request's scheme with bytes 0 to 3 zero.
    const SchemeRecord& evaluatedScheme() const { return m_scheme; }
    const RunOutcome& outcome() const { return m_outcome; }

    // After stop(): the stored results and the run's notices.
    const ResultStore& results() const { return m_engine.results; }
    CEvalEngin& engine() { return m_engine; }
    // After stop(): the rows as the results window builds them. A single run lists the first
    // formula entry's results, per job, or per parameter set when that entry is optimised; the
    // other runs list every result.
    RunRows rows() const;
    // The list texts (GBK) of rows, as the results window shows them.
    ListTexts list(const RunRows& rows) const;
    // Which instruments of the request have bars in their range (a job may still leave a result
    // without: it is computed on the extra bars before the range). Asks the host for each; with
    // a share of the run's jobs (the engine's runRange() once a shard has run), for those with
    // a job in the share.
    RangeCoverage rangeCoverage(std::optional<JobRange> share = std::nullopt) const;

private:
    CEvalEngin& m_engine;
    RunRequest m_request;
    SchemeRecord m_scheme;
    bool m_started = false;
    bool m_stopped = false;
    bool m_stopBegun = false;
    RunProgress m_beforeStop;  // the progress when beginStop() was called
    std::chrono::steady_clock::time_point m_startTime{};
    RunOutcome m_outcome;
};

}  // namespace kvt
