#pragma once
// How the formula page reads numbers from its edit fields and prints them back.

#include <string>
#include <string_view>

namespace kvt {

// The number at the start of a typed text, as the C library reads one ("2.5x" is 2.5, "x" and
// "" are 0). A text that reads as not-a-number counts as 0, so that no comparison later meets
// one; infinities are kept for the caller to clamp.
double numberOfText(std::string_view text);

// A number printed with "%f" and stripped of trailing zeros and then of a trailing decimal point:
// 1000000.000000 is "1000000", 2.500000 is "2.5", 0.000000 is "0".
std::string trimmedNumberText(double value);

// A parameter's value in its edit field: whole numbers without decimals ("%-.0f") when the value
// rounds to a whole number at 0.001 or at 0.01 (half away from zero), else two decimals
// ("%-.2f"). Never "-0".
std::string paramValueText(double value);

}  // namespace kvt
