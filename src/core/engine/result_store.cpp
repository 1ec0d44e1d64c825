#include "core/engine/result_store.h"

#include <algorithm>

#include "core/engine/signal_kind.h"

namespace kvt {

void ResultStore::store(const EvalJob& job, const EvalResult& result,
                        const std::vector<TradeSignal>& signals) {
    // The kept list is made at its size outside the lock; under it each map is searched once.
    auto ignoredKind = static_cast<std::uint32_t>(SignalKind::Ignored);
    const auto ignored = static_cast<std::size_t>(
        std::count_if(signals.begin(), signals.end(),
                      [&](const TradeSignal& s) { return s.kind == ignoredKind; }));
    std::vector<TradeSignal> kept;
    kept.reserve(signals.size() - ignored);
    for (const TradeSignal& s : signals)
        if (s.kind != ignoredKind) kept.push_back(s);
    std::lock_guard lock(resultLock);
    if (resultMap.size() >= capacity && resultMap.find(job) == resultMap.end()) return;
    // A nearly equal key already held keeps its key and takes the new values.
    resultMap.insert_or_assign(job, result);
    signalMap.insert_or_assign(job, std::move(kept));
    if (ignored)
        ignoredMap.insert_or_assign(job, ignored);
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
