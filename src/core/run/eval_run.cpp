/*
 * Drives one evaluation run on an engine it refers to but does not own. start() checks the
 * request, publishes its mode in the global state, hands over the scheme and formulas and starts
 * the engine. progress() then reads the shared counters until stop() fixes the outcome, and
 * beginStop() may come first to split the wait. The free functions build rows and texts from a
 * request and a result store, and rows() and list() call them with the run's own. rangeCoverage()
 * asks the host which instruments have bars.
 */
#include "core/run/eval_run.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/results/result_list.h"
#include "core/scheme/period_id.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"

namespace kvt {
namespace {

// The global state the engine reads when a run starts, from the request.
void setModeFlags(const RunRequest& r) {
    // Both flags are written for every mode, so a single run clears what an earlier combination or
    // composite run had set.
    combinationMode = r.mode == RunMode::Combination ? 1 : 0;
    compositeMode = r.mode == RunMode::Composite ? 1 : 0;
    if (r.mode == RunMode::Composite) {
        compositeIndex = r.compositeIndex;
        compositePeriod = r.compositePeriod;
    }
    if (r.mode == RunMode::Combination) combinations.combinationItems = r.items;
    // The tradable flags can be 1 only in a single run; in the other modes they are reset to 0
    // whatever the request says.
    bool single = r.mode == RunMode::Single;
    tradableSelected = single && r.tradable ? 1 : 0;
    tradableBarwise = single && r.tradable && r.barwise ? 1 : 0;
    tradableHasAccountFunctions = single && r.accountFunctions ? 1 : 0;
    timeDimensionMode = r.mode != RunMode::Combination && r.timeDimension ? 1 : 0;
    priceAdjustMode = r.priceAdjust;
}

// One instrument of a run with the range and period it is evaluated over.
struct RunInstrument {
    InstrumentRef instrument;
    int start = 0, end = 0;
    std::uint16_t period = defaultPeriod;
};

// The order of the items or instruments is kept, because rangeCoverage() works out from an
// instrument's position which jobs belong to it.
std::vector<RunInstrument> runInstruments(const RunRequest& r) {
    std::vector<RunInstrument> out;
    if (r.mode == RunMode::Combination) {
        for (const CombinationItem& item : r.items) {
            SchemeHead h = zeroed<SchemeHead>();
            // Each item has its own dates and period, so the request's scheme is not consulted for
            // a combination.
            loadItemSettings(h, item);
            out.push_back({item.instrument, h.startDate, h.endDate, item.formula.period});
        }
        return out;
    }
    SchemeHead h = r.scheme.head();
    for (const InstrumentRef& ins : r.scheme.instruments())
        out.push_back({ins, h.startDate, h.endDate, runPeriod(r)});
    return out;
}

}  // namespace

std::string progressText(const RunProgress& p) {
    char b[96];
    // A negative time counts as 0 and fractions are cut off: 75.9 seconds show as 01:15. There is
    // no hour field, so 3700 seconds show as 61:40.
    int s = static_cast<int>(std::max(0.0, p.elapsedSeconds));
    std::snprintf(b, sizeof b, "%ld/%.f %02d:%02d", static_cast<long>(p.jobsDone),
                  static_cast<double>(p.jobsTotal), s / 60, s % 60);
    return b;
}

EvalRun::~EvalRun() {
    if (m_started && !m_stopped) stop();
}

StartCheck EvalRun::start(RunRequest request) {
    if (m_started && !m_stopped) stop();
    // A stopped run whose workers had not ended within the engine's wait keeps the engine busy,
    // and the engine answers a start with "already running": the new run would then show the
    // old one's results. Wait for it to end first.
    while (m_engine.active()) m_engine.Stop();
    // Cleared before the checks, so that after a refusal the object counts as not started and
    // stop() returns an empty outcome.
    m_started = m_stopped = m_stopBegun = false;
    m_outcome = {};
    m_request = std::move(request);
    // The marker is recomputed over whatever the caller set, and before checkStart() sees the
    // request. Later it decides between rows per job and rows per parameter set.
    for (FormulaEntry& e : m_request.formulas) e.optimiseMarker = hasParamsToOptimise(e) ? 1 : 0;
    StartCheck check = checkStart(m_request);
    if (!check.ok()) return check;
    if (m_request.mode == RunMode::Single) {
        const FormulaEntry& first = m_request.formulas.front();
        const tag_INDEXINFO* info = calcInterface->GetIndexInfo(first.type, first.number);
        if (info && (info->flags & indexFlagBarwise))
            ShowMessage(nullptr, gbk("公式中含有逐K线运行函数，评测可能需要更多时间"),
                        mb::ok | mb::iconInformation);
        // An optimised run lists parameter sets, which have no time dimension.
        if (first.optimiseMarker) m_request.timeDimension = false;
    }
    // Must follow the change to timeDimension above, since the flags are copied from the request
    // here.
    setModeFlags(m_request);

    m_scheme = m_request.scheme;
    // Only the engine's copy loses period and price adjustment. m_request.scheme keeps them, and
    // the adjustment reaches the engine through priceAdjustMode.
    m_scheme.editHead([](SchemeHead& h) { h.period = h.priceAdjust = 0; });
    m_engine.SetScheme(m_scheme.data(), m_scheme.size());
    // A negative limit is passed on as 0.
    m_engine.SetBarLimit(std::max(m_request.barLimit, 0));
    if (m_request.mode == RunMode::Single) m_engine.SetFormulas(m_request.formulas);
    // An ended run leaves the fraction at 1.5. Without this reset before the start, a first poll
    // could take the new run for ended.
    progressFraction = 0.0f;
    m_startTime = std::chrono::steady_clock::now();
    int answer = 0;
    switch (m_request.mode) {
        case RunMode::Single:
            answer = m_engine.StartSingle();
            break;
        case RunMode::Composite:
            answer = m_engine.StartComposite();
            break;
        case RunMode::Combination:
            answer = m_engine.StartCombination();
            break;
    }
    if (answer != 1) {
        // m_started is still false here, so neither stop() nor the destructor would stop the
        // engine later; it has to be done now.
        m_engine.Stop();
        return {StartRefusal::HostRefused};
    }
    m_started = true;
    return {};
}

RunProgress EvalRun::progress() const {
    // Once stopped, the counts and the time come from the outcome, so a later change to the global
    // counters does not alter them.
    if (m_stopped)
        return {m_outcome.jobsDone, m_outcome.jobsTotal, progressFraction.load(),
                m_outcome.elapsedSeconds};
    RunProgress p;
    p.jobsDone = jobsDone.load();
    p.jobsTotal = jobsTotal.load();
    p.fraction = progressFraction.load();
    if (m_started)
        p.elapsedSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_startTime).count();
    return p;
}

bool EvalRun::waitForEnd(std::chrono::milliseconds timeout) {
    // Without a running evaluation there is nothing to wait for, and the answer is true at once.
    if (!m_started || m_stopped) return true;
    return m_engine.waitForCompletion(timeout);
}

void EvalRun::beginStop() {
    if (!m_started || m_stopped || m_stopBegun) return;
    // The progress is saved before the engine is asked to end. Afterwards the fraction would pass
    // 1.05 as the workers finish, and an interrupted run would look complete.
    m_beforeStop = progress();
    m_stopBegun = true;
    m_engine.BeginStop();
}

RunOutcome EvalRun::stop() {
    if (!m_started || m_stopped) return m_outcome;
    // Whether the end had come is decided before Stop: a stop always ends the workers.
    RunProgress before = m_stopBegun ? m_beforeStop : progress();
    m_engine.Stop();
    m_outcome.interrupted = !before.ended();
    m_outcome.jobsDone = jobsDone.load();
    m_outcome.jobsTotal = jobsTotal.load();
    // progress() must be called before m_stopped is set: after that it would return the outcome's
    // own time, which is not filled in yet.
    m_outcome.elapsedSeconds = progress().elapsedSeconds;
    m_stopped = true;
    return m_outcome;
}

RowView runView(const RunRequest& request) {
    if (request.mode == RunMode::Combination) return RowView::Combination;
    if (request.mode != RunMode::Single || request.formulas.empty()) return RowView::Instruments;
    // Relies on the marker that start() writes; a request that has not been through start() must
    // already carry it.
    return request.formulas.front().optimiseMarker ? RowView::ParameterSets : RowView::Instruments;
}

std::vector<std::string> runListHeaders(const RunRequest& request) {
    std::vector<std::string> headers;
    for (const ListColumn& c : mainListColumns(runView(request))) headers.push_back(c.header);
    return headers;
}

RunRows runRows(const RunRequest& request, const ResultStore& store) {
    RunRows out;
    out.view = runView(request);
    // Composite and combination runs list every stored result, while a single run is narrowed
    // below to its first formula.
    if (request.mode != RunMode::Single || request.formulas.empty()) {
        out.rows = buildAllRows(store.resultMap, store.signalMap);
        return out;
    }
    const FormulaEntry& shown = request.formulas.front();
    EvalJob rowTemplate{};
    rowTemplate.formulaId = shown.id;
    rowTemplate.type = shown.type;
    rowTemplate.number = shown.number;
    // The template holds only the formula's id, type and number; the mask says which parts of a
    // key are compared with it.
    rowTemplate.keyMask = runTemplateMask;
    out.rows = buildRows(rowTemplate, out.view, store.resultMap, store.signalMap);
    return out;
}

ListTexts runList(const RunRequest& request, const RunRows& rows) {
    if (rows.view == RowView::Combination) {
        // The period table is fetched for a combination only, whose items may each have a
        // different period.
        PeriodTable periods{};
        host::fetchPeriodTable(periods);
        return combinationList(rows.rows,
                               {&request.items, &composites.compositeFormulas, &periods});
    }
    std::string name;
    if (request.mode == RunMode::Single && !request.formulas.empty())
        name = fieldText(request.formulas.front().shortName);
    return mainList(rows.view, rows.rows, name);
}

RunRows EvalRun::rows() const {
    return runRows(m_request, m_engine.results);
}

ListTexts EvalRun::list(const RunRows& rows) const {
    return runList(m_request, rows);
}

RangeCoverage EvalRun::rangeCoverage(std::optional<JobRange> share) const {
    RangeCoverage c;
    auto adjust = static_cast<std::uint8_t>(m_request.priceAdjust);
    const std::vector<RunInstrument> instruments = runInstruments(m_request);
    // Every instrument (item) has as many positions in the producer's order as every other.
    const long long count = static_cast<long long>(instruments.size());
    // Jobs per instrument. With 300 jobs, 3 instruments and a share from 100 to 200, each is 100:
    // instrument 0 ends at 100 and is skipped, instrument 1 is kept, and instrument 2 starts at
    // 200 and is skipped. Without a share, or when the division gives 0, no instrument is skipped.
    const long long each = share && count > 0 ? share->total / count : 0;
    for (long long i = 0; i < count; ++i) {
        if (each > 0 && (i * each >= share->end || (i + 1) * each <= share->first)) continue;
        const RunInstrument& r = instruments[static_cast<std::size_t>(i)];
        // The first instrument sets the start outright, because the initial 0 would win every
        // minimum. The end needs no such case, as it takes the maximum.
        c.rangeStart = c.instruments == 0 ? r.start : std::min(c.rangeStart, r.start);
        c.rangeEnd = std::max(c.rangeEnd, r.end);
        ++c.instruments;
        const char* code = r.instrument.code;
        BarRecord last{};
        // Asks for a single bar with open dates, so dataLast covers bars outside the run's range
        // too. If none comes back, dataLast stays as it was.
        if (host::fetchBars(code, r.instrument.market, r.period, &last, 1, DateStamp{}, DateStamp{},
                            adjust) == 1)
            c.dataLast = std::max(c.dataLast, last.stamp.yyyymmdd());
        if (host::barCount(code, r.instrument.market, r.period, DateStamp::fromDate(r.start),
                           DateStamp::fromDate(r.end), adjust) > 0)
            continue;
        ++c.withoutBars;
        // The whole history is loaded only for an instrument with no bar in its range, since just
        // its first date is wanted.
        std::vector<BarRecord> all =
            host::bars(code, r.instrument.market, r.period, DateStamp{}, DateStamp{}, adjust);
        if (!all.empty()) {
            int first = all.front().stamp.yyyymmdd();
            // 0 stands for no date yet and is replaced, not compared.
            c.dataFirst = c.dataFirst == 0 ? first : std::min(c.dataFirst, first);
        }
    }
    return c;
}

}  // namespace kvt
