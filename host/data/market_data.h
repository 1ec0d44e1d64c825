#pragma once
// The host's market data store over a data directory: the instrument table and the price
// adjustment events are read when it is loaded, together with an index of the bar files (names,
// sizes, dates); an instrument's daily or minute bar file is parsed the first time its bars are
// asked for, once, and kept. Longer periods are aggregated from days, intraday ones from minutes,
// on first use, and kept.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/scheme/period_id.h"

namespace kvt::hostdata {

enum class InstrumentKind { Stock, Index, Fund, Bond, Sector, Futures, Option, HkStock, UsStock };

// The name of a kind in the instrument table ("stock", "index", …) and back.
const char* kindName(InstrumentKind k);
bool parseKind(const std::string& text, InstrumentKind& kind);

// A price adjustment event, per share held before it.
struct Adjustment {
    int date = 0;            // ex-date, yyyymmdd
    double cash = 0;         // cash dividend
    double bonus = 0;        // bonus shares
    double transfer = 0;     // shares transferred from reserves
    double rights = 0;       // rights shares offered
    double rightsPrice = 0;  // price of a rights share
};

// An instrument of the table.
struct Instrument {
    std::uint8_t market = 0;
    std::string code;  // ASCII
    std::string name;  // GBK
    InstrumentKind kind = InstrumentKind::Stock;
    int multiplier = 1;
    float tick = 0.01f;
    int decimals = 2;
};

// The bars and events of an instrument built in memory (tests, tools).
struct InstrumentBars {
    std::vector<BarRecord> day;     // oldest first
    std::vector<BarRecord> minute;  // oldest first; may be empty
    std::vector<Adjustment> adjustments;
};

// A bar file of the directory as the index found it.
struct BarFile {
    std::string path;  // empty: the instrument has no such file
    std::uintmax_t size = 0;
    std::filesystem::file_time_type modified{};
};

// A message of the loader: a problem is input that was refused (a row, a file); a notice says
// what was put right or left out.
enum class LoadMessageKind { Problem, Notice };
struct LoadMessage {
    LoadMessageKind kind;
    std::string text;  // UTF-8, "file:line: what" where a line is concerned
};

// Period ids the host offers (the core's PeriodId), as the integers its requests carry.
namespace period {
inline constexpr int min5 = periodNumber(PeriodId::Min5), min15 = periodNumber(PeriodId::Min15),
                     min30 = periodNumber(PeriodId::Min30), min60 = periodNumber(PeriodId::Min60),
                     day = periodNumber(PeriodId::Day), week = periodNumber(PeriodId::Week),
                     month = periodNumber(PeriodId::Month), min1 = periodNumber(PeriodId::Min1),
                     multiMinute = periodNumber(PeriodId::MultiMinute),
                     multiDay = periodNumber(PeriodId::MultiDay),
                     quarter = periodNumber(PeriodId::Quarter), year = periodNumber(PeriodId::Year),
                     sec5 = periodNumber(PeriodId::Sec5), sec15 = periodNumber(PeriodId::Sec15);
inline constexpr int multiMinuteLength = 10;  // minutes of period 8
inline constexpr int multiDayLength = 3;      // days of period 9
}  // namespace period

struct PeriodInfo {
    int id;
    const char* utf8Name;
    int unitKind;  // 0 minutes, 1 days, 3 seconds
};
const std::vector<PeriodInfo>& periodList();

enum class Adjust { None = 0, Forward = 1, Backward = 2 };

// How load() reads the bar files: when they are first asked for, or all of them at once.
enum class Loading { OnDemand, Whole };

class MarketData {
public:
    MarketData() = default;
    MarketData(const MarketData&) = delete;
    MarketData& operator=(const MarketData&) = delete;

    // Loads a data directory: reads the instrument table and the adjustment events and indexes
    // the bar files; Loading::Whole also parses every bar file now. Problems (bad rows, unknown
    // instruments) and notices (disordered dates, misdated rows, cash dividends not below the
    // price) are collected as messages, each refused row skipped; the rest still loads. A bar
    // file parsed later adds its messages then. False when the instrument table is missing.
    bool load(const std::string& directory, Loading loading = Loading::OnDemand);
    // Adds an instrument built in memory (tests, tools). Like load(), not while others read.
    void add(Instrument instrument, InstrumentBars bars = {});

    // What reload() found: the instruments whose bar files (or adjustment events) changed and
    // are read again, those added to and dropped from the table. The messages of the files
    // read again join messages() as they are parsed.
    struct Reload {
        bool ok = false;  // false: the instrument table is missing; nothing was changed
        std::vector<std::string> changed, added, removed;  // "market:code"
    };
    // Reads the directory's instrument table and file index again, keeping the parsed bars of
    // every instrument whose files did not change. What callers were handed before stays valid
    // (references to bars and instruments, spans); indices may change. Waits for every holder
    // of readers() and must not be called while its own thread holds one.
    Reload reload();
    // Held by whoever reads from other threads (the callback server) while reload() must wait.
    std::shared_lock<std::shared_mutex> readers() const {
        // A reload that waits holds the gate: readers that come later wait behind it, so that a
        // stream of requests cannot keep it out.
        { std::lock_guard<std::mutex> gate(m_reloadGate); }
        return std::shared_lock<std::shared_mutex>(m_reloadLock);
    }

    // The loader's messages so far, in the order they were made; thread-safe.
    std::vector<LoadMessage> messages() const;
    // Those from the first-th message on, and the count to pass next time.
    std::vector<LoadMessage> messagesFrom(std::size_t first, std::size_t& next) const;
    std::size_t messageCount() const;
    // The texts of one kind of message.
    std::vector<std::string> problems() const;
    std::vector<std::string> notices() const;
    const std::string& directory() const { return m_directory; }

    int size() const { return static_cast<int>(m_instruments.size()); }
    const Instrument& at(int index) const { return m_instruments[static_cast<std::size_t>(index)]; }
    // The index of an instrument, −1 when unknown.
    int find(int market, const std::string& code) const;
    // The bar files the index holds for an instrument.
    const BarFile& dayFile(int index) const {
        return m_entries[static_cast<std::size_t>(index)]->dayFile;
    }
    const BarFile& minuteFile(int index) const {
        return m_entries[static_cast<std::size_t>(index)]->minuteFile;
    }

    // An instrument's bars and adjustment events (by date, with the cash parts that cannot be
    // right left out), parsed on first use. Thread-safe: concurrent callers wait for the one
    // parse of a file.
    const std::vector<BarRecord>& dayBars(int index) const;
    const std::vector<BarRecord>& minuteBars(int index) const;
    const std::vector<Adjustment>& adjustments(int index) const;

    // The latest date of any daily bar: "today" for the data. Parses every daily file the first
    // time it is asked.
    int latestDate() const;

    // All bars of a period with an adjustment; empty for an unknown period or second-based ones.
    // Thread-safe; the series is built on first use and shared afterwards.
    std::shared_ptr<const std::vector<BarRecord>> series(int index, int periodId,
                                                         Adjust adjust) const;

    // The bars of series() inside [from, to] (zero stamps leave an end open; a to-stamp without
    // time covers that whole day), at most n of them (n < 0: all), the most recent ones, oldest
    // first: found by binary search and handed out where they lie, in the shared series.
    struct Span {
        std::shared_ptr<const std::vector<BarRecord>> series;  // keeps the bars alive
        const BarRecord* first = nullptr;
        std::size_t count = 0;
    };
    Span span(int index, int periodId, Adjust adjust, const DateStamp& from, const DateStamp& to,
              int n) const;
    // The same bars as a copy.
    std::vector<BarRecord> range(int index, int periodId, Adjust adjust, const DateStamp& from,
                                 const DateStamp& to, int n) const;

private:
    // An adjustment event as the table gave it, kept with its line until the instrument's daily
    // bars are parsed, which the check of its cash part needs.
    struct PendingEvent {
        Adjustment event;
        int line;
    };
    struct Entry {
        BarFile dayFile, minuteFile;
        std::vector<PendingEvent> pending;
        std::once_flag dayOnce, minuteOnce;
        std::vector<BarRecord> day, minute;
        std::vector<Adjustment> adjustments;
    };
    void parseDays(int index, Entry& entry) const;
    void parseMinutes(Entry& entry) const;
    void addMessages(LoadMessageKind kind, const std::vector<std::string>& texts) const;

    std::vector<Instrument> m_instruments;
    std::vector<std::unique_ptr<Entry>> m_entries;
    std::map<std::pair<int, std::string>, int> m_index;
    std::string m_directory, m_adjustmentsPath;
    mutable std::mutex m_messageLock;
    mutable std::vector<LoadMessage> m_messages;
    mutable std::atomic<bool> m_latestKnown{false};
    mutable std::atomic<int> m_latestDate{0};
    mutable std::mutex m_cacheLock;
    mutable std::map<std::tuple<int, int, int>, std::shared_ptr<const std::vector<BarRecord>>>
        m_cache;
    // What a reload replaced, kept for the references handed out before it.
    std::vector<std::unique_ptr<Entry>> m_retiredEntries;
    std::vector<std::vector<Instrument>> m_retiredInstruments;
    BarFile m_adjustmentsFile;
    mutable std::shared_mutex m_reloadLock;
    mutable std::mutex m_reloadGate;
};

// Period building blocks, exposed for tests.
std::vector<BarRecord> aggregate(const std::vector<BarRecord>& bars, int periodId);
std::vector<BarRecord> adjusted(const std::vector<BarRecord>& bars,
                                const std::vector<Adjustment>& events, Adjust adjust);

}  // namespace kvt::hostdata
