#include "core/engine/ordinary_path.h"

#include <algorithm>
#include <cstring>

#include "core/engine/job_steps.h"
#include "core/engine/signal_builder.h"

namespace kvt {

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
    // The entry: the job's item in a combination run, else the run's entry of the job.
    std::optional<JobSetting> setting = jobSetting(ctx, job, JobPath::Ordinary);
    if (!setting) {
        noteMissingItem(ctx, job);
        return false;
    }
    const SchemeHead* scheme = &setting->scheme;
    tag_INDEXINFO info;
    tag_INDEXINFO* shared = nullptr;
    if (!copyRecord(ctx, job.type, job.number, info, shared) || info.lineCount == 0) return false;

    const std::uint16_t period = setting->period;
    JobBars jobBarList = jobBars(ctx, job, *setting);
    std::vector<BarRecord>& bars = jobBarList.bars;
    if (bars.empty()) return false;
    int n = calc.SetData(job.code, job.market, period, bars.data(), static_cast<int>(bars.size()),
                         static_cast<std::uint8_t>(ctx.priceAdjust), 0);
    if (n < 1) return false;
    n = std::min<int>(n, static_cast<int>(bars.size()));

    int lines = std::max<int>(info.lineCount, info.type == formulaExpert ? 4 : 0);
    LineBuffers buffers(calc, lines, n);
    if (calcWithParams(ctx, calc, *shared, info, period, paramValues(job), buffers.data(), 0) == -1) return false;
    if (info.type > formulaExpert) return false;

    SignalRule rule{info.type, (info.flags & indexFlagTradable) != 0, &info};
    LineOutput output{buffers.data(), buffers.count(), n};
    auto signals = buildSignals(job, rule, output, bars.data(), scheme->startDate, scheme->endDate, ctx.cancel);
    if (!signals) return false;
    simulateAndStore(ctx, job, *setting, jobBarList, n, *signals);
    return true;
}

}  // namespace kvt
