#pragma once
// The --trades table of kvt-backtest: a job's trade list as the trade signal window lists it
// (every stored record except ignored signals and reversals, which the list leaves out), one CSV
// line per record with the window's columns. Figures are written in full, never with an
// exponent. The columns are documented in docs/command-line.md.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/eval_job.h"
#include "core/engine/eval_result.h"

namespace kvt::hostapp {

// The text (UTF-8) with which the trade list names a record's kind; "" for the kinds it leaves
// out.
std::string_view tradeKindText(std::uint32_t kind);

// The header line and a line per listed record, in list order. name is the instrument's name
// (GBK); the text is UTF-8, comma separated, quoted where a cell needs it, LF after every line.
std::string tradesCsv(const EvalJob& job, std::string_view name,
                      const std::vector<TradeSignal>& signals);

}  // namespace kvt::hostapp
