#include "core/engine/ordinary_path.h"

#include <algorithm>
#include <cstring>

#include "core/boundary/host_facade.h"
#include "core/engine/day_count.h"
#include "core/engine/signal_builder.h"
#include "core/engine/simulator.h"
#include "core/engine/statistics.h"

namespace kvt {
namespace {

// Line buffers of one job, released on every path out.
class LineBuffers {
public:
    LineBuffers(CCalcBase& calc, int lines, int n) : m_calc(calc) {
        for (int k = 0; k < lines && k < maxIndexLines; ++k) {
            float* b = calc.NewLineBuffer(n);
            std::fill(b, b + n, invalidValue);
            m_lines[k] = b;
        }
    }
    ~LineBuffers() {
        for (float* b : m_lines) m_calc.DeleteLineBuffer(b);
    }
    LineBuffers(const LineBuffers&) = delete;
    LineBuffers& operator=(const LineBuffers&) = delete;
    float** data() { return m_lines; }

private:
    CCalcBase& m_calc;
    float* m_lines[maxIndexLines] = {};
};

}  // namespace

std::pair<int, int> trimRange(const std::vector<BarRecord>& bars, int startDate, int endDate, int extraBars) {
    const int n = static_cast<int>(bars.size());
    int first = n - 1;
    for (int i = 0; i < n; ++i)
        if (bars[static_cast<std::size_t>(i)].stamp.yyyymmdd() >= startDate) {
            first = i;
            break;
        }
    int last = n - 1;
    for (int i = 1; i < n; ++i)
        if (bars[static_cast<std::size_t>(i)].stamp.yyyymmdd() > endDate) {
            last = i - 1;
            break;
        }
    int begin = first - std::min(std::max(extraBars, 0), first);
    return {begin, std::max(begin, last + 1)};
}

std::pair<int, int> evaluatedDates(const BarRecord* bars, int n, int startDate, int endDate) {
    int first = bars[0].stamp.yyyymmdd();
    for (int i = 0; i < n; ++i) {
        int d = bars[i].stamp.yyyymmdd();
        if (d >= startDate && d <= endDate) {
            first = d;
            break;
        }
    }
    int last = bars[n - 1].stamp.yyyymmdd();
    for (int i = 0; i < n; ++i)
        if (bars[i].stamp.yyyymmdd() == endDate) last = endDate;
    first = std::clamp(first, startDate, std::max(startDate, endDate));
    last = std::clamp(last, startDate, std::max(startDate, endDate));
    return {first, last};
}

bool evaluateOrdinary(const JobContext& ctx, const EvalJob& job, CCalcBase& calc) {
    const SchemeHead& scheme = *ctx.scheme;
    const FormulaEntry* entry = nullptr;
    for (const FormulaEntry& e : *ctx.formulas)
        if (e.id == job.formulaId && e.type == job.type && e.number == job.number) {
            entry = &e;
            break;
        }
    if (!entry) return false;
    tag_INDEXINFO* shared = ctx.library->GetIndexInfo(job.type, job.number);
    if (!shared || shared->lineCount == 0) return false;
    tag_INDEXINFO info;
    {
        // Other workers rewrite the record's parameter slots under the lock; a copy taken
        // outside it could read them half written.
        std::lock_guard lock(*ctx.formulaLock);
        std::memcpy(&info, shared, sizeof info);
    }

    const std::uint16_t period = entry->period;
    const auto adjust = static_cast<std::uint8_t>(ctx.priceAdjust);
    std::vector<BarRecord> all = host::bars(job.code, job.market, period, DateStamp{}, DateStamp{}, adjust);
    if (all.empty()) return false;
    auto [begin, end] = trimRange(all, scheme.startDate, scheme.endDate, scheme.extraBars);
    if ((info.flags & indexFlagBarwise) && end - begin > 10000) begin = end - 10000;
    std::vector<BarRecord> bars(all.begin() + begin, all.begin() + end);
    all = {};
    if (bars.empty()) return false;
    int n = calc.SetData(job.code, job.market, period, bars.data(), static_cast<int>(bars.size()), adjust, 0);
    if (n < 1) return false;
    n = std::min<int>(n, static_cast<int>(bars.size()));

    int lines = std::min<int>(std::max<int>(info.lineCount, info.type == formulaExpert ? 4 : 0), maxIndexLines);
    LineBuffers buffers(calc, lines, n);
    int slot = std::min<int>(period, periodSlots - 1);
    int rc;
    {
        std::lock_guard lock(*ctx.formulaLock);
        float saved[maxIndexParams];
        for (int k = 0; k < maxIndexParams; ++k) {
            saved[k] = paramSlot(*shared, k, slot);
            setParamSlot(*shared, k, slot, job.params[k]);
        }
        rc = calc.Calc(info.type, static_cast<std::int16_t>(info.number), buffers.data(), info.flags & indexFlagBarwise,
                       nullptr, 0);
        for (int k = 0; k < maxIndexParams; ++k) setParamSlot(*shared, k, slot, saved[k]);
    }
    if (rc == -1 || info.type > formulaExpert) return false;

    SignalRule rule{info.type, (info.flags & indexFlagTradable) != 0, &info};
    LineOutput output{buffers.data(), lines, n};
    auto signals = buildSignals(job, rule, output, bars.data(), scheme.startDate, scheme.endDate, ctx.cancel);
    if (!signals) return false;

    EvalResult result{};
    result.formulaId = job.formulaId;
    result.market = job.market;
    std::memcpy(result.code, job.code, 22);
    std::memcpy(result.name, job.name, 44);
    auto [firstDate, lastDate] = evaluatedDates(bars.data(), n, scheme.startDate, scheme.endDate);
    result.firstDate = firstDate;
    result.lastDate = lastDate;
    result.calendarDays = dayCount(firstDate, lastDate);
    result.barCount = n;
    result.signalCount = static_cast<std::int32_t>(signals->size());
    result.initialCapital = scheme.initialCapital;

    DateStamp from = DateStamp::fromDate(scheme.startDate), to = DateStamp::fromDate(scheme.endDate);
    std::vector<BarRecord> reference = host::bars(scheme.referenceCode, scheme.referenceMarket, period, from, to, adjust);
    host::InstrumentInfo info105 = host::instrumentInfo(job.code, job.market);
    SimulationInput sim;
    sim.scheme = &scheme;
    sim.bars = bars.data();
    sim.barCount = n;
    sim.market = static_cast<std::uint8_t>(job.market);
    sim.terms = {info105.futuresLike, info105.multiplier, info105.tick};
    sim.referenceBars = &reference;
    sim.timeDimension = ctx.timeDimension;
    sim.cancel = ctx.cancel;
    TradeSimulator(sim, result).run(*signals);

    std::vector<BarRecord> range = host::bars(job.code, job.market, period, from, to, adjust);
    StatisticsInput stats{&scheme, &range, &reference};
    computeStatistics(result, *signals, stats);
    ctx.results->store(job, result, *signals);
    return true;
}

}  // namespace kvt
