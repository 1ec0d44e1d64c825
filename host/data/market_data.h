#pragma once
// The host's market data store: the instrument table, daily and minute bars, and price
// adjustment events of a data directory, loaded once and answered from memory. Longer periods
// are aggregated from days, intraday ones from minutes, on first use, and kept.

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/boundary/bar_record.h"
#include "core/scheme/period_id.h"

namespace kvt::hostdata {

enum class InstrumentKind { Stock, Index, Fund, Bond, Sector, Futures, Option, HkStock, UsStock };

// The name of a kind in the instrument table ("stock", "index", …) and back.
const char* kindName(InstrumentKind k);
bool parseKind(const std::string& text, InstrumentKind& kind);

// A price adjustment event, per share held before it.
struct Adjustment {
    int date = 0;           // ex-date, yyyymmdd
    double cash = 0;        // cash dividend
    double bonus = 0;       // bonus shares
    double transfer = 0;    // shares transferred from reserves
    double rights = 0;      // rights shares offered
    double rightsPrice = 0; // price of a rights share
};

struct Instrument {
    std::uint8_t market = 0;
    std::string code;   // ASCII
    std::string name;   // GBK
    InstrumentKind kind = InstrumentKind::Stock;
    int multiplier = 1;
    float tick = 0.01f;
    int decimals = 2;
    std::vector<BarRecord> day;     // oldest first
    std::vector<BarRecord> minute;  // oldest first; may be empty
    std::vector<Adjustment> adjustments;  // by date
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

class MarketData {
public:
    // Loads a data directory. Problems (bad rows, unknown instruments) are collected in
    // problems(), each such row skipped; what was put right or left out (disordered dates,
    // misdated rows, cash dividends not below the price) in notices(). The rest still loads.
    // False when the instrument table is missing.
    bool load(const std::string& directory);
    // Adds an instrument built in memory (tests, tools).
    void add(Instrument instrument);

    const std::vector<std::string>& problems() const { return m_problems; }
    const std::vector<std::string>& notices() const { return m_notices; }
    const std::string& directory() const { return m_directory; }

    int size() const { return static_cast<int>(m_instruments.size()); }
    const Instrument& at(int index) const { return m_instruments[static_cast<std::size_t>(index)]; }
    // The index of an instrument, −1 when unknown.
    int find(int market, const std::string& code) const;
    // The latest date of any daily bar: "today" for the data.
    int latestDate() const { return m_latestDate; }

    // All bars of a period with an adjustment; empty for an unknown period or second-based ones.
    // Thread-safe; the series is built on first use and shared afterwards.
    std::shared_ptr<const std::vector<BarRecord>> series(int index, int periodId, Adjust adjust) const;

    // The bars of series() inside [from, to] (zero stamps leave an end open; a to-stamp without
    // time covers that whole day), at most n of them, the most recent ones, oldest first.
    std::vector<BarRecord> range(int index, int periodId, Adjust adjust, const DateStamp& from,
                                 const DateStamp& to, int n) const;

private:
    std::vector<Instrument> m_instruments;
    std::map<std::pair<int, std::string>, int> m_index;
    std::vector<std::string> m_problems, m_notices;
    std::string m_directory;
    int m_latestDate = 0;
    mutable std::mutex m_cacheLock;
    mutable std::map<std::tuple<int, int, int>, std::shared_ptr<const std::vector<BarRecord>>> m_cache;
};

// Period building blocks, exposed for tests.
std::vector<BarRecord> aggregate(const std::vector<BarRecord>& bars, int periodId);
std::vector<BarRecord> adjusted(const std::vector<BarRecord>& bars, const std::vector<Adjustment>& events, Adjust adjust);

}  // namespace kvt::hostdata
