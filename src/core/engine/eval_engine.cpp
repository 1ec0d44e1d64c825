#include "core/engine/eval_engine.h"

#if defined(__linux__)
#include <sched.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "core/engine/account_maps.h"
#include "core/engine/composite_path.h"
#include "core/engine/job_setting.h"
#include "core/engine/job_steps.h"
#include "core/engine/optimisation.h"
#include "core/engine/ordinary_path.h"
#include "core/engine/tradable_path.h"
#include "core/facade/host_facade.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"

namespace kvt {
namespace {

// The processors this process may run on (its affinity), or the machine's.
unsigned usableProcessors() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::thread::hardware_concurrency();
}

bool isNonStock(std::uint8_t market) {
    return market > 2;
}

// A job of an entry (with its parameters' current values) on an instrument.
EvalJob jobOf(const FormulaEntry& entry, int number, const InstrumentRef& ins) {
    // The number is passed separately because a combination item may resolve to a different
    // library number than the one stored in its entry.
    EvalJob job{};
    job.formulaId = entry.id;
    job.market = ins.market;
    std::memcpy(job.code, ins.code, 22);
    std::memcpy(job.name, ins.name, 44);
    job.type = entry.type;
    job.number = number;
    job.paramCount = entry.paramCount;
    // paramCount is copied as stored, but the loop uses the bounded count so that a large stored
    // value cannot run past the arrays.
    for (int k = 0; k < boundedParamCount(entry); ++k) job.params[k] = entry.params[k].value;
    job.conditionLineA = entry.conditionLineA;
    job.conditionOp = entry.conditionOp;
    job.conditionLineB = entry.conditionLineB;
    job.conditionConstant = entry.conditionConstant;
    return job;
}

// Whether the single producer makes jobs of an entry: a formula of the library with an id.
bool producesJobs(const FormulaEntry& entry, CMainCalcInterface* library) {
    // Without a library the count is 0 and the range test below rejects the entry.
    int count = library ? library->GetIndexNum(entry.type) : 0;
    return entry.number >= 0 && entry.number < count && entry.id != 0;
}

// Refuses a start the way user errors are refused: a message, nothing started.
int refuseStart(const char* utf8Text) {
    ShowMessage(nullptr, gbk(utf8Text), mb::ok | mb::iconExclamation);
    return 0;
}

}  // namespace

CEvalEngin::CEvalEngin() {
    for (int i = 0; i < workerCount; ++i) m_slots[i].index = i;
    if (const char* workers = std::getenv("KVT_WORKERS")) SetWorkerCount(std::atoi(workers));
}

void CEvalEngin::SetWorkerCount(int workers) {
    m_workers = workers >= 1 && workers <= workerCount ? workers : workerCount;
}

// Stop waits three seconds at most, so the join here covers a slower run. Results are cleared
// after it, when no worker can still add to them.
CEvalEngin::~CEvalEngin() {
    Stop();
    if (m_dispatcher.joinable())
        m_dispatcher.join();  // however long it takes: no thread outlives us
    results.clear();
}

// Keeps the caller's pointer but copies the instruments at once. The bytes must stay valid for
// later starts, which read the head from them again. The producers read m_instruments directly, so
// this must not be called during a run. A null or too short record leaves the former scheme in
// place.
void CEvalEngin::SetScheme(const std::uint8_t* scheme, std::size_t size) {
    if (!scheme || size < schemeMinimumSize) return;
    m_scheme = scheme;
    m_schemeSize = size;
    std::int32_t n;
    std::memcpy(&n, scheme + schemeHeadSize, sizeof n);
    // The stored count is limited by the space really present: a count of 500 in a record with
    // room for 300 gives 300, and a negative count gives none.
    std::size_t slots = (size - schemeInstrumentsOffset) / sizeof(InstrumentRef);
    std::size_t count = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), slots);
    m_instruments.resize(count);
    if (count)
        std::memcpy(m_instruments.data(), scheme + schemeInstrumentsOffset,
                    count * sizeof(InstrumentRef));
}

void CEvalEngin::SetFormula(const FormulaEntry& entry) {
    m_formulas.assign(1, entry);
}

void CEvalEngin::SetFormulas(const std::vector<FormulaEntry>& entries) {
    m_formulas = entries;
}

// Tells whether a dispatcher thread is still to be joined. It stays true after the last job has
// completed, until Stop or a later start joins the thread.
bool CEvalEngin::active() const {
    return m_dispatcher.joinable();
}

int CEvalEngin::StartSingle() {
    return start(RunMode::Single);
}
int CEvalEngin::StartComposite() {
    return start(RunMode::Composite);
}
int CEvalEngin::StartCombination() {
    return start(RunMode::Combination);
}

bool CEvalEngin::prepareData(RunMode mode) {
    if (mode == RunMode::Combination) {
        const auto& items = combinations.combinationItems;
        // At most the first five items are prepared, and the first refusal abandons the start.
        for (std::size_t i = 0; i < items.size() && i < 5; ++i) {
            const CombinationItem& it = items[i];
            if (!host::prepareData(it.instrument.code, it.instrument.market, it.formula.period,
                                   isNonStock(it.instrument.market)))
                return false;
        }
        return true;
    }
    // One request stands for the whole list: it names the first instrument, but the non-stock flag
    // is set if any instrument in the list is non-stock.
    bool nonStock = false;
    for (const InstrumentRef& r : m_instruments) nonStock = nonStock || isNonStock(r.market);
    const char* code = m_instruments.empty() ? "" : m_instruments.front().code;
    std::uint8_t market = m_instruments.empty() ? 0 : m_instruments.front().market;
    std::uint16_t period = defaultPeriod;
    if (mode == RunMode::Composite)
        period = compositePeriod;
    else if (!m_formulas.empty())
        period = m_formulas.front().period;
    return host::prepareData(code, market, period, nonStock);
}

int CEvalEngin::start(RunMode mode) {
    // A run that is active, or stopped but not yet ended, keeps the engine busy.
    if (m_dispatcher.joinable()) {
        std::unique_lock lock(m_stateLock);
        if (!m_finished) return 1;
        lock.unlock();
        m_dispatcher.join();
    }
    // Settings no run can use are refused before the host is asked for anything. A margin of
    // zero or below would divide by zero, or make a position pay for itself.
    bool badMargin = false;
    if (mode == RunMode::Combination) {
        for (const CombinationItem& it : combinations.combinationItems) {
            SchemeHead h = zeroed<SchemeHead>();
            loadItemSettings(h, it);
            badMargin = badMargin || h.futuresMargin <= 0;
        }
    } else if (m_scheme) {
        SchemeHead h;
        std::memcpy(&h, m_scheme, sizeof h);
        badMargin = h.futuresMargin <= 0;
    }
    if (badMargin) return refuseStart("期货保证金必须大于0，评测不能开始。");
    if (mode == RunMode::Single) {
        // The total is a walk of the enumeration the producer makes, so that progress ends at 1.
        long long sets = 0;
        for (const FormulaEntry& e : m_formulas)
            if (producesJobs(e, calcInterface))
                sets += combinationCount(e, maxParameterSets - sets);
        if (sets > maxParameterSets)
            return refuseStart(
                "参数组合超过10000000组，评测不能开始。请缩小优化参数的范围或加大步长。");
        m_runSets = sets;
    }
    accountMaps.clear();
    accountIdCounter = 20000;
    progressFraction = 0.0f;
    m_running = true;
    m_cancel = false;
    if (!prepareData(mode)) {
        m_running = false;
        return 0;
    }
    if (mode == RunMode::Single) {
        bool optimise = false;
        for (const FormulaEntry& e : m_formulas) optimise = optimise || hasParamsToOptimise(e);
        if (optimise) {
            static const std::string question =
                gbk("您选择了评测中有优化参数，这样可能会需要更多计算时间（如果计算资源不能获取，评"
                    "测结果图表数据可能会丢失）"
                    "\r\n\r\n确定评测吗？\r\n\r\n");
            if (ShowMessage(nullptr, question, mb::okCancel | mb::iconQuestion) == Button::Cancel) {
                m_running = false;
                return 0;
            }
        }
    }
    m_runBarLimit = m_barLimitOverride > 0 ? m_barLimitOverride : userBarLimit(userDir);
    m_runWorkers = m_workers;
    {
        // No more workers than jobs: a run of one job starts one, not eight idle beside it.
        const long long instruments = static_cast<long long>(m_instruments.size());
        const long long jobs = mode == RunMode::Single ? m_runSets * instruments
                               : mode == RunMode::Composite
                                   ? instruments
                                   : static_cast<long long>(combinations.combinationItems.size());
        m_runWorkers = static_cast<int>(std::clamp<long long>(jobs, 1, m_workers));
    }
    // Only with a processor to spare beside the workers: a looking producer must never keep a
    // worker from its processor.
    m_spinForRoom = static_cast<unsigned>(m_runWorkers) < usableProcessors();
    m_runMechanics = m_mechanics;
    m_runShare = m_share;
    m_barCache.clear();  // the host's data may have changed since the last run
    if (m_scheme) std::memcpy(&m_runScheme, m_scheme, sizeof m_runScheme);
    m_runFormulas = m_formulas;
    m_timeDimension = timeDimensionMode != 0;
    m_mode = mode;
    m_runItems = combinations.combinationItems;
    m_runComposites = composites.compositeFormulas;
    m_runMembers = composites.compositeMembers;
    m_runCompositeIndex = compositeIndex;
    m_runCompositePeriod = compositePeriod;
    m_runTradableBarwise = tradableSelected && tradableBarwise;
    m_runPriceAdjust = priceAdjustMode;
    {
        std::lock_guard lock(m_stateLock);
        m_finished = false;
    }
    try {
        m_dispatcher = std::thread([this, mode] { dispatcher(mode); });
    } catch (const std::system_error&) {
        std::lock_guard lock(m_stateLock);
        m_finished = true;
        m_running = false;
    }
    return 1;
}

void CEvalEngin::BeginStop() {
    {
        // Under the lock the dispatcher waits with: set between its test of the flag and its
        // wait, the flag's wake-up would be lost and the run would never end.
        std::lock_guard lock(m_stateLock);
        m_cancel = true;
    }
    m_running = false;
    for (WorkerSlot& s : m_slots) {
        {
            std::lock_guard lock(s.queueLock);
            s.queue.clear();
        }
        s.ready.notify_all();
    }
    m_state.notify_all();
    m_room.notify_all();
    if (calcInterface) calcInterface->StopAllCalc();
}

int CEvalEngin::Stop() {
    BeginStop();
    if (m_dispatcher.joinable()) {
        std::unique_lock lock(m_stateLock);
        bool ended = m_state.wait_for(lock, std::chrono::seconds(3), [this] { return m_finished; });
        lock.unlock();
        if (ended) m_dispatcher.join();
    }
    return 1;
}

void CEvalEngin::ClearResults() {
    results.clear();
}

// Job progress reaches 1.0 at most, and the dispatcher writes 1.5 once the workers have ended; the
// threshold of 1.05 separates the two. A stopped run ends the wait through m_finished. Returns
// false on timeout.
bool CEvalEngin::waitForCompletion(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_stateLock);
    return m_state.wait_for(lock, timeout,
                            [this] { return progressFraction.load() > 1.05f || m_finished; });
}

void CEvalEngin::startWorkers() {
    // A job a stopped run's producer put in a queue after the stop emptied it is not this run's.
    for (WorkerSlot& s : m_slots) {
        std::lock_guard lock(s.queueLock);
        s.queue.clear();
    }
    for (WorkerSlot& s : m_slots) {
        if (s.index >= m_runWorkers) break;
        s.alive = true;
        try {
            s.thread = std::thread([this, &s] { worker(s); });
        } catch (const std::system_error&) {
            s.alive = false;  // the remaining workers are not created
            break;
        }
    }
}

void CEvalEngin::finishProduction() {
    // Set before the locks are taken, so a worker either sees it in its test or is already waiting
    // when the notification comes.
    m_producerDone = true;
    for (WorkerSlot& s : m_slots) {
        std::lock_guard lock(s.queueLock);  // a worker checks the flag under its queue lock
        s.ready.notify_all();
    }
}

void CEvalEngin::dispatcher(RunMode mode) {
    // Every producer begins alike: results emptied, counters reset, workers started.
    m_producerDone = false;
    results.clear();
    long long instruments = static_cast<long long>(m_instruments.size());
    long long total = 0;
    switch (mode) {
        case RunMode::Single:
            total = m_runSets * instruments;
            break;
        case RunMode::Composite:
            total = instruments;
            break;
        case RunMode::Combination:
            total = static_cast<long long>(m_runItems.size());
            break;
    }
    m_runRange = shareRange(m_runShare, total);
    jobsTotal = static_cast<float>(m_runRange.size());
    jobsDone = 0;
    progressFraction = 0.0f;
    startWorkers();
    switch (mode) {
        case RunMode::Single:
            produceSingle();
            break;
        case RunMode::Composite:
            produceComposite();
            break;
        case RunMode::Combination:
            produceCombination();
            break;
    }
    finishProduction();
    m_running = false;

    std::unique_lock lock(m_stateLock);
    m_state.wait(lock, [this] {
        if (m_cancel) return true;
        for (const WorkerSlot& s : m_slots)
            if (s.alive) return false;
        return true;
    });
    if (!m_cancel) {
        progressFraction = 1.5f;
        m_state.notify_all();
    }
    m_state.wait(lock, [this] { return m_cancel.load(); });
    lock.unlock();
    for (WorkerSlot& s : m_slots) {
        s.ready.notify_all();
        if (s.thread.joinable()) s.thread.join();
        s.alive = false;
    }
    lock.lock();
    m_finished = true;
    m_state.notify_all();
}

void CEvalEngin::produceSingle() {
    CMainCalcInterface* library = calcInterface;
    std::vector<FormulaEntry> entries = m_runFormulas;  // the producer's own working copy
    // Every instrument has m_runSets positions; those outside the run's share are passed by.
    long long position = 0;
    for (const InstrumentRef& ins : m_instruments) {
        if (m_cancel) return;
        if (position + m_runSets <= m_runRange.first || position >= m_runRange.end) {
            position += m_runSets;
            continue;
        }
        for (FormulaEntry& entry : entries) {
            if (m_cancel) return;
            firstCombination(entry);
            if (!producesJobs(entry, library)) continue;
            do {
                if (m_cancel) return;
                if (m_runRange.holds(position)) enqueue(jobOf(entry, entry.number, ins));
                ++position;
            } while (nextCombination(entry));
        }
    }
}

void CEvalEngin::produceComposite() {
    long long position = -1;
    for (const InstrumentRef& ins : m_instruments) {
        if (m_cancel) return;
        if (!m_runRange.holds(++position)) continue;
        EvalJob job{};
        job.market = ins.market;
        std::memcpy(job.code, ins.code, 22);
        std::memcpy(job.name, ins.name, 44);
        enqueue(job);
    }
}

void CEvalEngin::produceCombination() {
    CMainCalcInterface* library = calcInterface;
    // An item that cannot be evaluated is skipped, and the run says so.
    auto skip = [this](const EvalJob& job, std::size_t index) {
        RunNotice skipped;
        skipped.kind = NoticeKind::ItemSkipped;
        skipped.job = job;
        skipped.item = static_cast<int>(index);
        results.notice(skipped);
    };
    for (std::size_t index = 0; index < m_runItems.size(); ++index) {
        if (m_cancel) return;
        if (!m_runRange.holds(static_cast<long long>(index))) continue;
        const CombinationItem& item = m_runItems[index];
        const FormulaEntry& entry = item.formula;
        if (entry.type == formulaComposite) {
            EvalJob job = jobOf(entry, entry.number, item.instrument);
            if (entry.number < 0 || entry.number >= static_cast<int>(m_runComposites.size())) {
                skip(job, index);
                continue;
            }
            job.paramCount = 0;  // a composite job carries id, type and index only
            std::memset(job.params, 0, sizeof job.params);
            job.conditionLineA = job.conditionOp = job.conditionLineB = 0;
            job.conditionConstant = 0;
            enqueue(job);
            continue;
        }
        // The formula by name: the library may have renumbered it since the item was made.
        int count = library ? library->GetIndexNum(entry.type) : 0;
        int number = itemFormulaNumber(entry, library);
        if (number < 0 || number >= count || entry.id == 0) {
            skip(jobOf(entry, entry.number, item.instrument), index);
            continue;
        }
        enqueue(jobOf(entry, number, item.instrument));
    }
}

void CEvalEngin::enqueue(const EvalJob& job) {
    for (;;) {
        unsigned long seen;
        {
            std::lock_guard lock(m_stateLock);
            seen = m_pops;
        }
        if (WorkerSlot* s = queueFor()) {
            {
                std::lock_guard lock(s->queueLock);
                s->queue.push_back(job);
            }
            s->ready.notify_one();
            return;
        }
        auto anyAlive = [this] {
            for (const WorkerSlot& s : m_slots)
                if (s.alive) return true;
            return false;
        };
        if (!anyAlive()) return;  // no worker will ever take it
        if (m_spinForRoom && roomAppears(seen)) {
            if (m_cancel) return;  // a stopped run takes no more jobs
            continue;
        }
        std::unique_lock lock(m_stateLock);
        m_producerWaiting = true;
        m_room.wait(lock, [&] { return m_pops != seen || m_cancel || !anyAlive(); });
        m_producerWaiting = false;
        if (m_cancel) return;
    }
}

bool CEvalEngin::roomAppears(unsigned long seen) const {
    const auto until = std::chrono::steady_clock::now() + roomSpin;
    do {
        for (int i = 0; i < 64; ++i) {
            if (m_pops.load(std::memory_order_relaxed) != seen || m_cancel) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
    return false;
}

CEvalEngin::WorkerSlot* CEvalEngin::queueFor() {
    // Only the producer adds to the queues and the workers only take from them, so a queue
    // found to have room still has it when the job is added.
    WorkerSlot* chosen = nullptr;
    std::size_t shortest = queueDepth;
    for (int i = 0; i < m_runWorkers; ++i) {
        WorkerSlot& s = m_slots[i];
        std::size_t length;
        {
            std::lock_guard lock(s.queueLock);
            length = s.queue.size();
        }
        if (length >= queueDepth) continue;
        // Shared: the shortest queue, the lowest index of equals, so that long jobs spread over
        // the workers. PerJob: the first queue with room.
        if (m_runMechanics == EngineMechanics::PerJob) return &s;
        if (length < shortest) {
            shortest = length;
            chosen = &s;
        }
    }
    return chosen;
}

void CEvalEngin::route(const JobContext& ctx, const EvalJob& job, CCalcBase& calc) {
    std::optional<JobPath> path = jobPath(ctx, job);
    if (!path) return;  // a combination job whose formula record is gone
    switch (*path) {
        case JobPath::Composite:
            evaluateComposite(ctx, job, calc);
            break;
        case JobPath::Tradable:
            evaluateTradable(ctx, job, calc, ++accountIdCounter);
            break;
        case JobPath::Ordinary:
            evaluateOrdinary(ctx, job, calc);
            break;
    }
}

JobContext CEvalEngin::runContext() {
    JobContext ctx;
    ctx.scheme = &m_runScheme;
    ctx.formulas = &m_runFormulas;
    ctx.library = calcInterface;
    ctx.formulaLock = &formulaLock;
    ctx.results = &results;
    ctx.cancel = &m_cancel;
    ctx.priceAdjust = m_runPriceAdjust;
    ctx.timeDimension = m_timeDimension;
    ctx.mode = m_mode;
    ctx.tradableBarwise = m_runTradableBarwise;
    ctx.items = &m_runItems;
    ctx.composites = &m_runComposites;
    ctx.members = &m_runMembers;
    ctx.compositeIndex = m_runCompositeIndex;
    ctx.compositePeriod = m_runCompositePeriod;
    ctx.barLimit = m_runBarLimit;
    const bool shared = m_runMechanics == EngineMechanics::Shared;
    ctx.barCache = shared ? &m_barCache : nullptr;
    ctx.paramsByCall = shared;
    return ctx;
}

void CEvalEngin::worker(WorkerSlot& slot) {
    CMainCalcInterface* library = calcInterface;
    CCalcBase* calc = library ? library->NewOneCalc(1, 0) : nullptr;
    JobContext ctx = runContext();
    std::optional<WorkerBuffers> buffers;
    std::optional<BarMemo> barMemo;
    if (calc && m_runMechanics == EngineMechanics::Shared) {
        ctx.buffers = &buffers.emplace(*calc);
        if (ctx.barCache) ctx.barMemo = &barMemo.emplace(*ctx.barCache);
    }
    if (calc && !m_cancel) {
        for (;;) {
            EvalJob job;
            std::size_t left;
            {
                std::unique_lock lock(slot.queueLock);
                slot.ready.wait(lock,
                                [&] { return m_cancel || !slot.queue.empty() || m_producerDone; });
                if (m_cancel || slot.queue.empty()) break;
                job = slot.queue.front();
                slot.queue.pop_front();
                left = slot.queue.size();
            }
            bool wake;
            {
                std::lock_guard lock(m_stateLock);
                ++m_pops;
                wake = m_producerWaiting && left < refillBelow;
            }
            if (wake) m_room.notify_one();
            route(ctx, job, *calc);
            int done = ++jobsDone;
            progressFraction = static_cast<float>(done) / std::max(jobsTotal.load(), 1.0f);
        }
    }
    buffers.reset();  // its line buffers go back before the calculation object
    if (calc) library->DelOneCalc(calc);
    {
        std::lock_guard lock(m_stateLock);
        slot.alive = false;
    }
    m_state.notify_all();
    m_room.notify_all();
}

}  // namespace kvt
