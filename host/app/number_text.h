#pragma once
// The numbers of kvt-backtest's machine-readable outputs. Every figure is written so that reading
// the text back gives the very value stored: the shortest text that round-trips, a single-precision
// value as the float it is (0.1f is "0.1", not "0.100000001"), a double with all its digits.

#include <cstdint>
#include <string>

namespace kvt::hostapp {

// For JSON: fixed notation from 1e-7 up to 1e21 ("1000000", "0.25"), scientific outside
// ("1e+21", "1e-08"), as JavaScript writes numbers. v must be finite.
void appendJsonNumber(std::string& out, double v);
void appendJsonNumber(std::string& out, float v);

// Fixed notation only, never an exponent, for tables that spreadsheets read. v must be finite.
void appendFixed(std::string& out, double v);
void appendFixed(std::string& out, float v);

void appendInteger(std::string& out, long long v);
void appendInteger(std::string& out, unsigned long long v);

}  // namespace kvt::hostapp
