// kvt-formula: computes one formula of a formula directory over a CSV of bars and prints its
// output lines as CSV, for formula authors.

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/platform/gbk.h"
#include "host/calc/formula_library.h"
#include "host/cli/console.h"
#include "host/cli/formula_check.h"
#include "host/cli/formula_listing.h"
#include "host/data/bar_csv.h"
#include "host/data/directories.h"

using namespace kvt;

namespace {

const char* usageText =
    "usage: kvt-formula [--formulas DIR] [--user DIR] --name NAME [--type "
    "indicator|condition|expert]\n"
    "                   [--param NAME=VALUE]... [--period ID] --bars FILE.csv\n"
    "       kvt-formula [--formulas DIR] [--user DIR] --list [TYPE]\n"
    "       kvt-formula --check FILE [--to-toml] [--param NAME=DEFAULT[:MIN:MAX[:STEP]]]...\n"
    "                   [--name NAME] [--type TYPE] [--description TEXT] [--tradable]\n"
    "       kvt-formula --version\n"
    "\n"
    "Computes formula NAME over the bars and prints CSV: the date, one column per output line\n"
    "(empty where the line has no value) and, for a tradable formula, each line's signal code.\n"
    "--list describes every formula (of TYPE: indicator, condition or expert): its type, name,\n"
    "description, parameters with their ranges and defaults, and output lines.\n"
    "--check compiles one formula file (.toml, or the plain statements terminals export, GBK or\n"
    "UTF-8) and prints every error with file, line, column and the offending text (exit 2 on\n"
    "error); --to-toml prints a plain source as a catalogue file instead.\n"
    "\n"
    "  --formulas DIR    formula directory (env KVT_FORMULAS_DIR; default "
    "~/.local/share/kvt/formulas\n"
    "                    when it exists, else the shipped formulas)\n"
    "  --user DIR        user directory, whose formulas/ are laid over the formula directory (env\n"
    "                    KVT_USER_DIR; default ~/.local/share/kvt/user)\n";

[[noreturn]] void fail(const std::string& message) {
    hostapp::consoleFail("kvt-formula", message);
}

// The time is left out when hour, minute and second are all 0, so daily bars print a plain date
// and a bar of 9:35 prints the date followed by 09:35:00. A bar stamped exactly midnight looks
// like a daily one.
std::string stampText(const DateStamp& s) {
    char buf[32];
    if (s.hour || s.minute || s.second)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day,
                      s.hour, s.minute, s.second);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", s.year, s.month, s.day);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    hostdata::DirectoryOptions given;
    std::string name, barsPath;
    // -1 means no --type was given, and the lookup then tries the three types in turn.
    int type = -1;
    int period = 4;
    std::vector<std::pair<std::string, double>> params;
    bool list = false;
    std::string listType;
    // Looks for --check before the ordinary parsing, because that mode has its own options:
    // --to-toml is unknown to the loop below, and a --param with a range such as N=5:1:10 would
    // fail there as not being a number. The mode gets the arguments without the program name,
    // wherever --check stands.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--check") == 0)
            return hostapp::runFormulaCheck(std::vector<std::string>(argv + 1, argv + argc));
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves the loop's i on to the value, so that it is not parsed as an option next.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs("kvt-formula " KVT_VERSION "\n", stdout);
            return 0;
        } else if (a == "--list") {
            list = true;
            // The type is optional: a following argument that starts with a dash is left for the
            // loop as the next option. Whether the word names a type is checked after the library
            // is loaded.
            if (i + 1 < argc && argv[i + 1][0] != '-') listType = argv[++i];
        } else if (a == "--formulas")
            given.formulas = value();
        else if (a == "--user")
            given.user = value();
        else if (a == "--name")
            name = value();
        else if (a == "--bars")
            barsPath = value();
        else if (a == "--period") {
            std::string v = value();
            char* end = nullptr;
            long p = std::strtol(v.c_str(), &end, 10);
            if (*end || p < 0 || p > 24) fail("--period takes a period id 0 to 24");
            period = static_cast<int>(p);
        } else if (a == "--type") {
            std::string v = value();
            if (v == "indicator")
                type = 0;
            else if (v == "condition")
                type = 1;
            else if (v == "expert")
                type = 2;
            else
                fail("--type is indicator, condition or expert");
        } else if (a == "--param") {
            std::string v = value();
            std::size_t eq = v.find('=');
            char* end = nullptr;
            double d = eq == std::string::npos ? 0 : std::strtod(v.c_str() + eq + 1, &end);
            // Splits at the first equals sign. end stays null when there is none, which is why
            // that case is tested before end is dereferenced. "=5" fails for its missing name,
            // "N=" because strtod read nothing, and "N=5x" because it stopped at the x.
            if (eq == std::string::npos || eq == 0 || !end || *end || end == v.c_str() + eq + 1)
                fail("--param takes NAME=VALUE with a number, not '" + v + "'");
            // The parameter slots are single precision.
            if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
                fail("--param " + v + ": a float cannot hold the value");
            // Kept by name, since the formula and thus its parameter list is not known until the
            // library is loaded. The order is kept too: when a parameter is given twice, the later
            // value overwrites the earlier.
            params.emplace_back(v.substr(0, eq), d);
        } else {
            fail("unknown option '" + a + "' (see --help)");
        }
    }
    if (!list && (name.empty() || barsPath.empty()))
        fail("--name and --bars are needed (see --help)");
    hostdata::Directories dirs = hostdata::chooseDirectories(
        given, hostdata::DirectoryEnvironment::ofProcess(), {KVT_SAMPLE_DIR, KVT_FORMULAS_DIR});
    const std::string& dir = dirs.formulas.path;

    calc::FormulaLibrary library;
    library.load(dir, dirs.userFormulas());
    // Load errors do not end the run: the formula asked for may have loaded all the same. They go
    // to standard error, so the CSV on standard output stays clean of them.
    for (const std::string& e : library.loadErrors())
        std::fprintf(stderr, "kvt-formula: warning: %s\n", e.c_str());
    for (const std::string& n : library.loadNotices())
        std::fprintf(stderr, "kvt-formula: %s\n", n.c_str());
    if (list) {
        // Hides the outer type: a listing is narrowed by the word after --list, not by --type.
        // Without that word it stays empty.
        std::optional<int> type;
        if (!listType.empty() && !(type = hostapp::formulaTypeNamed(listType)))
            fail("--list takes " + std::string(hostapp::formulaTypeChoices()) + ", not '" +
                 listType + "'");
        std::string listing = hostapp::formulaListing(library, type);
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 4;
    }

    // Formula names are looked up in GBK, while the command line is taken as UTF-8.
    TextConversion gbkName = utf8ToGbk(name);
    if (!gbkName.ok) fail("the formula name cannot be held in GBK");
    tag_INDEXINFO* info = nullptr;
    // Stops at the first type that has the name. Without --type, an indicator is therefore
    // preferred to a condition of the same name, and a condition to an expert.
    for (int t = 0; t < 3 && !info; ++t)
        if (type < 0 || type == t)
            info = library.GetIndexInfo(static_cast<std::uint8_t>(t), gbkName.text.data());
    if (!info) fail("no formula named '" + name + "' in " + dir + " or " + dirs.userFormulas());

    for (const auto& [pname, pvalue] : params) {
        int k = -1;
        for (int j = 0; j < info->paramCount; ++j)
            if (strcasecmp(info->params[j].name, pname.c_str()) == 0) k = j;
        if (k < 0) fail("formula '" + name + "' has no parameter '" + pname + "'");
        // Writes into the library's own record of the formula, in the slot of the chosen period.
        // Calc further down gets just the formula's type and number, so the values have to be in
        // place before it runs.
        setParamSlot(*info, k, period, static_cast<float>(pvalue));
    }

    hostdata::CsvBars csv = hostdata::readBarCsv(barsPath);
    // Problems stop the run after each has been printed, so an author can correct the file in one
    // go; notices are printed and the computation goes on.
    if (!csv.problems.empty()) {
        for (const std::string& p : csv.problems)
            std::fprintf(stderr, "kvt-formula: %s\n", p.c_str());
        return 2;
    }
    for (const std::string& n : csv.notices) std::fprintf(stderr, "kvt-formula: %s\n", n.c_str());
    if (csv.bars.empty()) fail(barsPath + " holds no bars");

    CCalcBase* calc = library.NewOneCalc(1, 0);
    int n = static_cast<int>(csv.bars.size());
    // csv.bars has to stay unchanged from here to the end of the output: the calculation gets a
    // pointer to its bars, and the rows take their dates from it.
    calc->SetData("", 0, static_cast<std::uint16_t>(period), csv.bars.data(), n, 0, 0);
    std::vector<float*> lines(maxIndexLines, nullptr);
    // One buffer for each output line; the remaining entries of the array stay null. The buffer is
    // asked for by bar count but holds more than n values: the signal code is read from index 6 *
    // n.
    for (int k = 0; k < info->lineCount; ++k) lines[k] = calc->NewLineBuffer(n);
    int rc = calc->Calc(info->type, static_cast<std::int16_t>(info->number), lines.data(),
                        info->flags & indexFlagBarwise, nullptr, 0);
    bool tradable = info->flags & indexFlagTradable;
    if (rc == -1) fail("the formula could not be computed");

    std::string header = "date";
    // The columns are the date, the values of all lines, then the codes of all lines: for lines A
    // and B, date,A,B,A_CODE,B_CODE. The row loop below has to keep the same order.
    for (int k = 0; k < info->lineCount; ++k) header += "," + gbkToUtf8Lossy(info->lines[k].name);
    if (tradable)
        for (int k = 0; k < info->lineCount; ++k)
            header += "," + gbkToUtf8Lossy(info->lines[k].name) + "_CODE";
    std::printf("%s\n", header.c_str());
    for (int i = 0; i < n; ++i) {
        std::string row = stampText(csv.bars[static_cast<std::size_t>(i)].stamp);
        for (int k = 0; k < info->lineCount; ++k) {
            row += ',';
            float v = lines[k][i];
            // An invalid value adds nothing after its comma, so the column stays empty and the
            // later ones keep their places.
            if (!isInvalidValue(v)) {
                char buf[32];
                // Nine significant digits are enough to read back the same float.
                std::snprintf(buf, sizeof buf, "%.9g", static_cast<double>(v));
                row += buf;
            }
        }
        if (tradable)
            for (int k = 0; k < info->lineCount; ++k)
                row += "," + std::to_string(static_cast<int>(lines[k][6 * n]));
        std::printf("%s\n", row.c_str());
    }
    // The buffers go back to the calculation object that made them, so this has to happen before
    // the library deletes that object.
    for (float* l : lines) calc->DeleteLineBuffer(l);
    library.DelOneCalc(calc);
    // A full disk or a closed pipe must not pass for a complete listing.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kvt-formula: cannot write the output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
