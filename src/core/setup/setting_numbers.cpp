/*
 * Writes numbers as text for display and reads typed text back, tolerating whatever follows the
 * number. The writers share formatted and then remove what a reader should not see, such as
 * trailing zeros or a negative zero. On the reading side typedNumber does the parsing and
 * typedFloat narrows its result, while typedWhole collects its digits itself.
 */
#include "core/setup/setting_numbers.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kvt {
namespace {

// from_chars skips no blanks of its own, so typedNumber has to remove them first.
std::string_view withoutLeadingBlanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    return text.substr(i);
}

std::string formatted(const char* format, double value) {
    char b[512];  // "%f" of the largest double is 316 characters
    std::snprintf(b, sizeof b, format, value);
    return b;
}

// Whether value rounded to the unit (half away from zero) is a whole number.
bool wholeAt(double value, double perUnit) {
    // With 1000 units, 2.9996 becomes 3000 and the remainder 0 makes it whole; 2.5 becomes 2500,
    // remainder 500, and is not.
    double r = std::round(value * perUnit);
    return std::fmod(r, perUnit) == 0;
}

}  // namespace

std::string trimmedNumber(double value) {
    std::string s = formatted("%f", value);
    if (s.find('.') == std::string::npos) return s;  // inf, nan
    while (!s.empty() && s.back() == '0') s.pop_back();
    // The point stopped the loop above, so "100.000000" is now "100." and keeps the zeros of its
    // whole part.
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s == "-0" ? "0" : s;  // a tiny negative value is no negative number
}

std::string editText(double value) {
    return formatted("%.15g", value);
}

// Six digits hide the error of widening a float: 0.05f prints as "0.05", not with the stray digits
// of its double value.
std::string editText(float value) {
    return formatted("%.6g", static_cast<double>(value));
}

std::string paramValueText(double value) {
    if (std::isfinite(value) && (wholeAt(value, 1000) || wholeAt(value, 100))) {
        std::string t = formatted("%-.0f", value);
        return t == "-0" ? "0" : t;
    }
    std::string t = formatted("%-.2f", value);
    return t == "-0.00" ? "0.00" : t;
}

double typedNumber(std::string_view text) {
    std::string_view s = withoutLeadingBlanks(text);
    // from_chars takes no leading '+', which a typed number may have.
    bool plus = !s.empty() && s.front() == '+';
    if (plus) s.remove_prefix(1);
    // With the plus removed, from_chars would accept the minus and read "+-5" as -5.
    if (!s.empty() && s.front() == '-' && plus) return 0;
    double v = 0;
    auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars leaves v unchanged here, so the sign of the exponent decides: "1e999" is
    // infinity, "1e-999" is 0.
    if (error == std::errc::result_out_of_range) {
        // Beyond a double: too large (a positive exponent) is ±infinity, too small is 0.
        std::string_view number = s.substr(0, static_cast<std::size_t>(end - s.data()));
        std::size_t e = number.find_first_of("eE");
        if (e != std::string_view::npos && e + 1 < number.size() && number[e + 1] == '-')
            return 0.0;
        return number.front() == '-' ? -std::numeric_limits<double>::infinity()
                                     : std::numeric_limits<double>::infinity();
    }
    return error == std::errc() && !std::isnan(v) ? v : 0.0;
}

float typedFloat(std::string_view text) {
    double v = typedNumber(text);
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        return v > 0 ? std::numeric_limits<float>::infinity()
                     : -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

int typedWhole(std::string_view text) {
    std::string_view s = withoutLeadingBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    long long v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') break;
        v = v * 10 + (c - '0');
        // Stops before v can overflow. The extra 1 lets 2147483648 through, so that "-2147483648"
        // is read exactly; without a minus it is clamped below.
        if (v > static_cast<long long>(std::numeric_limits<int>::max()) + 1) break;
    }
    if (negative) v = -v;
    if (v > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (v < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(v);
}

}  // namespace kvt
