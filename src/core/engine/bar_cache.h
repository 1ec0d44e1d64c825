#pragma once
// The bars a run asks the host for, fetched once and shared read-only by every worker and job
// that asks the same question: an instrument's bars of a period and price adjustment over one
// range. The host's data does not change while a run lasts, so a second answer would be the
// first one again.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/contract/calc_interface.h"

namespace kvt {

// Bars as the host gave them, and whether their dates (and their stamps) never fall, which lets
// a reader find a date range (a stamp) by binary search and still find exactly what a walk from
// the first bar finds.
struct BarSeries {
    std::vector<BarRecord> bars;
    bool dateOrdered = true;
    bool timeOrdered = true;  // their whole stamps never fall either
    // Names these bars, which never change, to a library that takes a bar token: another fetch
    // gets another token (2^31 − 1 of them before one comes again).
    BarToken token = 0;
};
using SharedBars = std::shared_ptr<const BarSeries>;

// The bars of one host request (host::bars), with their order tested once.
SharedBars fetchSeries(const char* code, std::uint16_t market, std::uint16_t period,
                       const DateStamp& from, const DateStamp& to, std::uint8_t adjust);

// Thread-safe. The first caller of a request fetches it while callers of the same request wait
// and callers of others go on; later callers share the answer. At most `capacity` answers are
// kept, the least recently used given up first (a holder keeps its bars); an answer given up is
// fetched again when it is asked for again.
class BarCache {
public:
    explicit BarCache(std::size_t capacity = 64) : m_capacity(capacity) {}
    BarCache(const BarCache&) = delete;
    BarCache& operator=(const BarCache&) = delete;

    SharedBars bars(const char* code, std::uint16_t market, std::uint16_t period,
                    const DateStamp& from, const DateStamp& to, std::uint8_t adjust);
    // Forgets every answer (a new run asks again).
    void clear();
    std::size_t size() const;

private:
    using Key =
        std::tuple<std::string, std::uint16_t, std::uint16_t, std::uint8_t, DateStamp, DateStamp>;
    struct Slot {
        std::once_flag filled;
        SharedBars bars;
        unsigned long long used = 0;
    };

    std::size_t m_capacity;
    mutable std::mutex m_lock;
    std::map<Key, std::shared_ptr<Slot>> m_slots;
    unsigned long long m_clock = 0;
};

// Where a path takes its bars from: the run's cache, or the host for every request (then the
// bars are not taken as date-ordered: every reader walks them).
SharedBars runBars(BarCache* cache, const char* code, std::uint16_t market, std::uint16_t period,
                   const DateStamp& from, const DateStamp& to, std::uint8_t adjust);

// One worker's last answers of its run's cache, asked again by job after job without the
// cache's lock (a job asks for its bars, its reference's and its range's). Not thread-safe: one
// worker's, for one run.
class BarMemo {
public:
    explicit BarMemo(BarCache& cache) : m_cache(cache) {}
    SharedBars bars(const char* code, std::uint16_t market, std::uint16_t period,
                    const DateStamp& from, const DateStamp& to, std::uint8_t adjust);

private:
    struct Entry {
        char code[24] = {};
        std::uint16_t market = 0, period = 0;
        std::uint8_t adjust = 0;
        DateStamp from{}, to{};
        SharedBars bars;
    };
    BarCache& m_cache;
    Entry m_entries[4];
    std::size_t m_next = 0;  // the entry replaced next
};

}  // namespace kvt
