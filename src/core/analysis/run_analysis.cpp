#include "core/analysis/run_analysis.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "core/analysis/analysis_pool.h"
#include "core/engine/bar_cache.h"
#include "core/engine/job_setting.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/wide_loops.h"

namespace kvt {
namespace {

// What the jobs of a run share: the reference bars and the multipliers, asked once.
class AnalysisSources {
public:
    explicit AnalysisSources(const JobContext& run) : m_run(run) {}

    float multiplier(const EvalJob& job) {
        // The jobs of a run come instrument by instrument.
        if (m_lastMultiplier && m_lastMarket == job.market &&
            std::memcmp(m_lastCode, job.code, sizeof m_lastCode) == 0)
            return m_lastMultiplier;
        m_lastMultiplier = multiplierOf(job);
        m_lastMarket = job.market;
        std::memcpy(m_lastCode, job.code, sizeof m_lastCode);
        return m_lastMultiplier;
    }

    float multiplierOf(const EvalJob& job) {
        auto key = std::make_pair(+job.market, std::string(fieldText(job.code)));
        auto found = m_multipliers.find(key);
        if (found != m_multipliers.end()) return found->second;
        host::InstrumentInfo info = host::instrumentInfo(job.code, job.market);
        float m = info.futuresLike ? static_cast<float>(std::max(info.multiplier, 1)) : 1.0f;
        return m_multipliers.emplace(key, m).first->second;
    }

    SharedBars reference(const SchemeHead& h, std::uint16_t period) {
        auto key = std::make_tuple(+h.referenceMarket, std::string(fieldText(h.referenceCode)),
                                   period, +h.startDate, +h.endDate);
        auto found = m_references.find(key);
        if (found != m_references.end()) return found->second;
        SharedBars bars = runBars(m_run.barCache, h.referenceCode, h.referenceMarket, period,
                                  DateStamp::fromDate(h.startDate), DateStamp::fromDate(h.endDate),
                                  static_cast<std::uint8_t>(m_run.priceAdjust));
        return m_references.emplace(key, bars).first->second;
    }

    std::optional<AnalysisCurve> curve(const EvalJob& job,
                                       const std::vector<TradeSignal>& signals) {
        std::optional<JobPath> path = jobPath(m_run, job);
        if (!path) return std::nullopt;
        std::optional<JobSetting> setting = jobSetting(m_run, job, *path);
        if (!setting) return std::nullopt;
        JobBarView bars = jobBarView(m_run, job, *setting);
        if (bars.size() <= 0) return std::nullopt;
        const SchemeHead& h = setting->scheme;
        AnalysisCurve c = markedEquity(signals, bars.data(), bars.size(), h.initialCapital,
                                       h.startDate, h.endDate, multiplier(job));
        SharedBars ref = reference(h, setting->period);
        if (ref && !ref->bars.empty())
            attachReference(c, ref->bars.data(), static_cast<int>(ref->bars.size()));
        return c;
    }

private:
    const JobContext& m_run;
    std::map<std::pair<int, std::string>, float> m_multipliers;
    float m_lastMultiplier = 0;  // 0: none yet
    std::uint16_t m_lastMarket = 0;
    char m_lastCode[sizeof(EvalJob::code)] = {};
    std::map<std::tuple<int, std::string, std::uint16_t, int, int>, SharedBars> m_references;
};

// The signals of jobs asked for mostly in the store's order: the entry after the last one found
// is tried before the map is searched.
class AnalysisSignalWalk {
public:
    explicit AnalysisSignalWalk(const ResultStore& store)
        : m_map(store.signalMap), m_next(m_map.begin()) {}

    const std::vector<TradeSignal>& of(const EvalJob& job) {
        static const std::vector<TradeSignal> none;
        auto found = m_next != m_map.end() && compareJobs(m_next->first, job) == 0
                         ? m_next
                         : m_map.find(job);
        if (found == m_map.end()) return none;
        m_next = std::next(found);
        return found->second;
    }

private:
    const SignalMap& m_map;
    SignalMap::const_iterator m_next;
};

}  // namespace

std::optional<AnalysisCurve> jobEquityCurve(const JobContext& run, const EvalJob& job,
                                            const std::vector<TradeSignal>& signals) {
    AnalysisSources sources(run);
    return sources.curve(job, signals);
}

std::uint16_t jobPeriod(const JobContext& run, const EvalJob& job) {
    std::optional<JobPath> path = jobPath(run, job);
    std::optional<JobSetting> setting = path ? jobSetting(run, job, *path) : std::nullopt;
    return setting ? setting->period : defaultPeriod;
}

namespace {

// A job's inputs once placed: its bars, settings and signals.
struct AnalysisJobSource {
    const BarRecord* bars = nullptr;
    int n = 0;
    double initialCapital = 0;
    int startDate = 0, endDate = 0;
    float multiplier = 1;
    const std::vector<TradeSignal>* signals = nullptr;
};

// The jobs of every row in one list, row by row: those of row r are
// jobs[first[r] .. first[r + 1]).
template <typename Job>
struct AnalysisRowJobs {
    std::vector<Job> jobs;
    std::vector<std::uint32_t> first;  // one more than the rows
    std::size_t count(std::size_t r) const { return first[r + 1] - first[r]; }
    const Job* begin(std::size_t r) const { return jobs.data() + first[r]; }
    const Job* end(std::size_t r) const { return jobs.data() + first[r + 1]; }
};

// Values past the last point in a row's equity and in the closes: a stretch's equity is written
// four points a step, the last step's points past the stretch written again by the stretch after
// it, or falling here after the last point.
constexpr std::size_t stretchPadding = 3;

// The points of the shared bars: the bars of the range, with their closes and their calendar.
struct AnalysisSharedPoints {
    std::vector<int> at;         // the bar of each point
    std::vector<double> closes;  // and stretchPadding zeros after the last
    AnalysisCalendar calendar;
    bool closesFinite = true;
    bool contiguous = false;  // the points are bars at.front() .. at.back()

    // Room for the points of n bars (the storage kept: only the values past the points before
    // are written), so that fill allocates nothing.
    void prepare(int n) {
        const auto size = static_cast<std::size_t>(std::max(n, 0));
        at.resize(size);
        closes.resize(size + stretchPadding);
        calendar.dates.resize(size);
        calendar.turns.resize(size);
        calendar.turnAt.resize(size);
    }
    // After prepare(n): the points made anew from the bars, the room cut to them. A value the
    // same as the one it replaces is not written: the threads that read the points last have
    // their storage in their caches, and a write takes it from every one of them.
    void fill(const BarRecord* bars, int n, int startDate, int endDate) {
        closesFinite = true;
        int* const atOut = at.data();
        double* const closeOut = closes.data();
        int* const dateOut = calendar.dates.data();
        std::uint8_t* const turnOut = calendar.turns.data();
        std::uint32_t* const turnAtOut = calendar.turnAt.data();
        std::size_t m = 0, turnCount = 0;
        int monthBefore = 0, yearBefore = 0;  // the point before's date over 100, over 10000
        for (int i = 0; i < n; ++i) {
            const int d = bars[i].stamp.yyyymmdd();
            if (d < startDate || d > endDate) continue;
            // A month begins at a point (not the first) whose month is not the point before's,
            // a year too where its year is not.
            std::uint8_t turn = 0;
            const int month = d / 100, year = d / 10000;
            if (m > 0) {
                if (monthBefore != month) turn = 1;
                if (yearBefore != year) turn = 3;
            }
            monthBefore = month;
            yearBefore = year;
            if (turn) keep(turnAtOut + turnCount++, static_cast<std::uint32_t>(m));
            keep(atOut + m, i);
            keep(dateOut + m, d);
            keep(turnOut + m, turn);
            const double close = bars[i].close;
            keep(closeOut + m, close);
            closesFinite = closesFinite && std::isfinite(close);
            ++m;
        }
        at.resize(m);
        closes.resize(m);
        closes.resize(m + stretchPadding, 0.0);
        calendar.dates.resize(m);
        calendar.turns.resize(m);
        calendar.turnAt.resize(turnCount);
        contiguous = !at.empty() && at.back() - at.front() + 1 == static_cast<int>(at.size());
    }

private:
    template <typename T>
    static void keep(T* into, T x) {
        if (std::memcmp(into, &x, sizeof x) != 0) *into = x;
    }
};

// A stripe's partial sum.
struct alignas(64) AnalysisPartial {
    std::vector<double> equity;
    std::vector<std::uint8_t> held;
    double start = 0;
};

// What a thread works in. A cache line of its own: the accumulator changes per point.
struct alignas(64) AnalysisScratch {
    std::vector<double> rowEquity;
    std::vector<std::uint8_t> rowHeld;
    std::vector<AnalysisRun> runs;
    std::vector<analysisdetail::BarRecordIndex> order;
    std::optional<AnalysisAccumulator> acc;
};

// The storage the figures on shared bars work in, kept from one analysis to the next: a page of
// storage made afresh is the system's to clear and map again at its first write (several
// microseconds each, hundreds of pages an analysis), a kept one is not. The analyses that run
// at the same time beside the one that has it work in storage of their own.
struct AnalysisWorkspace {
    AnalysisSharedPoints points;
    std::vector<AnalysisPartial> partials;
    std::vector<AnalysisScratch> scratch;
    std::vector<double> equity;  // the summary's
    std::vector<std::uint8_t> held;
    std::vector<AnalysisRun> runs;
    // Whether each job's records are in bar order, once one of its walks has looked.
    std::unique_ptr<std::atomic<std::uint8_t>[]> inOrder;
    std::size_t inOrderJobs = 0;

    std::size_t bytes() const {
        std::size_t b =
            points.at.capacity() * sizeof(int) + points.closes.capacity() * sizeof(double) +
            points.calendar.dates.capacity() * sizeof(int) + points.calendar.turns.capacity() +
            points.calendar.turnAt.capacity() * sizeof(std::uint32_t) +
            equity.capacity() * sizeof(double) + held.capacity() +
            runs.capacity() * sizeof(AnalysisRun) + inOrderJobs;
        for (const AnalysisPartial& p : partials)
            b += p.equity.capacity() * sizeof(double) + p.held.capacity();
        for (const AnalysisScratch& t : scratch)
            b += t.rowEquity.capacity() * sizeof(double) + t.rowHeld.capacity() +
                 t.runs.capacity() * sizeof(AnalysisRun) +
                 t.order.capacity() * sizeof(analysisdetail::BarRecordIndex);
        return b;
    }
};

// The process's workspace while no other analysis has it, else one of the caller's own. More
// than keptWorkspaceBytes is not kept.
class AnalysisWorkspaceLease {
public:
    static constexpr std::size_t keptWorkspaceBytes = std::size_t{64} << 20;

    AnalysisWorkspaceLease() : m_lock(sharedLock(), std::try_to_lock) {
        m_workspace = m_lock.owns_lock() ? &shared() : &m_own.emplace();
    }
    ~AnalysisWorkspaceLease() {
        for (AnalysisScratch& t : m_workspace->scratch) t.acc.reset();
        if (m_lock.owns_lock() && m_workspace->bytes() > keptWorkspaceBytes)
            *m_workspace = AnalysisWorkspace{};
    }
    AnalysisWorkspaceLease(const AnalysisWorkspaceLease&) = delete;
    AnalysisWorkspaceLease& operator=(const AnalysisWorkspaceLease&) = delete;

    AnalysisWorkspace& operator*() { return *m_workspace; }
    AnalysisWorkspace* operator->() { return m_workspace; }

private:
    static std::mutex& sharedLock() {
        static std::mutex lock;
        return lock;
    }
    static AnalysisWorkspace& shared() {
        static AnalysisWorkspace workspace;
        return workspace;
    }

    std::unique_lock<std::mutex> m_lock;
    std::optional<AnalysisWorkspace> m_own;
    AnalysisWorkspace* m_workspace = nullptr;
};

// The stretches of a job on the shared points [from, to) of its bars, each a line in the close:
// into eq, with the runs addRuns takes (runs and order: storage reused). Inlined into a plain
// and an AVX2 twin, the one the processor runs chosen at run time: both give the same bits (a
// product and a sum each, never fused).
[[gnu::always_inline]] inline void stretchesIn(const AnalysisJobSource& j, int from, int to,
                                               const double* __restrict close, bool closesFinite,
                                               double* __restrict eq,
                                               std::vector<AnalysisRun>& runs,
                                               std::vector<analysisdetail::BarRecordIndex>& order,
                                               std::atomic<std::uint8_t>* inOrder) {
    runs.clear();
    visitEquitySegments(
        *j.signals, j.n, from, to, j.initialCapital, j.multiplier, order,
        [&](int k0, int k1, double base, double slope, bool held) {
            // Most stretches are a few points: four a step, the last step running past the
            // stretch (see stretchPadding), rather than a step's worth and the rest one by one.
            using Quad = double __attribute__((vector_size(32)));
            const Quad b = {base, base, base, base}, m = {slope, slope, slope, slope};
            for (int k = k0; k < k1; k += 4) {
                Quad c;
                std::memcpy(&c, close + k, sizeof c);
                const Quad e = b + m * c;
                std::memcpy(eq + k, &e, sizeof e);
            }
            const bool constant = slope == 0 && closesFinite && std::isfinite(base);
            if (!constant && !runs.empty() && !runs.back().constant && runs.back().inMarket == held)
                return;  // one more stretch of the run before it
            runs.push_back({static_cast<std::uint32_t>(k0), constant, held});
        },
        inOrder);
}

void stretchesPlain(const AnalysisJobSource& j, int from, int to, const double* close,
                    bool closesFinite, double* eq, std::vector<AnalysisRun>& runs,
                    std::vector<analysisdetail::BarRecordIndex>& order,
                    std::atomic<std::uint8_t>* inOrder) {
    stretchesIn(j, from, to, close, closesFinite, eq, runs, order, inOrder);
}

KVT_WIDE_LOOP void stretchesWide(const AnalysisJobSource& j, int from, int to, const double* close,
                                 bool closesFinite, double* eq, std::vector<AnalysisRun>& runs,
                                 std::vector<analysisdetail::BarRecordIndex>& order,
                                 std::atomic<std::uint8_t>* inOrder) {
    stretchesIn(j, from, to, close, closesFinite, eq, runs, order, inOrder);
}

// The same stretches added into a stripe's sum, and its points in the market marked in held.
[[gnu::always_inline]] inline void stretchesAddedIn(
    const AnalysisJobSource& j, int from, int to, const double* __restrict close,
    double* __restrict into, std::uint8_t* __restrict held,
    std::vector<analysisdetail::BarRecordIndex>& order, std::atomic<std::uint8_t>* inOrder) {
    // The points in the market are marked a span at a time: the stretches in the market one
    // after another, most of a row's, make one span.
    int heldFrom = 0, heldTo = 0;
    visitEquitySegments(
        *j.signals, j.n, from, to, j.initialCapital, j.multiplier, order,
        [&](int k0, int k1, double base, double slope, bool inMarket)
            __attribute__((always_inline)) {
                // Four points a step, at multiples of four, so that the step a stretch shares
                // with the one before it is read where that one wrote it whole; the points of a
                // step outside the stretch add −0, which leaves every value as it is.
                using Quad = double __attribute__((vector_size(32)));
                using Lanes = long long __attribute__((vector_size(32)));
                const Quad b = {base, base, base, base}, m = {slope, slope, slope, slope};
                const Quad nothing = {-0.0, -0.0, -0.0, -0.0};
                const Lanes first = {k0, k0, k0, k0}, end = {k1, k1, k1, k1};
                for (int g = k0 & ~3; g < k1; g += 4) {
                    const Lanes lane = Lanes{0, 1, 2, 3} + g;
                    Quad c, sum;
                    std::memcpy(&c, close + g, sizeof c);
                    std::memcpy(&sum, into + g, sizeof sum);
                    const Quad e = b + m * c;
                    sum += ((lane >= first) & (lane < end)) ? e : nothing;
                    std::memcpy(into + g, &sum, sizeof sum);
                }
                if (!inMarket) return;
                if (k0 != heldTo) {
                    std::fill(held + heldFrom, held + heldTo, std::uint8_t{1});
                    heldFrom = k0;
                }
                heldTo = k1;
            },
        inOrder);
    std::fill(held + heldFrom, held + heldTo, std::uint8_t{1});
}

void stretchesAddedPlain(const AnalysisJobSource& j, int from, int to, const double* close,
                         double* into, std::uint8_t* held,
                         std::vector<analysisdetail::BarRecordIndex>& order,
                         std::atomic<std::uint8_t>* inOrder) {
    stretchesAddedIn(j, from, to, close, into, held, order, inOrder);
}

KVT_WIDE_LOOP void stretchesAddedWide(const AnalysisJobSource& j, int from, int to,
                                      const double* close, double* into, std::uint8_t* held,
                                      std::vector<analysisdetail::BarRecordIndex>& order,
                                      std::atomic<std::uint8_t>* inOrder) {
    stretchesAddedIn(j, from, to, close, into, held, order, inOrder);
}

// The figures of rows whose jobs all ran on the same bars with the same range, without their
// curves: every job streamed into its row, the rows' equities summed per bar for the summary.
// The rows are dealt into stripes (every eighth row from the first, from the second, ...; one
// stripe under sixteen rows), each summed in row order into a partial sum of its own, the
// partials then summed in stripe order: the summary's figures are the same bit for bit however
// many threads take the stripes (threads: 0 for the pool's, 1 for the calling thread alone).
// A stripe's sum is a chain, a row's figures are not: the stripes' sums and the rows' figures
// are separate pieces of work, any thread taking the next, so that more threads than stripes
// share the rows (a row of one job has its stretches walked once for each).
void figuresOnSharedBars(std::vector<AnalysisRow>& out,
                         const AnalysisRowJobs<AnalysisJobSource>& jobs, std::size_t summary,
                         AnalysisWorkspace& space, const AnalysisSettings& settings,
                         bool summaryCurve, unsigned threads,
                         std::optional<AnalysisPool::Ahead>& ahead) {
    const AnalysisSharedPoints& shared = space.points;
    if (jobs.jobs.empty()) return;
    const AnalysisJobSource* any = &jobs.jobs.back();
    const std::vector<int>& at = shared.at;
    const std::vector<double>& closes = shared.closes;
    const AnalysisCalendar& calendar = shared.calendar;
    const bool closesFinite = shared.closesFinite;
    const bool contiguous = shared.contiguous;
    const std::size_t points = at.size();
    const std::size_t stripes = out.size() < 16 ? 1 : 8;
    using Partial = AnalysisPartial;
    using Scratch = AnalysisScratch;
    std::vector<Partial>& partials = space.partials;
    partials.resize(stripes);
    for (Partial& p : partials) p.start = 0;
    // Every buffer the work needs is made here: the threads that take it allocate
    // nothing (a thread that allocates holds an allocator arena of its own from then on, which
    // the engine's threads would then not reuse).
    std::size_t mostRecords = 0;
    for (const AnalysisJobSource& j : jobs.jobs)
        mostRecords = std::max(mostRecords, j.signals->size());
    std::size_t yearCount = 1;
    for (std::uint32_t k : calendar.turnAt) yearCount += (calendar.turns[k] & 2) ? 1 : 0;
    AnalysisPool& pool = AnalysisPool::shared();
    const unsigned helpers = threads == 0 ? pool.helpers() : threads - 1;
    // A scratch for each thread that may take part.
    const std::size_t slots = std::min<std::size_t>(helpers, pool.helpers()) + 1;
    std::vector<Scratch>& scratch = space.scratch;
    if (scratch.size() < slots) scratch.resize(slots);
    for (std::size_t t = 0; t < slots; ++t) {
        Scratch& w = scratch[t];
        w.acc.emplace(0, settings, calendar);
        w.rowEquity.reserve(points + stretchPadding);
        w.rowHeld.reserve(points);
        w.runs.reserve(mostRecords + 2);
        w.order.reserve(mostRecords);
    }
    for (std::size_t t = 0; t < stripes; ++t) {
        partials[t].equity.reserve(points + stretchPadding);
        partials[t].held.reserve(points);
    }
    for (std::size_t r = 0; r < out.size(); ++r)
        if (r != summary && jobs.count(r) > 0) out[r].years.reserve(yearCount);
    if (space.inOrderJobs < jobs.jobs.size()) {
        space.inOrder = std::make_unique<std::atomic<std::uint8_t>[]>(jobs.jobs.size());
        space.inOrderJobs = jobs.jobs.size();
    }
    for (std::size_t k = 0; k < jobs.jobs.size(); ++k)
        space.inOrder[k].store(0, std::memory_order_relaxed);
    auto inOrderOf = [&](const AnalysisJobSource* j) {
        return &space.inOrder[static_cast<std::size_t>(j - jobs.jobs.data())];
    };
    const double* __restrict close = closes.data();
    // The equity of a row of several jobs, point by point, into the scratch; its start.
    auto severalJobs = [&](std::size_t r, Scratch& s) {
        std::fill(s.rowEquity.begin(), s.rowEquity.end(), 0.0);
        std::fill(s.rowHeld.begin(), s.rowHeld.end(), std::uint8_t{0});
        double start = 0;
        for (const AnalysisJobSource* jr = jobs.begin(r); jr != jobs.end(r); ++jr) {
            const AnalysisJobSource& j = *jr;
            std::size_t k = 0;
            start += j.initialCapital;
            visitMarkedEquity(*j.signals, j.bars, j.n, j.initialCapital, j.startDate, j.endDate,
                              j.multiplier, [&](const BarRecord&, double equity, bool inMarket) {
                                  s.rowEquity[k] += equity;
                                  s.rowHeld[k] |= inMarket ? 1 : 0;
                                  ++k;
                              });
        }
        return start;
    };
    const bool streamed = contiguous;  // rows of one job go stretch by stretch
    const bool wide = wideLoops();
    // The figures and years of row r.
    auto rowFigures = [&](std::size_t r, Scratch& s) {
        AnalysisAccumulator& acc = *s.acc;
        if (jobs.count(r) == 1 && streamed) {
            // A row of one job: the equity of each stretch between its records a line in the
            // close, a constant while no position moves with the close.
            const AnalysisJobSource& j = *jobs.begin(r);
            double* eq = s.rowEquity.data();
            (wide ? stretchesWide : stretchesPlain)(j, at.front(), at.back() + 1, close,
                                                    closesFinite, eq, s.runs, s.order,
                                                    inOrderOf(&j));
            std::vector<AnalysisRun>& runs = s.runs;
            acc.restart(j.initialCapital);
            acc.addRuns(eq, runs.data(), runs.size(), points);
        } else {
            acc.restart(severalJobs(r, s));
            acc.addAll(s.rowEquity.data(), s.rowHeld.data(), points);
        }
        out[r].figures = acc.figures();
        acc.years(out[r].years);
    };
    // The partial sum of stripe t: its rows' equities added in row order.
    auto stripeSum = [&](std::size_t t, Scratch& s) {
        Partial& part = partials[t];
        part.equity.assign(points + stretchPadding, 0.0);
        part.held.assign(points, 0);
        double* __restrict into = part.equity.data();
        std::uint8_t* heldSum = part.held.data();
        for (std::size_t r = t; r < out.size(); r += stripes) {
            if (r == summary || jobs.count(r) == 0) continue;
            if (jobs.count(r) == 1 && streamed) {
                const AnalysisJobSource& j = *jobs.begin(r);
                (wide ? stretchesAddedWide : stretchesAddedPlain)(
                    j, at.front(), at.back() + 1, close, into, heldSum, s.order, inOrderOf(&j));
                part.start += j.initialCapital;
            } else {
                part.start += severalJobs(r, s);
                for (std::size_t k = 0; k < points; ++k) {
                    into[k] += s.rowEquity[k];
                    heldSum[k] |= s.rowHeld[k];
                }
            }
        }
    };
    // The summary: the stripes' sums added in stripe order, made by the thread that ends the
    // last stripe while the others go on with the rows (its storage made here).
    std::vector<double>& equity = space.equity;
    std::vector<std::uint8_t>& held = space.held;
    std::vector<AnalysisRun>& runs = space.runs;
    std::optional<AnalysisAccumulator> summaryAcc;
    double summaryStart = 0;
    if (summary < out.size()) {
        equity.reserve(points);
        held.reserve(points);
        runs.reserve(points + 1);
        out[summary].years.reserve(yearCount);
        summaryAcc.emplace(0, settings, calendar);
    }
    auto summaryFigures = [&] {
        for (const Partial& p : partials) summaryStart += p.start;
        equity.assign(points, 0.0);
        held.assign(points, 0);
        for (const Partial& p : partials)
            for (std::size_t k = 0; k < points; ++k) {
                equity[k] += p.equity[k];
                held[k] |= p.held[k];
            }
        // Its runs: where a position is open in any row, and where in none.
        runs.clear();
        for (std::size_t k = 0; k < points; ++k)
            if (k == 0 || held[k] != held[k - 1])
                runs.push_back({static_cast<std::uint32_t>(k), false, held[k] != 0});
        AnalysisAccumulator& acc = *summaryAcc;
        acc.restart(summaryStart);
        acc.addRuns(equity.data(), runs.data(), runs.size(), points);
        out[summary].figures = acc.figures();
        acc.years(out[summary].years);
    };
    // The stripes' sums first (each a chain of its rows), then the rows, to whichever thread
    // asks next.
    const std::size_t items = stripes + out.size();
    std::atomic<std::size_t> next{0}, stripesDone{0};
    auto work = [&](std::size_t slot) {
        Scratch& s = scratch[slot];
        // Filled here, within the storage reserved: the thread that writes them touches them
        // first.
        s.rowEquity.assign(points + stretchPadding, 0.0);
        s.rowHeld.assign(points, 0);
        for (std::size_t i = next++; i < items; i = next++) {
            if (i < stripes) {
                stripeSum(i, s);
                if (++stripesDone == stripes && summaryAcc) summaryFigures();
                continue;
            }
            const std::size_t r = i - stripes;
            if (r != summary && jobs.count(r) > 0) rowFigures(r, s);
        }
    };
    if (ahead)
        ahead->run(slots, work);
    else
        pool.run(slots, helpers, work);
    if (summary >= out.size()) return;
    const double start = summaryStart;
    if (!summaryCurve) return;
    AnalysisCurve& c = out[summary].curve;
    c.startEquity = start;
    c.points.resize(points);
    for (std::size_t k = 0; k < points; ++k) {
        c.points[k].stamp = any->bars[at[k]].stamp;
        c.points[k].equity = equity[k];
        c.points[k].inMarket = held[k] != 0;
    }
    setDrawdowns(c);
}

}  // namespace

namespace {

// The jobs of each row: in the parameter-set view the stored jobs of the row's set, in the
// store's order, otherwise the row's own key (none for the summary row).
AnalysisRowJobs<const EvalJob*> rowJobsOf(const RowMap& rows, RowView view,
                                          const ResultStore& store) {
    AnalysisRowJobs<const EvalJob*> out;
    out.first.assign(rows.size() + 1, 0);
    if (view != RowView::ParameterSets) {
        out.jobs.reserve(rows.size());
        std::size_t i = 0;
        for (const auto& [key, result] : rows) {
            if (!isSummaryRow(key)) out.jobs.push_back(&key);
            out.first[++i] = static_cast<std::uint32_t>(out.jobs.size());
        }
        return out;
    }
    // The stored jobs come in the order of their sets, mostly: the row of the last one found and
    // the row after it are tried first (the row after first where the last job began a row: a
    // set of one job each), the map searched only when neither is the job's.
    std::vector<std::pair<std::uint32_t, const EvalJob*>> found;  // row, job
    found.reserve(store.resultMap.size());
    std::vector<std::pair<const EvalJob*, std::uint32_t>> byAddress;  // made at the first search
    auto last = rows.begin();
    std::uint32_t lastRow = 0;
    bool rowPerJob = false;                                            // the last job began its row
    constexpr std::uint8_t setOnly = keymask::market | keymask::code;  // a job's set
    for (const auto& [job, result] : store.resultMap) {
        if (last == rows.end()) break;
        auto next = std::next(last);
        const bool nextTried = rowPerJob && next != rows.end();
        if (nextTried && compareJobs(job, next->first, setOnly) == 0) {
            last = next;
            ++lastRow;
        } else if (compareJobs(job, last->first, setOnly) == 0) {
            rowPerJob = false;
        } else {
            rowPerJob = true;
            if (!nextTried && next != rows.end() && compareJobs(job, next->first, setOnly) == 0) {
                last = next;
                ++lastRow;
            } else {
                EvalJob probe = job;
                probe.keyMask = setOnly;
                auto hit = rows.find(probe);
                if (hit == rows.end()) continue;
                if (byAddress.empty()) {
                    byAddress.reserve(rows.size());
                    std::uint32_t i = 0;
                    for (const auto& row : rows) byAddress.emplace_back(&row.first, i++);
                    std::sort(byAddress.begin(), byAddress.end());
                }
                last = hit;
                lastRow = std::lower_bound(byAddress.begin(), byAddress.end(),
                                           std::make_pair(&hit->first, std::uint32_t{0}))
                              ->second;
            }
        }
        if (isSummaryRow(last->first)) continue;
        found.emplace_back(lastRow, &job);
        ++out.first[lastRow + 1];
    }
    for (std::size_t r = 0; r < rows.size(); ++r) out.first[r + 1] += out.first[r];
    out.jobs.resize(found.size());
    std::vector<std::uint32_t> fill(out.first.begin(), out.first.end() - 1);
    for (const auto& [row, job] : found) out.jobs[fill[row]++] = job;
    return out;
}

}  // namespace

std::vector<AnalysisRow> analyseRows(const JobContext& run, const RowMap& rows, RowView view,
                                     const ResultStore& store, const AnalysisOptions& options) {
    // The helpers for the figures on shared bars, woken while their work is made ready.
    std::optional<AnalysisPool::Ahead> ahead;
    if (!options.keepCurves) {
        AnalysisPool& pool = AnalysisPool::shared();
        const unsigned helpers = options.threads == 0 ? pool.helpers() : options.threads - 1;
        if (helpers > 0) ahead.emplace(pool, helpers);
    }
    // A piece of the making ready that nothing before the figures needs goes to a helper woken
    // already, while this thread goes on.
    auto aside = [&](std::function<void()> task) {
        if (ahead) return ahead->aside(std::move(task));
        task();
        return -1;
    };
    auto join = [&](int piece) {
        if (ahead) ahead->join(piece);
    };
    // The rows' entries, made once the jobs are placed (while a helper makes the shared points),
    // or before the curves are.
    std::vector<AnalysisRow> out;
    std::size_t summary = rows.size();
    auto makeRows = [&] {
        if (out.size() == rows.size()) return;
        out.clear();
        out.reserve(rows.size());
        for (const auto& [key, result] : rows) {
            if (isSummaryRow(key)) summary = out.size();
            out.emplace_back().key = key;
        }
    };
    const AnalysisRowJobs<const EvalJob*> jobsOf = rowJobsOf(rows, view, store);
    std::uint16_t period = defaultPeriod;
    if (!jobsOf.jobs.empty()) period = jobPeriod(run, *jobsOf.jobs.front());
    AnalysisSettings settings;
    settings.riskFreePct = options.riskFreePct;

    AnalysisSources sources(run);
    if (!options.keepCurves) {
        // Without curves, and every job on the same bars and range: streamed.
        AnalysisRowJobs<AnalysisJobSource> placed;
        AnalysisSignalWalk signals(store);
        placed.jobs.reserve(jobsOf.jobs.size());
        placed.first.assign(rows.size() + 1, 0);
        // The shared points, made aside from the bars of the first job placed.
        std::optional<AnalysisWorkspaceLease> space;
        int pointsMade = -1;
        const BarRecord* bars = nullptr;
        int n = 0, start = 0, end = 0;
        bool shared = true, first = true;
        struct PlacedSetting {
            JobSetting setting;
            JobBarView bars;
            bool ok = false;
        };
        std::map<EvalJob, PlacedSetting, JobLess> placedSettings;
        const PlacedSetting* lastSetting = nullptr;  // the setting of the last job placed
        EvalJob lastProbe{};
        const SchemeHead* referenceScheme = nullptr;  // the settings the reference is read by
        std::uint16_t referencePeriod = defaultPeriod;
        for (std::size_t r = 0; r < rows.size() && shared; ++r) {
            for (const EvalJob* const* jr = jobsOf.begin(r); jr != jobsOf.end(r); ++jr) {
                const EvalJob& job = **jr;
                // The jobs of one instrument and entry share their setting and bars; they come
                // one after another.
                if (!lastSetting || compareJobs(job, lastProbe, keymask::params) != 0) {
                    EvalJob probe = job;
                    probe.keyMask = keymask::params;
                    auto known = placedSettings.find(probe);
                    if (known == placedSettings.end()) {
                        std::optional<JobPath> path = jobPath(run, job);
                        std::optional<JobSetting> setting =
                            path ? jobSetting(run, job, *path) : std::nullopt;
                        PlacedSetting ps;
                        if (setting) {
                            ps.setting = *setting;
                            ps.bars = jobBarView(run, job, *setting);
                            ps.ok = true;
                        }
                        EvalJob stored = job;
                        stored.keyMask = 0;
                        known = placedSettings.emplace(stored, std::move(ps)).first;
                    }
                    lastSetting = &known->second;
                    lastProbe = probe;
                }
                if (!lastSetting->ok) continue;
                const JobBarView& barView = lastSetting->bars;
                if (barView.size() <= 0) continue;
                const SchemeHead& h = lastSetting->setting.scheme;
                if (!referenceScheme) {
                    referenceScheme = &lastSetting->setting.scheme;
                    referencePeriod = lastSetting->setting.period;
                }
                if (first) {
                    bars = barView.data(), n = barView.size(), start = h.startDate, end = h.endDate;
                    first = false;
                    space.emplace();
                    AnalysisSharedPoints& points = (*space)->points;
                    points.prepare(n);
                    // One period for all: its bars per year from the shared bars.
                    pointsMade = aside([&] {
                        points.fill(bars, n, start, end);
                        settings.barsPerYear = barsPerYearOf(period, points.calendar);
                    });
                }
                if (barView.data() != bars || barView.size() != n || h.startDate != start ||
                    h.endDate != end) {
                    shared = false;
                    break;
                }
                placed.jobs.push_back({barView.data(), barView.size(), h.initialCapital,
                                       h.startDate, h.endDate, sources.multiplier(job),
                                       &signals.of(job)});
            }
            placed.first[r + 1] = static_cast<std::uint32_t>(placed.jobs.size());
        }
        makeRows();
        join(pointsMade);
        if (shared && !first) {
            figuresOnSharedBars(out, placed, summary, **space, settings, options.summaryCurve,
                                options.threads, ahead);
            ahead.reset();
            if (options.summaryCurve && summary < out.size() && referenceScheme) {
                SharedBars ref = sources.reference(*referenceScheme, referencePeriod);
                if (ref && !ref->bars.empty())
                    attachReference(out[summary].curve, ref->bars.data(),
                                    static_cast<int>(ref->bars.size()));
            }
            return out;
        }
    }

    ahead.reset();
    makeRows();
    // With curves: each job's, the rows' sums, the summary's sum of the rows.
    std::vector<std::vector<AnalysisCurve>> parts(out.size());
    AnalysisSignalWalk signals(store);
    for (std::size_t r = 0; r < out.size(); ++r)
        for (const EvalJob* const* jr = jobsOf.begin(r); jr != jobsOf.end(r); ++jr)
            if (std::optional<AnalysisCurve> c = sources.curve(**jr, signals.of(**jr)))
                parts[r].push_back(std::move(*c));
    std::vector<const AnalysisCurve*> all;
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i == summary) continue;
        if (parts[i].size() == 1) {
            out[i].curve = std::move(parts[i].front());
        } else {
            std::vector<const AnalysisCurve*> p;
            for (const AnalysisCurve& c : parts[i]) p.push_back(&c);
            out[i].curve = combinedCurve(p);
        }
        parts[i].clear();
        parts[i].shrink_to_fit();
        all.push_back(&out[i].curve);
    }
    if (summary < out.size()) out[summary].curve = combinedCurve(all);
    for (AnalysisRow& row : out) {
        settings.barsPerYear = barsPerYearOf(period, row.curve);
        row.figures = analysisFigures(row.curve, settings);
        row.years = yearMonthTable(row.curve);
    }
    if (!options.keepCurves)
        for (std::size_t i = 0; i < out.size(); ++i)
            if (!(options.summaryCurve && i == summary)) out[i].curve.points = {};
    return out;
}

std::optional<AnalysisRow> analyseRow(const JobContext& run, const RowMap& rows, RowView view,
                                      const EvalJob& row, const ResultStore& store,
                                      double riskFreePct) {
    auto found = rows.find(row);
    if (found == rows.end()) return std::nullopt;
    RowMap one;
    if (isSummaryRow(found->first))
        one = rows;
    else
        one.emplace(found->first, found->second);
    std::vector<AnalysisRow> done = analyseRows(run, one, view, store, {riskFreePct, true});
    for (AnalysisRow& r : done)
        if (compareJobs(r.key, found->first) == 0 && isSummaryRow(r.key) == isSummaryRow(row))
            return std::move(r);
    return std::nullopt;
}

}  // namespace kvt
