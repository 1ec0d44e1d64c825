#include "core/engine/result_store.h"

#include <algorithm>

#include "core/engine/signal_kind.h"
#include "core/platform/brief_lock.h"

namespace kvt {

namespace {

// A map's node for the key and value, made (allocated) outside any lock.
template <typename Map, typename Value>
typename Map::node_type nodeOf(const EvalJob& job, Value&& value) {
    Map one;
    return one.extract(one.emplace(job, std::forward<Value>(value)).first);
}

// Puts the node in: a nearly equal key already held keeps its key and takes the node's value.
template <typename Map>
void put(Map& map, typename Map::node_type node) {
    auto placed = map.insert(std::move(node));
    if (!placed.inserted) placed.position->second = std::move(placed.node.mapped());
}

}  // namespace

void ResultStore::store(const EvalJob& job, const EvalResult& result,
                        const std::vector<TradeSignal>& signals) {
    // Every worker stores each of its jobs here. The kept list and the maps' nodes are made
    // outside the lock, so that it is held for the searches and links alone, and it is waited
    // for briefly before sleeping: workers storing at once then seldom put each other to sleep.
    auto ignoredKind = static_cast<std::uint32_t>(SignalKind::Ignored);
    const auto ignored = static_cast<std::size_t>(
        std::count_if(signals.begin(), signals.end(),
                      [&](const TradeSignal& s) { return s.kind == ignoredKind; }));
    std::vector<TradeSignal> kept;
    kept.reserve(signals.size() - ignored);
    for (const TradeSignal& s : signals)
        if (s.kind != ignoredKind) kept.push_back(s);
    auto resultNode = nodeOf<ResultMap>(job, result);
    auto signalNode = nodeOf<SignalMap>(job, std::move(kept));
    IgnoredMap::node_type ignoredNode;
    if (ignored) ignoredNode = nodeOf<IgnoredMap>(job, ignored);
    std::unique_lock<std::mutex> lock = takeBriefLock(resultLock);
    if (resultMap.size() >= capacity && resultMap.find(job) == resultMap.end()) return;
    put(resultMap, std::move(resultNode));
    put(signalMap, std::move(signalNode));
    if (ignored)
        put(ignoredMap, std::move(ignoredNode));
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
