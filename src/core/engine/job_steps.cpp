#include "core/engine/job_steps.h"

#include <algorithm>
#include <cstring>

#include "core/engine/day_count.h"
#include "core/engine/ordinary_path.h"
#include "core/engine/statistics.h"
#include "core/facade/host_facade.h"

namespace kvt {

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

void LineBuffers::refill(int n) {
    for (int k = 0; k < m_count; ++k) std::fill(m_lines[k], m_lines[k] + n, invalidValue);
}

bool copyRecord(const JobContext& ctx, std::uint8_t type, int number, tag_INDEXINFO& copy, tag_INDEXINFO*& shared) {
    shared = ctx.library->GetIndexInfo(type, number);
    if (!shared) return false;
    // Other workers rewrite the record's parameter slots under the lock; a copy taken outside
    // it could read them half written.
    std::lock_guard lock(*ctx.formulaLock);
    std::memcpy(&copy, shared, sizeof copy);
    return true;
}

ParamValues paramValues(const EvalJob& job) {
    ParamValues v;
    std::memcpy(v.data(), reinterpret_cast<const char*>(&job) + offsetof(EvalJob, params), sizeof(float) * v.size());
    return v;
}

int calcWithParams(const JobContext& ctx, CCalcBase& calc, tag_INDEXINFO& shared, const tag_INDEXINFO& info,
                   std::uint16_t period, const ParamValues& params, float** buffers, std::int32_t accountId) {
    int slot = std::min<int>(period, periodSlots - 1);
    std::lock_guard lock(*ctx.formulaLock);
    float saved[maxIndexParams];
    for (int k = 0; k < maxIndexParams; ++k) {
        saved[k] = paramSlot(shared, k, slot);
        setParamSlot(shared, k, slot, params[static_cast<std::size_t>(k)]);
    }
    int rc = calc.Calc(info.type, static_cast<std::int16_t>(info.number), buffers, info.flags & indexFlagBarwise,
                       nullptr, accountId);
    for (int k = 0; k < maxIndexParams; ++k) setParamSlot(shared, k, slot, saved[k]);
    return rc;
}

EvalResult resultHead(const EvalJob& job, const SchemeHead& scheme, const BarRecord* bars, int n,
                      std::size_t signalCount) {
    EvalResult result{};
    result.formulaId = job.formulaId;
    result.market = job.market;
    std::memcpy(result.code, job.code, 22);
    std::memcpy(result.name, job.name, 44);
    auto [firstDate, lastDate] = evaluatedDates(bars, n, scheme.startDate, scheme.endDate);
    result.firstDate = firstDate;
    result.lastDate = lastDate;
    result.calendarDays = dayCount(firstDate, lastDate);
    result.barCount = n;
    result.signalCount = static_cast<std::int32_t>(signalCount);
    result.initialCapital = scheme.initialCapital;
    return result;
}

SimulationData simulationData(const JobContext& ctx, const EvalJob& job, const SchemeHead& scheme, std::uint16_t period) {
    SimulationData d;
    DateStamp from = DateStamp::fromDate(scheme.startDate), to = DateStamp::fromDate(scheme.endDate);
    d.reference = host::bars(scheme.referenceCode, scheme.referenceMarket, period, from, to,
                             static_cast<std::uint8_t>(ctx.priceAdjust));
    host::InstrumentInfo info = host::instrumentInfo(job.code, job.market);
    d.terms = {info.futuresLike, info.multiplier, info.tick};
    return d;
}

SimulationInput simulationInput(const JobContext& ctx, const EvalJob& job, const SchemeHead& scheme,
                                const std::vector<BarRecord>& bars, int n, const SimulationData& data) {
    SimulationInput sim;
    sim.scheme = &scheme;
    sim.bars = bars.data();
    sim.barCount = n;
    sim.market = static_cast<std::uint8_t>(job.market);
    sim.terms = data.terms;
    sim.referenceBars = &data.reference;
    sim.timeDimension = ctx.timeDimension;
    sim.cancel = ctx.cancel;
    return sim;
}

void completeAndStore(const JobContext& ctx, const EvalJob& job, const JobSetting& setting, EvalResult& result,
                      const std::vector<TradeSignal>& list, const SimulationData& data, const JobBars& bars) {
    const SchemeHead& scheme = setting.scheme;
    const std::uint16_t period = setting.period;
    DateStamp from = DateStamp::fromDate(scheme.startDate), to = DateStamp::fromDate(scheme.endDate);
    std::vector<BarRecord> range =
        host::bars(job.code, job.market, period, from, to, static_cast<std::uint8_t>(ctx.priceAdjust));
    StatisticsInput stats{&scheme, &range, &data.reference};
    computeStatistics(result, list, stats);
    ctx.results->store(job, result, list);
    if (bars.capped()) {
        RunNotice capped;
        capped.kind = NoticeKind::BarsCapped;
        capped.job = job;
        capped.evaluated = static_cast<int>(bars.bars.size());
        capped.available = bars.available;
        ctx.results->notice(capped);
    }
}

void simulateAndStore(const JobContext& ctx, const EvalJob& job, const JobSetting& setting, const JobBars& bars, int n,
                      std::vector<TradeSignal>& list) {
    EvalResult result = resultHead(job, setting.scheme, bars.bars.data(), n, list.size());
    SimulationData data = simulationData(ctx, job, setting.scheme, setting.period);
    TradeSimulator(simulationInput(ctx, job, setting.scheme, bars.bars, n, data), result).run(list);
    completeAndStore(ctx, job, setting, result, list, data, bars);
}

void noteMissingItem(const JobContext& ctx, const EvalJob& job) {
    if (!ctx.combinationRun || itemOfJob(ctx, job)) return;
    RunNotice missing;
    missing.kind = NoticeKind::ItemNotFound;
    missing.job = job;
    ctx.results->notice(missing);
}

}  // namespace kvt
