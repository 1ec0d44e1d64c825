#include "core/engine/job_steps.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/engine/bar_cache.h"
#include "core/engine/day_count.h"
#include "core/engine/signal_builder.h"
#include "core/engine/statistics.h"
#include "core/facade/host_facade.h"
#include "core/platform/brief_lock.h"

namespace kvt {
namespace {

// Reports a combination job that no item is.
void noteMissingItem(const JobContext& ctx, const EvalJob& job) {
    // jobSetting can also fail for a missing entry or record; those cases, where the item exists,
    // are not reported here.
    if (ctx.mode != RunMode::Combination || itemOfJob(ctx, job)) return;
    RunNotice missing;
    missing.kind = NoticeKind::ItemNotFound;
    missing.job = job;
    ctx.results->notice(missing);
}

}  // namespace

WorkerBuffers::~WorkerBuffers() {
    for (float* b : m_lines) m_calc.DeleteLineBuffer(b);
}

float** WorkerBuffers::lines(int lines, int n) {
    lines = std::clamp(lines, 0, maxIndexLines);
    n = std::max(n, 0);
    for (int k = 0; k < lines; ++k) {
        if (!m_lines[k] || m_bars[k] < n) {
            m_calc.DeleteLineBuffer(m_lines[k]);
            m_lines[k] = nullptr;  // a failed allocation leaves no buffer released twice
            m_lines[k] = m_calc.NewLineBuffer(n);
            m_bars[k] = n;
        }
        float* b = m_lines[k];
        fillNoValue(b, static_cast<std::size_t>(n));
        // A buffer made for more bars may hold a code of an earlier job where this job's is read.
        b[6 * static_cast<std::size_t>(n)] = invalidValue;
    }
    // The buffers of an earlier job with more lines stay the worker's, out of this job's reach.
    std::copy(m_lines, m_lines + lines, m_handed);
    std::fill(m_handed + lines, m_handed + maxIndexLines, nullptr);
    return m_handed;
}

LineBuffers::LineBuffers(CCalcBase& calc, WorkerBuffers* worker, int lines, int n) {
    if (!worker) {
        m_own = std::make_unique<WorkerBuffers>(calc);
        worker = m_own.get();
    }
    m_count = std::clamp(lines, 0, maxIndexLines);
    m_lines = worker->lines(m_count, n);
}

void LineBuffers::refill(int n) {
    for (int k = 0; k < m_count; ++k) fillNoValue(m_lines[k], static_cast<std::size_t>(n));
}

void LineBuffers::resetBar(int i) {
    for (int k = 0; k < m_count; ++k) {
        m_lines[k][i] = invalidValue;
        m_lines[k][6 * static_cast<std::size_t>(i + 1)] = invalidValue;
    }
}

ParamValues paramValues(const EvalJob& job) {
    ParamValues v;
    // Copied as bytes because a float in a packed record may be misaligned, and reading it through
    // a float pointer would not be valid.
    std::memcpy(v.data(), reinterpret_cast<const char*>(&job) + offsetof(EvalJob, params),
                sizeof(float) * v.size());
    return v;
}

std::optional<JobSteps> JobSteps::open(const JobContext& ctx, const EvalJob& job, CCalcBase& calc,
                                       JobPath path) {
    std::optional<JobSetting> setting = jobSetting(ctx, job, path);
    if (!setting) {
        noteMissingItem(ctx, job);
        return std::nullopt;
    }
    return JobSteps(ctx, job, calc, std::move(*setting));
}

namespace {

// Takes the formula lock: every worker wants it for its calculations, each a few dozen
// microseconds.
std::unique_lock<std::mutex> takeFormulaLock(std::mutex& lock) {
    return takeBriefLock(lock);
}

// Whether a calculation of the record takes the job's parameters with the call.
bool takesParamsByCall(const JobContext& ctx, std::uint32_t flags) {
    return ctx.paramsByCall && (flags & indexFlagParamsByCall) != 0;
}

}  // namespace

bool JobSteps::copyRecord(std::uint8_t type, int number, FormulaRecord& record) {
    record.shared = m_ctx.library->GetIndexInfo(type, number);
    if (!record.shared) return false;
    m_barTokens = takesParamsByCall(m_ctx, record.shared->flags);
    if (m_ctx.paramsByCall) {
        // The paths read the copy's type, number, lines and flags, never its parameters: the
        // parameter block, whose slots other workers rewrite under the lock, is left out, and
        // the rest, which nothing writes, is copied without the lock.
        constexpr std::size_t params = offsetof(tag_INDEXINFO, params);
        constexpr std::size_t rest = offsetof(tag_INDEXINFO, lineCount);
        auto* to = reinterpret_cast<unsigned char*>(&record.copy);
        const auto* from = reinterpret_cast<const unsigned char*>(record.shared);
        std::memcpy(to, from, params);
        std::memset(to + params, 0, rest - params);
        std::memcpy(to + rest, from + rest, sizeof record.copy - rest);
        return true;
    }
    // Other workers rewrite the record's parameter slots under the lock; a copy taken outside
    // it could read them half written.
    std::lock_guard lock(*m_ctx.formulaLock);
    std::memcpy(&record.copy, record.shared, sizeof record.copy);
    return true;
}

bool JobSteps::loadBars() {
    m_bars = jobBarView(m_ctx, m_job, m_setting);
    m_n = m_bars.size();
    return m_n > 0;
}

int JobSteps::handBars(int count) {
    // The library reads the bars and never writes them (the contract's SetData), so the bars
    // other workers read too can be handed as they lie.
    BarToken token = m_barTokens && m_bars.source ? m_bars.source->token : 0;
    return m_calc.SetData(m_job.code, m_job.market, m_setting.period,
                          const_cast<BarRecord*>(m_bars.data()), count,
                          static_cast<std::uint8_t>(m_ctx.priceAdjust), token);
}

bool JobSteps::handAllBars() {
    int taken = handBars(m_bars.size());
    if (taken < 1) return false;
    m_n = std::min<int>(taken, m_bars.size());
    return true;
}

LineBuffers JobSteps::lineBuffers(const tag_INDEXINFO& record) const {
    // An expert formula's four signal lines are read by name; a record may list fewer.
    return LineBuffers(m_calc, m_ctx.buffers,
                       std::max<int>(record.lineCount, record.type == formulaExpert ? 4 : 0), m_n);
}

bool JobSteps::calculate(const FormulaRecord& record, const ParamValues& params, LineBuffers& lines,
                         std::int32_t accountId) const {
    const tag_INDEXINFO& info = record.copy;
    if (takesParamsByCall(m_ctx, info.flags)) {
        // All 16 values, as the slot path writes them: the library reads what its formula has.
        CalcJobParams given;
        given.count = maxIndexParams;
        std::copy(params.begin(), params.end(), given.values);
        int rc = m_calc.Calc(info.type, static_cast<std::int16_t>(info.number), lines.data(),
                             info.flags & indexFlagBarwise, &given, accountId);
        return rc != -1;
    }
    int slot = std::min<int>(m_setting.period, periodSlots - 1);
    std::unique_lock lock = takeFormulaLock(*m_ctx.formulaLock);
    float saved[maxIndexParams];
    for (int k = 0; k < maxIndexParams; ++k) {
        saved[k] = paramSlot(*record.shared, k, slot);
        setParamSlot(*record.shared, k, slot, params[static_cast<std::size_t>(k)]);
    }
    int rc = m_calc.Calc(info.type, static_cast<std::int16_t>(info.number), lines.data(),
                         info.flags & indexFlagBarwise, nullptr, accountId);
    for (int k = 0; k < maxIndexParams; ++k) setParamSlot(*record.shared, k, slot, saved[k]);
    return rc != -1;
}

bool JobSteps::signals(const EvalJob& signalJob, const tag_INDEXINFO& record, LineBuffers& lines,
                       std::vector<TradeSignal>& out) const {
    SignalRule rule{record.type, (record.flags & indexFlagTradable) != 0, &record};
    LineOutput output{lines.data(), lines.count(), m_n};
    SignalBars bars{m_bars.data(), m_bars.dateOrdered()};
    std::vector<float> ownCondition;
    std::vector<float>& condition = m_ctx.buffers ? m_ctx.buffers->condition() : ownCondition;
    return buildSignals(signalJob, rule, output, bars, scheme().startDate, scheme().endDate,
                        m_ctx.cancel, condition, out);
}

std::vector<TradeSignal>& JobSteps::signalList() {
    std::vector<TradeSignal>& list = m_ctx.buffers ? m_ctx.buffers->signals() : m_ownSignals;
    list.clear();
    return list;
}

EvalResult JobSteps::resultHead(std::size_t signalCount) const {
    const SchemeHead& h = scheme();
    EvalResult result{};
    result.formulaId = m_job.formulaId;
    result.market = m_job.market;
    std::memcpy(result.code, m_job.code, 22);
    std::memcpy(result.name, m_job.name, 44);
    auto [firstDate, lastDate] =
        evaluatedDates(m_bars.data(), m_n, h.startDate, h.endDate, m_bars.dateOrdered());
    result.firstDate = firstDate;
    result.lastDate = lastDate;
    result.calendarDays = dayCount(firstDate, lastDate);
    result.barCount = m_n;
    result.signalCount = static_cast<std::int32_t>(signalCount);
    result.initialCapital = h.initialCapital;
    return result;
}

SimulationData JobSteps::simulationData() const {
    const SchemeHead& h = scheme();
    SimulationData d;
    DateStamp from = DateStamp::fromDate(h.startDate), to = DateStamp::fromDate(h.endDate);
    d.reference =
        contextBars(m_ctx, h.referenceCode, h.referenceMarket, m_setting.period, from, to);
    host::InstrumentInfo info = host::instrumentInfo(m_job.code, m_job.market);
    d.terms = {info.futuresLike, info.multiplier, info.tick};
    return d;
}

SimulationInput JobSteps::simulationInput(const SimulationData& data) const {
    SimulationInput sim;
    sim.scheme = &scheme();
    sim.bars = m_bars.data();
    sim.barCount = m_n;
    sim.market = static_cast<std::uint8_t>(m_job.market);
    sim.terms = data.terms;
    sim.referenceBars = data.reference ? &data.reference->bars : nullptr;
    sim.referenceOrdered = data.reference && data.reference->timeOrdered;
    sim.timeDimension = m_ctx.timeDimension;
    sim.cancel = m_ctx.cancel;
    return sim;
}

void JobSteps::completeAndStore(EvalResult& result, const std::vector<TradeSignal>& list,
                                const SimulationData& data) const {
    const SchemeHead& h = scheme();
    DateStamp from = DateStamp::fromDate(h.startDate), to = DateStamp::fromDate(h.endDate);
    SharedBars range = contextBars(m_ctx, m_job.code, m_job.market, m_setting.period, from, to);
    StatisticsInput stats{&h, &range->bars, data.reference ? &data.reference->bars : nullptr};
    stats.rangeOrdered = range->timeOrdered;
    stats.referenceOrdered = data.reference && data.reference->timeOrdered;
    computeStatistics(result, list, stats);
    m_ctx.results->store(m_job, result, list);
    if (m_bars.capped()) {
        RunNotice capped;
        capped.kind = NoticeKind::BarsCapped;
        capped.job = m_job;
        capped.evaluated = m_bars.size();
        capped.available = m_bars.available;
        m_ctx.results->notice(capped);
    }
}

void JobSteps::simulateAndStore(std::vector<TradeSignal>& list) const {
    // The count is taken before the simulator gets the list, and it includes the ignored signals
    // that the store leaves out.
    EvalResult result = resultHead(list.size());
    SimulationData data = simulationData();
    TradeSimulator(simulationInput(data), result).run(list);
    completeAndStore(result, list, data);
}

}  // namespace kvt
