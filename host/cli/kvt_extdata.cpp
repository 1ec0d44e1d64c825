// kvt-extdata: the extended data manager without windows. Lists the catalogue of the user
// directory and refreshes one definition or all of them, one after another or eight at a time,
// with a progress bar on standard error, so that a refresh can be scripted.

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_refresh.h"
#include "core/extdata/ext_start_multi.h"
#include "core/facade/host_facade.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/cli/console.h"
#include "host/data/directories.h"
#include "host/data/extdata_files.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "host/data/user_directory.h"

using namespace kvt;

namespace {

// Printed unchanged by --help. The slot count and the limits of --universe and --rank are written
// out here and again in the checks and messages below, so a changed limit has to be changed in
// each place.
const char* usageText =
    "usage: kvt-extdata [--data DIR] [--formulas DIR] [--user DIR] --list [all]\n"
    "       kvt-extdata [DIRECTORIES] --refresh N [--quiet]\n"
    "       kvt-extdata [DIRECTORIES] --refresh all (--parallel | --sequential [--start-multi N])\n"
    "                   [--quiet]\n"
    "       kvt-extdata [DIRECTORIES] --define N --formula NAME [--line LINE] [--params V,V,...]\n"
    "                   [--name TEXT] [--universe 0-9] [--block STEM] [--rank METHOD]\n"
    "                   [--range recent|all|YYYYMMDD-YYYYMMDD] [--period ID]\n"
    "       kvt-extdata --version\n"
    "\n"
    "--list prints the defined extended data of the user directory's catalogue (all: the 200\n"
    "slots), one a line: number and name, formula, parameters and period, last refresh.\n"
    "--refresh N recomputes definition N; --refresh all recomputes every definition, eight at a\n"
    "time (--parallel), or one after another up to the user.ini value StartMultiNo and eight at\n"
    "a time from there (--sequential; --start-multi N instead of the user.ini value, not\n"
    "saved). The result files extdata_N.idx and .dat are replaced only when a definition is\n"
    "computed to its end; the catalogue is written with the new refresh times.\n"
    "--define N stores definition N in the catalogue, as the manager's properties dialog does:\n"
    "technical indicator NAME, its output line LINE (name or 0-based index, default the first),\n"
    "parameter values (default the formula's), universe (0 A shares, 1 all domestic, 2 the custom\n"
    "block STEM, 3 ETF, 4 convertible bonds, 5 sector indices, 6 futures, 7 Hong Kong, 8 US, 9\n"
    "main lists; default 0), ranking method 0-5 (default: values, no ranking), time range (the\n"
    "last 500 bars, all local bars up to 6000, or dates; default recent) and period id (4, day).\n"
    "\n"
    "  --data DIR       market data directory (env KVT_DATA_DIR; default the sample data)\n"
    "  --formulas DIR   formula directory (env KVT_FORMULAS_DIR; default the shipped formulas)\n"
    "  --user DIR       user directory (env KVT_USER_DIR; default ~/.local/share/kvt/user)\n"
    "  --quiet          no progress bar\n"
    "\n"
    "Exit status: 0 done, 1 the refresh was refused, interrupted (Ctrl-C) or a definition was\n"
    "not computed, 2 a mistake in the command.\n";

const char* const program = "kvt-extdata";

// Must not return: the checks below have no else branch and go straight on to use the value they
// tested, as defined() does with info after its null test.
[[noreturn]] void fail(const std::string& message) {
    hostapp::consoleFail(program, message);
}

// Catalogue rows, batch labels and paths inside the core are GBK, while the terminal gets UTF-8,
// so such text passes through a conversion on its way out.
std::string utf8(const std::string& gbkText) {
    return gbkToUtf8Lossy(gbkText);
}

// The watch of a batch: a bar, the batch's title and its step text on one line of standard
// error, redrawn ten times a second; Ctrl-C cancels. Without a terminal, one line per batch.
bool watchBatch(bool quiet) {
    // A redirected standard error gets no carriage returns or escape sequences, so a log holds
    // just the closing line.
    const bool terminal = isatty(STDERR_FILENO) != 0;
    std::string label;
    // The flag is tested before the first redraw, so a batch that has already ended goes straight
    // to the closing line. Leaving through the interrupt returns false and prints no closing line.
    while (extStopFlag.load() == 0) {
        if (hostapp::consoleInterrupted()) return false;
        if (!quiet && terminal) {
            label = utf8(extBatchLabel.get());
            // The clamp keeps filled between 0 and 30; a negative value would turn into a huge
            // std::size_t in the string constructor. At 0.25 the bar gets int(7.5 + 0.5) = 8 marks
            // and 22 dots. The percentage is cut, not rounded, so 0.999 shows a full bar but still
            // 99%.
            float f = std::clamp(extProgressFraction.load(), 0.0f, 1.0f);
            int filled = static_cast<int>(f * 30.0f + 0.5f);
            std::string bar(static_cast<std::size_t>(filled), '#');
            bar.resize(30, '.');
            std::string text = utf8(extProgressText.get());
            // The carriage return goes back to the start of the line and the escape sequence
            // erases to its end, so a shorter step text leaves no remains of a longer one.
            std::fprintf(stderr, "\r\033[K[%s] %3d%% %s  %s", bar.c_str(),
                         static_cast<int>(f * 100.0f), label.c_str(), text.c_str());
            std::fflush(stderr);
        }
        // The pause also bounds how late the end of the batch or a Ctrl-C is noticed: about a
        // tenth of a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!quiet) {
        if (terminal) std::fputs("\r\033[K", stderr);
        std::fprintf(stderr, "%s: done\n", utf8(extBatchLabel.get()).c_str());
    }
    return true;
}

// The whole text must be a decimal number: "12x" stops strtol at the x and fails, and so does an
// empty text. The clamp makes the cast from long to int lossless, since strtol itself saturates at
// the limits of long; 5000000 comes back as 1000000.
int numberArgument(const std::string& text, const char* option) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end) fail(std::string(option) + " takes a number, not '" + text + "'");
    return static_cast<int>(std::clamp<long>(v, -1000000, 1000000));
}

// What --define was given.
struct Definition {
    // Texts stay as typed until defined() converts those the catalogue stores. An empty one means
    // the option was not given, apart from range, which starts with its default. A negative rank
    // means no ranking was asked for.
    std::string formula, line, params, name, block, range = "recent";
    int universe = 0, rank = -1, period = 4;
};

std::string gbkOf(const std::string& text, const char* what) {
    return hostapp::consoleGbk(program, text, what);
}

int dateArgument(const std::string& text) {
    int d = numberArgument(text, "--range");
    if (d < 19000101 || d > 21001231 || d / 100 % 100 < 1 || d / 100 % 100 > 12 || d % 100 < 1 ||
        d % 100 > 31)
        fail("--range takes dates as YYYYMMDD, not '" + text + "'");
    return d;
}

// The definition --define describes, checked as the properties dialog checks it.
ExtDataDef defined(CMainCalcInterface& library, const Definition& d, int number,
                   const PeriodTable& periods) {
    // The library looks names up in GBK and takes a pointer to writable characters, hence the
    // converted local copy instead of d.formula itself.
    std::string shortName = gbkOf(d.formula, "the formula name");
    tag_INDEXINFO* info = library.GetIndexInfo(0, shortName.data());
    // A tradable formula is found by the lookup but refused with the same message as an unknown
    // name, because extended data is built on technical indicators here.
    if (!info || (info->flags & indexFlagTradable))
        fail("no technical indicator named '" + d.formula + "'");
    // Starts from a fresh definition and not from what the slot holds, so redefining a number
    // carries nothing over from the earlier definition, whose place main overwrites as a whole.
    ExtDataDef def = newExtDataDef(number, 0);
    def.rangeStart = def.rangeEnd = 0;
    if (!d.name.empty()) setFieldText(def.name, gbkOf(d.name, "the name"));
    def.formulaType = 0;
    def.formulaNumber = info->number;
    // The name is copied from the library's record, not from the command line, so the catalogue
    // holds the library's own spelling beside its number.
    setFieldText(def.shortName, fieldText(info->shortName));
    def.paramCount = info->paramCount;
    // Parameters the formula takes get their default for the chosen period, the remaining slots 0.
    // Period ids above 24 read the value of id 24, so period 30 and period 24 start from the same
    // defaults.
    for (int k = 0; k < maxIndexParams; ++k)
        def.params[k] = k < info->paramCount ? paramSlot(*info, k, std::min(d.period, 24)) : 0;
    if (!d.params.empty()) {
        // Walks the list comma by comma. Fewer values than parameters are accepted: "5,10" for a
        // formula with three leaves the third at its default. The count is checked before the
        // write, which keeps k inside the formula's parameters. Running while at equals the size
        // makes the trailing comma of "5," yield one more, empty value, which is refused.
        std::size_t at = 0;
        for (int k = 0; at <= d.params.size(); ++k) {
            std::size_t comma = d.params.find(',', at);
            std::string v = d.params.substr(at, comma == std::string::npos ? comma : comma - at);
            if (k >= info->paramCount) fail("--params gives more values than the formula takes");
            char* end = nullptr;
            def.params[k] = std::strtof(v.c_str(), &end);
            if (v.empty() || *end) fail("--params takes numbers, not '" + v + "'");
            if (comma == std::string::npos) break;
            at = comma + 1;
        }
    }
    def.outputLine = 0;
    if (!d.line.empty()) {
        // A line name comes before an index: digits are read as a zero-based index only when no
        // line has that name. With two lines A and B, "1" selects B. If two lines share a name,
        // the later one is taken, as the loop runs on.
        int found = -1;
        for (int l = 0; l < info->lineCount; ++l)
            if (fieldText(info->lines[l].name) == d.line) found = l;
        if (found < 0 && d.line.find_first_not_of("0123456789") == std::string::npos)
            found = numberArgument(d.line, "--line");
        // Covers both ways of choosing: -1 is a name that matched nothing, and an index equal to
        // lineCount is already one too far.
        if (found < 0 || found >= info->lineCount)
            fail("the formula has no output line '" + d.line + "'");
        def.outputLine = static_cast<std::int16_t>(found);
    }
    if (d.universe < 0 || d.universe > 9) fail("--universe takes 0 to 9");
    def.universe = static_cast<std::uint8_t>(d.universe);
    // The block counts for universe 2 alone; with another universe a given --block is not looked
    // at.
    if (d.universe == 2) {
        if (d.block.empty()) fail("--universe 2 needs --block STEM");
        setFieldText(def.blockStem, gbkOf(d.block, "the block"));
    }
    // The upper limit is checked here and the lower one by the next line: a negative rank leaves
    // the ranking fields as newExtDataDef set them.
    if (d.rank > 5) fail("--rank takes a method from 0 to 5");
    if (d.rank >= 0) def.ranking = 1, def.rankMethod = static_cast<std::uint8_t>(d.rank);
    // The range test comes first, so the period table is asked only about ids from 0 to 255. An id
    // without a name in the table counts as unknown to the host.
    if (d.period < 0 || d.period > 255 || extSecondPeriod(periods, d.period) ||
        extPeriodName(periods, d.period).empty())
        fail("--period takes a period id of the host that is not second-based");
    def.period = static_cast<std::uint16_t>(d.period);
    // With recent and all, rangeStart and rangeEnd keep the 0 they were given above.
    if (d.range == "recent") {
        def.rangeMode = 0;
    } else if (d.range == "all") {
        def.rangeMode = 2;
    } else {
        std::size_t dash = d.range.find('-');
        if (dash == std::string::npos) fail("--range takes recent, all or YYYYMMDD-YYYYMMDD");
        def.rangeMode = 1;
        def.rangeStart = dateArgument(d.range.substr(0, dash));
        def.rangeEnd = dateArgument(d.range.substr(dash + 1));
        if (def.rangeStart > def.rangeEnd) fail("--range starts after it ends");
    }
    return def;
}

}  // namespace

// Runs in three stages. The arguments are read and their combinations checked before a directory
// is touched; then the directories, market data, formula library and host are set up in order;
// then one of define, list or refresh is carried out. Define and list return early, so the code
// after them serves the refresh alone.
int main(int argc, char** argv) {
    // Ctrl-C cancels the refresh (every one is caught; none ends the process).
    hostapp::catchConsoleInterrupt(hostapp::ConsoleSecondInterrupt::IsCaughtToo);
    hostdata::DirectoryOptions given;
    bool list = false, listAll = false, quiet = false;
    std::string refresh;
    // 0 means that neither was given, which --refresh all does not accept. If both are given, the
    // later one counts.
    int mode = 0;  // 1 parallel, 2 sequential
    int startMulti = 0;
    bool startMultiGiven = false;
    int defineNumber = 0;
    Definition define;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Advances the loop's own i, so the value is not read again as an option. It takes the
        // next argument whatever it looks like: after --name, "--quiet" becomes the name.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        } else if (a == "--version") {
            std::fputs("kvt-extdata " KVT_VERSION "\n", stdout);
            return 0;
        } else if (a == "--list") {
            list = true;
            // The word is consumed only when it directly follows --list; another word there is
            // left for the loop, which reports it as an unknown option.
            if (i + 1 < argc && std::string(argv[i + 1]) == "all") listAll = true, ++i;
        } else if (a == "--refresh") {
            refresh = value();
        } else if (a == "--parallel") {
            mode = 1;
        } else if (a == "--sequential") {
            mode = 2;
        } else if (a == "--start-multi") {
            startMulti = numberArgument(value(), "--start-multi");
            startMultiGiven = true;
        } else if (a == "--define") {
            defineNumber = numberArgument(value(), "--define");
        } else if (a == "--formula") {
            define.formula = value();
        } else if (a == "--line") {
            define.line = value();
        } else if (a == "--params") {
            define.params = value();
        } else if (a == "--name") {
            define.name = value();
        } else if (a == "--universe") {
            define.universe = numberArgument(value(), "--universe");
        } else if (a == "--block") {
            define.block = value();
        } else if (a == "--rank") {
            define.rank = numberArgument(value(), "--rank");
        } else if (a == "--range") {
            define.range = value();
        } else if (a == "--period") {
            define.period = numberArgument(value(), "--period");
        } else if (a == "--quiet") {
            quiet = true;
        } else if (a == "--data") {
            given.data = value();
        } else if (a == "--formulas") {
            given.formulas = value();
        } else if (a == "--user") {
            given.user = value();
        } else {
            fail("unknown option '" + a + "'; --help lists the options");
        }
    }
    // Adds up the requested actions: --list with --refresh 3 gives 2 and fails, none gives 0 and
    // fails. An empty --refresh value and --define 0 count as not given.
    if (int(list) + int(!refresh.empty()) + int(defineNumber != 0) != 1)
        fail("give one of --list, --refresh and --define; --help says more");
    // Slot n lies at index n - 1 of the catalogue, so this range is what keeps the indexing
    // further down inside it.
    if (defineNumber != 0 && (defineNumber < 1 || defineNumber > extSlotCount))
        fail("--define takes a number from 1 to 200");
    if (defineNumber != 0 && define.formula.empty()) fail("--define needs --formula NAME");
    const bool all = refresh == "all";
    // Stays 0 for --refresh all. Code that uses number - 1 as an index must therefore test all
    // first.
    int number = 0;
    if (!refresh.empty() && !all) {
        number = numberArgument(refresh, "--refresh");
        if (number < 1 || number > extSlotCount)
            fail("--refresh takes all or a number from 1 to 200, not '" + refresh + "'");
    }
    if (all && mode == 0) fail("--refresh all needs --parallel or --sequential");
    if (!all && (mode != 0 || startMultiGiven))
        fail("--parallel, --sequential and --start-multi go with --refresh all");
    if (startMultiGiven && mode != 2) fail("--start-multi goes with --sequential");

    hostdata::Directories dirs = hostdata::chooseDirectories(
        given, hostdata::DirectoryEnvironment::ofProcess(), {KVT_SAMPLE_DIR, KVT_FORMULAS_DIR});
    // The core gets the user directory as GBK text, the host's own data functions get the path as
    // chosen. A path GBK cannot express is refused before anything is created in it.
    TextConversion user = utf8ToGbk(dirs.user.path);
    if (!user.ok) fail("the user directory '" + dirs.user.path + "' cannot be written in GBK");

    hostdata::MarketData data;
    if (!data.load(dirs.data.path)) fail("no instrument table in " + dirs.data.path);
    hostdata::ensureUserDirectory(dirs.user.path, data);
    // A definition may read others through EXTDATA_USER: the library reads the files back.
    hostdata::ExtDataFiles extFiles(user.text);
    calc::FormulaLibrary library;
    library.load(dirs.formulas.path, dirs.userFormulas());
    library.setExtDataService(extFiles.service());
    hostdata::HostServer server(data);
    hostdata::installHost(server, &library);

    ExtDataManager manager;
    manager.userDir = user.text;
    ensureDirectory(extDataFolder(manager.userDir));
    // The table has to be filled before defined() checks a period and before catalogueRow()
    // describes a definition, as both are handed it.
    host::fetchPeriodTable(manager.periods);
    const std::string cataloguePath = extCataloguePath(manager.userDir);
    ReadCatalogue(cataloguePath, manager.catalogue);

    if (defineNumber != 0) {
        ExtDataDef def = defined(library, define, defineNumber, manager.periods);
        // Replaces one slot in the catalogue just read and writes the whole back, so the other
        // definitions survive. Nothing is computed: the new definition gets its values from a
        // later --refresh.
        manager.catalogue[static_cast<std::size_t>(defineNumber - 1)] = def;
        if (!WriteCatalogue(cataloguePath, manager.catalogue))
            fail("the catalogue " + gbkToUtf8Lossy(cataloguePath) + " could not be written");
        ExtCatalogueRow row = catalogueRow(defineNumber - 1, def, manager.periods);
        std::printf("%s\t%s\n", utf8(row.numberAndName).c_str(), utf8(row.description).c_str());
        return 0;
    }

    if (list) {
        for (int i = 0; i < extSlotCount; ++i) {
            const ExtDataDef& def = manager.catalogue[static_cast<std::size_t>(i)];
            // A number of 0 or less marks an empty slot; the refresh check and the closing report
            // use the same test.
            if (def.number <= 0 && !listAll) continue;
            ExtCatalogueRow row = catalogueRow(i, def, manager.periods);
            std::printf("%s\t%s\t%s\n", utf8(row.numberAndName).c_str(),
                        utf8(row.description).c_str(), utf8(row.lastRefresh).c_str());
        }
        // Output may still sit in the buffer, so a failed write can show up only at this flush.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    if (!all && manager.catalogue[static_cast<std::size_t>(number - 1)].number <= 0)
        fail("extended data " + std::to_string(number) + " is not defined; --list shows them");
    LoadUniverses(manager.universes);
    // Has to be set before the refresh starts. The flag is captured by value, so the stored
    // function does not depend on this local.
    manager.watchBatch = [quiet] { return watchBatch(quiet); };
    // A full copy, since the refresh changes the catalogue in place and the report at the end
    // compares the two.
    const ExtCatalogue before = manager.catalogue;
    bool ran;
    if (all) {
        // The clamp applies to the option and to the user.ini value alike, so neither reaches
        // refreshAll out of range.
        int n = clampStartMultiNo(startMultiGiven ? startMulti : readStartMultiNo(manager.userDir));
        ran = refreshAll(manager, mode == 1, n);
    } else {
        ran = refreshOne(manager, number - 1);
    }
    // The workers have to be finished before the catalogue is written and read below. After a
    // Ctrl-C the watch returns early, so this wait matters most then.
    extJoinWorkers();
    // Written before the outcome is examined, so that definitions completed before an interruption
    // keep their new refresh times.
    if (!WriteCatalogue(cataloguePath, manager.catalogue))
        std::fprintf(stderr, "kvt-extdata: the catalogue %s could not be written\n",
                     gbkToUtf8Lossy(cataloguePath).c_str());
    // Tested before ran, so that a cancelled refresh is reported as interrupted and not as
    // refused.
    if (hostapp::consoleInterrupted()) {
        std::fputs("kvt-extdata: interrupted; the files of unfinished definitions are as before\n",
                   stderr);
        return 1;
    }
    if (!ran) {
        std::fputs("kvt-extdata: the host refused the refresh\n", stderr);
        return 1;
    }
    // Which definitions were computed: those whose refresh time moved.
    int missed = 0;
    for (int i = 0; i < extSlotCount; ++i) {
        const ExtDataDef& def = manager.catalogue[static_cast<std::size_t>(i)];
        if (def.number <= 0 || (!all && i != number - 1)) continue;
        const ExtDataDef& old = before[static_cast<std::size_t>(i)];
        bool computed =
            def.lastDate != old.lastDate || def.lastTime != old.lastTime || def.lastDate != 0;
        ExtCatalogueRow row = catalogueRow(i, def, manager.periods);
        // Decides for an unchanged stamp. A definition refreshed on an earlier day has a non-zero
        // lastDate and passes the expression above even if this run did not compute it; here it is
        // set back to false.
        if (def.lastDate == old.lastDate && def.lastTime == old.lastTime) computed = false;
        std::printf("%s\t%s\n", utf8(row.numberAndName).c_str(),
                    computed ? utf8(row.lastRefresh).c_str() : "not computed");
        // Adds 1 for each definition not computed; one is enough for exit status 1.
        missed += !computed;
    }
    return missed == 0 ? 0 : 1;
}
