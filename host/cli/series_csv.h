#pragma once
// The --series table of kvt-backtest: a job's capital curve, the floating profit of its open
// positions at every bar and its profit per calendar month, as one CSV table in long format (a
// line per point, the series named in its first column) that pandas and spreadsheets read as one
// table. Figures are written in full, never with an exponent. The columns are documented in
// docs/command-line.md.

#include <string>

#include "core/charts/series.h"

namespace kvt::hostapp {

// The header line, then the capital curve, the floating series and the months in that order.
// ASCII text, comma separated, LF after every line.
std::string seriesCsv(const SeriesResult& series);

}  // namespace kvt::hostapp
