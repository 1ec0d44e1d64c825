#pragma once
// kvt-formula --check: compiles one formula file, a catalogue file (TOML) or the plain source
// text that terminals export (statements, optionally with a header comment naming the formula
// and its parameters), reports every error with its place, and turns a plain source into a
// catalogue file.

#include <string>
#include <utility>
#include <vector>

namespace kvt::hostapp {

// What the command line gives beside the file; empty fields are taken from the header comment
// of a plain source, then from defaults.
struct FormulaCheckOptions {
    std::string name, type, description;
    int tradable = -1;  // −1: from the header, else whether any line has an order attribute
    // NAME=DEFAULT[:MIN:MAX[:STEP]] for a plain source's parameters, in order.
    std::vector<std::string> params;
    bool toToml = false;
};

struct FormulaCheckResult {
    int status = 0;                    // 0 no error, 2 errors (or a file that cannot be read)
    std::vector<std::string> errors;   // "file:line:column: Error at 'x': message"
    std::vector<std::string> notices;  // drawing statements, ignored order attributes
    std::string summary;               // one line on success
    std::string toml;                  // the catalogue file, when asked for and no error
};

FormulaCheckResult checkFormulaText(const std::string& text, const std::string& file,
                                    const FormulaCheckOptions& options);
FormulaCheckResult checkFormulaFile(const std::string& path, const FormulaCheckOptions& options);

// Runs kvt-formula --check with its arguments (argv without the program name); prints and
// returns the exit status.
int runFormulaCheck(const std::vector<std::string>& args);

}  // namespace kvt::hostapp
