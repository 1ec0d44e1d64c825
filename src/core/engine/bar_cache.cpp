#include "core/engine/bar_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/facade/host_facade.h"
#include "core/platform/brief_lock.h"

namespace kvt {

SharedBars fetchSeries(const char* code, std::uint16_t market, std::uint16_t period,
                       const DateStamp& from, const DateStamp& to, std::uint8_t adjust) {
    static std::atomic<std::uint32_t> lastToken{0};
    auto series = std::make_shared<BarSeries>();
    series->bars = host::bars(code, market, period, from, to, adjust);
    // Positive and never 0, so that "no token" cannot be given by mistake.
    series->token =
        static_cast<BarToken>(lastToken.fetch_add(1, std::memory_order_relaxed) % 0x7fffffffu + 1);
    const std::vector<BarRecord>& b = series->bars;
    for (std::size_t i = 1; i < b.size(); ++i) {
        if (b[i].stamp < b[i - 1].stamp) series->timeOrdered = false;
        if (b[i].stamp.yyyymmdd() < b[i - 1].stamp.yyyymmdd()) {
            series->dateOrdered = false;
            break;  // nor, then, their stamps
        }
    }
    return series;
}

SharedBars BarCache::bars(const char* code, std::uint16_t market, std::uint16_t period,
                          const DateStamp& from, const DateStamp& to, std::uint8_t adjust) {
    std::shared_ptr<Slot> slot;
    // A code is the text of a 23-byte field, which need not end inside it.
    Key key{code ? std::string(code, strnlen(code, 23)) : std::string(),
            market,
            period,
            adjust,
            from,
            to};
    {
        // Every job asks for its bars and its reference's: the lock is held for a lookup and
        // waited for briefly before sleeping.
        std::unique_lock<std::mutex> lock = takeBriefLock(m_lock);
        std::shared_ptr<Slot>& found = m_slots[key];
        if (!found) found = std::make_shared<Slot>();
        found->used = ++m_clock;
        slot = found;
        while (m_slots.size() > std::max<std::size_t>(m_capacity, 1)) {
            auto oldest = std::min_element(m_slots.begin(), m_slots.end(), [](auto& a, auto& b) {
                return a.second->used < b.second->used;
            });
            m_slots.erase(oldest);
        }
    }
    // Outside the lock: workers fetch different instruments at once.
    std::call_once(slot->filled,
                   [&] { slot->bars = fetchSeries(code, market, period, from, to, adjust); });
    return slot->bars;
}

void BarCache::clear() {
    std::lock_guard lock(m_lock);
    m_slots.clear();
}

std::size_t BarCache::size() const {
    std::lock_guard lock(m_lock);
    return m_slots.size();
}

SharedBars BarMemo::bars(const char* code, std::uint16_t market, std::uint16_t period,
                         const DateStamp& from, const DateStamp& to, std::uint8_t adjust) {
    // A code is the text of a 23-byte field, which need not end inside it.
    const std::size_t length = code ? strnlen(code, 23) : 0;
    for (const Entry& e : m_entries)
        if (e.bars && e.market == market && e.period == period && e.adjust == adjust &&
            e.from == from && e.to == to && strnlen(e.code, 23) == length &&
            std::memcmp(e.code, code ? code : "", length) == 0)
            return e.bars;
    Entry& e = m_entries[m_next];
    m_next = (m_next + 1) % std::size(m_entries);
    e.bars = m_cache.bars(code, market, period, from, to, adjust);
    std::memset(e.code, 0, sizeof e.code);
    if (length) std::memcpy(e.code, code, length);
    e.market = market, e.period = period, e.adjust = adjust, e.from = from, e.to = to;
    return e.bars;
}

SharedBars runBars(BarCache* cache, const char* code, std::uint16_t market, std::uint16_t period,
                   const DateStamp& from, const DateStamp& to, std::uint8_t adjust) {
    if (cache) return cache->bars(code, market, period, from, to, adjust);
    // Without the run's cache every request is the job's own, and its dates are walked, as
    // every job once did.
    auto own = std::make_shared<BarSeries>();
    own->bars = host::bars(code, market, period, from, to, adjust);
    own->dateOrdered = own->timeOrdered = false;
    return own;
}

}  // namespace kvt
