#pragma once
// kvt-backtest --monte-carlo N [--seed S]: the trades of a row resampled N times, shuffled and
// bootstrapped (core/analysis/monte_carlo), printed after the list and written into the JSON as
// its "monteCarlo" member.

#include <string>

#include "core/analysis/monte_carlo.h"

namespace kvt::hostapp {

// The printed table, for the row numbered row.
std::string monteCarloText(const MonteCarloReport& report, int row);
// `"monteCarlo":{...}`, ready to follow the document's other members.
std::string monteCarloMembers(const MonteCarloReport& report, int row);

}  // namespace kvt::hostapp
