#pragma once
// The formulas of a library as a text for people (kvt-backtest --list-formulas, kvt-formula
// --list): each formula's type, name, description, parameters with their ranges, and lines.

#include <optional>
#include <string>

#include "host/calc/formula_library.h"

namespace kvt::hostapp {

// The formula type of a name: indicator, condition or expert, or the library's Chinese type
// names (技术指标, 条件选股, 专家系统, with or without 公式); nullopt for another text.
std::optional<int> formulaTypeNamed(const std::string& utf8Name);
// "indicator, condition or expert (also 技术指标, 条件选股, 专家系统)": the names above.
const char* formulaTypeChoices();

// The listing (UTF-8) of every formula of type (all types when nullopt), in library order:
//   MAEXP  expert  均线专家系统
//     parameters: FAST 2..21 step 1 default 5, SLOW 25..120 step 5 default 30
//     lines: ENTERLONG, EXITLONG, ENTERSHORT, EXITSHORT
// A tradable indicator reads "indicator, tradable" (", bar by bar" when so computed).
std::string formulaListing(calc::FormulaLibrary& library, std::optional<int> type);

}  // namespace kvt::hostapp
