/*
 * Reads numbers from edit texts with strtod and prints them back without needless decimals or a
 * negative zero.
 */
#include "core/setup/value_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace kvt {

namespace {

// Whether value rounded to the unit (half away from zero) is a whole number.
bool wholeAt(double value, double perUnit) {
    double r = std::round(value * perUnit);
    return std::fmod(r, perUnit) == 0;
}

std::string printed(const char* format, double value) {
    char text[512];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

double numberOfText(std::string_view text) {
    // strtod needs a terminating zero, which a string_view does not promise.
    std::string copy(text);
    double v = std::strtod(copy.c_str(), nullptr);
    return std::isnan(v) ? 0.0 : v;
}

std::string trimmedNumberText(double value) {
    std::string t = printed("%f", value);
    if (t.find('.') == std::string::npos) return t;  // inf, nan
    // The point is never a '0', so the search always finds a character and zeros before the point
    // survive.
    t.erase(t.find_last_not_of('0') + 1);
    if (!t.empty() && t.back() == '.') t.pop_back();
    return t == "-0" ? "0" : t;
}

// 2.996 rounds to 300 hundredths and prints as "3"; -0.004 rounds to zero and prints as "0".
std::string paramValueText(double value) {
    if (std::isfinite(value) && (wholeAt(value, 1000) || wholeAt(value, 100))) {
        std::string t = printed("%-.0f", value);
        return t == "-0" ? "0" : t;
    }
    std::string t = printed("%-.2f", value);
    return t == "-0.00" ? "0.00" : t;
}

}  // namespace kvt
