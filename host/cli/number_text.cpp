#include "host/cli/number_text.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <type_traits>

namespace kvt::hostapp {
namespace {

// Wide enough for any double in fixed notation: 309 integer digits, or "0." and 323 zeros
// before the digits of the smallest subnormal.
static_assert(numberTextRoom >= 400);

template <typename T, typename... Format>
char* write(char* at, T v, Format... format) {
    std::to_chars_result r = std::to_chars(at, at + numberTextRoom, v, format...);
    assert(r.ec == std::errc());
    return r.ptr;
}

template <typename T, typename... Format>
void append(std::string& out, T v, Format... format) {
    char b[numberTextRoom];
    out.append(b, write(b, v, format...));
}

// Below 2^24 for a float and 2^53 for a double every whole number is exact and its neighbours
// are at least one apart, so its digits are its shortest text: written as an integer, which is
// several times quicker. Zero goes the general way, to keep the sign of -0.
template <typename T>
constexpr T exactWholeLimit = std::is_same_v<T, float> ? T(16777216) : T(9007199254740992.0);

template <typename T>
char* writeJson(char* at, T v) {
    assert(std::isfinite(v));
    T a = std::fabs(v);
    if (a < exactWholeLimit<T> && a >= 1 && a == std::floor(a))
        return write(at, static_cast<long long>(v));
    if (a == 0 || (a >= T(1e-7) && a < T(1e21))) return write(at, v, std::chars_format::fixed);
    return write(at, v);
}

template <typename T>
void appendJson(std::string& out, T v) {
    char b[numberTextRoom];
    out.append(b, writeJson(b, v));
}

}  // namespace

void appendJsonNumber(std::string& out, double v) {
    appendJson(out, v);
}
void appendJsonNumber(std::string& out, float v) {
    appendJson(out, v);
}

void appendJsonNumberOrNull(std::string& out, double v) {
    if (std::isfinite(v))
        appendJsonNumber(out, v);
    else
        out += "null";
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
    char b[numberTextRoom];
    out.append(b, writeStamp(b, s));
}

char* writeJsonNumber(char* at, double v) {
    return writeJson(at, v);
}
char* writeJsonNumber(char* at, float v) {
    return writeJson(at, v);
}
char* writeInteger(char* at, long long v) {
    return write(at, v);
}
char* writeInteger(char* at, unsigned long long v) {
    return write(at, v);
}

char* writeStamp(char* at, const DateStamp& s) {
    // By hand: a stamp is written for every signal, and printf would cost more than the rest.
    auto two = [&](unsigned v, char before) {
        *at++ = before;
        if (v >= 100) {
            at = writeInteger(at, static_cast<unsigned long long>(v));
            return;
        }
        *at++ = static_cast<char>('0' + v / 10);
        *at++ = static_cast<char>('0' + v % 10);
    };
    unsigned year = s.year;
    for (unsigned pad = year < 10 ? 3 : year < 100 ? 2 : year < 1000 ? 1 : 0; pad > 0; --pad)
        *at++ = '0';
    at = writeInteger(at, static_cast<unsigned long long>(year));
    two(s.month, '-');
    two(s.day, '-');
    two(s.hour, ' ');
    two(s.minute, ':');
    two(s.second, ':');
    return at;
}
void appendInteger(std::string& out, unsigned long long v) {
    append(out, v);
}

}  // namespace kvt::hostapp
