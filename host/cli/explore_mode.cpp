/*
 * Turns the arguments into explorer settings, runs the engine over the ticked formulas and prints
 * the results as one table on standard output, while messages and progress go to standard error.
 * The option texts are parsed first, then the directories, the formula library and the market data
 * are loaded and installed as the host. Only after that can the instrument and the period be
 * resolved, because both are looked up in what the host offers. The run is then polled until it
 * ends or Ctrl-C comes, stopped, and its result map is turned into rows. The helpers leave through
 * fail() on a bad value, so their callers go on with valid values only.
 */
#include "host/cli/explore_mode.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/engine/eval_engine.h"
#include "core/explorer/explorer_list.h"
#include "core/explorer/explorer_start.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/run/eval_run.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/cli/console.h"
#include "host/cli/text_width.h"
#include "host/data/directories.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"

namespace kvt::hostapp {
namespace {

const char* usage() {
    return R"(usage: kvt-backtest --explore --instrument MARKET:CODE [options]
The indicator explorer: every expert-system formula (or those named with --formula) evaluated on
one instrument with every combination of its parameters under the default scheme of the user
directory (backtor/backtor_def.tst, else the built-in defaults); prints per formula the best
parameter set by the objective, with its figures.
  --instrument MARKET:CODE   the instrument (e.g. 0:000001)
  --formula NAME          an expert formula's short name (repeatable; default: all of them)
  --period ID|NAME        day (default), week, month, quarter, year, 1min, 5min, 15min, 30min,
                          60min, 10min, 3day, or an id of the terminal's periods
  --from DATE --to DATE   a date range, YYYY-MM-DD or YYYYMMDD (day, week and month only; one
                          alone runs from 1991-01-01 or to today); without them all local data,
                          1991-01-01 to today
  --objective NAME        wins, trades, win-rate, net-profit (default), annual-return,
                          average-net-profit, or its number 0 to 5
  --sort COLUMN           sort the table by return, wins, losses or annual (largest first,
                          formulas without a result last), or its column 1 to 4
  --data DIR  --user DIR  --formulas DIR   as for an evaluation
  --yes                   answer the optimisation question with yes
  --verbose               say on standard error which directories are used
Exit status: 0 done, 2 a bad option, name or value, 3 the start was refused, 4 the output could
not be written, 130 interrupted (Ctrl-C; the table of what was computed is still printed).
)";
}

const char* const program = "kvt-backtest";

void say(const std::string& line) {
    consoleSay(program, line);
}

[[noreturn]] void fail(const std::string& message) {
    consoleFail(program, message);
}

int integer(const std::string& text, const std::string& option, int lo, int hi) {
    return consoleInteger(program, text, option, lo, hi);
}

// A word of a closed set, or its number: the index into words.
int wordOrNumber(const std::string& text, const std::vector<const char*>& words, int first,
                 const std::string& option) {
    // The index is shifted by first: "net-profit" with first 0 gives 3, and "losses" of the sort
    // words with first 1 gives 3 as well.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (text == words[i]) return first + static_cast<int>(i);
    // Only a text made of digits counts as a number, so "-1" falls through to the message that
    // lists the words, while "9" gets the range message of integer().
    if (!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit))
        return integer(text, option, first, first + static_cast<int>(words.size()) - 1);
    std::string choices;
    for (const char* w : words) choices += std::string(choices.empty() ? "" : ", ") + w;
    fail(option + " takes " + choices + " or a number from " + std::to_string(first) + " to " +
         std::to_string(first + static_cast<int>(words.size()) - 1) + ", not '" + text + "'");
}

// Resolves a period in three steps: the fixed English names, then a plain id, then the names in
// the terminal's own table. The table comes from the host, so the host must be installed before
// this is called.
int periodOption(const std::string& text) {
    static const std::map<std::string, int> names = {
        {"day", 4},  {"week", 5},  {"month", 6}, {"quarter", 10}, {"year", 11}, {"1min", 7},
        {"5min", 0}, {"15min", 1}, {"30min", 2}, {"60min", 3},    {"10min", 8}, {"3day", 9}};
    PeriodTable table{};
    host::fetchPeriodTable(table);
    int id = -1;
    if (auto it = names.find(text); it != names.end())
        id = it->second;
    else if (!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit))
        id = integer(text, "--period", 0, 24);
    // Runs only while no id has been found, so a fixed name wins over an equal name in the table.
    // The second bound keeps the reading to 25 entries whatever count says.
    for (int i = 0; i < table.count && i < 25 && id < 0; ++i)
        if (gbkToUtf8Lossy(fieldText(table.entries[i].name)) == text) id = table.entries[i].id;
    const char* choices =
        "day, week, month, quarter, year, 1min, 5min, 15min, 30min, 60min, 10min, 3day, or an id "
        "of the terminal's periods";
    if (id < 0) fail("unknown period '" + text + "' (" + choices + ")");
    // A name or number that was understood may still be absent from this terminal: "3day" becomes
    // 9, and is refused when no entry of the table carries id 9.
    bool listed = false;
    for (int i = 0; i < table.count && i < 25; ++i) listed = listed || table.entries[i].id == id;
    if (!listed) fail("the terminal offers no period " + std::to_string(id) + " (" + choices + ")");
    if (isSecondPeriod(id, table)) fail(gbkToUtf8Lossy(explorerPeriodNotice({false, true})));
    return id;
}

// The options as typed. Most stay texts because their meaning depends on data loaded later; an
// empty objective or sort means the default, and an empty from or to means that the date was not
// given.
struct Options {
    std::string dataDir, userDir, formulasDir, instrument, period = "day", objective, sort;
    std::vector<std::string> formulas;
    std::optional<int> from, to;
    bool yes = false, verbose = false;
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not read the value as an
        // option. A value that itself begins with "--" is accepted as it is.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        // The switch that led here may stand anywhere among the arguments and carries nothing more
        // to read.
        if (a == "--explore") continue;
        if (a == "--help" || a == "-h") {
            std::fputs(usage(), stdout);
            std::exit(0);
        }
        if (a == "--instrument")
            o.instrument = value();
        else if (a == "--formula")
            o.formulas.push_back(value());
        else if (a == "--period")
            o.period = value();
        else if (a == "--from")
            o.from = consoleDate(program, value(), a);
        else if (a == "--to")
            o.to = consoleDate(program, value(), a);
        else if (a == "--objective")
            o.objective = value();
        else if (a == "--sort")
            o.sort = value();
        else if (a == "--data")
            o.dataDir = value();
        else if (a == "--user")
            o.userDir = value();
        else if (a == "--formulas")
            o.formulasDir = value();
        else if (a == "--yes")
            o.yes = true;
        else if (a == "--verbose")
            o.verbose = true;
        else
            fail("unknown option " + a + " for --explore (see kvt-backtest --explore --help)");
    }
    // Checked after the loop, so the options may come in any order and --help works without an
    // instrument.
    if (o.instrument.empty()) fail("--explore needs --instrument MARKET:CODE");
    // An empty directory must stay empty: with a slash added it would name the root directory
    // instead of leaving the choice to chooseDirectories.
    if (!o.userDir.empty() && o.userDir.back() != '/') o.userDir += '/';
    return o;
}

// Splits at the first colon and looks the pair up in the loaded data: "0:000001" gives market 0
// and code "000001". A text with nothing before or after the colon is refused before any number is
// read.
InstrumentRef instrumentOption(const hostdata::MarketData& data, const std::string& item) {
    const std::size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size())
        fail("--instrument takes MARKET:CODE, not '" + item + "'");
    // The upper limit is what the one-byte market field below can hold, so the cast loses nothing.
    const int market = integer(item.substr(0, colon), "--instrument", 0, 255);
    const std::string code = item.substr(colon + 1);
    const int index = data.find(market, code);
    if (index < 0) fail("unknown instrument " + item);
    // Starts from zeroes so that the fields not set here have a defined value.
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = static_cast<std::uint8_t>(market);
    setFieldText(r.code, code);
    setFieldText(r.name, data.at(index).name);
    return r;
}

// Prints the headers and the rows as one block of columns. The headers go in as the first line, so
// the columns are laid out with them included, and the GBK cells become UTF-8 before their widths
// are taken.
void printTable(const std::vector<ExplorerRow>& rows) {
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> headers;
    for (const ListColumn& c : explorerColumns()) headers.push_back(gbkToUtf8Lossy(c.header));
    lines.push_back(headers);
    for (const ExplorerRow& r : rows) {
        std::vector<std::string> cells;
        for (const std::string& c : r.cells) cells.push_back(gbkToUtf8Lossy(c));
        lines.push_back(cells);
    }
    // The name and the parameters are texts, the figures numbers.
    const std::size_t columns = headers.size();
    const std::string text =
        columnsText(lines, [columns](std::size_t i) { return i == 0 || i + 1 == columns; });
    // The result is not looked at here; exploreMain finds a failed write when it flushes the
    // stream.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

}  // namespace

bool wantsExplore(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--explore") == 0) return true;
    return false;
}

int exploreMain(int argc, char** argv) {
    // Installed before anything slow begins. With this mode the first Ctrl-C asks for an orderly
    // stop that still prints the table, and a second one ends a process that does not get that
    // far.
    catchConsoleInterrupt(ConsoleSecondInterrupt::EndsProcess);

    Options opt = parse(argc, argv);
    // The objective and the sort column are settled before any directory is read, so a mistyped
    // word fails at once rather than after loading.
    const ExplorerObjective objective =
        opt.objective.empty()
            ? explorerDefaultObjective
            : explorerObjectiveAt(wordOrNumber(opt.objective,
                                               {"wins", "trades", "win-rate", "net-profit",
                                                "annual-return", "average-net-profit"},
                                               0, "--objective"));
    // Numbered from 1 because column 0 of the table holds the formula's name; -1 stands for no
    // --sort.
    const int sortColumn =
        opt.sort.empty()
            ? -1
            : wordOrNumber(opt.sort, {"return", "wins", "losses", "annual"}, 1, "--sort");

    hostdata::Directories dirs = hostdata::chooseDirectories(
        {opt.dataDir, opt.formulasDir, opt.userDir}, hostdata::DirectoryEnvironment::ofProcess(),
        {KVT_SAMPLE_DIR, KVT_FORMULAS_DIR});
    if (opt.verbose)
        for (const std::string& line : hostdata::directoryLines(dirs)) say(line);
    calc::FormulaLibrary library;
    library.load(dirs.formulas.path, dirs.userFormulas());
    // Load errors are reported but do not stop the program; it goes on with the formulas the
    // library does hold.
    for (const std::string& e : library.loadErrors()) say("formula: " + e);
    hostdata::MarketData data;
    if (!data.load(dirs.data.path)) fail("no instrument table in " + dirs.data.path);
    hostdata::HostServer server(data);
    // The host is given the server and the library by reference and by pointer. Both are locals
    // declared before the run, so they are destroyed after it and outlive its use of them.
    hostdata::installHost(server, &library);
    installPrompter(std::make_shared<ConsolePrompter>(opt.yes));
    // Sets the global directory that explorerBaseScheme is given below, so it has to happen before
    // the run is requested.
    userDir = dirs.user.path;

    ExplorerList list(explorerFormulas(
        &library, static_cast<std::uint32_t>(localNow().epochSeconds & 0xFFFFFFFF)));
    if (list.size() == 0) fail("the formula library holds no expert formula");
    // Kept in the order of the list, so that a position in names is also the row number setChecked
    // expects.
    std::vector<std::string> names;
    for (const FormulaEntry& e : list.formulas())
        names.push_back(gbkToUtf8Lossy(fieldText(e.shortName)));
    if (opt.formulas.empty()) list.setAllChecked(true);
    for (const std::string& wanted : opt.formulas) {
        // The comparison is exact, including upper and lower case. Naming a formula twice ticks
        // the same row again and changes nothing.
        auto it = std::find(names.begin(), names.end(), wanted);
        if (it == names.end()) {
            std::string all;
            for (const std::string& n : names) all += (all.empty() ? "" : ", ") + n;
            fail("no expert formula '" + wanted + "' (expert formulas: " + all + ")");
        }
        list.setChecked(static_cast<int>(it - names.begin()), true);
    }

    ExplorerSettings s;
    s.instrument = instrumentOption(data, opt.instrument);
    s.periodId = periodOption(opt.period);
    // Read once, so the end of the range and the run request agree on the day even when midnight
    // passes in between.
    const int today = localNow().yyyymmdd();
    // One date is enough to switch the range on, and the other is filled in: --from 2020-01-01
    // alone gives 20200101 to today.
    if (opt.from || opt.to) {
        if (!explorerPeriodRule(s.periodId, 0).rangeAllowed)
            fail(
                "--from and --to need a day, week or month period; the explorer evaluates "
                "other periods over all local data");
        s.timeRange = 1;
        s.startDate = opt.from.value_or(explorerAllDataStart);
        s.endDate = opt.to.value_or(today);
    }
    const std::vector<FormulaEntry> ticked = list.tickedEntries();
    // The explorer's own rules are applied before an engine exists. The texts may end in line
    // breaks, which are cut off because consoleFail adds its own.
    if (ExplorerRefusal r = explorerCheck(s, ticked.size()); r != ExplorerRefusal::None) {
        std::string text = gbkToUtf8Lossy(explorerRefusalText(r));
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        fail(text);
    }

    // The run works on this engine, so the engine is declared first and destroyed last.
    CEvalEngin engine;
    EvalRun run(engine);
    const StartCheck check =
        run.start(explorerRunRequest(explorerBaseScheme(userDir), s, ticked, today));
    if (!check.ok()) {
        // Ctrl-C during the start also leaves it refused; it is reported as an interruption and
        // not as a refusal with a message.
        if (consoleInterrupted()) return 130;
        const std::string text = gbkToUtf8Lossy(startRefusalText(check.refusal, check.item));
        say(text.empty() ? std::string("the run did not start") : text);
        // Only a refusal by the host has status 3; the other reasons count as a mistake in the
        // command.
        return check.refusal == StartRefusal::HostRefused ? 3 : 2;
    }
    // Progress rewrites one line with carriage returns, which would fill a log with fragments, so
    // it is shown only when standard error is a terminal.
    const bool tty = isatty(2);
    // Each wait lasts at most 200 milliseconds, which sets both how often progress is redrawn and
    // how soon Ctrl-C is noticed.
    while (!run.waitForEnd(std::chrono::milliseconds(200)) && !consoleInterrupted())
        if (tty) std::fprintf(stderr, "\r%s", progressText(run.progress()).c_str());
    // Blanks the progress line and returns to its start, so that the next output does not mix with
    // what is left of it.
    if (tty) std::fprintf(stderr, "\r%s\r", std::string(40, ' ').c_str());
    // Called after a normal end as well as after Ctrl-C; the outcome tells the two apart, and the
    // results are read only after it.
    const RunOutcome outcome = run.stop();

    list.clickHeader(sortColumn);
    std::vector<ExplorerRow> rows;
    // The list also yields rows for formulas that were not ticked; these are left out of the
    // table.
    for (ExplorerRow& r : list.fill(run.results().resultMap, objective))
        if (r.checked) rows.push_back(std::move(r));
    printTable(rows);
    // The output is buffered, so a full disk may show only at the flush; ferror catches a write
    // that had failed before it.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        say(std::string("cannot write the standard output: ") + std::strerror(errno));
        return 4;
    }
    // Goes to standard error, which leaves only the table on standard output. The dates are those
    // of the scheme the run evaluated, not the ones asked for.
    say(gbkToUtf8Lossy(fieldText(s.instrument.code)) + " " +
        gbkToUtf8Lossy(fieldText(s.instrument.name)) + ", " +
        std::to_string(run.evaluatedScheme().head().startDate) + " to " +
        std::to_string(run.evaluatedScheme().head().endDate) + ", best by " +
        gbkToUtf8Lossy(explorerObjectiveLabel(objective)) + ": " + progressText(run.progress()) +
        (outcome.interrupted ? " (interrupted; the results so far)" : ""));
    // An interrupted run is short of parameter sets anyway, so the warning about the storage limit
    // would mislead there.
    if (!outcome.interrupted) {
        for (const ExplorerShortfall& f :
             explorerShortfalls(run.results().resultMap, run.request().formulas))
            say("the engine keeps at most " + std::to_string(maxStoredResults) +
                " results of a run: " + gbkToUtf8Lossy(f.shortName) + " kept " +
                std::to_string(f.kept) + " of its " + std::to_string(f.sets) +
                " parameter sets, and its best is chosen among those");
    }
    // The server is a local about to be destroyed, so it must stop being the active one first.
    hostdata::HostServer::activate(nullptr);
    return outcome.interrupted ? 130 : 0;
}

}  // namespace kvt::hostapp
