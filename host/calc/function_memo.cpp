#include "host/calc/function_memo.h"

#include <algorithm>

namespace kvt::calc {
namespace {

// Released buffers kept for the next results; more would only hold memory.
constexpr std::size_t maxSpare = 4;

std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    // splitmix64's finaliser over the running value: every bit of v reaches every bit of h.
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    return h ^ (h >> 31);
}

}  // namespace

std::size_t FunctionMemo::KeyHash::operator()(const Key& key) const {
    std::uint64_t h = 0;
    for (std::uint64_t w : key.words) h = mix(h, w);
    return static_cast<std::size_t>(h);
}

void FunctionMemo::clear() {
    // Bars appended bar by bar clear an empty memo at every step: that must cost nothing, and
    // clearing the table costs its buckets.
    if (m_entries.empty()) return;
    for (Entry& e : m_entries) release(e);
    m_entries.clear();
    m_ids.clear();
}

void FunctionMemo::release(Entry& e) {
    if (!e.stored) return;
    m_bytes -= e.values.capacity() * sizeof(double);
    --m_stored;
    if (m_spare.size() < maxSpare) {
        e.values.clear();
        m_spare.push_back(std::move(e.values));
    }
    e.values = std::vector<double>();
    e.stored = e.found = false;
}

void FunctionMemo::beginRun() {
    ++m_run;
    if (m_ids.size() > maxIds) clear();
    if (m_bytes <= budgetBytes) return;
    std::vector<int> ids;
    for (std::size_t id = 0; id < m_entries.size(); ++id)
        if (m_entries[id].stored) ids.push_back(static_cast<int>(id));
    std::sort(ids.begin(), ids.end(), [this](int a, int b) {
        const Entry &x = m_entries[static_cast<std::size_t>(a)],
                    &y = m_entries[static_cast<std::size_t>(b)];
        return x.found != y.found ? !x.found : x.lastUse < y.lastUse;
    });
    // Down to three quarters, so that the next few calculations need not sort again.
    for (int id : ids) {
        if (m_bytes <= budgetBytes / 4 * 3) break;
        release(m_entries[static_cast<std::size_t>(id)]);
    }
}

int FunctionMemo::valueId(const Key& key) {
    auto [it, added] = m_ids.try_emplace(key, static_cast<int>(m_entries.size()));
    if (added) m_entries.emplace_back();
    return it->second;
}

const std::vector<double>* FunctionMemo::find(int id) {
    Entry& e = m_entries[static_cast<std::size_t>(id)];
    if (!e.stored) return nullptr;
    e.lastUse = m_run;
    e.found = true;
    ++m_hits;
    return &e.values;
}

std::vector<double> FunctionMemo::room() {
    if (m_spare.empty()) return {};
    std::vector<double> v = std::move(m_spare.back());
    m_spare.pop_back();
    return v;
}

const std::vector<double>& FunctionMemo::store(int id, std::vector<double> values) {
    Entry& e = m_entries[static_cast<std::size_t>(id)];
    e.values = std::move(values);
    e.stored = true;
    e.found = false;
    e.lastUse = m_run;
    m_bytes += e.values.capacity() * sizeof(double);
    ++m_stored;
    return e.values;
}

}  // namespace kvt::calc
