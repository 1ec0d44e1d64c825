#pragma once
// Where the terminal and its tools find their directories. Each is taken from the first of: the
// command-line option, the environment variable, the user's own folder under
// ~/.local/share/kvt where it exists, and what ships with the program (the sample data, the
// formulas). The user directory is always the user's own: it is made on first use.

#include <string>
#include <vector>

namespace kvt::hostdata {

// Why a directory was chosen.
enum class DirectorySource { Option, Variable, Home, Shipped };

struct ChosenDirectory {
    std::string path;
    DirectorySource source = DirectorySource::Shipped;
};

struct Directories {
    ChosenDirectory data, formulas;
    ChosenDirectory user;  // its path ends with '/'
    // The user's own formulas, laid over those of the formula directory.
    std::string userFormulas() const { return user.path + "formulas/"; }
};

// The directories the command line gave; empty where an option was not given.
struct DirectoryOptions {
    std::string data, formulas, user;
};

// What the choice reads of the environment: HOME and the three variables (empty when unset).
struct DirectoryEnvironment {
    std::string home, data, formulas, user;
    static DirectoryEnvironment ofProcess();
};

// What ships with the program.
struct ShippedDirectories {
    std::string sampleData, formulas;
};

// The variables' names.
inline constexpr const char* dataDirVariable = "KVT_DATA_DIR";
inline constexpr const char* formulasDirVariable = "KVT_FORMULAS_DIR";
inline constexpr const char* userDirVariable = "KVT_USER_DIR";

// Chooses the three directories. The home data folder counts when it holds an instruments.csv,
// the home formula folder when it is a directory.
Directories chooseDirectories(const DirectoryOptions& options, const DirectoryEnvironment& env,
                              const ShippedDirectories& shipped);

// One line per directory saying which it is and why ("data: /x (from --data)"), for a tool's
// --verbose and help output.
std::vector<std::string> directoryLines(const Directories& dirs);

}  // namespace kvt::hostdata
