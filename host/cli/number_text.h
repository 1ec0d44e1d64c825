#pragma once
// The numbers and stamps of kvt-backtest's machine-readable outputs. Every figure is written so
// that reading the text back gives the very value stored: the fewest digits that round-trip, a
// single-precision value as the float it is (0.1f is "0.1", not "0.100000001"), a double with
// all its digits.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/contract/bar_record.h"

namespace kvt::hostapp {

// For JSON: fixed notation from 1e-7 up to 1e21 ("1000000", "0.25"; a whole number with its
// exact digits), scientific outside ("1e+21", "1e-08"), as JavaScript writes numbers. v must be
// finite.
void appendJsonNumber(std::string& out, double v);
void appendJsonNumber(std::string& out, float v);

// appendJsonNumber where v is finite, else null: a figure that has no value (a ratio over no
// trades, a percentile of no runs).
void appendJsonNumberOrNull(std::string& out, double v);

// Fixed notation only, never an exponent, for tables that spreadsheets read (a whole number with
// its exact digits). v must be finite.
void appendFixed(std::string& out, double v);
void appendFixed(std::string& out, float v);

// A ratio in percent: the fixed text of the ratio with the decimal point moved two places, so
// that the percent is as exact as the ratio (0.0714f gives "7.14", where the float product
// 0.0714f × 100 would give 7.1400003). ratio must be finite.
void appendFixedPercent(std::string& out, float ratio);

void appendInteger(std::string& out, long long v);
void appendInteger(std::string& out, unsigned long long v);

// "YYYY-MM-DD HH:MM:SS", the stamp of every output (the year in at least four digits).
void appendStamp(std::string& out, const DateStamp& s);

// The same texts written at `at`, for writers that fill a buffer of their own: each returns
// the end of what it wrote, and never writes more than numberTextRoom characters.
inline constexpr std::size_t numberTextRoom = 400;
char* writeJsonNumber(char* at, double v);
char* writeJsonNumber(char* at, float v);
char* writeInteger(char* at, long long v);
char* writeInteger(char* at, unsigned long long v);
char* writeStamp(char* at, const DateStamp& s);

}  // namespace kvt::hostapp
