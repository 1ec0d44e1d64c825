/*
 * Turns numbers and date stamps into text at the end of the caller's string, keeping what it
 * already holds. The number functions end in one template around std::to_chars, which ignores the
 * locale and gives the shortest digits that read back as the same value. appendFixedPercent edits
 * the text made by appendFixed instead of multiplying, so no rounding creeps in. Finiteness is
 * checked by assert alone, so callers must test for it first.
 */
#include "host/cli/number_text.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>

namespace kvt::hostapp {
namespace {

// Wide enough for any double in fixed notation: 309 integer digits, or "0." and 323 zeros
// before the digits of the smallest subnormal.
constexpr std::size_t numberRoom = 400;

template <typename T, typename... Format>
void append(std::string& out, T v, Format... format) {
    char b[numberRoom];
    std::to_chars_result r = std::to_chars(b, b + sizeof b, v, format...);
    assert(r.ec == std::errc());
    // to_chars writes no terminating null, so the text ends at r.ptr.
    out.append(b, r.ptr);
}

template <typename T>
void appendJson(std::string& out, T v) {
    assert(std::isfinite(v));
    T a = std::fabs(v);
    // Zero lies below the lower bound and needs its own test. The bounds are in the value's own
    // type, so 1e-7f equals its bound and is written in fixed notation.
    if (a == 0 || (a >= T(1e-7) && a < T(1e21)))
        append(out, v, std::chars_format::fixed);
    else
        append(out, v);
}

}  // namespace

void appendJsonNumber(std::string& out, double v) {
    appendJson(out, v);
}
void appendJsonNumber(std::string& out, float v) {
    appendJson(out, v);
}

void appendFixed(std::string& out, double v) {
    assert(std::isfinite(v));
    append(out, v, std::chars_format::fixed);
}

void appendFixed(std::string& out, float v) {
    assert(std::isfinite(v));
    append(out, v, std::chars_format::fixed);
}

void appendFixedPercent(std::string& out, float ratio) {
    std::string text;
    appendFixed(text, ratio);
    std::size_t digits = text[0] == '-' ? 1 : 0;
    std::size_t point = text.find('.');
    std::string whole =
        text.substr(digits, point == std::string::npos ? std::string::npos : point - digits);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Two digits must be there to cross the point: 0.5 has the fraction "5", padded to "50", and
    // becomes 50.
    fraction.resize(std::max<std::size_t>(fraction.size(), 2), '0');
    whole += fraction.substr(0, 2);
    fraction.erase(0, 2);
    whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size() - 1));  // "007" is 7
    // Negative zero loses its sign here, while -0.001 still has "1" in its fraction and becomes
    // -0.1.
    if (digits && (whole != "0" || !fraction.empty())) out += '-';
    out += whole;
    if (!fraction.empty()) out += '.' + fraction;
}

void appendInteger(std::string& out, long long v) {
    append(out, v);
}

void appendStamp(std::string& out, const DateStamp& s) {
    // By hand: a stamp is written for every signal, and printf would cost more than the rest.
    auto two = [&](unsigned v, char before) {
        out += before;
        if (v >= 100) return appendInteger(out, static_cast<unsigned long long>(v));
        out += static_cast<char>('0' + v / 10);
        out += static_cast<char>('0' + v % 10);
    };
    unsigned year = s.year;
    // Year 7 gets three zeros in front and becomes "0007".
    if (year < 1000) out.append(year < 10 ? 3 : year < 100 ? 2 : 1, '0');
    appendInteger(out, static_cast<unsigned long long>(year));
    two(s.month, '-');
    two(s.day, '-');
    two(s.hour, ' ');
    two(s.minute, ':');
    two(s.second, ':');
}
void appendInteger(std::string& out, unsigned long long v) {
    append(out, v);
}

}  // namespace kvt::hostapp
