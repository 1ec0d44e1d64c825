/*
 * Computes several formulas over one instrument's bars and reduces their signals to a single list,
 * which is simulated and stored once. evaluateComposite resolves the composite and its members
 * before loading any bars, then runs the members one after another through the same calculation
 * object. Each computed member adds one signal list, and mergeMembers combines them bar by bar.
 * The bars must be handed over before the first member is calculated.
 */
#include "core/engine/composite_path.h"

#include <algorithm>

#include "core/engine/job_steps.h"
#include "core/platform/fixed_text.h"

namespace kvt {

std::vector<TradeSignal> mergeMembers(const std::vector<std::vector<TradeSignal>>& members,
                                      std::uint32_t mode, int n, const std::atomic<bool>* cancel) {
    std::vector<TradeSignal> merged;
    if (members.empty() || mode > 1) return merged;
    // One forward-only position per member, so each list is walked once; this is why the lists
    // must be in bar order.
    std::vector<std::size_t> cursor(members.size(), 0);
    std::vector<std::vector<const TradeSignal*>> at(members.size());
    for (int b = 0; b < n; ++b) {
        if (cancel && cancel->load(std::memory_order_relaxed)) break;
        for (std::size_t m = 0; m < members.size(); ++m) {
            at[m].clear();
            const auto& list = members[m];
            while (cursor[m] < list.size() && list[cursor[m]].barIndex < b) ++cursor[m];
            while (cursor[m] < list.size() && list[cursor[m]].barIndex == b)
                at[m].push_back(&list[cursor[m]++]);
        }
        // Duplicates are sought only from here on, so the same kind may return on a later bar. In
        // mode 1, if member 0 has kind 1 on bar 5 and member 1 has kinds 1 and 2 there, bar 5
        // yields kind 1 from member 0 and kind 2 from member 1.
        std::size_t barStart = merged.size();
        if (mode == 0) {
            // The kept signal is always the first list's own; the others only confirm its kind.
            // With a single list nothing needs confirming, so its signals on these bars all pass.
            for (const TradeSignal* s : at[0]) {
                bool all = true;
                for (std::size_t m = 1; m < members.size() && all; ++m)
                    all = std::any_of(at[m].begin(), at[m].end(),
                                      [&](const TradeSignal* o) { return o->kind == s->kind; });
                if (all) merged.push_back(*s);
            }
        } else {
            for (std::size_t m = 0; m < members.size(); ++m)
                for (const TradeSignal* s : at[m]) {
                    bool seen = std::any_of(
                        merged.begin() + static_cast<std::ptrdiff_t>(barStart), merged.end(),
                        [&](const TradeSignal& o) { return o.kind == s->kind; });
                    if (!seen) merged.push_back(*s);
                }
        }
    }
    return merged;
}

bool evaluateComposite(const JobContext& ctx, const EvalJob& job, CCalcBase& calc) {
    // In a combination run the job's item gives the settings, the period and the index.
    std::optional<JobSteps> steps = JobSteps::open(ctx, job, calc, JobPath::Composite);
    if (!steps) return false;
    const int index = steps->setting().compositeIndex;
    if (!ctx.composites || !ctx.members || index < 0 ||
        index >= static_cast<int>(ctx.composites->size()))
        return false;
    const CompositeDef& def = (*ctx.composites)[static_cast<std::size_t>(index)];
    auto found = ctx.members->find(std::string(fieldText(def.name)));
    if (found == ctx.members->end() || found->second.empty()) return false;
    const std::vector<FormulaEntry>& members = found->second;
    if (!steps->loadBars() || !steps->handAllBars()) return false;

    // Every member on the same bars, with its own parameters and condition.
    std::vector<std::vector<TradeSignal>> lists;
    for (const FormulaEntry& member : members) {
        if (ctx.cancel && ctx.cancel->load()) break;
        // Members are found by name: the library may have renumbered its formulas.
        int count = ctx.library->GetIndexNum(member.type);
        tag_INDEXINFO* first = (*ctx.library)[member.type];
        int number = -1;
        // The position in the type's records serves as the number. The loop runs on after a match,
        // so the last record of that name wins.
        for (int i = 0; first && i < count; ++i)
            if (fieldEquals(first[i].shortName, fieldText(member.shortName))) number = i;
        // A skipped member adds no list at all, rather than an empty one, so mode 0 then asks
        // agreement only of the members that were computed.
        if (number < 0) continue;
        FormulaRecord record;
        if (!steps->copyRecord(member.type, number, record)) return false;
        LineBuffers lines = steps->lineBuffers(record.copy);
        ParamValues params{};
        for (int k = 0; k < boundedParamCount(member); ++k)
            params[static_cast<std::size_t>(k)] = member.params[k].value;
        if (!steps->calculate(record, params, lines) || record.copy.type > formulaExpert) continue;
        // Only the condition comes from the member; everything else stays as the job has it.
        EvalJob memberJob = job;
        memberJob.conditionLineA = member.conditionLineA;
        memberJob.conditionOp = member.conditionOp;
        memberJob.conditionLineB = member.conditionLineB;
        memberJob.conditionConstant = member.conditionConstant;
        std::vector<TradeSignal> signals;
        if (!steps->signals(memberJob, record.copy, lines, signals))
            return false;  // an indicator member whose condition does not fit ends the job
        lists.push_back(std::move(signals));
    }
    std::vector<TradeSignal> merged =
        mergeMembers(lists, def.combineMode, steps->barCount(), ctx.cancel);
    steps->simulateAndStore(merged);
    return true;
}

}  // namespace kvt
