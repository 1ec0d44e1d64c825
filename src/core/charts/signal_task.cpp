/*
 * Fills the signal window's result in one pass. runSignalTask builds the rows through buildList,
 * then fetches the current job's bars and signals and feeds them to the series builders.
 * bgTaskDone is both the stop request and the completion signal, so it must be 0 at the start, and
 * the result's done flags tell a finished part from a stopped one. After a stop the remaining
 * steps still announce themselves and clear their output, but add nothing to it.
 */
#include "core/charts/signal_task.h"

#include <cstdio>

#include "core/engine/job_setting.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"

namespace kvt {
namespace {

bool stopped() {
    return bgTaskDone.load() != 0;
}

void listProgress(int index, int count) {
    char b[128];
    std::snprintf(b, sizeof b, "正在刷新信号列表(%d/%d)", index, count);
    bgProgressText.set(gbk(b));
    bgProgressFraction = count > 0 ? static_cast<float>(index) / static_cast<float>(count) : 0.0f;
}

const std::vector<TradeSignal>* signalsOf(const SignalTaskRequest& r, const EvalJob& job) {
    if (!r.results) return nullptr;
    auto it = r.results->signalMap.find(job);
    return it == r.results->signalMap.end() ? nullptr : &it->second;
}

std::size_t ignoredSignals(const SignalTaskRequest& r, const EvalJob& job) {
    if (!r.results) return 0;
    auto it = r.results->ignoredMap.find(job);
    return it == r.results->ignoredMap.end() ? 0 : it->second;
}

// The rows of one job; false when stopped. progress: whether each record reports (a single
// job) or the job as a whole does (several).
bool appendRows(const SignalTaskRequest& r, const EvalJob& job, bool progress,
                std::vector<SignalRow>& rows) {
    const std::vector<TradeSignal>* list = signalsOf(r, job);
    // A job without stored signals adds no rows and is no failure; only a stop makes the result
    // false.
    if (!list) return !stopped();
    // The lookup goes to the host, so it is made once per job and not per record.
    const int decimals = signalPriceDecimalsOf(job);
    const int count = static_cast<int>(list->size());
    for (int i = 0; i < count; ++i) {
        if (stopped()) return false;
        if (progress) listProgress(i + 1, count);
        const TradeSignal& s = (*list)[static_cast<std::size_t>(i)];
        if (!listedSignal(s)) continue;
        rows.push_back({job, s, signalRow(job, s, decimals), signalImage(s)});
    }
    return true;
}

bool buildList(const SignalTaskRequest& r, std::vector<SignalRow>& rows) {
    rows.clear();
    const bool single = r.jobs.size() <= 1;
    // With no jobs listed, the current job stands in for the list.
    if (single) return appendRows(r, r.jobs.empty() ? r.current : r.jobs.front(), true, rows);
    const int count = static_cast<int>(r.jobs.size());
    for (int i = 0; i < count; ++i) {
        if (stopped()) return false;
        listProgress(i + 1, count);
        if (!appendRows(r, r.jobs[static_cast<std::size_t>(i)], false, rows)) return false;
    }
    return true;
}

void step(const SignalTaskRequest& r, SignalTaskStep s) {
    if (r.beforeStep) r.beforeStep(s);
}

}  // namespace

void runSignalTask(const SignalTaskRequest& r, SignalTaskResult& out) {
    // Without rebuildList, rows and listDone keep the values the caller passed in.
    if (r.rebuildList) {
        step(r, SignalTaskStep::SignalList);
        out.listDone = buildList(r, out.rows);
    }
    step(r, SignalTaskStep::Bars);
    out.bars.clear();
    out.jobSignals.clear();
    if (!stopped() && r.results) {
        // The bars the job ran on, so that its records' bar indexes address the bars drawn.
        if (std::optional<JobBars> bars = barsOfJob(r.run, r.current)) out.bars = bars->bars;
        if (const std::vector<TradeSignal>* list = signalsOf(r, r.current)) out.jobSignals = *list;
    }
    // A job whose every signal was ignored keeps an empty list (the store drops ignored
    // signals) and still has its capital curve's start; a job without a stored list has none.
    const bool any = !out.jobSignals.empty() || ignoredSignals(r, r.current) > 0;

    step(r, SignalTaskStep::CapitalCurve);
    out.capitalCurve.clear();
    if (!stopped() && any && !out.bars.empty())
        buildCapitalCurve(out.jobSignals, out.bars, r.scheme, out.capitalCurve);
    // True also when there was nothing to draw. A stop set after the builder's last check makes it
    // false although the curve is complete.
    out.capitalDone = !stopped();

    step(r, SignalTaskStep::FloatSeries);
    out.floatSeries.clear();
    if (!stopped() && any && !out.bars.empty())
        buildFloatSeries(out.jobSignals, out.bars, floatMultiplierOf(r.current), out.floatSeries);
    out.floatDone = !stopped();

    step(r, SignalTaskStep::MonthlySeries);
    out.monthlyPnl.clear();
    // Needs no bars, so months can be filled even where the capital and floating series stay
    // empty.
    if (!stopped() && any) buildMonthlyPnl(out.jobSignals, r.scheme, out.monthlyPnl);
    out.monthlyDone = !stopped();

    // Set last, since the checks above would read it as a stop.
    bgTaskDone = 1;
}

// A stop during the floating series, with list and curve done, gives floating and monthly true,
// list and capital false: two parts are emptied and two kept.
DiscardedParts discardedParts(bool listDone, bool capitalDone, bool floatDone, bool monthlyDone) {
    DiscardedParts d;
    d.list = !listDone;
    d.capital = !listDone || !capitalDone;
    d.floating = d.capital || !floatDone;
    d.monthly = !(listDone && capitalDone && floatDone && monthlyDone);
    return d;
}

}  // namespace kvt
