/*
 * Keeps the results, signals and notices that workers leave, with resultLock held around each
 * change to the shared maps and list.
 */
#include "core/engine/result_store.h"

#include "core/engine/signal_kind.h"

namespace kvt {

void ResultStore::store(const EvalJob& job, const EvalResult& result,
                        const std::vector<TradeSignal>& signals) {
    std::vector<TradeSignal> kept;
    kept.reserve(signals.size());
    for (const TradeSignal& s : signals)
        if (s.kind != static_cast<std::uint32_t>(SignalKind::Ignored)) kept.push_back(s);
    kept.shrink_to_fit();
    const std::size_t ignored = signals.size() - kept.size();
    std::lock_guard lock(resultLock);
    auto found = resultMap.find(job);
    // A key already held may be replaced even when the store is full; only a new one is refused.
    if (found == resultMap.end() && resultMap.size() >= maxStoredResults) return;
    resultMap[job] = result;
    signalMap[job] = std::move(kept);
    if (ignored)
        ignoredMap[job] = ignored;
    else
        ignoredMap.erase(job);
}

void ResultStore::notice(const RunNotice& n) {
    std::lock_guard lock(resultLock);
    if (notices.size() < maxStoredResults) notices.push_back(n);
}

void ResultStore::clear() {
    std::lock_guard lock(resultLock);
    resultMap.clear();
    signalMap.clear();
    ignoredMap.clear();
    notices.clear();
}

}  // namespace kvt
