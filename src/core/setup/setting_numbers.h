#pragma once
// How the setting pages, the formula page and its forms write numbers into texts and read them
// back from what a user typed.

#include <string>
#include <string_view>

namespace kvt {

// "%f" without its trailing zeros and then without a trailing point: 1000000.000000 is
// "1000000", 2.500000 is "2.5", 0.000000 and -0.000000 are "0".
std::string trimmedNumber(double value);

// A number as an edit field shows it: the shortest text that reads back as the same value, with
// 15 significant digits for a double and 6 for a float (1000000, 0.05, 0.0025).
std::string editText(double value);
std::string editText(float value);

// A parameter's value in its edit field: whole numbers without decimals ("%-.0f") when the value
// rounds to a whole number at 0.001 or at 0.01 (half away from zero), else two decimals
// ("%-.2f"). Never "-0".
std::string paramValueText(double value);

// A typed text read as a number, as every field of the setup windows reads one: leading spaces
// and tabs skipped, the longest decimal number at the start taken ("12abc" is 12; "0x10" is 0,
// since a trader types decimals), 0 when the text starts with none ("abc", ""). A decimal point
// is a point whatever the process's locale. A magnitude beyond a double is ±infinity, as is
// "inf"; "nan" reads as 0, so that no comparison later meets one.
double typedNumber(std::string_view text);

// typedNumber as a float field stores it: a finite value beyond a float's range becomes
// ±infinity, so that the conversion never overflows.
float typedFloat(std::string_view text);

// A typed text read as a whole number: the digits at the start after an optional sign, clamped
// into the range of an int ("250x" is 250, "-" and "" are 0).
int typedWhole(std::string_view text);

}  // namespace kvt
