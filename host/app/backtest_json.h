#pragma once
// The machine-readable output of kvt-backtest: the scheme, every stored job with its result and
// signals, and the listed rows.

#include <string>

#include "core/engine/result_store.h"
#include "core/results/result_list.h"
#include "core/scheme/scheme_record.h"

namespace kvt::hostapp {

std::string backtestJson(const SchemeRecord& scheme, const FormulaEntry& entry, const ResultStore& results,
                         const RowMap& rows, RowView view);

}  // namespace kvt::hostapp
