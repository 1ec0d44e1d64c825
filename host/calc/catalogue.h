#pragma once
// The formula catalogue: a directory of formula files (TOML), one formula per file, read and
// compiled once. A file with an error is refused with its position; the others still load.

#include <map>
#include <string>
#include <vector>

#include "host/calc/program.h"

namespace kvt::calc {

struct ParamDef {
    std::string name;  // ASCII, at most 15 bytes
    double minimum = 0, maximum = 0, step = 1, defaultValue = 0;
    std::map<int, double> perPeriod;  // period id → default for that period
};

struct FormulaDef {
    int type = 0;             // 0 indicator, 1 condition, 2 expert
    std::string shortName;    // GBK, at most 13 bytes
    std::string description;  // GBK, at most 49 bytes
    std::vector<ParamDef> params;
    bool tradable = false, barwise = false, icon = false;
    std::string notes;  // GBK
    bool hasForm = false;
    std::string form;    // GBK parameter-form layout with Param#k markers
    std::string source;  // UTF-8 as written
    std::string file;    // where it came from
    Program program;
};

struct CatalogueLoad {
    std::vector<FormulaDef> formulas;  // in library order: by type, then by file name
    std::vector<std::string> errors;   // "file:line:column: message", UTF-8
    std::vector<std::string> notices;  // "file: what was done", UTF-8
};

CatalogueLoad loadCatalogue(const std::string& directory);
// A catalogue with the user's own formulas laid over it: a user's formula replaces the one of
// the same type and short name in its place, with a notice; the others follow the directory's
// formulas of their type. A missing overlay directory adds nothing.
CatalogueLoad loadCatalogue(const std::string& directory, const std::string& overlay);
// One formula from TOML text; name is used in messages.
CatalogueLoad loadFormulaText(const std::string& text, const std::string& name);

}  // namespace kvt::calc
