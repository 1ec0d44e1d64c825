#include "host/data/bar_csv.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>

namespace kvt::hostdata {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::vector<std::string_view> split(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        out.push_back(trim(line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) return out;
        start = comma + 1;
    }
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

int toInt(std::string_view s) { return std::atoi(std::string(s).c_str()); }

bool validDate(int y, int m, int d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || y > 2200 || m < 1 || m > 12 || d < 1) return false;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= (m == 2 && !leap ? 28 : days[m - 1]);
}

bool parseTime(std::string_view t, DateStamp& s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t c = t.find(':', start);
        parts.push_back(t.substr(start, c == std::string_view::npos ? std::string_view::npos : c - start));
        if (c == std::string_view::npos) break;
        start = c + 1;
    }
    if (parts.size() == 1 && allDigits(parts[0]) && (parts[0].size() == 4 || parts[0].size() == 6)) {
        std::string_view p = parts[0];
        parts = {p.substr(0, 2), p.substr(2, 2)};
        if (p.size() == 6) parts.push_back(p.substr(4, 2));
    }
    if (parts.size() < 2 || parts.size() > 3) return false;
    for (auto p : parts)
        if (!allDigits(p) || p.size() > 2) return false;
    int h = toInt(parts[0]), m = toInt(parts[1]), sec = parts.size() == 3 ? toInt(parts[2]) : 0;
    if (h > 23 || m > 59 || sec > 59) return false;
    s.hour = static_cast<std::uint8_t>(h);
    s.minute = static_cast<std::uint8_t>(m);
    s.second = static_cast<std::uint8_t>(sec);
    return true;
}

std::optional<float> parseNumber(std::string_view s) {
    if (s.empty()) return std::nullopt;
    std::string text(s);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size() || !std::isfinite(v)) return std::nullopt;
    return static_cast<float>(v);
}

}  // namespace

bool parseStamp(std::string_view text, DateStamp& s) {
    s = DateStamp{};
    text = trim(text);
    std::size_t space = text.find_first_of(" T");
    std::string_view date = text.substr(0, space);
    int y = 0, m = 0, d = 0;
    if (allDigits(date) && date.size() == 8) {
        y = toInt(date.substr(0, 4));
        m = toInt(date.substr(4, 2));
        d = toInt(date.substr(6, 2));
    } else {
        char sep = date.find('-') != std::string_view::npos ? '-' : '/';
        std::size_t a = date.find(sep), b = a == std::string_view::npos ? a : date.find(sep, a + 1);
        if (b == std::string_view::npos || date.find(sep, b + 1) != std::string_view::npos) return false;
        std::string_view p0 = date.substr(0, a), p1 = date.substr(a + 1, b - a - 1), p2 = date.substr(b + 1);
        if (!allDigits(p0) || !allDigits(p1) || !allDigits(p2)) return false;
        if (p0.size() == 4) {
            y = toInt(p0), m = toInt(p1), d = toInt(p2);
        } else if (p2.size() == 4 && sep == '/') {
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
    std::map<std::string, int> column;
    int lineNo = 0;
    std::size_t pos = 0;
    auto problem = [&](const std::string& what) {
        out.problems.push_back(fileName + ":" + std::to_string(lineNo) + ": " + what);
    };
    std::vector<std::pair<BarRecord, int>> rows;  // bar and its line
    while (pos <= text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (trim(line).empty()) continue;
        std::vector<std::string_view> fields = split(line);
        if (!out.headerOk) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                std::string name(fields[i]);
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (name == "datetime") name = "date";
                if (name == "vol") name = "volume";
                if (!column.count(name)) column[name] = static_cast<int>(i);
            }
            if (!column.count("date") || !column.count("close")) {
                problem("the header row needs at least the columns date and close");
                return out;
            }
            out.headerOk = true;
            continue;
        }
        auto field = [&](const char* name) -> std::optional<std::string_view> {
            auto it = column.find(name);
            if (it == column.end() || static_cast<std::size_t>(it->second) >= fields.size()) return std::nullopt;
            return fields[static_cast<std::size_t>(it->second)];
        };
        if (fields.size() < column.size()) {
            // Allow short rows only when the missing fields are not ones we read.
            int needed = 0;
            for (auto& [n, i] : column)
                if (n == "date" || n == "time" || n == "open" || n == "high" || n == "low" || n == "close" ||
                    n == "volume" || n == "amount")
                    needed = std::max(needed, i + 1);
            if (static_cast<int>(fields.size()) < needed) {
                problem("expected " + std::to_string(needed) + " fields, found " + std::to_string(fields.size()));
                continue;
            }
        }
        BarRecord bar{};
        std::string stampText(*field("date"));
        if (auto t = field("time"); t && !t->empty()) stampText += " " + std::string(*t);
        if (!parseStamp(stampText, bar.stamp)) {
            problem("'" + stampText + "' is not a date");
            continue;
        }
        const char* names[] = {"open", "high", "low", "close", "volume", "amount"};
        std::optional<float> values[6];
        bool anyValue = false, bad = false;
        for (int k = 0; k < 6; ++k) {
            auto f = field(names[k]);
            if (!f || f->empty()) continue;
            anyValue = true;
            values[k] = parseNumber(*f);
            if (!values[k]) {
                problem(std::string(names[k]) + " '" + std::string(*f) + "' is not a number");
                bad = true;
                break;
            }
        }
        if (bad) continue;
        if (!anyValue) {
            ++out.blankRows;
            continue;
        }
        if (!values[3]) {
            problem("the close is missing");
            continue;
        }
        bar.close = *values[3];
        bar.open = values[0].value_or(+bar.close);
        bar.high = values[1].value_or(std::max(+bar.open, +bar.close));
        bar.low = values[2].value_or(std::min(+bar.open, +bar.close));
        bar.volume = values[4].value_or(0.0f);
        bar.amount = values[5].value_or(0.0f);
        if (bar.close <= 0 || bar.open <= 0 || bar.high <= 0 || bar.low <= 0) {
            problem("prices must be above zero");
            continue;
        }
        if (bar.high < std::max(+bar.open, +bar.close) || bar.low > std::min(+bar.open, +bar.close)) {
            problem("the high or low does not contain the open and close");
            continue;
        }
        if (bar.volume < 0 || bar.amount < 0) {
            problem("volume and amount cannot be negative");
            continue;
        }
        rows.emplace_back(bar, lineNo);
    }
    if (!out.headerOk) {
        out.problems.push_back(fileName + ": no header row");
        return out;
    }
    bool ordered = std::is_sorted(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
        return a.first.stamp < b.first.stamp;
    });
    if (!ordered) {
        out.notices.push_back(fileName + ": dates go backwards; the bars were put in date order");
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first.stamp < b.first.stamp; });
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i + 1 < rows.size() && rows[i + 1].first.stamp == rows[i].first.stamp) {
            out.notices.push_back(fileName + ":" + std::to_string(rows[i].second) +
                                  ": the date repeats on line " + std::to_string(rows[i + 1].second) +
                                  "; the later row is kept");
            continue;
        }
        out.bars.push_back(rows[i].first);
    }
    return out;
}

CsvBars readBarCsv(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        CsvBars out;
        out.problems.push_back(path + ": cannot open the file");
        return out;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    return parseBarCsv(text, path);
}

}  // namespace kvt::hostdata
