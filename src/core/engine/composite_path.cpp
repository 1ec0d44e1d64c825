#include "core/engine/composite_path.h"

#include <algorithm>

#include "core/engine/job_steps.h"
#include "core/engine/signal_builder.h"
#include "core/platform/fixed_text.h"

namespace kvt {

std::vector<TradeSignal> mergeMembers(const std::vector<std::vector<TradeSignal>>& members, std::uint32_t mode, int n,
                                      const std::atomic<bool>* cancel) {
    std::vector<TradeSignal> merged;
    if (members.empty() || mode > 1) return merged;
    std::vector<std::size_t> cursor(members.size(), 0);
    std::vector<std::vector<const TradeSignal*>> at(members.size());
    for (int b = 0; b < n; ++b) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        for (std::size_t m = 0; m < members.size(); ++m) {
            at[m].clear();
            const auto& list = members[m];
            while (cursor[m] < list.size() && list[cursor[m]].barIndex < b) ++cursor[m];
            while (cursor[m] < list.size() && list[cursor[m]].barIndex == b) at[m].push_back(&list[cursor[m]++]);
        }
        std::size_t barStart = merged.size();
        if (mode == 0) {
            for (const TradeSignal* s : at[0]) {
                bool all = true;
                for (std::size_t m = 1; m < members.size() && all; ++m)
                    all = std::any_of(at[m].begin(), at[m].end(), [&](const TradeSignal* o) { return o->kind == s->kind; });
                if (all) merged.push_back(*s);
            }
        } else {
            for (std::size_t m = 0; m < members.size(); ++m)
                for (const TradeSignal* s : at[m]) {
                    bool seen = std::any_of(merged.begin() + static_cast<std::ptrdiff_t>(barStart), merged.end(),
                                            [&](const TradeSignal& o) { return o.kind == s->kind; });
                    if (!seen) merged.push_back(*s);
                }
        }
    }
    return merged;
}

bool evaluateComposite(const JobContext& ctx, const EvalJob& job, CCalcBase& calc) {
    // In a combination run the job's item gives the settings, the period and the index.
    std::optional<JobSetting> setting = jobSetting(ctx, job, JobPath::Composite);
    if (!setting) {
        noteMissingItem(ctx, job);
        return false;
    }
    const SchemeHead* scheme = &setting->scheme;
    const int index = setting->compositeIndex;
    const std::uint16_t period = setting->period;
    if (!ctx.composites || !ctx.members || index < 0 || index >= static_cast<int>(ctx.composites->size())) return false;
    const CompositeDef& def = (*ctx.composites)[static_cast<std::size_t>(index)];
    auto found = ctx.members->find(std::string(fieldText(def.name)));
    if (found == ctx.members->end() || found->second.empty()) return false;
    const std::vector<FormulaEntry>& members = found->second;

    JobBars jobBarList = jobBars(ctx, job, *setting);
    std::vector<BarRecord>& bars = jobBarList.bars;
    if (bars.empty()) return false;
    int n = calc.SetData(job.code, job.market, period, bars.data(), static_cast<int>(bars.size()),
                         static_cast<std::uint8_t>(ctx.priceAdjust), 0);
    if (n < 1) return false;
    n = std::min<int>(n, static_cast<int>(bars.size()));

    std::vector<std::vector<TradeSignal>> lists;
    for (const FormulaEntry& member : members) {
        if (ctx.cancel && ctx.cancel->load()) break;
        // Members are found by name: the library may have renumbered its formulas.
        int count = ctx.library->GetIndexNum(member.type);
        tag_INDEXINFO* first = (*ctx.library)[member.type];
        int number = -1;
        for (int i = 0; first && i < count; ++i)
            if (fieldEquals(first[i].shortName, fieldText(member.shortName))) number = i;
        if (number < 0) continue;
        tag_INDEXINFO info;
        tag_INDEXINFO* shared = nullptr;
        if (!copyRecord(ctx, member.type, number, info, shared)) return false;
        int lineCount = std::max<int>(info.lineCount, info.type == formulaExpert ? 4 : 0);
        LineBuffers buffers(calc, lineCount, n);
        ParamValues params{};
        for (int k = 0; k < boundedParamCount(member); ++k) params[static_cast<std::size_t>(k)] = member.params[k].value;
        if (calcWithParams(ctx, calc, *shared, info, period, params, buffers.data(), 0) == -1) continue;
        if (info.type > formulaExpert) continue;
        EvalJob memberJob = job;
        memberJob.conditionLineA = member.conditionLineA;
        memberJob.conditionOp = member.conditionOp;
        memberJob.conditionLineB = member.conditionLineB;
        memberJob.conditionConstant = member.conditionConstant;
        SignalRule rule{info.type, (info.flags & indexFlagTradable) != 0, &info};
        LineOutput output{buffers.data(), buffers.count(), n};
        auto signals = buildSignals(memberJob, rule, output, bars.data(), scheme->startDate, scheme->endDate, ctx.cancel);
        if (!signals) return false;  // an indicator member whose condition does not fit ends the job
        lists.push_back(std::move(*signals));
    }
    std::vector<TradeSignal> merged = mergeMembers(lists, def.combineMode, n, ctx.cancel);
    simulateAndStore(ctx, job, *setting, jobBarList, n, merged);
    return true;
}

}  // namespace kvt
