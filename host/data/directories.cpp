/*
 * Chooses the data, formula and user directories, then describes the choice in text. Options and
 * environment values arrive in plain structs, so chooseDirectories never reads the environment
 * itself; ofProcess does that beforehand. Each path is stored with the source that won, and
 * directoryLines later turns that source back into words. The disk is consulted just for home
 * folders and for the formulas folder inside the user directory, so a path from an option or
 * variable is taken even if nothing exists there.
 */
#include "host/data/directories.h"

#include <cstdlib>
#include <filesystem>

namespace kvt::hostdata {
namespace {

namespace fs = std::filesystem;

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    // A variable set to an empty string reads the same as an unset one, so it falls through to the
    // next source.
    return v ? v : "";
}

// The user's own folder of a kind ("data", "formulas", "user").
std::string homeFolder(const DirectoryEnvironment& env, const char* kind) {
    // Without HOME the user directory still needs a place; the data and formula folders are
    // then never found.
    std::string home = env.home.empty() ? "/tmp" : env.home;
    return (fs::path(home) / ".local/share/kvt" / kind).string();
}

bool holdsTable(const std::string& dir) {
    std::error_code ec;
    // The error_code overload makes a missing or unreadable path answer false instead of throwing.
    return fs::is_regular_file(fs::path(dir) / "instruments.csv", ec);
}

bool isDirectory(const std::string& dir) {
    std::error_code ec;
    return fs::is_directory(dir, ec);
}

std::string withSeparator(std::string dir) {
    // userFormulas() appends "formulas/" straight to the path, so without the slash "/x" would
    // give "/xformulas/". An empty path stays empty rather than becoming the root.
    if (!dir.empty() && dir.back() != '/') dir += '/';
    return dir;
}

// The reason a line gives for a directory.
std::string reason(DirectorySource source, const char* option, const char* var, const char* kind,
                   const char* shipped) {
    switch (source) {
        case DirectorySource::Option:
            return std::string("from ") + option;
        case DirectorySource::Variable:
            return std::string("from ") + var;
        case DirectorySource::Home:
            return std::string("the user's own, ~/.local/share/kvt/") + kind;
        case DirectorySource::Shipped:
            // For data this reads "the shipped sample; no --data, KVT_DATA_DIR or
            // ~/.local/share/kvt/data".
            return std::string(shipped) + "; no " + option + ", " + var +
                   " or ~/.local/share/kvt/" + kind;
    }
    return {};
}

}  // namespace

DirectoryEnvironment DirectoryEnvironment::ofProcess() {
    return {variable("HOME"), variable(dataDirVariable), variable(formulasDirVariable),
            variable(userDirVariable)};
}

Directories chooseDirectories(const DirectoryOptions& options, const DirectoryEnvironment& env,
                              const ShippedDirectories& shipped) {
    Directories d;
    bool home = !env.home.empty();
    // The home flag matters because homeFolder falls back to /tmp without HOME; without the flag,
    // a matching folder under /tmp would be picked up as the user's own.
    if (!options.data.empty())
        d.data = {options.data, DirectorySource::Option};
    else if (!env.data.empty())
        d.data = {env.data, DirectorySource::Variable};
    else if (std::string own = homeFolder(env, "data"); home && holdsTable(own))
        d.data = {own, DirectorySource::Home};
    else
        d.data = {shipped.sampleData, DirectorySource::Shipped};

    if (!options.formulas.empty())
        d.formulas = {options.formulas, DirectorySource::Option};
    else if (!env.formulas.empty())
        d.formulas = {env.formulas, DirectorySource::Variable};
    else if (std::string own = homeFolder(env, "formulas"); home && isDirectory(own))
        d.formulas = {own, DirectorySource::Home};
    else
        d.formulas = {shipped.formulas, DirectorySource::Shipped};

    // There is no existence test and no shipped fallback here: with nothing given and no HOME the
    // result is /tmp/.local/share/kvt/user/.
    if (!options.user.empty())
        d.user = {options.user, DirectorySource::Option};
    else if (!env.user.empty())
        d.user = {env.user, DirectorySource::Variable};
    else
        d.user = {homeFolder(env, "user"), DirectorySource::Home};
    d.user.path = withSeparator(d.user.path);
    return d;
}

std::vector<std::string> directoryLines(const Directories& d) {
    std::vector<std::string> lines = {
        "data: " + d.data.path + " (" +
            reason(d.data.source, "--data", dataDirVariable, "data", "the shipped sample") + ")",
        "formulas: " + d.formulas.path + " (" +
            reason(d.formulas.source, "--formulas", formulasDirVariable, "formulas",
                   "the shipped formulas") +
            ")",
        "user: " + d.user.path + " (" +
            reason(d.user.source, "--user", userDirVariable, "user", "") + ")",
    };
    // The folder is looked up when the lines are made, not when the directories were chosen.
    lines.push_back("user formulas: " + d.userFormulas() +
                    (isDirectory(d.userFormulas()) ? " (laid over the formulas)"
                                                   : " (none: the folder does not exist)"));
    return lines;
}

}  // namespace kvt::hostdata
