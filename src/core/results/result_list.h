#pragma once
// The texts of the results window's main list, for instrument rows and parameter-set rows.

#include <string>

#include "core/contract/host_records.h"
#include "core/results/export_file.h"
#include "core/results/result_rows.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// Header texts (GBK) and design widths of a view's columns.
struct ListColumn {
    std::string header;
    int width;
    bool centred;
};
std::vector<ListColumn> mainListColumns(RowView view);

// The texts of one row. formulaName is the shown entry's name (GBK), used by parameter-set rows.
std::vector<std::string> mainListRow(RowView view, const EvalJob& key, const EvalResult& result,
                                     const std::string& formulaName);

// The whole list in rowMap order.
ListTexts mainList(RowView view, const RowMap& rows, const std::string& formulaName);

// Combination rows name their item's formula: "复合公式:NAME" for a composite item, else the
// formula's name, its parameters and "-" with the period's name.
struct CombinationNames {
    const std::vector<CombinationItem>* items = nullptr;
    const std::vector<CompositeDef>* composites = nullptr;
    const PeriodTable* periods = nullptr;
};
// The item whose job a key is: the key's entry id, type and instrument (and, for a composite
// item, its composite number); items of different schemes may share an id. Null when none is.
const CombinationItem* combinationItemOf(const std::vector<CombinationItem>& items,
                                         const EvalJob& key);
std::string combinationFormulaText(const CombinationItem& item, const CombinationNames& names);
ListTexts combinationList(const RowMap& rows, const CombinationNames& names);

// A figure of the lists: "%.2f".
std::string twoDecimals(double v);

// "(12,26,9)" of a key's parameters, "" without parameters.
std::string parameterList(const EvalJob& key);

}  // namespace kvt
