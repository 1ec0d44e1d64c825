#pragma once
// A formula as its editor holds it: the fields of a formula file in UTF-8, checked before it is
// saved (every problem with its place: a line and column of the source, or the field), written
// as a formula file into the user's formula folder, and the library loaded again with it.

#include <string>
#include <vector>

#include "host/calc/catalogue.h"

namespace kvt::calc {

class FormulaLibrary;

struct FormulaDraft {
    int type = 0;             // 0 indicator, 1 condition, 2 expert
    std::string name;         // short name
    std::string description;  // UTF-8
    std::string notes;
    std::string source;
    std::vector<ParamDef> params;  // with their ranges and per-period defaults
    bool tradable = false, barwise = false, icon = false;
    std::string form;          // the parameter form when the formula has its own, else empty
    std::string originalFile;  // the file it was read from; empty for a new formula
};

// The draft of a loaded formula, its texts turned into UTF-8.
FormulaDraft draftOf(const FormulaDef& def);

// The formula file of a draft (TOML).
std::string draftFileText(const FormulaDraft& draft);

struct DraftProblem {
    int line = 0, column = 0;  // within the source, 1-based; 0 for a problem of another field
    std::string message;       // English, as the compiler and the catalogue word it
};

// Every problem of the draft, those of the source first in source order. None: it can be saved.
std::vector<DraftProblem> checkDraft(const FormulaDraft& draft);

struct DraftSave {
    bool ok = false;
    std::string path;   // the file written
    std::string error;  // why not (UTF-8, Chinese)
};

// Writes a draft that checks clean into the user's formula folder (userFormulas/<type>/
// <name>.toml; a formula read from that folder replaces its own file), replacing the file whole.
// A shipped formula edited is saved as a user formula laid over it. A draft with problems, or a
// name that cannot be a file name, is refused.
DraftSave saveDraft(const FormulaDraft& draft, const std::string& userFormulas);

struct LibraryReload {
    bool ok = false;
    std::string refusal;  // why it did not load (UTF-8, Chinese)
    int formulas = 0;
    std::vector<std::string> errors, notices;
};

// Loads the library again from its directory and the user's folder, at once, without a
// restart. A formula whose source and parameters did not change keeps the parameter values its
// record held (those the windows set). Refused while calculation objects of the library exist
// (a run computes from its definitions); the library is then unchanged.
LibraryReload reloadLibrary(FormulaLibrary& library, const std::string& directory,
                            const std::string& userFormulas);

}  // namespace kvt::calc
