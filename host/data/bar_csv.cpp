#include "host/data/bar_csv.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "core/platform/gbk.h"
#include "host/data/table_text.h"

namespace kvt::hostdata {
namespace {

// The columns the reader uses; every other column is ignored.
enum class Column { Date, Time, Open, High, Low, Close, Volume, Amount, OpenInterest };
constexpr std::size_t columnCount = 9;

struct ColumnName {
    std::string name;
    Column column;
};

// The names a header may use: English in any case, and the Chinese ones that Chinese terminals
// write when they export bars, in UTF-8 or in their own GBK.
const std::vector<ColumnName>& columnNames() {
    static const std::vector<ColumnName> names = [] {
        std::vector<ColumnName> out = {
            {"date", Column::Date},
            {"datetime", Column::Date},
            {"time", Column::Time},
            {"open", Column::Open},
            {"high", Column::High},
            {"low", Column::Low},
            {"close", Column::Close},
            {"volume", Column::Volume},
            {"vol", Column::Volume},
            {"amount", Column::Amount},
            {"openinterest", Column::OpenInterest},
            {"oi", Column::OpenInterest},
        };
        const ColumnName chinese[] = {
            {"日期", Column::Date},
            {"时间", Column::Time},
            {"开盘", Column::Open},
            {"最高", Column::High},
            {"最低", Column::Low},
            {"收盘", Column::Close},
            {"成交量", Column::Volume},
            {"成交额", Column::Amount},
            {"持仓量", Column::OpenInterest},
        };
        for (const ColumnName& n : chinese) {
            out.push_back(n);
            out.push_back({gbk(n.name), n.column});
        }
        return out;
    }();
    return names;
}

// Where each used column is in a row, and how many fields a row needs to hold all of them.
struct Header {
    std::array<std::optional<std::size_t>, columnCount> field;
    std::size_t needed = 0;
    // The column each of the first `needed` fields holds; columnCount where none is read.
    std::vector<std::size_t> columnOfField;

    std::optional<std::size_t> operator[](Column c) const {
        return field[static_cast<std::size_t>(c)];
    }
};

struct Row {
    BarRecord bar;
    int line;
};

// The blanks of the "C" locale's isspace, tested without a call for each byte.
bool isBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        out.push_back(trim(line.substr(
            start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// Callers pass at most eight digits, so the value always fits.
int toInt(std::string_view s) {
    int v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
}

bool validDate(int y, int m, int d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= (m == 2 && !leap ? 28 : days[m - 1]);
}

bool parseTime(std::string_view t, DateStamp& s) {
    // At most three parts are valid; a longer time is refused once its parts overflow the array.
    std::array<std::string_view, 4> part;
    std::size_t parts = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t c = t.find(':', start);
        if (parts == part.size()) return false;
        part[parts++] =
            t.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start);
        if (c == std::string_view::npos) break;
        start = c + 1;
    }
    if (parts == 1 && allDigits(part[0]) && (part[0].size() == 4 || part[0].size() == 6)) {
        std::string_view p = part[0];
        part[0] = p.substr(0, 2);
        part[1] = p.substr(2, 2);
        parts = 2;
        if (p.size() == 6) part[parts++] = p.substr(4, 2);
    }
    if (parts < 2 || parts > 3) return false;
    for (std::size_t i = 0; i < parts; ++i)
        if (!allDigits(part[i]) || part[i].size() > 2) return false;
    int h = toInt(part[0]), m = toInt(part[1]), sec = parts == 3 ? toInt(part[2]) : 0;
    if (h > 23 || m > 59 || sec > 59) return false;
    s.hour = static_cast<std::uint8_t>(h);
    s.minute = static_cast<std::uint8_t>(m);
    s.second = static_cast<std::uint8_t>(sec);
    return true;
}

// A month or day of a separated date: one or two digits.
bool shortNumber(std::string_view s) {
    return allDigits(s) && s.size() <= 2;
}

enum class NumberKind { Ok, NotANumber, OutOfRange };

// A field's value as the bar stores it: a number that a float holds as a finite value. Anything
// larger would become infinity in the record. Plain decimals are read by from_chars; what it
// leaves (a sign '+', hexadecimal, a value beyond a double) goes the way of strtod, so both give
// the same value as before: each rounds correctly to the double, which then becomes the float.
NumberKind parseNumber(std::string_view s, float& value) {
    double fast = 0;
    auto [stop, error] = std::from_chars(s.data(), s.data() + s.size(), fast);
    if (error == std::errc() && stop == s.data() + s.size() && !s.empty()) {
        if (std::isnan(fast)) return NumberKind::NotANumber;
        if (!(std::fabs(fast) <= FLT_MAX)) return NumberKind::OutOfRange;
        value = static_cast<float>(fast);
        return NumberKind::Ok;
    }
    std::string text(s);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || std::isnan(v))
        return NumberKind::NotANumber;
    if (!(std::fabs(v) <= FLT_MAX)) return NumberKind::OutOfRange;
    value = static_cast<float>(v);
    return NumberKind::Ok;
}

// Reads the header row; false when it lacks a used column that a bar cannot do without.
// A used column named twice is read from its first field, with a notice.
bool readHeader(const std::vector<std::string_view>& fields, const std::string& where,
                Header& header, std::vector<std::string>& notices) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        std::string name(fields[i]);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (const ColumnName& n : columnNames()) {
            if (name != n.name) continue;
            auto& slot = header.field[static_cast<std::size_t>(n.column)];
            if (slot) {
                // A known name: UTF-8, or the GBK form of a Chinese one.
                std::string shown =
                    isUtf8(fields[i]) ? std::string(fields[i]) : gbkToUtf8Lossy(fields[i]);
                notices.push_back(where + ": the column '" + shown + "'" +
                                  " repeats one before it; field " + std::to_string(*slot + 1) +
                                  " is read");
            } else {
                slot = i;
                header.needed = std::max(header.needed, i + 1);
            }
        }
    }
    header.columnOfField.assign(header.needed, columnCount);
    for (std::size_t c = 0; c < columnCount; ++c)
        if (header.field[c]) header.columnOfField[*header.field[c]] = c;
    return header[Column::Date] && header[Column::Close];
}

// The used fields of a data row, by column, trimmed as split() trims them. False when the row
// ends before the last used field; count then holds its number of fields.
bool readFields(std::string_view line, const Header& header,
                std::array<std::string_view, columnCount>& out, std::size_t& count) {
    out.fill(std::string_view());
    std::size_t start = 0;
    for (std::size_t i = 0; i < header.needed; ++i) {
        if (start > line.size()) {
            count = i;
            return false;
        }
        std::size_t end = start;
        while (end < line.size() && line[end] != ',') ++end;  // fields are short: no memchr
        if (std::size_t c = header.columnOfField[i]; c < columnCount)
            out[c] = trim(line.substr(start, end - start));
        start = end + 1;
    }
    return true;
}

// The longest run of rows whose stamps strictly increase, as flags per row. Of rows with equal
// stamps one after the other the run takes the last, so a repeated row replaces the one above.
std::vector<bool> increasingRun(const std::vector<Row>& rows) {
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> tails, before(rows.size(), none);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        auto at = std::lower_bound(
            tails.begin(), tails.end(), rows[i].bar.stamp,
            [&](std::size_t t, const DateStamp& s) { return rows[t].bar.stamp < s; });
        if (at != tails.begin()) before[i] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    std::vector<bool> in(rows.size(), false);
    for (std::size_t i = tails.empty() ? none : tails.back(); i != none; i = before[i])
        in[i] = true;
    return in;
}

// A file written newest first, read backwards; rows that repeat a stamp stay in file order, so
// that the later one in the file is still the one kept.
std::vector<Row> newestFirstReversed(const std::vector<Row>& rows) {
    std::vector<Row> out(rows.rbegin(), rows.rend());
    for (std::size_t i = 0; i < out.size();) {
        std::size_t j = i + 1;
        while (j < out.size() && out[j].bar.stamp == out[i].bar.stamp) ++j;
        std::reverse(out.begin() + static_cast<std::ptrdiff_t>(i),
                     out.begin() + static_cast<std::ptrdiff_t>(j));
        i = j;
    }
    return out;
}

// Puts the rows in date order, one bar per stamp. The longest increasing run of the file (read
// forwards or, for a file written newest first, backwards) is taken as its real bars. A row
// outside that run with a stamp of its own is moved into place. A row directly followed by
// repeats of its stamp gives way to the last of them (a corrected row written below the old
// one). Any other row outside the run whose stamp the run holds is misdated and is dropped, so
// that it never replaces a real bar.
std::vector<BarRecord> inDateOrder(const std::vector<Row>& fileRows, const std::string& fileName,
                                   std::vector<std::string>& notices) {
    // Most files are in date order already: every row is then its own bar.
    bool ordered = true;
    for (std::size_t i = 1; i < fileRows.size() && ordered; ++i)
        ordered = fileRows[i - 1].bar.stamp < fileRows[i].bar.stamp;
    if (ordered) {
        std::vector<BarRecord> bars;
        bars.reserve(fileRows.size());
        for (const Row& r : fileRows) bars.push_back(r.bar);
        return bars;
    }
    std::vector<Row> rows = fileRows;
    std::vector<bool> in = increasingRun(rows);
    std::vector<Row> reversed = newestFirstReversed(fileRows);
    std::vector<bool> inReversed = increasingRun(reversed);
    bool newestFirst = std::count(inReversed.begin(), inReversed.end(), true) >
                       std::count(in.begin(), in.end(), true);
    if (newestFirst) {
        rows = std::move(reversed);
        in = std::move(inReversed);
    }
    // The run's stamps increase, so a stamp of the run is found by halving.
    std::vector<Row> run;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (in[i]) run.push_back(rows[i]);
    auto lineText = [&](int line) { return fileName + ":" + std::to_string(line); };
    std::vector<Row> kept;
    bool moved = newestFirst;
    // The last row of the stretch of equal stamps that each row starts.
    std::vector<std::size_t> sameUntil(rows.size());
    for (std::size_t i = rows.size(); i-- > 0;)
        sameUntil[i] = i + 1 < rows.size() && rows[i + 1].bar.stamp == rows[i].bar.stamp
                           ? sameUntil[i + 1]
                           : i;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DateStamp stamp = rows[i].bar.stamp;
        if (in[i]) {
            kept.push_back(rows[i]);
            continue;
        }
        std::size_t runEnd = sameUntil[i];
        if (runEnd != i && in[runEnd]) {
            notices.push_back(lineText(rows[i].line) + ": the date repeats on line " +
                              std::to_string(rows[runEnd].line) + "; the later row is kept");
            continue;
        }
        auto real =
            std::lower_bound(run.begin(), run.end(), stamp,
                             [](const Row& r, const DateStamp& s) { return r.bar.stamp < s; });
        if (real != run.end() && real->bar.stamp == stamp) {
            notices.push_back(lineText(rows[i].line) +
                              ": the date is out of order and repeats line " +
                              std::to_string(real->line) + "; the row is dropped");
            continue;
        }
        kept.push_back(rows[i]);
        moved = true;
    }
    if (moved)
        notices.push_back(fileName + ": dates go backwards; the bars were put in date order");
    std::stable_sort(kept.begin(), kept.end(),
                     [](const Row& a, const Row& b) { return a.bar.stamp < b.bar.stamp; });
    std::vector<BarRecord> bars;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // Rows moved into place may still repeat each other; the later one is kept.
        if (i + 1 < kept.size() && kept[i + 1].bar.stamp == kept[i].bar.stamp) {
            notices.push_back(lineText(kept[i].line) + ": the date repeats on line " +
                              std::to_string(kept[i + 1].line) + "; the later row is kept");
            continue;
        }
        bars.push_back(kept[i].bar);
    }
    return bars;
}

}  // namespace

bool parseStamp(std::string_view text, DateStamp& s) {
    s = DateStamp{};
    text = trim(text);
    std::size_t space = 0;  // where the time begins (find_first_of costs a call for each byte)
    while (space < text.size() && text[space] != ' ' && text[space] != 'T') ++space;
    if (space == text.size()) space = std::string_view::npos;
    std::string_view date = text.substr(0, space);
    int y = 0, m = 0, d = 0;
    if (allDigits(date) && date.size() == 8) {
        y = toInt(date.substr(0, 4));
        m = toInt(date.substr(4, 2));
        d = toInt(date.substr(6, 2));
    } else {
        char sep = date.find('-') != std::string_view::npos ? '-' : '/';
        std::size_t a = date.find(sep), b = a == std::string_view::npos ? a : date.find(sep, a + 1);
        if (b == std::string_view::npos || date.find(sep, b + 1) != std::string_view::npos)
            return false;
        std::string_view p0 = date.substr(0, a), p1 = date.substr(a + 1, b - a - 1),
                         p2 = date.substr(b + 1);
        if (p0.size() == 4 && allDigits(p0) && shortNumber(p1) && shortNumber(p2)) {
            y = toInt(p0), m = toInt(p1), d = toInt(p2);
        } else if (p2.size() == 4 && allDigits(p2) && sep == '/' && shortNumber(p0) &&
                   shortNumber(p1)) {
            d = toInt(p0), m = toInt(p1), y = toInt(p2);
        } else {
            return false;
        }
    }
    if (!validDate(y, m, d)) return false;
    s.year = static_cast<std::uint16_t>(y);
    s.month = static_cast<std::uint8_t>(m);
    s.day = static_cast<std::uint8_t>(d);
    if (space == std::string_view::npos) return true;
    return parseTime(trim(text.substr(space + 1)), s);
}

CsvBars parseBarCsv(std::string_view text, const std::string& fileName) {
    CsvBars out;
    Header header;
    int lineNo = 0;
    std::size_t pos = 0;
    auto problem = [&](const std::string& what) {
        out.problems.push_back(fileName + ":" + std::to_string(lineNo) + ": " + what);
    };
    // Text saved by spreadsheet programs may start with a UTF-8 byte order mark.
    text = withoutByteOrderMark(text);
    std::vector<Row> rows;
    // Daily bars take some 45 bytes a row.
    rows.reserve(text.size() / 40);
    std::array<std::string_view, columnCount> fields;
    auto field = [&](Column c) { return fields[static_cast<std::size_t>(c)]; };
    std::string stampText;
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line =
            text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim(line).empty()) continue;
        if (!out.headerOk) {
            if (!readHeader(split(line), fileName + ":" + std::to_string(lineNo), header,
                            out.notices)) {
                problem("the header row needs at least the columns date and close");
                return out;
            }
            out.headerOk = true;
            continue;
        }
        // Every used column must be there; a row may end early only after the last of them.
        if (std::size_t found = 0; !readFields(line, header, fields, found)) {
            problem("expected " + std::to_string(header.needed) + " fields, found " +
                    std::to_string(found));
            continue;
        }
        BarRecord bar{};
        std::string_view stamp = field(Column::Date);
        if (std::string_view t = field(Column::Time); !t.empty()) {
            stampText.assign(stamp);
            stampText.append(" ").append(t);
            stamp = stampText;
        }
        if (!parseStamp(stamp, bar.stamp)) {
            problem(quotedField(stamp) + " is not a date");
            continue;
        }
        struct Value {
            Column column;
            const char* name;
            std::optional<float> value;
        };
        Value values[] = {{Column::Open, "open", {}},
                          {Column::High, "high", {}},
                          {Column::Low, "low", {}},
                          {Column::Close, "close", {}},
                          {Column::Volume, "volume", {}},
                          {Column::Amount, "amount", {}},
                          {Column::OpenInterest, "open interest", {}}};
        bool anyValue = false, bad = false;
        for (Value& v : values) {
            std::string_view f = field(v.column);
            if (f.empty()) continue;
            anyValue = true;
            float number = 0;
            NumberKind kind = parseNumber(f, number);
            if (kind != NumberKind::Ok) {
                problem(std::string(v.name) + " " + quotedField(f) +
                        (kind == NumberKind::NotANumber ? " is not a number" : " is out of range"));
                bad = true;
                break;
            }
            v.value = number;
        }
        if (bad) continue;
        if (!anyValue) {
            ++out.blankRows;
            continue;
        }
        auto [open, high, low, close, volume, amount, interest] = values;
        if (!close.value) {
            problem("the close is missing");
            continue;
        }
        bar.close = *close.value;
        bar.open = open.value.value_or(+bar.close);
        bar.high = high.value.value_or(std::max(+bar.open, +bar.close));
        bar.low = low.value.value_or(std::min(+bar.open, +bar.close));
        bar.volume = volume.value.value_or(0.0f);
        bar.amount = amount.value.value_or(0.0f);
        bar.extra = interest.value.value_or(0.0f);  // the formulas' OPI
        if (bar.close <= 0 || bar.open <= 0 || bar.high <= 0 || bar.low <= 0) {
            problem("prices must be above zero");
            continue;
        }
        if (bar.high < std::max(+bar.open, +bar.close) ||
            bar.low > std::min(+bar.open, +bar.close)) {
            problem("the high or low does not contain the open and close");
            continue;
        }
        if (bar.extra < 0) {
            problem("the open interest cannot be negative");
            continue;
        }
        if (bar.volume < 0 || bar.amount < 0) {
            problem("volume and amount cannot be negative");
            continue;
        }
        rows.push_back({bar, lineNo});
    }
    if (!out.headerOk) {
        out.problems.push_back(fileName + ": no header row");
        return out;
    }
    out.bars = inDateOrder(rows, fileName, out.notices);
    return out;
}

CsvBars readBarCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        CsvBars out;
        out.problems.push_back(path + ": cannot open the file");
        return out;
    }
    // A regular file is read at once, sized by its length; anything else (a pipe) as a stream.
    std::string text;
    std::error_code ec;
    if (std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size > 0) {
        text.resize(static_cast<std::size_t>(size));
        in.read(text.data(), static_cast<std::streamsize>(size));
        text.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
        if (in) text.append(std::istreambuf_iterator<char>(in), {});  // it grew meanwhile
    } else {
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    return parseBarCsv(text, path);
}

}  // namespace kvt::hostdata
