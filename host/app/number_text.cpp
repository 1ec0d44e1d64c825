/*
 * Writes numbers as text with std::to_chars, whose output does not depend on the locale, and
 * appends it to the caller's string; the JSON functions choose the notation by magnitude, the
 * others have one form.
 */
#include "host/app/number_text.h"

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
    out.append(b, r.ptr);
}

template <typename T>
void appendJson(std::string& out, T v) {
    assert(std::isfinite(v));
    T a = std::fabs(v);
    // The limits are cast to T, so a float is compared with the float nearest to 1e-7 or 1e21.
    // 1e20 comes out as 21 digits, while 1e21 goes to plain to_chars, which takes the shorter
    // form, 1e+21.
    if (a == 0 || (a >= T(1e-7) && a < T(1e21))) append(out, v, std::chars_format::fixed);
    else append(out, v);
}

}  // namespace

void appendJsonNumber(std::string& out, double v) { appendJson(out, v); }
void appendJsonNumber(std::string& out, float v) { appendJson(out, v); }

void appendFixed(std::string& out, double v) {
    assert(std::isfinite(v));
    append(out, v, std::chars_format::fixed);
}

void appendFixed(std::string& out, float v) {
    assert(std::isfinite(v));
    append(out, v, std::chars_format::fixed);
}

void appendInteger(std::string& out, long long v) { append(out, v); }
void appendInteger(std::string& out, unsigned long long v) { append(out, v); }

}  // namespace kvt::hostapp
