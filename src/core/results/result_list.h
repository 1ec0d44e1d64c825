#pragma once
// The texts of the results window's main list, for instrument rows and parameter-set rows.

#include <string>

#include "core/results/export_file.h"
#include "core/results/result_rows.h"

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

// "(12,26,9)" of a key's parameters, "" without parameters.
std::string parameterList(const EvalJob& key);

}  // namespace kvt
