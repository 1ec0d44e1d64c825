#pragma once
// The tolerance of 0.00001 with which prices, capital values and parameter values are compared.
// The operands stay as the records hold them (single precision); the comparison is made in
// double, because a float cannot hold x + 0.00001 once x is above a few hundred (a price of an
// index, any capital in the millions): there x + 0.00001 == x, and an equal pair would count as
// "clearly above".

#include <cmath>

namespace kvt::tolerance {

inline constexpr double e = 0.00001;

// a ≥ b + e (the same as a − e ≥ b): a lies above b by at least the tolerance.
inline bool clearlyAbove(double a, double b) {
    return a >= b + e;
}
// |a − b| < e: the two count as one value.
inline bool sameValue(double a, double b) {
    return std::fabs(a - b) < e;
}
// a < e: no value worth trading at (a price of zero or below).
inline bool belowTolerance(double a) {
    return a < e;
}
// a + e > b: a reaches the limit b.
inline bool reaches(double a, double b) {
    return a + e > b;
}

}  // namespace kvt::tolerance
