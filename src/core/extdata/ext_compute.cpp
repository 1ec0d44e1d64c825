#include "core/extdata/ext_compute.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <set>
#include <thread>

#include "core/extdata/block_list.h"
#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_helpers.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"

namespace kvt {
namespace {

constexpr double rankTolerance = 0.00001;

bool ascendingMethod(int method) {
    return method % 2 == 0;
}

// A date's entry of a ranking: its item, whose rank it sets, and the item's value.
struct ExtRankEntry {
    std::uint32_t item;
    float value;
};

// One instrument's points, as its computation leaves them for the block's results.
struct ExtInstrumentLine {
    bool taken = false;                // not excluded: the progress names it
    std::vector<ExtDataPoint> points;  // without ranking
    // With ranking: the points' dates as keys yyyymmddhhmmss, and their items.
    std::vector<std::int64_t> keys;
    std::vector<ExtRankItem> items;
    void clear() { taken = false, points.clear(), keys.clear(), items.clear(); }
    std::size_t bytes() const {
        return points.capacity() * sizeof(ExtDataPoint) + keys.capacity() * 8 +
               items.capacity() * sizeof(ExtRankItem);
    }
};

// How the previous date of a run ranked its entries, for rankOrderHinted: its entries' items in
// the order they lay, and the order found for them (positions among them, smallest value first).
struct ExtSortHint {
    static constexpr std::uint64_t none = ~std::uint64_t{0};
    std::vector<std::uint32_t> lastPos;  // by instrument slot, made from prevItems when needed
    std::vector<std::uint64_t> byPrev, newcomers;
    std::vector<std::uint32_t> prevItems, prevOrder;
    void start(std::size_t slots) {
        lastPos.assign(slots, std::numeric_limits<std::uint32_t>::max());
        byPrev.clear();
        prevItems.clear();
        prevOrder.clear();
    }
    std::size_t bytes() const {
        return (lastPos.capacity() + prevItems.capacity() + prevOrder.capacity()) * 4 +
               (byPrev.capacity() + newcomers.capacity()) * 8;
    }
};

// What one run of a ranking's dates gathers and sorts.
struct ExtRankRun {
    std::vector<std::uint32_t> dateOf;  // of the run's items, in gathered order
    std::vector<std::size_t> start, next;
    std::vector<std::pair<std::size_t, std::size_t>> spans;  // each instrument's items in the run
    std::vector<ExtRankEntry> grouped, scratch;
    std::vector<std::uint64_t> sortKeys;
    std::vector<std::uint32_t> order;
    ExtSortHint hint;

    void clear() {
        dateOf.clear(), start.clear(), next.clear(), spans.clear(), grouped.clear();
        scratch.clear(), sortKeys.clear();
    }
    std::size_t bytes() const {
        return dateOf.capacity() * 4 + (start.capacity() + next.capacity()) * sizeof(std::size_t) +
               spans.capacity() * 2 * sizeof(std::size_t) +
               (grouped.capacity() + scratch.capacity()) * sizeof(ExtRankEntry) +
               (sortKeys.capacity() + order.capacity()) * 8 + hint.bytes();
    }
};

// The dates (keys yyyymmddhhmmss, ascending) of the lines one thread has computed. Each computing
// thread gathers its own, and the computation takes their union: a union does not depend on the
// order in which the lines came.
struct ExtDateSet {
    std::vector<std::int64_t> keys, merged;
    void clear() { keys.clear(), merged.clear(); }
    std::size_t bytes() const { return (keys.capacity() + merged.capacity()) * 8; }
    // Adds the ascending keys [first, last). Most lines trade on dates already seen: only a new
    // date rebuilds the list. With fast, the stretches of a line that trade on every date of the
    // list are compared in blocks, the dates it skips stepped over.
    void add(const std::int64_t* first, const std::int64_t* last, bool fast) {
        if (first == last) return;
        if (fast ? included(first, last) : std::includes(keys.begin(), keys.end(), first, last))
            return;
        merged.clear();
        std::set_union(keys.begin(), keys.end(), first, last, std::back_inserter(merged));
        keys.swap(merged);
    }

private:
    bool included(const std::int64_t* k, const std::int64_t* last) const {
        // A place, not an element: the list may be empty or the line's first date past its end.
        const std::int64_t* p =
            keys.data() + (std::lower_bound(keys.begin(), keys.end(), *k) - keys.begin());
        const std::int64_t* end = keys.data() + keys.size();
        constexpr std::size_t block = 16;
        while (k != last) {
            const std::size_t n = static_cast<std::size_t>(std::min(last - k, end - p));
            std::size_t m = 0;
            while (m + block <= n && std::memcmp(k + m, p + m, block * sizeof *k) == 0) m += block;
            while (m < n && k[m] == p[m]) ++m;
            k += m;
            p += m;
            if (k == last) return true;
            if (p == end || *p > *k) return false;  // a date the list lacks
            while (p != end && *p < *k) ++p;        // dates the line lacks
        }
        return true;
    }
};

// The working arrays of a computation, kept from one computation to the next (up to eight run
// at once, each with its own), so that a refresh neither allocates them again nor faults in
// fresh pages for them. The pool keeps at most keptBytes in all; arrays beyond that are given
// back.
struct ExtWorkArrays {
    Bytes values, entries;
    std::vector<BarRecord> bars;
    std::vector<std::vector<BarRecord>> helperBars;
    std::vector<std::int64_t> itemKeys;
    ExtDateSet dates;
    std::vector<ExtDateSet> helperDates;
    std::vector<ExtRankItem> items;
    std::vector<std::uint8_t> ranked;
    std::vector<std::size_t> itemsFrom, pointFrom;
    ExtRankRun rankRun;
    std::vector<ExtRankRun> helperRuns;
    std::vector<ExtInstrumentLine> lineOut;

    void clear() {
        values.clear(), entries.clear(), itemKeys.clear(), dates.clear();
        for (ExtDateSet& d : helperDates) d.clear();
        items.clear(), ranked.clear(), itemsFrom.clear(), pointFrom.clear(), rankRun.clear();
        for (ExtRankRun& r : helperRuns) r.clear();
        for (ExtInstrumentLine& l : lineOut) l.clear();
    }
    std::size_t bytes() const {
        std::size_t lineBytes = 0;
        for (const ExtInstrumentLine& l : lineOut) lineBytes += l.bytes();
        std::size_t helperBytes = 0;
        for (const std::vector<BarRecord>& b : helperBars)
            helperBytes += b.capacity() * sizeof(BarRecord);
        for (const ExtRankRun& r : helperRuns) helperBytes += r.bytes();
        for (const ExtDateSet& d : helperDates) helperBytes += d.bytes();
        return lineBytes + values.capacity() + entries.capacity() +
               bars.capacity() * sizeof(BarRecord) + itemKeys.capacity() * 8 + dates.bytes() +
               items.capacity() * sizeof(ExtRankItem) + ranked.capacity() +
               (itemsFrom.capacity() + pointFrom.capacity()) * sizeof(std::size_t) +
               rankRun.bytes() + helperBytes;
    }
};

class ExtWorkPool {
public:
    static constexpr std::size_t keptBytes = std::size_t{64} << 20;
    std::unique_ptr<ExtWorkArrays> take() {
        std::lock_guard lock(m_lock);
        if (m_free.empty()) return std::make_unique<ExtWorkArrays>();
        std::unique_ptr<ExtWorkArrays> w = std::move(m_free.back());
        m_free.pop_back();
        m_kept -= w->bytes();
        return w;
    }
    void give(std::unique_ptr<ExtWorkArrays> w) {
        w->clear();
        const std::size_t bytes = w->bytes();
        std::lock_guard lock(m_lock);
        if (m_kept + bytes > keptBytes) return;
        m_kept += bytes;
        m_free.push_back(std::move(w));
    }

private:
    std::mutex m_lock;
    std::vector<std::unique_ptr<ExtWorkArrays>> m_free;
    std::size_t m_kept = 0;  // the bytes of the arrays in m_free
};

ExtWorkPool extWorkPool;

// The arrays of one computation, back to the pool on every way out.
class ExtWork {
public:
    explicit ExtWork(bool pooled)
        : m_pooled(pooled),
          m_arrays(pooled ? extWorkPool.take() : std::make_unique<ExtWorkArrays>()) {}
    ~ExtWork() {
        if (m_pooled) extWorkPool.give(std::move(m_arrays));
    }
    ExtWork(const ExtWork&) = delete;
    ExtWork& operator=(const ExtWork&) = delete;
    ExtWorkArrays& operator*() { return *m_arrays; }

private:
    bool m_pooled;
    std::unique_ptr<ExtWorkArrays> m_arrays;
};

// The two result files of a definition, written beside their names and put in place together
// only when the computation completes, so that a reader (the terminal's formula engine) sees the
// previous pair whole until then. The value file goes first: a reader that meets a new value file
// with the old index finds their lengths disagree. The points are gathered in a buffer that goes
// to the file in few large writes; the index entries are written at the end.
class ExtResultFiles {
public:
    ExtResultFiles(Bytes& values, Bytes& entries) : m_values(values), m_entries(entries) {}
    // Creates the two files beside their names on a kept thread while the computation goes
    // on (creating them takes a while); the first write, or the commit, waits for them.
    void open(const std::string& userDir, int number) {
        m_value.keepReplacedOpen();
        m_index.keepReplacedOpen();
        m_opening.run(
            [this, value = extValuePath(userDir, number), index = extIndexPath(userDir, number)] {
                m_opened = m_value.open(value, StreamedFile::Durability::Unsynced) &&
                           m_index.open(index, StreamedFile::Durability::Unsynced);
            });
    }
    // Room for n points at the end of the buffer, to be filled and then kept with keep().
    ExtDataPoint* room(std::size_t n) {
        if (m_values.capacity() < flushBytes + n * sizeof(ExtDataPoint))
            m_values.reserve(flushBytes + n * sizeof(ExtDataPoint));
        m_kept = m_values.size();
        m_values.resize(m_kept + n * sizeof(ExtDataPoint));
        return reinterpret_cast<ExtDataPoint*>(m_values.data() + m_kept);
    }
    void keep(std::size_t n) {
        m_values.resize(m_kept + n * sizeof(ExtDataPoint));
        if (m_values.size() >= flushBytes) flush();
    }
    void addEntry(std::uint16_t market, std::string_view code, std::size_t count) {
        ExtIndexEntry e;
        std::memset(&e, 0, sizeof e);
        e.market = market;
        setFieldText(e.code, code.substr(0, 22));
        e.count = static_cast<std::uint32_t>(count);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&e);
        m_entries.insert(m_entries.end(), p, p + sizeof e);
    }
    bool commit() {
        flush();
        if (!opened() || !m_ok || !m_index.write(m_entries.data(), m_entries.size())) return false;
        const bool done = m_value.commit() && m_index.commit();
        // The previous pair is gone from the folder; its pages are freed after the computation.
        extCloseLater({m_value.takeReplaced(), m_index.takeReplaced()});
        return done;
    }

private:
    // Points go to the file in pieces of about this size: larger writes cost the file system
    // less per page.
    static constexpr std::size_t flushBytes = std::size_t{1} << 20;
    void flush() {
        if (m_values.empty()) return;
        if (m_ok && opened()) {
            m_written += m_values.size();
            m_value.reserve(m_written);
            m_ok = m_value.write(m_values.data(), m_values.size());
        } else {
            m_ok = false;
        }
        m_values.clear();
    }
    bool opened() {
        m_opening.wait();
        return m_opened;
    }
    StreamedFile m_value, m_index;
    Bytes& m_values;
    Bytes& m_entries;
    std::size_t m_kept = 0;
    std::size_t m_written = 0;  // bytes of the value file
    bool m_ok = true;
    bool m_opened = false;
    // Declared after the files: it is destroyed first, and waits for their creation to end.
    ExtHelperGroup m_opening;
};

// The calculation object and its line buffers, released on every way out.
class ExtCalc {
public:
    ExtCalc(CMainCalcInterface& library) : m_library(library), m_calc(library.NewOneCalc(1, 0)) {}
    ~ExtCalc() {
        if (!m_calc) return;
        for (float*& b : m_lines) m_calc->DeleteLineBuffer(b);
        m_library.DelOneCalc(m_calc);
    }
    ExtCalc(const ExtCalc&) = delete;
    ExtCalc& operator=(const ExtCalc&) = delete;

    CCalcBase* get() const { return m_calc; }
    // k buffers for n bars, each of the n values the no-value marker. A buffer long enough from
    // an earlier instrument is kept. (The signal codes a tradable formula writes after the
    // values are never read: extended data offer no tradable formula.)
    float** lines(int k, int n) {
        const std::size_t values = static_cast<std::size_t>(n);
        for (int i = 0; i < k; ++i) {
            if (m_room[i] < values) {
                m_calc->DeleteLineBuffer(m_lines[i]);
                m_lines[i] = m_calc->NewLineBuffer(n);
                m_room[i] = m_lines[i] ? values : 0;
            }
            if (m_lines[i]) std::memset(m_lines[i], 0xF8, values * sizeof(float));
        }
        return m_lines;
    }

private:
    CMainCalcInterface& m_library;
    CCalcBase* m_calc;
    float* m_lines[maxIndexLines] = {};
    std::size_t m_room[maxIndexLines] = {};
};

// Where an instrument's bars lie in the buffer.
struct ExtBars {
    BarRecord* first = nullptr;
    int count = 0;
};

// The bars of one instrument as the definition asks for them, fetched into buffer, which only
// grows from instrument to instrument (so that it is not cleared for each); none when the host
// has none.
ExtBars barsOf(const ExtDataDef& def, const ExtInstrument& ins, bool ranking,
               std::size_t universeSize, std::vector<BarRecord>& buffer) {
    const DateStamp open{};
    DateStamp from = open, to = open;
    if (def.rangeMode == 1) {
        from = DateStamp::fromDate(def.rangeStart);
        to = DateStamp::fromDate(def.rangeEnd);
    }
    int count = host::barCount(ins.code.c_str(), ins.market, def.period, from, to, def.exactAdjust);
    if (count < 1) return {};
    int n;
    if (def.rangeMode == 0) {
        // The host's request counts in 16 bits; the most recent bars are what is kept.
        n = std::min(count, 32767);
    } else {
        n = std::min(count, extMaxBars);
        if (ranking) n = std::min(n, extRankingBarCap(universeSize));
    }
    if (buffer.size() < static_cast<std::size_t>(n)) buffer.resize(static_cast<std::size_t>(n));
    int got = host::fetchBars(ins.code.c_str(), ins.market, def.period, buffer.data(), n, from, to,
                              def.exactAdjust);
    if (got < 1) return {};
    ExtBars bars{buffer.data(), std::min(got, n)};
    if (def.rangeMode == 0 && bars.count > extRecentBars) {
        bars.first += bars.count - extRecentBars;
        bars.count = extRecentBars;
    }
    return bars;
}

// The threads that compute a definition's instruments, or rank its dates: as asked, else up to
// four, as the machine has cores and the work has 8 instruments per thread.
std::size_t extWorkThreads(int asked, std::size_t instruments) {
    if (asked > 0) return static_cast<std::size_t>(asked);
    const unsigned cores = std::thread::hardware_concurrency();
    std::size_t n = std::min<std::size_t>(4, cores > 0 ? cores : 1);
    return std::max<std::size_t>(1, std::min<std::size_t>(n, (instruments + 7) / 8));
}

bool excludedAsSt(const ExtInstrument& ins) {
    return ins.name.find("ST") != std::string::npos;
}

std::string formatted(const char* format, int a, int b, const std::string& text) {
    char head[64];
    std::snprintf(head, sizeof head, format, a, b);
    return head + text;
}

void setProgress(int current, float total) {
    extProgressCurrent.store(current);
    extProgressFraction.store(total > 0 ? static_cast<float>(current) / total : 0.0f);
}

void startProgress(std::size_t total) {
    extProgressTotal.store(static_cast<float>(total));
    extProgressCurrent.store(0);
    extProgressFraction.store(0);
}

}  // namespace

int extRankValue(int method, int i, int n) {
    if (n < 1) n = 1;
    switch (method / 2) {
        case 0:
            return i + 1;
        case 1:
            return 1000 * (i + 1) / n;
        default:
            return 10000 * (i + 1) / n;
    }
}

namespace {

// Values compared in double: a float cannot hold x + 0.00001 once x is above a few hundred.
template <typename Item>
bool rankedBelow(const Item& a, const Item& b) {
    return static_cast<double>(b.value) - static_cast<double>(a.value) > rankTolerance;
}

// A stable merge sort by rankedBelow (runs of 16 by insertion, then merges through scratch).
// Values within the tolerance are equal and keep their order. It is the one sort for dates of
// every size: where values chain within the tolerance (a near b, b near c, a not near c) the
// order depends on the algorithm, and it must not depend on how many instruments a date has.
template <typename Item>
void sortRankItems(Item* a, std::size_t n, std::vector<Item>& scratch) {
    constexpr std::size_t run = 16;
    for (std::size_t lo = 0; lo < n; lo += run) {
        const std::size_t hi = std::min(lo + run, n);
        for (std::size_t i = lo + 1; i < hi; ++i) {
            Item x = a[i];
            std::size_t j = i;
            for (; j > lo && rankedBelow(x, a[j - 1]); --j) a[j] = a[j - 1];
            a[j] = x;
        }
    }
    if (n <= run) return;
    scratch.resize(n);
    Item* from = a;
    Item* to = scratch.data();
    for (std::size_t width = run; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n), hi = std::min(lo + 2 * width, n);
            std::size_t l = lo, r = mid, o = lo;
            while (l < mid && r < hi)
                to[o++] = rankedBelow(from[r], from[l]) ? from[r++] : from[l++];
            while (l < mid) to[o++] = from[l++];
            while (r < hi) to[o++] = from[r++];
        }
        std::swap(from, to);
    }
    if (from != a) std::copy(from, from + n, a);
}

// The bits of a float as an unsigned key that orders as the value does.
inline std::uint32_t orderedBits(float v) {
    std::uint32_t u;
    std::memcpy(&u, &v, sizeof u);
    return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

// The order sortRankItems gives, found faster where it can be: when, sorted by value, every value
// lies more than the tolerance above the one before (so above every one before), "ranked below"
// is the plain order of the values with no ties, and any sort gives the one order sortRankItems
// gives. Otherwise (values within the tolerance, a NaN) sortRankItems itself runs.
template <typename Item>
void sortRankItemsFast(Item* a, std::size_t n, std::vector<Item>& scratch,
                       std::vector<std::uint64_t>& keys) {
    if (n < 2) return;
    keys.resize(n);
    for (std::size_t k = 0; k < n; ++k)
        keys[k] = (std::uint64_t{orderedBits(a[k].value)} << 32) | k;
    std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < n; ++k)
        if (!rankedBelow(a[keys[k - 1] & 0xFFFFFFFFu], a[keys[k] & 0xFFFFFFFFu])) {
            sortRankItems(a, n, scratch);
            return;
        }
    scratch.resize(n);
    for (std::size_t k = 0; k < n; ++k) scratch[k] = a[keys[k] & 0xFFFFFFFFu];
    std::copy(scratch.begin(), scratch.begin() + static_cast<std::ptrdiff_t>(n), a);
}

// The order sortRankItems gives the n entries of one date (a date's entries lie in their
// instruments' order), as positions among them, smallest first, found as sortRankItemsFast
// finds it but starting from the order of the date before (the hint): where the values keep
// their order from date to date, an insertion sort then has little to do (one with too much
// to do gives way to std::sort). When the date has the same instruments as the one before, in
// the same places (each entry's item follows the one before it), that order is taken as it
// stands; else each instrument's place in it, newcomers after them. The keys are unique, so
// their sorted order is the one std::sort gives. False (order untouched) where two values lie
// within the tolerance of each other, or a value is NaN: sortRankItems must then run itself.
bool rankOrderHinted(const ExtRankEntry* a, std::size_t n, const std::vector<ExtRankItem>& items,
                     std::vector<std::uint64_t>& keys, ExtSortHint& hint,
                     std::vector<std::uint32_t>& order) {
    keys.resize(n);
    const std::size_t prevN = hint.prevItems.size();
    bool same = n == prevN;
    for (std::size_t k = 0; same && k < n; ++k) same = a[k].item == hint.prevItems[k] + 1;
    auto keyOf = [&](std::size_t k) { return (std::uint64_t{orderedBits(a[k].value)} << 32) | k; };
    if (same) {
        for (std::size_t m = 0; m < n; ++m) keys[m] = keyOf(hint.prevOrder[m]);
    } else {
        for (std::size_t m = 0; m < prevN; ++m) {
            const std::size_t slot = items[hint.prevItems[hint.prevOrder[m]]].slot;
            if (slot < hint.lastPos.size()) hint.lastPos[slot] = static_cast<std::uint32_t>(m);
        }
        if (hint.byPrev.size() < prevN) hint.byPrev.resize(prevN, ExtSortHint::none);
        hint.newcomers.clear();
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t slot = items[a[k].item].slot;
            const std::size_t p = slot < hint.lastPos.size() ? hint.lastPos[slot] : prevN;
            if (p < prevN && hint.byPrev[p] == ExtSortHint::none)
                hint.byPrev[p] = keyOf(k);
            else
                hint.newcomers.push_back(keyOf(k));
        }
        std::size_t m = 0;
        for (std::size_t p = 0; p < prevN; ++p)
            if (hint.byPrev[p] != ExtSortHint::none) {
                keys[m++] = hint.byPrev[p];
                hint.byPrev[p] = ExtSortHint::none;
            }
        for (std::uint64_t key : hint.newcomers) keys[m++] = key;
    }
    std::size_t budget = 8 * n + 64;
    for (std::size_t i = 1; i < n && budget > 0; ++i) {
        const std::uint64_t x = keys[i];
        std::size_t j = i;
        for (; j > 0 && keys[j - 1] > x && budget > 0; --j, --budget) keys[j] = keys[j - 1];
        keys[j] = x;
    }
    if (budget == 0) std::sort(keys.begin(), keys.end());
    for (std::size_t k = 1; k < n; ++k)
        if (!rankedBelow(a[keys[k - 1] & 0xFFFFFFFFu], a[keys[k] & 0xFFFFFFFFu])) return false;
    order.resize(n);
    for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(keys[k]);
    return true;
}

// Keeps the order of a date's n entries (positions among them) as the hint for the next date.
void rememberRankOrder(const ExtRankEntry* a, std::size_t n,
                       const std::vector<std::uint32_t>& order, ExtSortHint& hint) {
    hint.prevItems.resize(n);
    for (std::size_t k = 0; k < n; ++k) hint.prevItems[k] = a[k].item;
    hint.prevOrder.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
}

// Ranks the n items of one date in place (n at most 65000).
void rankItems(ExtRankItem* items, std::size_t n, int method, std::vector<ExtRankItem>& scratch) {
    sortRankItems(items, n, scratch);
    if (!ascendingMethod(method)) std::reverse(items, items + n);
    const int count = static_cast<int>(n);
    for (int i = 0; i < count; ++i)
        items[i].rank = static_cast<std::uint16_t>(extRankValue(method, i, count));
}

}  // namespace

void extRankDate(std::vector<ExtRankItem>& items, int method) {
    items.resize(std::min<std::size_t>(items.size(), extMaxRankedInstruments));
    std::vector<ExtRankItem> scratch;
    rankItems(items.data(), items.size(), method, scratch);
}

int extRankingBarCap(std::size_t instruments) {
    if (instruments > 20000) return 500;
    if (instruments > 12000) return 1000;
    if (instruments > 8000) return 1500;
    if (instruments > 4000) return 3000;
    return extMaxBars;
}

namespace {

// An instrument listed twice would get two points per bar, and with ranking two ranks: the
// first listing counts.
void dropRepeated(std::vector<ExtInstrument>& list) {
    std::set<std::pair<int, std::string>> seen;
    std::vector<ExtInstrument> kept;
    kept.reserve(list.size());
    for (ExtInstrument& ins : list)
        if (seen.insert({ins.market, ins.code}).second) kept.push_back(std::move(ins));
    list.swap(kept);
}

}  // namespace

std::vector<ExtInstrument> extInstrumentsOf(const ExtDataDef& def, const ExtUniverses& universes,
                                            const std::string& userDir) {
    std::vector<ExtInstrument> out;
    if (def.universe >= extUniverseCount) return out;
    if (def.universe == static_cast<int>(ExtUniverse::CustomBlock)) {
        std::vector<BlockMember> members = readBlockMembers(userDir, fieldText(def.blockStem));
        if (members.size() > static_cast<std::size_t>(extMaxRankedInstruments))
            members.resize(extMaxRankedInstruments);
        out.reserve(members.size());
        for (BlockMember& m : members) {
            ExtInstrument ins;
            ins.market = static_cast<std::uint16_t>(m.market);
            ins.code = std::move(m.code);
            ins.name = InstrumentNameOf(ins.market, ins.code.c_str());
            ins.name.resize(gbkPrefixLength(ins.name, 44));
            out.push_back(std::move(ins));
        }
        dropRepeated(out);
        return out;
    }
    const std::vector<InstrumentRef>& list = universes.lists[def.universe];
    out.reserve(list.size());
    for (const InstrumentRef& r : list)
        out.push_back({r.market, std::string(fieldText(r.code)), std::string(fieldText(r.name))});
    dropRepeated(out);
    return out;
}

ExtComputeOutcome ComputeDefinition(const ExtComputeSetup& setup, ExtDataDef& def) {
    auto stopped = [&] { return setup.stopped && setup.stopped(); };
    if (!setup.library || !setup.universes) return ExtComputeOutcome::Skipped;
    CMainCalcInterface& library = *setup.library;
    if (def.universe >= extUniverseCount) return ExtComputeOutcome::Skipped;
    const std::vector<ExtInstrument> instruments =
        extInstrumentsOf(def, *setup.universes, setup.userDir);
    if (instruments.empty()) return ExtComputeOutcome::Skipped;
    if (!ResolveFormulaByName(library, def)) return ExtComputeOutcome::Skipped;
    tag_INDEXINFO* info = library.GetIndexInfo(def.formulaType, def.formulaNumber);
    if (!info) return ExtComputeOutcome::Skipped;
    const int lineCount = std::min<int>(info->lineCount, maxIndexLines);
    if (def.outputLine < 0 || def.outputLine >= lineCount) return ExtComputeOutcome::Skipped;

    ensureDirectory(extDataFolder(setup.userDir));
    const bool fast = setup.mechanics == ExtComputeMechanics::Fast;
    ExtWork work(fast);
    ExtWorkArrays& w = *work;
    ExtResultFiles files(w.values, w.entries);
    files.open(setup.userDir, def.number);
    ExtCalc calc(library);
    if (!calc.get()) return ExtComputeOutcome::Failed;

    const bool ranking = def.ranking != 0;
    const int lines = std::max(lineCount, info->type == formulaExpert ? 4 : 0);
    const std::uint32_t flags = info->flags;
    const bool byCall = (flags & indexFlagParamsByCall) != 0;
    const int slot = std::min<int>(def.period, periodSlots - 1);
    float params[maxIndexParams];
    std::memcpy(params, reinterpret_cast<const char*>(&def) + offsetof(ExtDataDef, params),
                sizeof params);

    // With ranking: the items of every instrument in computed order, with their dates' keys
    // (yyyymmddhhmmss), and the dates seen so far, ascending.
    std::vector<std::int64_t>& itemKeys = w.itemKeys;
    std::vector<std::int64_t>& dateKeys = w.dates.keys;
    std::vector<ExtRankItem>& items = w.items;
    const std::size_t total = instruments.size();
    const std::string computingFormat = gbk("正在计算(%d/%d) ");

    // Each instrument's line is independent of the others', so a library that takes the
    // parameters with the call computes them on helper threads (each with its own calculation
    // object), at most a ring's length ahead, while this thread takes their results in the
    // universe's order, as one thread would have produced them, and writes them. Only this
    // thread asks whether the computation is stopped; the helpers follow its word.
    const std::size_t computing = fast && byCall ? extWorkThreads(setup.threads, total) : 1;
    std::vector<std::unique_ptr<ExtCalc>> helperCalcs;
    for (std::size_t h = 0; h < computing && computing > 1; ++h) {
        auto c = std::make_unique<ExtCalc>(library);
        if (!c->get()) break;
        helperCalcs.push_back(std::move(c));
    }
    std::vector<std::vector<BarRecord>>& helperBars = w.helperBars;
    if (helperBars.size() < helperCalcs.size()) helperBars.resize(helperCalcs.size());
    constexpr std::size_t ringSize = 256;
    std::vector<ExtInstrumentLine>& lineOut = w.lineOut;
    lineOut.resize(std::min(ringSize, total));
    const std::size_t ring = lineOut.size();
    // ready[i % ring] is i + 1 once instrument i's line lies in lineOut[i % ring].
    std::vector<std::atomic<std::size_t>> ready(ring);
    std::atomic<bool> halt{false};
    std::atomic<std::size_t> nextInstrument{0}, consumed{0};

    // The progress names the instruments in the universe's order: the computing thread's own
    // before it computes one, a helper's when its line is taken.
    auto showComputing = [&](std::size_t i) {
        extProgressText.set(formatted(computingFormat.c_str(), static_cast<int>(i) + 1,
                                      static_cast<int>(total), instruments[i].name));
        setProgress(static_cast<int>(i), static_cast<float>(total));
    };
    const bool computesAlone = helperCalcs.empty();
    // Computes instrument i into out (its points with their dates, none when it has none); with
    // ranking, adds its dates to dates.
    auto computeOne = [&](ExtCalc& c, std::vector<BarRecord>& barBuffer, std::size_t i,
                          ExtInstrumentLine& out, ExtDateSet& dates) {
        out.clear();
        const ExtInstrument& ins = instruments[i];
        if (def.excludeSt && excludedAsSt(ins)) return;
        if (def.excludeNotTrading && !host::tradesNow(ins.code.c_str(), ins.market)) return;
        out.taken = true;
        if (computesAlone) showComputing(i);
        // Beyond the 65000th instrument there is no slot to rank it by.
        if (ranking && i >= static_cast<std::size_t>(extMaxRankedInstruments)) return;
        const ExtBars bars = barsOf(def, ins, ranking, total, barBuffer);
        if (bars.count < 1) return;
        const int n = bars.count;
        int taken = c.get()->SetData(ins.code.c_str(), ins.market, def.period, bars.first, n,
                                     def.exactAdjust, 0);
        if (taken < 1) return;
        float** buffers = c.lines(lines, n);
        std::int32_t rc;
        if (byCall) {
            CalcJobParams given;
            given.count = maxIndexParams;
            std::copy(params, params + maxIndexParams, given.values);
            rc = c.get()->Calc(info->type, static_cast<std::int16_t>(info->number), buffers,
                               flags & indexFlagBarwise, &given, 0);
        } else {
            std::unique_lock<std::mutex> lock;
            if (setup.sharedFormula && setup.formulaLock)
                lock = std::unique_lock<std::mutex>(*setup.formulaLock);
            float saved[maxIndexParams];
            for (int k = 0; k < maxIndexParams; ++k) {
                saved[k] = paramSlot(*info, k, slot);
                setParamSlot(*info, k, slot, params[k]);
            }
            rc = c.get()->Calc(info->type, static_cast<std::int16_t>(info->number), buffers,
                               flags & indexFlagBarwise, nullptr, 0);
            for (int k = 0; k < maxIndexParams; ++k) setParamSlot(*info, k, slot, saved[k]);
        }
        if (rc == -1) return;
        const float* line = buffers[def.outputLine];
        if (!line) return;
        const int used = std::min(n, taken);
        std::size_t count = 0;
        if (ranking) {
            out.keys.resize(static_cast<std::size_t>(used));
            out.items.resize(static_cast<std::size_t>(used));
            std::int64_t* keys = out.keys.data();
            ExtRankItem* items = out.items.data();
            const auto slot = static_cast<std::uint16_t>(i);
            for (int b = 0; b < used; ++b) {
                if (isInvalidValue(line[b])) continue;
                const DateStamp& st = bars.first[b].stamp;
                keys[count] = static_cast<std::int64_t>(st.yyyymmdd()) * 1000000 + st.hhmmss();
                items[count++] = {slot, 0, line[b]};
            }
            out.keys.resize(count);
            out.items.resize(count);
            // The host's bars come in time order; should they not, the dates are put in order.
            if (!std::is_sorted(out.keys.begin(), out.keys.end())) {
                std::vector<std::size_t> order(count);
                for (std::size_t k = 0; k < count; ++k) order[k] = k;
                std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
                    return out.keys[x] < out.keys[y];
                });
                std::vector<std::int64_t> k2;
                std::vector<ExtRankItem> i2;
                for (std::size_t k : order) k2.push_back(out.keys[k]), i2.push_back(out.items[k]);
                out.keys.swap(k2);
                out.items.swap(i2);
            }
            dates.add(out.keys.data(), out.keys.data() + count, fast);
            return;
        }
        out.points.resize(static_cast<std::size_t>(used));
        for (int b = 0; b < used; ++b) {
            if (isInvalidValue(line[b])) continue;
            const DateStamp& st = bars.first[b].stamp;
            out.points[count++] = {static_cast<std::uint32_t>(st.yyyymmdd()),
                                   static_cast<std::uint32_t>(st.hhmmss()), line[b]};
        }
        out.points.resize(count);
    };
    auto helper = [&](ExtCalc& c, std::vector<BarRecord>& barBuffer, ExtDateSet& dates) {
        for (;;) {
            if (halt.load()) return;
            const std::size_t i = nextInstrument.fetch_add(1);
            if (i >= total) return;
            for (std::size_t done = consumed.load(); i >= done + ring; done = consumed.load()) {
                if (halt.load()) return;
                consumed.wait(done);
            }
            computeOne(c, barBuffer, i, lineOut[i % ring], dates);
            ready[i % ring].store(i + 1);
            ready[i % ring].notify_one();
        }
    };

    // With ranking, where each instrument's items start (and, last, their end).
    std::vector<std::size_t>& itemsFrom = w.itemsFrom;
    if (ranking) itemsFrom.assign(std::min(total, std::size_t{extMaxRankedInstruments}) + 1, 0);
    startProgress(total);
    std::vector<ExtDateSet>& helperDates = w.helperDates;
    if (helperDates.size() < helperCalcs.size()) helperDates.resize(helperCalcs.size());
    ExtHelperGroup helpers;
    for (std::size_t h = 0; h < helperCalcs.size(); ++h)
        helpers.run([&, h] { helper(*helperCalcs[h], helperBars[h], helperDates[h]); });
    const bool helped = helpers.started() > 0;
    for (std::size_t i = 0; i < total; ++i) {
        if (stopped()) {
            halt.store(true);
            break;
        }
        ExtInstrumentLine& line = lineOut[i % ring];
        if (!helped) {
            computeOne(calc, w.bars, i, line, w.dates);
        } else {
            // While instrument i is not ready, this thread computes the next one no helper has
            // taken, when the ring has room for it.
            std::atomic<std::size_t>& slotReady = ready[i % ring];
            for (std::size_t r = slotReady.load(); r != i + 1; r = slotReady.load()) {
                std::size_t next = nextInstrument.load();
                if (next < total && next < i + ring) {
                    if (nextInstrument.compare_exchange_weak(next, next + 1)) {
                        computeOne(calc, w.bars, next, lineOut[next % ring], w.dates);
                        ready[next % ring].store(next + 1);
                    }
                    continue;
                }
                slotReady.wait(r);
            }
            if (line.taken) showComputing(i);
        }
        [&] {
            const std::vector<ExtDataPoint>& pts = line.points;
            const ExtInstrument& ins = instruments[i];
            if (!ranking) {
                if (pts.empty()) return;
                std::memcpy(files.room(pts.size()), pts.data(), pts.size() * sizeof(ExtDataPoint));
                files.keep(pts.size());
                files.addEntry(ins.market, ins.code, pts.size());
                return;
            }
            // Each instrument's items lie together, in the universe's order.
            if (i < itemsFrom.size()) itemsFrom[i] = itemKeys.size();
            if (line.keys.empty()) return;
            const std::size_t first = itemKeys.size();
            // Room for the whole universe at the first instrument's length, at most 16 million
            // items ahead.
            if (first == 0) {
                const std::size_t guess =
                    std::min(total * line.keys.capacity(), std::size_t{1} << 24);
                itemKeys.reserve(guess);
                items.reserve(guess);
            }
            itemKeys.insert(itemKeys.end(), line.keys.begin(), line.keys.end());
            items.insert(items.end(), line.items.begin(), line.items.end());
        }();
        if (helped) {
            consumed.store(i + 1);
            consumed.notify_all();
        }
    }
    if (halt.load()) {
        // Wakes the helpers that wait for room in the ring.
        consumed.store(total + ring);
        consumed.notify_all();
    }
    helpers.wait();
    for (std::size_t h = 0; h < helpers.started(); ++h)
        w.dates.add(helperDates[h].keys.data(),
                    helperDates[h].keys.data() + helperDates[h].keys.size(), fast);

    if (ranking && !stopped()) {
        // Every ranked instrument's points by its slot (an instrument has one slot: the list
        // holds each once), stored in the byte-wise order of the keys "market#code".
        const std::size_t slots = std::min(total, std::size_t{extMaxRankedInstruments});
        std::vector<std::uint8_t>& ranked = w.ranked;
        ranked.assign(items.size(), 0);
        // Each instrument's items lie together, in date order.
        itemsFrom[slots] = items.size();
        // The instruments with items, in the order they are stored.
        std::vector<std::pair<std::string, std::size_t>> keyed;
        for (std::size_t sl = 0; sl < slots; ++sl)
            if (itemsFrom[sl] < itemsFrom[sl + 1])
                keyed.emplace_back(
                    std::to_string(instruments[sl].market) + "#" + instruments[sl].code, sl);
        std::sort(keyed.begin(), keyed.end());
        // With Fast mechanics (and no more than 8 million items) each ranking thread also puts
        // the points of its dates where they lie in the value file, each instrument's from the
        // sum of the items of the instruments stored before it: every item gets a point unless
        // a date has more than 65000 items, which only instruments with two bars at one time can
        // give, and then the points are gathered one instrument after another instead.
        const bool fillInRuns = fast && items.size() <= (std::size_t{1} << 23);
        std::vector<std::size_t>& pointFrom = w.pointFrom;
        ExtDataPoint* filled = nullptr;
        std::atomic<bool> everyItemRanked{true};
        if (fillInRuns) {
            pointFrom.assign(slots, 0);
            std::size_t sum = 0;
            for (const auto& [key, sl] : keyed) {
                pointFrom[sl] = sum;
                sum += itemsFrom[sl + 1] - itemsFrom[sl];
            }
            filled = files.room(items.size());
        }
        startProgress(dateKeys.size());
        const int dateCount = static_cast<int>(dateKeys.size());
        const std::string rankingFormat = gbk("正在排名(%d/%d) %ld");
        // The dates are independent of each other: with Fast mechanics they are ranked in runs of
        // consecutive dates on several threads, each run gathering its dates' items itself. The
        // computing thread takes the first run, tells the progress (by the dates ranked on every
        // thread) and asks whether the computation is stopped.
        std::atomic<int> datesRanked{0};
        auto rankDates = [&](std::size_t dateFrom, std::size_t dateTo, bool asks, ExtRankRun& run) {
            if (dateFrom >= dateTo) return;
            const std::int64_t keyFrom = dateKeys[dateFrom];
            const std::int64_t keyTo = dateTo < dateKeys.size()
                                           ? dateKeys[dateTo]
                                           : std::numeric_limits<std::int64_t>::max();
            // The run's items grouped by date, in computed order within a date: each item's
            // date found by walking the run's dates along with the instrument's ascending keys.
            run.start.assign(dateTo - dateFrom + 1, 0);
            run.dateOf.clear();
            run.spans.clear();
            for (std::size_t sl = 0; sl < slots; ++sl) {
                const auto keys = itemKeys.begin();
                const std::size_t lo = static_cast<std::size_t>(
                    std::lower_bound(keys + static_cast<std::ptrdiff_t>(itemsFrom[sl]),
                                     keys + static_cast<std::ptrdiff_t>(itemsFrom[sl + 1]),
                                     keyFrom) -
                    keys);
                std::size_t k = lo, d = dateFrom;
                for (; k < itemsFrom[sl + 1] && itemKeys[k] < keyTo; ++k) {
                    while (dateKeys[d] < itemKeys[k]) ++d;
                    run.dateOf.push_back(static_cast<std::uint32_t>(d - dateFrom));
                    ++run.start[d - dateFrom + 1];
                }
                if (k > lo) run.spans.emplace_back(lo, k);
            }
            for (std::size_t j = 0; j + 1 < run.start.size(); ++j) run.start[j + 1] += run.start[j];
            // A date's entries point back to their items, whose ranks they set.
            run.grouped.resize(run.dateOf.size());
            run.next.assign(run.start.begin(), run.start.end() - 1);
            std::size_t at = 0;
            for (const auto& [lo, hi] : run.spans)
                for (std::size_t k = lo; k < hi; ++k)
                    run.grouped[run.next[run.dateOf[at++]]++] = {static_cast<std::uint32_t>(k),
                                                                 items[k].value};
            if (fast) run.hint.start(slots);
            int shown = -1, unshared = 0;
            for (std::size_t d = dateFrom; d < dateTo; ++d) {
                if (asks ? stopped() : halt.load()) {
                    halt.store(true);
                    return;
                }
                if (asks) {
                    const int ordinal = datesRanked.load() + unshared + 1;
                    // The text changes with every whole percent of the dates, which is more
                    // than a watcher polling it every 200 ms can see.
                    if (shown < 0 || ordinal * 100 / dateCount != shown) {
                        shown = ordinal * 100 / dateCount;
                        char text[128];
                        std::snprintf(text, sizeof text, rankingFormat.c_str(), ordinal, dateCount,
                                      static_cast<long>(dateKeys[d] / 1000000));
                        extProgressText.set(text);
                    }
                }
                const std::size_t j = d - dateFrom;
                ExtRankEntry* first = run.grouped.data() + run.start[j];
                // At most 65000 items of a date are ranked; the rest keep rank 0 and are not
                // stored.
                const std::size_t n =
                    std::min<std::size_t>(run.start[j + 1] - run.start[j], extMaxRankedInstruments);
                if (n < run.start[j + 1] - run.start[j]) everyItemRanked.store(false);
                // The entries in ranked order: with Fast mechanics, where it can, as positions in
                // run.order, the entries left where they lie; else sorted in place.
                std::vector<std::uint32_t>& order = run.order;
                if (!fast || !rankOrderHinted(first, n, items, run.sortKeys, run.hint, order)) {
                    sortRankItems(first, n, run.scratch);
                    order.resize(n);
                    for (std::size_t k = 0; k < n; ++k) order[k] = static_cast<std::uint32_t>(k);
                }
                if (fast) rememberRankOrder(first, n, order, run.hint);
                const bool ascending = ascendingMethod(def.rankMethod);
                for (std::size_t k = 0; k < n; ++k) {
                    const ExtRankEntry& e = first[order[ascending ? k : n - 1 - k]];
                    items[e.item].rank = static_cast<std::uint16_t>(
                        extRankValue(def.rankMethod, static_cast<int>(k), static_cast<int>(n)));
                    ranked[e.item] = 1;
                }
                // The count is shared in steps of 32 dates, not to contend for it at every one.
                if (++unshared == 32 || d + 1 == dateTo) {
                    const int done = datesRanked.fetch_add(unshared) + unshared;
                    unshared = 0;
                    if (asks) setProgress(done - 1, static_cast<float>(dateCount));
                }
            }
            if (!filled) return;
            for (const auto& [lo, hi] : run.spans) {
                const std::size_t sl = items[lo].slot;
                ExtDataPoint* out = filled + pointFrom[sl] + (lo - itemsFrom[sl]);
                for (std::size_t k = lo; k < hi; ++k)
                    *out++ = {static_cast<std::uint32_t>(itemKeys[k] / 1000000),
                              static_cast<std::uint32_t>(itemKeys[k] % 1000000),
                              static_cast<float>(items[k].rank)};
            }
        };
        {
            const std::size_t runs = fast ? extWorkThreads(setup.threads, total) : 1;
            std::vector<std::size_t> bounds;
            for (std::size_t r = 0; r <= runs; ++r) bounds.push_back(dateKeys.size() * r / runs);
            std::vector<ExtRankRun>& helperRuns = w.helperRuns;
            if (helperRuns.size() < runs - 1) helperRuns.resize(runs - 1);
            ExtHelperGroup rankers;
            for (std::size_t r = 1; r < runs; ++r)
                if (bounds[r] < bounds[r + 1])
                    rankers.run(
                        [&, r] { rankDates(bounds[r], bounds[r + 1], false, helperRuns[r - 1]); });
            rankDates(bounds[0], bounds[1], true, w.rankRun);
            rankers.wait();
        }
        const bool allFilled = filled && everyItemRanked.load();
        if (filled && !allFilled) files.keep(0);
        startProgress(keyed.size());
        int ordinal = 0;
        const int stored = static_cast<int>(keyed.size());
        const std::string storingFormat = gbk("正在存盘(%d/%d) ");
        for (const auto& [key, s] : keyed) {
            if (stopped()) break;
            ++ordinal;
            const ExtInstrument& ins = instruments[s];
            extProgressText.set(formatted(storingFormat.c_str(), ordinal, stored,
                                          InstrumentNameOf(ins.market, ins.code.c_str())));
            if (allFilled) {
                files.addEntry(ins.market, ins.code, itemsFrom[s + 1] - itemsFrom[s]);
                setProgress(ordinal - 1, static_cast<float>(stored));
                continue;
            }
            ExtDataPoint* out = files.room(itemsFrom[s + 1] - itemsFrom[s]);
            std::size_t count = 0;
            for (std::size_t k = itemsFrom[s]; k < itemsFrom[s + 1]; ++k)
                if (ranked[k])
                    out[count++] = {static_cast<std::uint32_t>(itemKeys[k] / 1000000),
                                    static_cast<std::uint32_t>(itemKeys[k] % 1000000),
                                    static_cast<float>(items[k].rank)};
            files.keep(count);
            if (count == 0) continue;
            files.addEntry(ins.market, ins.code, count);
            setProgress(ordinal - 1, static_cast<float>(stored));
        }
        if (allFilled) files.keep(items.size());
    }

    if (halt.load() || stopped()) return ExtComputeOutcome::Stopped;
    if (!files.commit()) return ExtComputeOutcome::Failed;
    LocalTime now = localNow();
    def.lastDate = now.yyyymmdd();
    def.lastTime = now.hhmmss();
    return ExtComputeOutcome::Complete;
}

}  // namespace kvt
