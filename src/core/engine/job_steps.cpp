/*
 * Carries one job from its setting to its stored result. A path opens the steps, copies the
 * formula's record, loads the bars and hands them over, and only then sizes line buffers and
 * calculates, since m_n, set by loadBars and perhaps lowered by handAllBars, bounds what follows.
 * The lines become signals, which are simulated, completed with statistics and stored. Workers
 * share the library's records, so the context's formula lock guards each copy and calculation.
 */
#include "core/engine/job_steps.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/engine/day_count.h"
#include "core/engine/signal_builder.h"
#include "core/engine/statistics.h"
#include "core/facade/host_facade.h"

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

// m_lines has room for maxIndexLines buffers, hence the clamp. Filling with invalidValue makes an
// entry the calculation leaves unwritten read as no value.
LineBuffers::LineBuffers(CCalcBase& calc, int lines, int n) : m_calc(calc) {
    m_count = std::clamp(lines, 0, maxIndexLines);
    for (int k = 0; k < m_count; ++k) {
        float* b = calc.NewLineBuffer(n);
        std::fill(b, b + n, invalidValue);
        m_lines[k] = b;
    }
}

LineBuffers::~LineBuffers() {
    for (float* b : m_lines) m_calc.DeleteLineBuffer(b);
}

// n must not exceed the length the buffers were made with.
void LineBuffers::refill(int n) {
    for (int k = 0; k < m_count; ++k) std::fill(m_lines[k], m_lines[k] + n, invalidValue);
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

bool JobSteps::copyRecord(std::uint8_t type, int number, FormulaRecord& record) const {
    record.shared = m_ctx.library->GetIndexInfo(type, number);
    if (!record.shared) return false;
    // Other workers rewrite the record's parameter slots under the lock; a copy taken outside
    // it could read them half written.
    std::lock_guard lock(*m_ctx.formulaLock);
    // calculate() restores the slots before it releases this lock, so the copy never catches the
    // parameters it puts there for a job.
    std::memcpy(&record.copy, record.shared, sizeof record.copy);
    return true;
}

bool JobSteps::loadBars() {
    m_bars = jobBars(m_ctx, m_job, m_setting);
    m_n = static_cast<int>(m_bars.bars.size());
    return m_n > 0;
}

int JobSteps::handBars(int count) {
    return m_calc.SetData(m_job.code, m_job.market, m_setting.period, m_bars.bars.data(), count,
                          static_cast<std::uint8_t>(m_ctx.priceAdjust), 0);
}

bool JobSteps::handAllBars() {
    int taken = handBars(static_cast<int>(m_bars.bars.size()));
    if (taken < 1) return false;
    // If 480 of 500 bars are taken, m_n becomes 480 and the last 20 stay loaded but outside the
    // count. The min keeps m_n within the loaded bars should the answer be larger.
    m_n = std::min<int>(taken, static_cast<int>(m_bars.bars.size()));
    return true;
}

LineBuffers JobSteps::lineBuffers(const tag_INDEXINFO& record) const {
    // An expert formula's four signal lines are read by name; a record may list fewer.
    return LineBuffers(m_calc,
                       std::max<int>(record.lineCount, record.type == formulaExpert ? 4 : 0), m_n);
}

bool JobSteps::calculate(const FormulaRecord& record, const ParamValues& params, LineBuffers& lines,
                         std::int32_t accountId) const {
    int slot = std::min<int>(m_setting.period, periodSlots - 1);
    const tag_INDEXINFO& info = record.copy;
    // Held from the first write to the restore: Calc reads the parameters from the shared record,
    // so a second job in between would overwrite this job's values. Calculations under one lock
    // therefore run one at a time.
    std::lock_guard lock(*m_ctx.formulaLock);
    float saved[maxIndexParams];
    for (int k = 0; k < maxIndexParams; ++k) {
        saved[k] = paramSlot(*record.shared, k, slot);
        setParamSlot(*record.shared, k, slot, params[static_cast<std::size_t>(k)]);
    }
    int rc = m_calc.Calc(info.type, static_cast<std::int16_t>(info.number), lines.data(),
                         info.flags & indexFlagBarwise, nullptr, accountId);
    // Done before the answer is looked at, so a failed calculation restores the slots too: a slot
    // holding 5, set to 12 for the job, is 5 again either way.
    for (int k = 0; k < maxIndexParams; ++k) setParamSlot(*record.shared, k, slot, saved[k]);
    return rc != -1;
}

// signalJob may differ from m_job, but the bars and the date range stay those of this object's
// job.
std::optional<std::vector<TradeSignal>> JobSteps::signals(const EvalJob& signalJob,
                                                          const tag_INDEXINFO& record,
                                                          LineBuffers& lines) const {
    SignalRule rule{record.type, (record.flags & indexFlagTradable) != 0, &record};
    LineOutput output{lines.data(), lines.count(), m_n};
    return buildSignals(signalJob, rule, output, m_bars.bars.data(), scheme().startDate,
                        scheme().endDate, m_ctx.cancel);
}

// Needs m_n of at least 1, as evaluatedDates reads the first and last bar. Fields not set here
// start at zero.
EvalResult JobSteps::resultHead(std::size_t signalCount) const {
    const SchemeHead& h = scheme();
    EvalResult result{};
    result.formulaId = m_job.formulaId;
    result.market = m_job.market;
    std::memcpy(result.code, m_job.code, 22);
    std::memcpy(result.name, m_job.name, 44);
    auto [firstDate, lastDate] = evaluatedDates(m_bars.bars.data(), m_n, h.startDate, h.endDate);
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
    d.reference = host::bars(h.referenceCode, h.referenceMarket, m_setting.period, from, to,
                             static_cast<std::uint8_t>(m_ctx.priceAdjust));
    host::InstrumentInfo info = host::instrumentInfo(m_job.code, m_job.market);
    d.terms = {info.futuresLike, info.multiplier, info.tick};
    return d;
}

// The input holds pointers to the setting, the bars and data.reference, so this object and data
// must outlive the simulation.
SimulationInput JobSteps::simulationInput(const SimulationData& data) const {
    SimulationInput sim;
    sim.scheme = &scheme();
    sim.bars = m_bars.bars.data();
    sim.barCount = m_n;
    sim.market = static_cast<std::uint8_t>(m_job.market);
    sim.terms = data.terms;
    sim.referenceBars = &data.reference;
    sim.timeDimension = m_ctx.timeDimension;
    sim.cancel = m_ctx.cancel;
    return sim;
}

void JobSteps::completeAndStore(EvalResult& result, const std::vector<TradeSignal>& list,
                                const SimulationData& data) const {
    const SchemeHead& h = scheme();
    DateStamp from = DateStamp::fromDate(h.startDate), to = DateStamp::fromDate(h.endDate);
    // Fetched anew for the scheme's dates, so the statistics get the range without the extra bars
    // and without the cap.
    std::vector<BarRecord> range = host::bars(m_job.code, m_job.market, m_setting.period, from, to,
                                              static_cast<std::uint8_t>(m_ctx.priceAdjust));
    StatisticsInput stats{&h, &range, &data.reference};
    computeStatistics(result, list, stats);
    m_ctx.results->store(m_job, result, list);
    if (m_bars.capped()) {
        RunNotice capped;
        capped.kind = NoticeKind::BarsCapped;
        capped.job = m_job;
        capped.evaluated = static_cast<int>(m_bars.bars.size());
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
