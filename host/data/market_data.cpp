/*
 * Loads an instrument table and its price-adjustment events from a data directory and serves bars
 * by instrument, period and adjustment. Loading checks the table rows and notes where each bar
 * file lies; the bar files themselves are parsed on first use, once per instrument, unless whole
 * loading is asked for. A series is made by picking daily or minute bars, adjusting their prices
 * and then merging them into the period, and is cached for later callers. Spans and ranges are cut
 * from those cached series. Parsing can run on several threads, so once flags guard each
 * instrument's bars, and separate locks guard the cache and the message list.
 */
#include "host/data/market_data.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <tuple>

#include "core/platform/gbk.h"
#include "host/data/bar_csv.h"
#include "host/data/table_text.h"

namespace kvt::hostdata {
namespace {

// The order must match the values of InstrumentKind, because kindName and parseKind convert by
// position. A new kind also needs the count of nine in parseKind raised.
const char* kindNames[] = {"stock",   "index",  "fund",    "bond",   "sector",
                           "futures", "option", "hkstock", "usstock"};

// Splits at each comma and trims spaces around a field. Quotes have no meaning here, so a comma
// inside a name yields one field more and the row fails the caller's field count.
std::vector<std::string> splitCsv(const std::string& line) {
    std::vector<std::string> out;
    std::stringstream ss(line);
    std::string f;
    while (std::getline(ss, f, ',')) {
        while (!f.empty() && (f.back() == '\r' || f.back() == ' ')) f.pop_back();
        while (!f.empty() && f.front() == ' ') f.erase(f.begin());
        out.push_back(f);
    }
    // getline reports no empty field after a final comma, so it is added here: "a,b," gives three
    // fields, the last one empty.
    if (!line.empty() && line.back() == ',') out.emplace_back();
    return out;
}

// A whole text file; nothing when it cannot be opened.
std::optional<std::string> readText(const std::string& path) {
    // Binary mode keeps the bytes as they are on every platform; the carriage returns are removed
    // later by TableLines.
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The lines of a table as getline gives them, without a byte order mark before the first and
// without the carriage return of a line that ends in one.
class TableLines {
public:
    // Only a view is kept, so the string passed in must outlive the reader.
    explicit TableLines(std::string_view text) : m_text(withoutByteOrderMark(text)) {}
    bool next(std::string& line) {
        if (m_pos >= m_text.size()) return false;
        std::size_t end = m_text.find('\n', m_pos);
        if (end == std::string_view::npos) end = m_text.size();
        line.assign(m_text.substr(m_pos, end - m_pos));
        // For a last line without a newline this lands one past the text, which the check at the
        // top treats as the end. Text that ends in a newline gives no extra empty line.
        m_pos = end + 1;
        // Empty lines count too, so the numbers in messages match those an editor shows.
        ++m_line;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }
    int lineNumber() const { return m_line; }

private:
    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_line = 0;
};

std::string lowerAscii(std::string s) {
    // The cast matters: tolower is undefined for the negative values a signed char takes for bytes
    // above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The bar files of a data directory, each folder (day/0, minute/30, …) listed once. A file is
// found by the instrument's code; a file whose name differs from it only in case (the name a
// system that ignores case would open) is taken too, with a notice, unless it is the file of
// another instrument of the table.
class BarFileIndex {
public:
    explicit BarFileIndex(std::string directory) : m_directory(std::move(directory)) {}

    // Returns an entry with an empty path when nothing fits. The claimed names are those of all
    // instruments of the same market being loaded, so with both "ab1" and "AB1" in the table, a
    // lone "AB1.csv" is not taken for "ab1".
    BarFile find(const std::string& kind, int market, const std::string& code,
                 const std::set<std::string>& claimed, std::vector<std::string>& notices) {
        namespace fs = std::filesystem;
        const Folder& folder = list(kind, market);
        std::string wanted = code + ".csv";
        auto exact = folder.byName.find(wanted);
        if (exact != folder.byName.end()) return exact->second;
        // Of several such names the first in byte order, whatever order the folder lists.
        const BarFile* chosen = nullptr;
        std::string chosenName;
        // With "ab1" wanted and both "Ab1.csv" and "AB1.csv" present, "AB1.csv" wins, since 'B'
        // sorts before 'b'.
        auto [first, last] = folder.byLowerName.equal_range(lowerAscii(wanted));
        for (auto it = first; it != last; ++it) {
            std::string name = fs::path(it->second.path).filename().string();
            if (claimed.count(name) || (chosen && name >= chosenName)) continue;
            chosen = &it->second;
            chosenName = std::move(name);
        }
        if (!chosen) return {};
        notices.push_back(chosen->path + ": the name differs in case from " + wanted +
                          "; read as the " + (kind == "day" ? "daily" : "minute") + " bars of " +
                          std::to_string(market) + ":" + code);
        return *chosen;
    }

private:
    // The same files under two keys: the exact name, and the lower-case name, which several files
    // can share on a system that tells case apart.
    struct Folder {
        std::map<std::string, BarFile> byName;
        std::multimap<std::string, BarFile> byLowerName;
    };
    const Folder& list(const std::string& kind, int market) {
        namespace fs = std::filesystem;
        auto key = std::make_pair(kind, market);
        if (auto it = m_folders.find(key); it != m_folders.end()) return it->second;
        // The entry is made before the folder is read, so a folder that is missing or unreadable
        // stays cached as an empty one and is not tried again. References into the map stay valid
        // as other folders are added.
        Folder& folder = m_folders[key];
        std::error_code ec;
        fs::path dir = fs::path(m_directory) / kind / std::to_string(market);
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            BarFile file;
            file.path = it->path().string();
            std::error_code e;
            file.size = it->file_size(e);
            // file_size returns a huge value on failure, for example for a subfolder on some
            // systems; zero is stored instead.
            if (e) file.size = 0;
            file.modified = it->last_write_time(e);
            std::string name = it->path().filename().string();
            // This insertion has to copy, because the next one moves both the name and the file
            // away.
            folder.byLowerName.emplace(lowerAscii(name), file);
            folder.byName.emplace(std::move(name), std::move(file));
        }
        return folder;
    }
    std::string m_directory;
    std::map<std::pair<std::string, int>, Folder> m_folders;
};

// The whole field must be a number: "12x" and an empty field fail. A value too large for long is
// clamped by strtol and still passes, so callers need their own range checks.
bool toInt(const std::string& s, long& v) {
    char* end = nullptr;
    v = std::strtol(s.c_str(), &end, 10);
    return !s.empty() && *end == '\0';
}

// Beyond trailing text, this refuses "inf", "nan" and values that overflow a double, all of which
// strtod itself would accept.
bool toDouble(const std::string& s, double& v) {
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return !s.empty() && *end == '\0' && std::isfinite(v);
}

// Days since 1970-01-01 of a yyyymmdd date.
long dayNumber(int y, int m, int d) {
    // Years are counted from March, which puts the leap day at the end of the year and lets one
    // formula give the month offsets. For 1970-01-01 the year becomes 1969, the day within the
    // 400-year era 135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    long era = (y >= 0 ? y : y - 399) / 400;
    long yoe = y - era * 400;
    long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The key that groups a bar into its period; bars with equal keys in a row merge.
long long groupKey(const DateStamp& s, int periodId, int position) {
    switch (periodId) {
        case period::week:
            // Day 0 was a Thursday, so adding 3 moves the boundary to Monday: Sunday 1970-01-04 is
            // day 3 and gives 6 / 7 = 0, Monday 1970-01-05 is day 4 and gives 7 / 7 = 1.
            return (dayNumber(s.year, s.month, s.day) + 3) / 7;  // weeks from Monday
        case period::month:
            // Consecutive across the year's end: December 2023 gives 24288 and January 2024 gives
            // 24289.
            return s.year * 12LL + s.month;
        case period::quarter:
            return s.year * 4LL + (s.month - 1) / 3;
        case period::year:
            return s.year;
        case period::multiDay:
            // Groups are counted from the first bar of the series, not from the calendar, so a
            // series that starts one bar earlier has all its group boundaries shifted.
            return position / period::multiDayLength;
        default:
            return position;
    }
}

// Zero doubles as the answer "not an intraday minute period"; aggregate and series both branch on
// it.
int minutesOf(int periodId) {
    switch (periodId) {
        case period::min1:
            return 1;
        case period::min5:
            return 5;
        case period::min15:
            return 15;
        case period::min30:
            return 30;
        case period::min60:
            return 60;
        case period::multiMinute:
            return period::multiMinuteLength;
        default:
            return 0;
    }
}

// The open is left alone, so it stays that of the period's first bar. Bars must be merged in time
// order, since close, extra and stamp are taken from the latest one.
void merge(BarRecord& into, const BarRecord& b) {
    into.high = std::max(+into.high, +b.high);  // copies: the record is packed
    into.low = std::min(+into.low, +b.low);
    into.close = b.close;
    into.volume += b.volume;
    into.amount += b.amount;
    into.extra = b.extra;  // the open interest at the period's end
    into.stamp = b.stamp;
}

// A price change of the form a * p + b. Chains of events collapse into one such pair, so each bar
// is converted once however many events apply to it.
struct Affine {
    double a = 1, b = 0;
    double apply(double p) const { return a * p + b; }
    // this ∘ t: apply t first.
    Affine after(const Affine& t) const { return {a * t.a, a * t.b + b}; }
};

// Turns a price before the event into its equivalent after it; amounts are per share held. With
// cash 0.5, bonus 0.3 and transfer 0.2, f is 1.5 and a price of 15.5 becomes (15.5 - 0.5) / 1.5 =
// 10.
Affine forwardStep(const Adjustment& e) {
    double f = 1 + e.bonus + e.transfer + e.rights;
    return {1 / f, (e.rights * e.rightsPrice - e.cash) / f};
}

// The exact inverse of forwardStep: with the same event, 10 becomes 10 * 1.5 + 0.5 = 15.5.
Affine backwardStep(const Adjustment& e) {
    double f = 1 + e.bonus + e.transfer + e.rights;
    return {f, e.cash - e.rights * e.rightsPrice};
}

// A number the bars and records keep as a float: finite there too.
bool fitsFloat(double v) {
    return std::fabs(v) <= FLT_MAX;
}

// The stream's default of six significant digits hides float noise, so a close stored as
// 12.3400002 is shown as 12.34.
std::string shortNumber(double v) {
    std::ostringstream out;
    out << v;
    return out.str();
}

std::string dateText(int yyyymmdd) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                  yyyymmdd % 100);
    return text;
}

// The close of the last daily bar before a date; 0 when there is none.
float closeBefore(const std::vector<BarRecord>& days, int date) {
    // Needs the bars in date order. The search stops at the first bar on or after the date, so a
    // bar on the ex-date itself is not used, and the one before it is the last close that still
    // included the dividend.
    auto at = std::lower_bound(days.begin(), days.end(), date,
                               [](const BarRecord& b, int d) { return b.stamp.yyyymmdd() < d; });
    return at == days.begin() ? 0.0f : (at - 1)->close;
}

// Only the four prices change; volume, amount and extra keep their recorded values.
void applyTo(BarRecord& bar, const Affine& t) {
    bar.open = static_cast<float>(t.apply(bar.open));
    bar.high = static_cast<float>(t.apply(bar.high));
    bar.low = static_cast<float>(t.apply(bar.low));
    bar.close = static_cast<float>(t.apply(bar.close));
}

// Dividends that each are below their price can still add up to more than a much older price;
// the forward rule then gives prices at or below zero, which the user should be told.
std::optional<std::string> nonPositiveForwardNotice(const Instrument& ins,
                                                    const std::vector<BarRecord>& day,
                                                    const std::vector<Adjustment>& events,
                                                    const std::string& adjPath) {
    if (events.empty() || day.empty()) return std::nullopt;
    std::vector<BarRecord> forward = adjusted(day, events, Adjust::Forward);
    // Walks from the newest bar back, so the first hit is the latest date affected, which is the
    // date the message names. One notice per instrument is enough.
    for (std::size_t i = forward.size(); i-- > 0;) {
        if (forward[i].low > 0) continue;
        return adjPath + ": forward-adjusted prices of " + std::to_string(ins.market) + ":" +
               ins.code + " up to " + dateText(forward[i].stamp.yyyymmdd()) +
               " fall to zero or below; the later cash dividends exceed them";
    }
    return std::nullopt;
}

}  // namespace

const char* kindName(InstrumentKind k) {
    return kindNames[static_cast<int>(k)];
}

// The match is exact, including case. On failure the caller's kind is left unchanged.
bool parseKind(const std::string& text, InstrumentKind& kind) {
    for (int i = 0; i < 9; ++i)
        if (text == kindNames[i]) {
            kind = static_cast<InstrumentKind>(i);
            return true;
        }
    return false;
}

// Also the list of what series accepts: a period absent from it gives an empty series, and so does
// one whose last number, the unit kind, is 3.
const std::vector<PeriodInfo>& periodList() {
    static const std::vector<PeriodInfo> list = {
        {period::min1, "1分钟", 0},   {period::min5, "5分钟", 0},
        {period::min15, "15分钟", 0}, {period::min30, "30分钟", 0},
        {period::min60, "60分钟", 0}, {period::multiMinute, "10分钟", 0},
        {period::day, "日线", 1},     {period::multiDay, "3日线", 1},
        {period::week, "周线", 1},    {period::month, "月线", 1},
        {period::quarter, "季线", 1}, {period::year, "年线", 1},
        {period::sec5, "5秒", 3},     {period::sec15, "15秒", 3},
    };
    return list;
}

// Expects bars in time order, minute bars for the minute periods and daily bars for the others.
// Only neighbours with equal keys merge, and a group cut short by the end of the data is still
// returned as a bar.
std::vector<BarRecord> aggregate(const std::vector<BarRecord>& bars, int periodId) {
    if (periodId == period::day || periodId == period::min1) return bars;
    std::vector<BarRecord> out;
    int minutes = minutesOf(periodId);
    int position = 0;
    int lastDate = -1;
    long long lastKey = 0;
    for (const BarRecord& b : bars) {
        long long key;
        if (minutes > 0) {
            // Intraday: k consecutive minute bars of one day make a bar.
            int date = b.stamp.yyyymmdd();
            // Counting restarts each day, so a short group at the end of one day is never filled
            // up with bars of the next.
            if (date != lastDate) position = 0;
            // The date leads and the group number within the day follows. For 5-minute bars of
            // 2024-01-05, positions 0 to 4 share key 202401050000 and positions 5 to 9 share
            // 202401050001.
            key = static_cast<long long>(date) * 10000 + position / minutes;
            lastDate = date;
        } else {
            key = groupKey(b.stamp, periodId, position);
        }
        if (!out.empty() && key == lastKey)
            merge(out.back(), b);
        else
            out.push_back(b);
        lastKey = key;
        ++position;
    }
    return out;
}

// Both lists must be in ascending date order, since each is walked only once. The input is not
// changed.
std::vector<BarRecord> adjusted(const std::vector<BarRecord>& bars,
                                const std::vector<Adjustment>& events, Adjust adjust) {
    std::vector<BarRecord> out = bars;
    if (adjust == Adjust::None || events.empty()) return out;
    if (adjust == Adjust::Forward) {
        // A bar before an ex-date takes every later event, nearest first.
        Affine t;
        // Counts the events not yet taken. Take cash 1 on the 10th and bonus 1 on the 20th: for a
        // bar of the 5th, t becomes {0.5, 0} and then {0.5, -0.5}, so a price of 21 gives 10, the
        // same as (21 - 1) / 2. An event on the bar's own date is not applied, as that price
        // already reflects it.
        std::size_t e = events.size();
        for (std::size_t i = out.size(); i-- > 0;) {
            int date = out[i].stamp.yyyymmdd();
            while (e > 0 && events[e - 1].date > date) t = t.after(forwardStep(events[--e]));
            applyTo(out[i], t);
        }
    } else {
        // A bar on or after an ex-date undoes every event up to it, latest first.
        Affine t;
        // Counts the events already taken. With the same two events, t becomes {1, 1} and then {2,
        // 1}, so a price of 10 on the 20th gives 21, which is 10 * 2 + 1.
        std::size_t e = 0;
        for (BarRecord& bar : out) {
            int date = bar.stamp.yyyymmdd();
            while (e < events.size() && events[e].date <= date)
                t = t.after(backwardStep(events[e++]));
            applyTo(bar, t);
        }
    }
    return out;
}

// Adds an instrument whose bars are already in memory. The daily bars must be in time order,
// because the last one is taken as the newest; the adjustments may come in any order.
void MarketData::add(Instrument instrument, InstrumentBars bars) {
    // Built before the instrument is moved into the list, which would empty its code.
    auto key = std::make_pair(static_cast<int>(instrument.market), instrument.code);
    auto entry = std::make_unique<Entry>();
    std::stable_sort(bars.adjustments.begin(), bars.adjustments.end(),
                     [](const Adjustment& a, const Adjustment& b) { return a.date < b.date; });
    if (!bars.day.empty())
        m_latestDate = std::max(m_latestDate.load(), bars.day.back().stamp.yyyymmdd());
    entry->day = std::move(bars.day);
    entry->minute = std::move(bars.minute);
    entry->adjustments = std::move(bars.adjustments);
    // Built in memory: nothing is left to parse.
    std::call_once(entry->dayOnce, [] {});
    std::call_once(entry->minuteOnce, [] {});
    // The size before the push is the new position, shared by m_instruments and m_entries; the two
    // must grow together. Adding the same market and code again makes find return the newer entry.
    m_index[key] = static_cast<int>(m_instruments.size());
    m_instruments.push_back(std::move(instrument));
    m_entries.push_back(std::move(entry));
}

// Fails only when the instrument table cannot be opened. A bad row is reported with its line
// number and skipped, and the rest still loads.
bool MarketData::load(const std::string& directory, Loading loading) {
    namespace fs = std::filesystem;
    m_directory = directory;
    std::string tablePath = (fs::path(directory) / "instruments.csv").string();
    std::optional<std::string> tableText = readText(tablePath);
    if (!tableText) {
        addMessages(LoadMessageKind::Problem, {tablePath + ": the instrument table is missing"});
        return false;
    }
    std::vector<std::string> problems, notices;
    // Instruments already present keep their positions; the steps after the table handle only
    // those from here on.
    std::size_t first = m_instruments.size();
    TableLines table(*tableText);
    std::string line;
    table.next(line);  // header
    while (table.next(line)) {
        int lineNo = table.lineNumber();
        if (line.empty()) continue;
        auto f = splitCsv(line);
        auto problem = [&](const std::string& what) {
            problems.push_back(tablePath + ":" + std::to_string(lineNo) + ": " + what);
        };
        long market = 0, multiplier = 1, decimals = 2;
        double tick = 0.01;
        Instrument ins;
        if (f.size() != 7) {
            problem("expected 7 fields (market,code,name,kind,multiplier,tick,decimals), found " +
                    std::to_string(f.size()));
            continue;
        }
        if (!toInt(f[0], market) || market < 0 || market > 255) {
            problem("market " + quotedField(f[0]) + " is not a number 0 to 255");
            continue;
        }
        // The code becomes a file name further down, so separators, dots and spaces must not get
        // in.
        bool codeOk =
            !f[1].empty() && f[1].size() <= 22 && std::all_of(f[1].begin(), f[1].end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) != 0;
            });
        if (!codeOk) {
            problem("code " + quotedField(f[1]) + " must be 1 to 22 letters or digits");
            continue;
        }
        // Checked before the conversion, so that the next message can quote the name as it stands.
        if (!isUtf8(f[2])) {
            problem("the name is not UTF-8 text; the table must be saved as UTF-8");
            continue;
        }
        TextConversion name = utf8ToGbk(f[2]);
        if (!name.ok || name.text.size() > 43) {
            problem("name '" + f[2] + "' must be GBK text of at most 43 bytes");
            continue;
        }
        if (!parseKind(f[3], ins.kind)) {
            problem("kind " + quotedField(f[3]) +
                    " is not one of stock, index, fund, bond, sector, futures, option, hkstock, "
                    "usstock");
            continue;
        }
        // fitsFloat comes before the cast, and the sign is tested after it, because a tiny
        // positive tick such as 1e-60 turns into zero as a float.
        if (!toInt(f[4], multiplier) || multiplier < 1 || multiplier > 32767 ||
            !toDouble(f[5], tick) || !fitsFloat(tick) || static_cast<float>(tick) <= 0 ||
            !toInt(f[6], decimals) || decimals < 0 || decimals > 6) {
            problem("multiplier, tick and decimals must be numbers (1..32767, above 0, 0..6)");
            continue;
        }
        if (find(static_cast<int>(market), f[1]) >= 0) {
            problem("instrument " + f[0] + ":" + f[1] +
                    " is listed twice; the first entry is kept");
            continue;
        }
        ins.market = static_cast<std::uint8_t>(market);
        ins.code = f[1];
        ins.name = name.text;
        ins.multiplier = static_cast<int>(multiplier);
        ins.tick = static_cast<float>(tick);
        ins.decimals = static_cast<int>(decimals);
        m_index[{ins.market, ins.code}] = static_cast<int>(m_instruments.size());
        m_instruments.push_back(std::move(ins));
        // Entries live behind pointers because their once flags cannot be moved, and so that
        // references to their bars survive the growth of this list.
        m_entries.push_back(std::make_unique<Entry>());
    }
    // The files once the whole table is known: a file named for one instrument is never taken
    // for another whose code differs from it only in case.
    std::map<int, std::set<std::string>> claimed;
    for (std::size_t i = first; i < m_instruments.size(); ++i)
        claimed[m_instruments[i].market].insert(m_instruments[i].code + ".csv");
    BarFileIndex files(directory);
    for (std::size_t i = first; i < m_instruments.size(); ++i) {
        const Instrument& ins = m_instruments[i];
        Entry& entry = *m_entries[i];
        const std::set<std::string>& taken = claimed[ins.market];
        entry.dayFile = files.find("day", ins.market, ins.code, taken, notices);
        entry.minuteFile = files.find("minute", ins.market, ins.code, taken, notices);
        // Missing daily bars are worth a notice; missing minute bars pass silently, and the minute
        // series is then empty.
        if (entry.dayFile.path.empty())
            notices.push_back(
                (fs::path(directory) / "day" / std::to_string(ins.market) / (ins.code + ".csv"))
                    .string() +
                ": no daily bars for " + ins.code);
    }

    // Kept as a member because parseDays names this file in its messages long after loading has
    // returned.
    m_adjustmentsPath = (fs::path(directory) / "adjustments.csv").string();
    {
        std::error_code ec;
        // Cleared first, so that a directory without the file does not keep the details of an
        // earlier load.
        m_adjustmentsFile = {};
        if (fs::is_regular_file(m_adjustmentsPath, ec)) {
            m_adjustmentsFile.path = m_adjustmentsPath;
            m_adjustmentsFile.size = fs::file_size(m_adjustmentsPath, ec);
            m_adjustmentsFile.modified = fs::last_write_time(m_adjustmentsPath, ec);
        }
    }
    const std::string& adjPath = m_adjustmentsPath;
    // The events are optional: without the file, no instrument has any.
    std::string adjText = readText(adjPath).value_or(std::string());
    TableLines adj(adjText);
    adj.next(line);  // header
    while (adj.next(line)) {
        int lineNo = adj.lineNumber();
        if (line.empty()) continue;
        auto f = splitCsv(line);
        auto problem = [&](const std::string& what) {
            problems.push_back(adjPath + ":" + std::to_string(lineNo) + ": " + what);
        };
        long market = 0;
        Adjustment a;
        DateStamp s;
        // The field count is tested first; the short-circuit keeps the later terms from reading
        // fields that do not exist.
        if (f.size() != 8 || !toInt(f[0], market) || !parseStamp(f[2], s) ||
            !toDouble(f[3], a.cash) || !toDouble(f[4], a.bonus) || !toDouble(f[5], a.transfer) ||
            !toDouble(f[6], a.rights) || !toDouble(f[7], a.rightsPrice)) {
            problem("expected market,code,date,cash,bonus,transfer,rights,rights_price");
            continue;
        }
        if (a.cash < 0 || a.bonus < 0 || a.transfer < 0 || a.rights < 0 || a.rightsPrice < 0) {
            problem("adjustment amounts cannot be negative");
            continue;
        }
        if (!fitsFloat(a.cash) || !fitsFloat(a.bonus) || !fitsFloat(a.transfer) ||
            !fitsFloat(a.rights) || !fitsFloat(a.rightsPrice)) {
            problem("adjustment amounts are out of range");
            continue;
        }
        int index = find(static_cast<int>(market), f[1]);
        if (index < 0) {
            problem("unknown instrument " + f[0] + ":" + (isUtf8(f[1]) ? f[1] : quotedField(f[1])));
            continue;
        }
        a.date = s.yyyymmdd();
        // Held back with its line number: judging the cash amount takes the daily close, and the
        // daily bars may not be parsed until much later.
        m_entries[static_cast<std::size_t>(index)]->pending.push_back({a, lineNo});
    }
    addMessages(LoadMessageKind::Problem, problems);
    addMessages(LoadMessageKind::Notice, notices);
    if (loading == Loading::Whole) {
        for (int i = static_cast<int>(first); i < size(); ++i) {
            dayBars(i);
            minuteBars(i);
        }
    }
    return true;
}

// Runs once per instrument, under its dayOnce flag. The order matters: bars first, then the events
// checked against them, then the sort, and last the forward check, which needs sorted events.
void MarketData::parseDays(int index, Entry& entry) const {
    std::vector<std::string> problems, notices;
    if (!entry.dayFile.path.empty()) {
        CsvBars csv = readBarCsv(entry.dayFile.path);
        problems = std::move(csv.problems);
        notices = std::move(csv.notices);
        entry.day = std::move(csv.bars);
    }
    const Instrument& ins = at(index);
    const std::string& adjPath = m_adjustmentsPath;
    for (PendingEvent& e : entry.pending) {
        // A dividend (net of what rights shares cost) as large as the price it is paid from
        // cannot be real, most likely an amount per ten shares; applied, it would turn every
        // earlier forward-adjusted price negative. Such a cash part is left out.
        float close = closeBefore(entry.day, e.event.date);
        // For cash 10 and 0.3 rights shares at 8, the net amount is 10 - 2.4 = 7.6; with a close
        // of 7.5 the cash is dropped, with a close of 12 it stays. Without an earlier close there
        // is nothing to compare with, and the event is kept whole.
        double paid = e.event.cash - e.event.rights * e.event.rightsPrice;
        if (close > 0 && paid >= close) {
            notices.push_back(adjPath + ":" + std::to_string(e.line) + ": the cash dividend " +
                              shortNumber(e.event.cash) + " of " + std::to_string(ins.market) +
                              ":" + ins.code + " on " + dateText(e.event.date) +
                              " is not below the close " + shortNumber(close) +
                              " before it; it is left out of the adjusted prices");
            // Only the cash goes; any bonus, transfer and rights of the same event still count.
            e.event.cash = 0;
        }
        entry.adjustments.push_back(e.event);
    }
    entry.pending.clear();
    entry.pending.shrink_to_fit();
    // adjusted relies on this order. Stable, so events of the same date keep the order of the
    // file.
    std::stable_sort(entry.adjustments.begin(), entry.adjustments.end(),
                     [](const Adjustment& x, const Adjustment& y) { return x.date < y.date; });
    if (auto notice = nonPositiveForwardNotice(ins, entry.day, entry.adjustments, adjPath))
        notices.push_back(*notice);
    addMessages(LoadMessageKind::Problem, problems);
    addMessages(LoadMessageKind::Notice, notices);
}

void MarketData::parseMinutes(Entry& entry) const {
    if (entry.minuteFile.path.empty()) return;
    CsvBars csv = readBarCsv(entry.minuteFile.path);
    addMessages(LoadMessageKind::Problem, csv.problems);
    addMessages(LoadMessageKind::Notice, csv.notices);
    entry.minute = std::move(csv.bars);
}

const std::vector<BarRecord>& MarketData::dayBars(int index) const {
    Entry& entry = *m_entries[static_cast<std::size_t>(index)];
    // Callers arriving during the parse wait for it to end, after which the vector is no longer
    // changed and can be read without a lock. The index is not checked here and must be valid.
    std::call_once(entry.dayOnce, [&] { parseDays(index, entry); });
    return entry.day;
}

const std::vector<BarRecord>& MarketData::minuteBars(int index) const {
    Entry& entry = *m_entries[static_cast<std::size_t>(index)];
    std::call_once(entry.minuteOnce, [&] { parseMinutes(entry); });
    return entry.minute;
}

const std::vector<Adjustment>& MarketData::adjustments(int index) const {
    // parseDays is also what fills the adjustments, so the daily bars must be requested first even
    // when the caller has no use for them.
    dayBars(index);
    return m_entries[static_cast<std::size_t>(index)]->adjustments;
}

int MarketData::latestDate() const {
    // Acquire pairs with the release store below: a thread that sees the flag set also sees the
    // finished date.
    if (m_latestKnown.load(std::memory_order_acquire)) return m_latestDate.load();
    // Two callers may both compute it; they find the same date.
    int latest = m_latestDate.load();
    // The first call parses the daily file of every instrument not yet read, which can take long
    // on a large table.
    for (int i = 0; i < size(); ++i) {
        const std::vector<BarRecord>& day = dayBars(i);
        if (!day.empty()) latest = std::max(latest, day.back().stamp.yyyymmdd());
    }
    m_latestDate = latest;
    m_latestKnown.store(true, std::memory_order_release);
    return latest;
}

void MarketData::addMessages(LoadMessageKind kind, const std::vector<std::string>& texts) const {
    if (texts.empty()) return;
    // One lock for the whole list keeps the messages of one file together when several threads are
    // parsing.
    std::lock_guard lock(m_messageLock);
    for (const std::string& t : texts) m_messages.push_back({kind, t});
}

std::vector<LoadMessage> MarketData::messages() const {
    std::lock_guard lock(m_messageLock);
    return m_messages;
}

// For readers that poll: pass the returned next as first the following time. With 5 messages and
// first 3, two are returned and next is 5. Both are taken under one lock, so a message added
// meanwhile is neither missed nor repeated.
std::vector<LoadMessage> MarketData::messagesFrom(std::size_t first, std::size_t& next) const {
    std::lock_guard lock(m_messageLock);
    next = m_messages.size();
    if (first >= m_messages.size()) return {};
    return std::vector<LoadMessage>(m_messages.begin() + static_cast<std::ptrdiff_t>(first),
                                    m_messages.end());
}

std::size_t MarketData::messageCount() const {
    std::lock_guard lock(m_messageLock);
    return m_messages.size();
}

// Covers only what has been parsed so far; faults in a bar file appear after its first use. The
// loop runs over a copy, so the lock is not held meanwhile.
std::vector<std::string> MarketData::problems() const {
    std::vector<std::string> out;
    for (const LoadMessage& m : messages())
        if (m.kind == LoadMessageKind::Problem) out.push_back(m.text);
    return out;
}

std::vector<std::string> MarketData::notices() const {
    std::vector<std::string> out;
    for (const LoadMessage& m : messages())
        if (m.kind == LoadMessageKind::Notice) out.push_back(m.text);
    return out;
}

int MarketData::find(int market, const std::string& code) const {
    auto it = m_index.find({market, code});
    return it == m_index.end() ? -1 : it->second;
}

// The result is never null: an unknown index or period gives a shared empty series. Holding the
// pointer keeps the bars alive.
std::shared_ptr<const std::vector<BarRecord>> MarketData::series(int index, int periodId,
                                                                 Adjust adjust) const {
    static const auto empty = std::make_shared<const std::vector<BarRecord>>();
    if (index < 0 || index >= size()) return empty;
    bool known = false;
    for (const PeriodInfo& p : periodList()) known = known || (p.id == periodId && p.unitKind != 3);
    if (!known) return empty;
    auto key = std::make_tuple(index, periodId, static_cast<int>(adjust));
    {
        std::lock_guard lock(m_cacheLock);
        if (auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    }
    // Built outside the lock, so that the workers parse and aggregate different instruments at
    // once; of two that built the same series, the first one stored is the one kept.
    bool intraday = minutesOf(periodId) > 0;
    // Adjusting comes before merging, because an ex-date can fall inside a week or month, and a
    // merged bar would then mix prices from both sides of it.
    auto built = std::make_shared<const std::vector<BarRecord>>(aggregate(
        adjusted(intraday ? minuteBars(index) : dayBars(index), adjustments(index), adjust),
        periodId));
    std::lock_guard lock(m_cacheLock);
    // emplace leaves an entry already present untouched and returns it, so all callers share one
    // vector even when two threads built it.
    return m_cache.emplace(key, std::move(built)).first->second;
}

// A zero from or to leaves that side open, and a negative n sets no limit. The span points into
// the cached series and carries its shared pointer, so it stays valid as long as it is kept.
MarketData::Span MarketData::span(int index, int periodId, Adjust adjust, const DateStamp& from,
                                  const DateStamp& to, int n) const {
    Span out;
    out.series = series(index, periodId, adjust);
    const std::vector<BarRecord>& all = *out.series;
    DateStamp end = to;
    // An end without a time means the whole day: 2024-01-05 00:00:00 becomes 23:59:59, otherwise
    // that day's minute bars would be cut off.
    if (!to.isZero() && to.hour == 0 && to.minute == 0 && to.second == 0) {
        end.hour = 23, end.minute = 59, end.second = 59;
    }
    auto first =
        from.isZero()
            ? all.begin()
            : std::lower_bound(all.begin(), all.end(), from,
                               [](const BarRecord& b, const DateStamp& s) { return b.stamp < s; });
    auto last =
        to.isZero()
            ? all.end()
            : std::upper_bound(all.begin(), all.end(), end,
                               [](const DateStamp& s, const BarRecord& b) { return s < b.stamp; });
    // A from later than to would give a negative length; the result is empty instead.
    if (last < first) last = first;
    // The limit keeps the newest bars: of 10 found with n = 3, the last 3 remain.
    if (n >= 0 && last - first > n) first = last - n;
    // Computed from data() rather than by dereferencing the iterator, which would be invalid at
    // the end of the series.
    out.first = all.data() + (first - all.begin());
    out.count = static_cast<std::size_t>(last - first);
    return out;
}

// The same selection as span, copied, for callers that want to own or change the bars.
std::vector<BarRecord> MarketData::range(int index, int periodId, Adjust adjust,
                                         const DateStamp& from, const DateStamp& to, int n) const {
    Span s = span(index, periodId, adjust, from, to, n);
    return std::vector<BarRecord>(s.first, s.first + s.count);
}

}  // namespace kvt::hostdata
