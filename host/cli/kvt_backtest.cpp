// kvt-backtest: an evaluation run from the command line, as the main evaluation window runs it,
// over the terminal's data store and formula library. main parses the options into a run
// request, runs it through the core's start sequence (EvalRun) and prints or writes the outputs.

#include <malloc.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/run_analysis.h"
#include "core/charts/series.h"
#include "core/engine/account_maps.h"
#include "core/engine/eval_engine.h"
#include "core/engine/job_setting.h"
#include "core/extdata/block_list.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/edit_distance.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/results/report.h"
#include "core/results/result_list.h"
#include "core/results/result_rows.h"
#include "core/run/eval_run.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/period_id.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/value_tables.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/cli/analysis_json.h"
#include "host/cli/backtest_json.h"
#include "host/cli/console.h"
#include "host/cli/explore_mode.h"
#include "host/cli/formula_listing.h"
#include "host/cli/monte_carlo_mode.h"
#include "host/cli/series_csv.h"
#include "host/cli/shard_json.h"
#include "host/cli/shard_merge.h"
#include "host/cli/shard_run.h"
#include "host/cli/text_width.h"
#include "host/cli/trades_csv.h"
#include "host/cli/walk_forward_mode.h"
#include "host/data/directories.h"
#include "host/data/extdata_files.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"

using namespace kvt;

namespace {

// The data, formula and user directories: from the options, else the variables, the user's own
// folders and what ships with the program.
hostdata::Directories chosenDirectories(const hostdata::DirectoryOptions& given) {
    // The braces hold the fallbacks that ship with the program: its sample data and its formulas.
    // With empty options, as usageText passes them, the result is what a run without directory
    // options would use on this machine, so the help shows real paths.
    return hostdata::chooseDirectories(given, hostdata::DirectoryEnvironment::ofProcess(),
                                       {KVT_SAMPLE_DIR, KVT_FORMULAS_DIR});
}

// The period names --period takes besides the terminal's own (Chinese) names and the ids.
const std::map<std::string, PeriodId>& periodNames() {
    // Built at the first call and kept. parsePeriod looks here before anything else, and the match
    // is exact: "day" is found, while "Day" misses this table and is then compared with the
    // terminal's own names.
    static const std::map<std::string, PeriodId> names = {
        {"day", PeriodId::Day},           {"week", PeriodId::Week},
        {"month", PeriodId::Month},       {"quarter", PeriodId::Quarter},
        {"year", PeriodId::Year},         {"1min", PeriodId::Min1},
        {"5min", PeriodId::Min5},         {"15min", PeriodId::Min15},
        {"30min", PeriodId::Min30},       {"60min", PeriodId::Min60},
        {"10min", PeriodId::MultiMinute}, {"3day", PeriodId::MultiDay}};
    return names;
}

// The terminal's period names that can be evaluated (UTF-8), in its order.
std::vector<std::string> terminalPeriodNames() {
    std::vector<std::string> out;
    for (const hostdata::PeriodInfo& p : hostdata::periodList())
        if (p.unitKind != 3) out.emplace_back(p.utf8Name);
    return out;
}

// The separator goes before each item but the first, so {"a", "b"} gives "a, b", one item gives
// the item alone and an empty list gives an empty text.
std::string joined(const std::vector<std::string>& items, const char* separator = ", ") {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? separator : "") + items[i];
    return out;
}

// The words of the operator table in table order. The position of a word is its operator number:
// parseOperator returns the index it finds here, so nothing may be sorted or left out.
std::vector<std::string> operatorWords() {
    std::vector<std::string> out;
    const ValueTable& table = conditionOperatorTable();
    for (int i = 0; i < table.size(); ++i) out.push_back(gbkToUtf8Lossy(table.text(i)));
    return out;
}

// The literals are joined when the program is compiled, which needs KVT_VERSION to be a macro that
// holds a string literal.
const char* versionText = "kvt-backtest " KVT_VERSION "\n";

// Made anew at each call rather than kept as a constant, because it names the directories chosen
// here and now, the terminal's period names and the operator words. The last two come from the
// same functions that parsePeriod and parseOperator use, so the help cannot name other words than
// the parser takes.
std::string usageText() {
    std::string defaults;
    // The first line gets "defaults: " and the later ones ten blanks, the same width, so that the
    // directories stand below each other.
    for (const std::string& line : hostdata::directoryLines(chosenDirectories({})))
        defaults += (defaults.empty() ? "defaults: " : "          ") + line + "\n";
    std::string periods = joined(terminalPeriodNames(), " ");
    std::string operators = joined(operatorWords(), " ");
    // The raw string is closed and opened again where the operator and period words go in; its
    // line breaks and blanks are printed as they stand here. The options are described by hand, so
    // one added to parse needs its lines here too.
    return "usage: kvt-backtest --formula NAME|--composite NAME|--combination NAME [options]\n"
           "       kvt-backtest --list-formulas [TYPE]\n" +
           defaults +
           R"(
Runs an evaluation as the evaluation window does and prints its result list.

Data and formulas:
  --data DIR              market data directory (env KVT_DATA_DIR; default
                          ~/.local/share/kvt/data with an instruments.csv, else the shipped sample)
  --user DIR              user directory: custom blocks, your own formulas in formulas/ (env
                          KVT_USER_DIR; default ~/.local/share/kvt/user)
  --formulas DIR          formula directory (env KVT_FORMULAS_DIR; default
                          ~/.local/share/kvt/formulas where it exists, else the shipped formulas)
  --scheme FILE.tes       settings and instruments from a scheme file
  --list-formulas [TYPE]  list the formulas (of TYPE: indicator, condition or expert) with their
                          description, parameters and ranges, and output lines; then exit

The formula:
  --formula NAME          the formula's short name
  --composite NAME        a composite formula of the user directory instead
  --combination NAME      a combination of the user directory: every item with its own scheme
  --barwise               run a tradable formula bar by bar against its own account
  --bar-limit N           a bar-by-bar calculation keeps the last N bars of its range (default:
                          BarwiseBarLimit in section Other of the user directory's user.ini,
                          else 10000); the bars left out are reported
  --type TYPE             indicator, condition or expert (default: the first type that has NAME)
  --param NAME=VALUE      a parameter's value (repeatable)
  --optimize NAME=START:END:STEP   vary a parameter (repeatable); lists one row per parameter set
  --condition "A OP B"    entry condition of an indicator: A and B are line names or numbers,
                          B may be a number; OP is = > < cross-above (x>) cross-below (x<)
                          turn-up turn-down, or the window's words: )" +
           operators + R"(
  --period ID|NAME        bar period (default day): day week month quarter year 1min 5min
                          15min 30min 60min 10min 3day, the terminal's names
                          )" +
           periods + R"(, or an id
  --adjust MODE           none, forward (default) or backward

Range and instruments:
  --from DATE             start date, YYYY-MM-DD or YYYYMMDD (default: a year before today)
  --to DATE               end date (default: today)
  --extra-bars N          bars before the start for the formula's warm-up (default 100)
  --instruments LIST      MARKET:CODE,... (e.g. 0:000001,1:600000)
  --universe NAME         ashares, stocks, all, futures, hk, us, etfs, bonds, sectors, or a custom block

Opening:
  --open-by capital|quantity   size by capital or by fixed quantity (default quantity)
  --sizing all|partial|fixed   with --open-by capital (default all)
  --sizing-value X        percent for partial, yuan for fixed (0 or more)
  --capital X             initial capital per instrument (default 1000000; 0 or more)
  --stock-qty N           fixed shares (default 100)
  --futures-qty N         fixed lots (default 1)

Fees and prices (0 or more):
  --stock-fee-mode amount|lot   --futures-fee-mode amount|lot   (default amount)
  --stock-buy-fee PCT (0.05)  --stock-sell-fee PCT (0.15)  --stock-lot-fee YUAN (10)
  --futures-buy-fee PCT (0.0025)  --futures-sell-fee PCT (0.0025)  --futures-lot-fee YUAN (3)
  --slippage TICKS (0)    --margin PCT (12)
  --long-entry-price P  --long-exit-price P  --short-entry-price P  --short-exit-price P
                          price points 0..9 (default 4, this bar's close): 0 mid 1 open 2 high
                          3 low 4 close of this bar, 5..9 the same of the next bar
  --limit-delay on|off    delay signals on one-price limit bars of stocks (default off)

Closing:
  --max-loss PCT          stop at a loss of PCT % (0 to 100) of the capital committed (default off)
  --max-profit PCT        take profit at PCT % (0 to 100) (default off)
  --target-period N       close N bars after opening (default off)
  --stop-price N          0 close 1 open 2 high 3 mid 4 next open (default 0)
  --reference MARKET:CODE instrument of the data for relative returns (default 0:399300)

Output (standard output carries the list and the report, or with --json - the JSON alone;
progress, notices and "wrote" lines go to standard error):
  --yes                   answer the optimisation question with yes
  --report [ROW]          print the report of a row (default: the first row after the summary);
                          not in the parameter-set view of --optimize, whose rows have no report
  --export FILE.xls       write the list as the export file (GBK, TAB, LF)
  --json FILE|-           write everything as JSON (docs/backtest-result.schema.json)
  --analysis              add to the JSON every row's equity marked to market at every bar and
                          its risk figures (member "analysis")
  --risk-free PCT         yearly risk-free rate of the Sharpe and Sortino ratios (default 0)
  --monte-carlo N         resample the trades of a row N times, shuffled and bootstrapped: the
                          5/50/95 percentiles of final capital, drawdown and losing streak
  --monte-carlo-row ROW   the row of --monte-carlo (default: the first after the summary)
  --seed S                the seed of --monte-carlo (default 1): the same seed, the same runs

Walk-forward (with --formula and --optimize):
  --walk-forward IN:OUT[:STEP]   optimise on IN bars (or months: 24m), evaluate the best set on
                          the OUT that follow, roll on by STEP (default OUT); prints each window
                          and the walk-forward efficiency (--json: docs/walk-forward.schema.json)
  --objective NAME        the best set of a window: wins, trades, win-rate, net-profit (default),
                          annual-return, average-profit, sharpe, sortino or calmar
  --series ROW FILE.csv   write a row's capital curve, floating profit and monthly profit
  --trades ROW FILE.csv   write a row's trade list
  --quiet                 no list on standard output

A run split over several processes or machines (docs/cluster.md):
  --shard K/N             evaluate share K (1 to N) of the run's jobs, instrument by instrument,
                          keeping every result, and write them with --json FILE for the merge
  --run-id N              the formula id the run's jobs carry (default: the time of the start;
                          with --shard, made of the run's settings, so that every shard agrees)
  --merge FILE...         read the shards' JSON files, check that they are each shard of one run
                          once, and print and write the list, report, export and JSON as one run
                          (kvt-merge FILE... is the same)
  --verbose               say on standard error which data, formula and user directories are used
                          and why
  --version               print the version and exit
  --explore               the indicator explorer: see kvt-backtest --explore --help
Exit status: 0 done, 2 a bad option, name or value, 3 the start was refused, 4 an output could
not be written, 130 interrupted (Ctrl-C; what was computed is still printed and written).
)";
}

// The name handed to the console helpers for messages. It is a constant, so it stays the same when
// the command was called as kvt-merge.
const char* const program = "kvt-backtest";

void say(const std::string& line) {
    hostapp::consoleSay(program, line);
}

// Being noreturn, it may stand at the end of a function that must give a value: parseLine,
// parseOperator and wordOption end in it without a return. Code after a call can rely on the
// condition that was tested.
[[noreturn]] void fail(const std::string& message) {
    hostapp::consoleFail(program, message);
}

// Command-line text is UTF-8 while the core's paths, names and records are GBK, so user text
// passes through here before it is compared with a record or opened as a path. The second argument
// is a phrase such as "the output path" that says which text was meant.
std::string toGbk(const std::string& utf8, const char* what) {
    return hostapp::consoleGbk(program, utf8, what);
}

// Takes the whole text or fails. strtod stops at the first character that does not belong to a
// number, so in "12abc" end points at the "a" and the text is refused. An empty text leaves end at
// its terminating zero, which is why emptiness is tested separately. strtod also reads "inf" and
// "nan" and turns "1e999" into infinity; the finite test refuses these.
double number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v))
        fail(option + " takes a number, not '" + text + "'");
    return v;
}

int integer(const std::string& text, const std::string& option, int lo, int hi) {
    return hostapp::consoleInteger(program, text, option, lo, hi);
}

int dateOption(const std::string& text, const std::string& option) {
    return hostapp::consoleDate(program, text, option);
}

std::string dateText(int yyyymmdd) {
    char b[16];
    // For 20240305 the three parts are 20240305 / 10000 = 2024, 202403 % 100 = 3 and 20240305 %
    // 100 = 5, which gives "2024-03-05".
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", yyyymmdd / 10000, yyyymmdd / 100 % 100,
                  yyyymmdd % 100);
    return b;
}

// An output that could not be written: the run's figures are lost, so the exit status says so.
[[noreturn]] void failWrite(const std::string& what) {
    // Read before anything else: printing the message may itself change errno, and the reason of
    // the failed write would be lost. A caller that does other work between the failure and this
    // call must keep errno too, as writeJson does.
    int error = errno;
    say("cannot write " + what + ": " + std::strerror(error));
    // std::exit runs the handlers registered with atexit, so a merge's JSON file that is still
    // being written is given up by the handler main installs.
    std::exit(4);
}

// Writes a file whole (a regular file is replaced only once the new content is on the disk).
void writeOutput(const std::string& path, const std::string& content) {
    if (!writeWholeFile(toGbk(path, "the output path"), content)) failWrite(path);
    say("wrote " + path);
}

// Prints the list in columns by display width: the first textColumns columns (names, formula
// texts) left-aligned, the figures right-aligned.
void printTable(const ListTexts& list, std::size_t textColumns) {
    // The cells are turned into UTF-8 before they are laid out, because columnsText measures and
    // pads the text that is printed. The headers go in as the first line, hence the one extra
    // place reserved, and are aligned by the same rule as the figures below them.
    std::vector<std::vector<std::string>> lines;
    lines.reserve(list.rows.size() + 1);
    auto utf8 = [](const std::vector<std::string>& cells) {
        std::vector<std::string> out;
        for (const std::string& c : cells) out.push_back(gbkToUtf8Lossy(c));
        return out;
    };
    lines.push_back(utf8(list.headers));
    for (const auto& r : list.rows) lines.push_back(utf8(r));
    const std::string text =
        hostapp::columnsText(lines, [textColumns](std::size_t i) { return i < textColumns; });
    // The result is not looked at here: a failed write leaves the stream's error flag set, and
    // main tests it with ferror after flushing.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// The columns of a view that hold names rather than figures.
std::size_t textColumnsOf(RowView view) {
    // A parameter-set row has one leading text column, the other views have two. printTable
    // left-aligns the columns whose index is below this count, so with 1 that is column 0 alone.
    return view == RowView::ParameterSets ? 1 : 2;
}

std::string lowered(std::string s) {
    // tolower takes the value of an unsigned char. The bytes of a Chinese name in UTF-8 are 0x80
    // or above and may be negative as a plain char, which is outside what the function accepts.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The names a mistyped name may have meant: the one it equals but for case; else those within
// a few edits of it (a third of its length, at least one), or that begin with it or it with them.
std::vector<std::string> nearNames(const std::string& wanted,
                                   const std::vector<std::string>& names) {
    std::string w = lowered(wanted);
    // This pass runs over the whole list before distances are tried, so a name that differs in
    // case alone is offered by itself and not among its neighbours.
    for (const std::string& n : names)
        if (lowered(n) == w) return {n};
    // The length counts bytes: a name of five letters allows one edit, one of nine allows three,
    // and a name of one or two letters still allows one.
    std::size_t allowed = std::max<std::size_t>(1, w.size() / 3);
    std::vector<std::string> out;
    for (const std::string& n : names) {
        std::string l = lowered(n);
        // rfind with position 0 asks whether a text begins with another. An empty wanted name
        // would be the beginning of every name, so it is kept out. A listed name of one letter
        // does not count as the beginning of the wanted one: otherwise a formula "K" would be
        // offered for each mistyped name that starts with that letter. "KD" is still offered for
        // "KDJX".
        bool prefix = !w.empty() && (l.rfind(w, 0) == 0 || (l.size() >= 2 && w.rfind(l, 0) == 0));
        if (prefix || editDistance(w, l) <= allowed) out.push_back(n);
    }
    return out;
}

// " (near: A, B; NOUN: …)": the near names first, then every choice.
std::string choicesText(const std::string& wanted, const std::vector<std::string>& names,
                        const std::string& noun) {
    // With wanted "MAC", names MACD and RSI and the noun "the formulas" the result is " (near:
    // MACD; the formulas: MACD, RSI)". Without a near name the first part falls away; the full
    // list stays.
    std::vector<std::string> near = nearNames(wanted, names);
    std::string out = " (";
    if (!near.empty()) out += "near: " + joined(near) + "; ";
    return out + noun + ": " + joined(names) + ")";
}

std::vector<std::string> lineNames(const tag_INDEXINFO& info) {
    std::vector<std::string> out;
    // The record's count is also held below maxIndexLines, so that a larger count does not lead
    // the loop past that many lines.
    for (int k = 0; k < info.lineCount && k < maxIndexLines; ++k)
        out.push_back(gbkToUtf8Lossy(fieldText(info.lines[k].name)));
    return out;
}

// An operand of --condition. Either index is the number of an output line, or constant is set and
// value holds the number. For a line, value stays 0, and buildRequest copies it as it is into
// conditionConstant.
struct LineChoice {
    int index = -1;
    bool constant = false;
    float value = 0;
};

// Reads an operand as a line name first and as a number second, so a line whose name looks like a
// number is found by its name. A number means two things: for the second operand (allowConstant)
// it is a constant to compare with, for the first it is the position of a line counted from 0.
// Anything else ends the command with the near names and the choices.
LineChoice parseLine(const std::string& token, const tag_INDEXINFO& info, bool allowConstant) {
    LineChoice c;
    // Case does not matter for the letters A to Z. The loop runs on after a match, so of two lines
    // with one name the later is taken.
    for (int k = 0; k < info.lineCount; ++k)
        if (strcasecmp(info.lines[k].name, token.c_str()) == 0) c.index = k;
    if (c.index >= 0) return c;
    char* end = nullptr;
    double v = std::strtod(token.c_str(), &end);
    if (!token.empty() && !*end) {
        if (allowConstant) {
            c.constant = true;
            c.value = static_cast<float>(v);
            return c;
        }
        // "2" picks the third line if the formula has at least three. Comparing v with k refuses a
        // fraction: 1.5 is cut to 1, and 1.5 is not 1. A negative number or one past the last line
        // falls through to the message.
        int k = static_cast<int>(v);
        if (k >= 0 && k < info.lineCount && v == k) {
            c.index = k;
            return c;
        }
    }
    fail("the formula " + gbkToUtf8Lossy(fieldText(info.shortName)) + " has no line '" + token +
         "'" +
         choicesText(
             token, lineNames(info),
             allowConstant ? "its lines, or a number" : "its lines, or their numbers from 0"));
}

// Gives the operator number that goes into the formula entry: 0 to 4 compare with a second
// operand, 5 and 6 look at one line alone, which buildRequest relies on. The ASCII spellings are
// tried first, then the window's words, where the position in the list is the number.
int parseOperator(const std::string& op) {
    static const std::map<std::string, int> ops = {
        {"=", 0},  {"==", 0},          {">", 1},  {"<", 2},       {"cross-above", 3},
        {"x>", 3}, {"cross-below", 4}, {"x<", 4}, {"turn-up", 5}, {"turn-down", 6}};
    if (auto it = ops.find(op); it != ops.end()) return it->second;
    std::vector<std::string> words = operatorWords();
    for (std::size_t i = 0; i < words.size(); ++i)
        if (words[i] == op) return static_cast<int>(i);
    fail("unknown condition operator '" + op +
         "' (= > < cross-above x> cross-below x< turn-up turn-down, or " + joined(words, " ") +
         ")");
}

// Turns the text of --period into a period id in three steps: the English names, then a text made
// of digits as an id, then the names in the terminal's table. The id is then checked against the
// table however it was found, since a known name or a number in range does not yet mean that the
// terminal offers the period.
int parsePeriod(const std::string& text) {
    const std::string choices =
        "day, week, month, quarter, year, 1min, 5min, 15min, 30min, 60min, 10min, 3day, " +
        joined(terminalPeriodNames()) + ", or an id of the terminal's periods";
    // −1 stands for "not found yet". The loop over the table below has id < 0 in its condition, so
    // it does nothing once one of the first two steps has found an id, and it stops at the first
    // name that matches.
    int id = -1;
    if (auto it = periodNames().find(text); it != periodNames().end())
        id = periodNumber(it->second);
    else if (!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit))
        id = integer(text, "--period", 0, 24);
    PeriodTable table;
    host::fetchPeriodTable(table);
    for (int i = 0; i < table.count && id < 0; ++i)
        if (gbkToUtf8Lossy(fieldText(table.entries[i].name)) == text) id = table.entries[i].id;
    // The order of the three refusals gives the closest reason: first a text that means nothing,
    // then a period based on seconds, and last an id that the table does not list. Past them, the
    // id is that of an entry in the table.
    if (id < 0) fail("unknown period '" + text + "' (" + choices + ")");
    if (isSecondPeriod(id, table))
        fail("second-based periods cannot be evaluated (" + choices + ")");
    bool listed = false;
    for (int i = 0; i < table.count; ++i) listed = listed || table.entries[i].id == id;
    if (!listed) fail("the terminal offers no period " + std::to_string(id) + " (" + choices + ")");
    return id;
}

// Makes the record of an instrument from the loaded data. The command line gives market and code,
// the name comes from the data, and the fields not set here are zero. An instrument the data does
// not hold ends the command, so a caller that wants to pass over such ones, like the block branch
// of universe, must ask data.find first.
InstrumentRef instrumentOf(const hostdata::MarketData& data, int market, const std::string& code) {
    int index = data.find(market, code);
    if (index < 0) fail("unknown instrument " + std::to_string(market) + ":" + code);
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = static_cast<std::uint8_t>(market);
    setFieldText(r.code, code);
    setFieldText(r.name, data.at(index).name);
    return r;
}

// Splits at the first colon: "0:000001" gives market 0 and code "000001". The code stays a text,
// since its leading zeros belong to it. ":000001" and "0:" are refused, and the market must lie in
// 0 to 255, which fits the one-byte field that instrumentOf fills.
std::pair<int, std::string> marketCode(const std::string& item, const std::string& option) {
    std::size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size())
        fail(option + " takes MARKET:CODE, not '" + item + "'");
    return {integer(item.substr(0, colon), option, 0, 255), item.substr(colon + 1)};
}

// What the command line said, before it is held against the data and the library. An empty text, a
// row of −1 or a count of 0 means that the option was not given, so that the checks in parse can
// tell a default from a choice. The defaults themselves are mostly filled in later, by
// buildRequest, walkForward and main.
struct Options {
    std::string dataDir, userDir, formulasDir, schemeFile;  // directories: empty until chosen
    std::string formula, type, condition, period, adjust, instruments, universeName, composite,
        combination;
    bool barwise = false;
    int barLimit = 0;  // 0: the user's setting
    // In the order given. buildRequest writes them into the entry one after the other, so a
    // parameter named twice ends with its last value.
    std::vector<std::pair<std::string, double>> params;
    struct Range {
        std::string name;
        double start, end, step;
    };
    std::vector<Range> optimise;
    // Name and text of each setting, unread: the scheme they change is loaded later, in
    // buildRequest. A bad value is therefore reported there, after the data is loaded, and a
    // repeated option ends with its last value.
    std::vector<std::pair<std::string, std::string>>
        schemeOptions;  // applied after the scheme file
    bool yes = false, quiet = false, report = false, verbose = false;
    // −1 lets main choose: row 1, the first after the summary, or row 0 where the list has no
    // other. A row given by number is not replaced in this way.
    int reportRow = -1;
    std::string exportFile, jsonFile, seriesFile, tradesFile;
    int seriesRow = -1, tradesRow = -1;
    bool listFormulas = false;
    std::string listType;
    // Tells checkReference whether the user chose the reference. A missing instrument then ends
    // the command, while one that comes from the scheme is merely reported.
    bool referenceGiven = false;
    // --analysis: the rows' marked-to-market figures in the JSON, with --risk-free.
    bool analysis = false;
    double riskFreePct = 0;  // for the analysis figures
    // Kept as text: walkForward parses both and takes net-profit when the objective is empty. A
    // text in walkForward is also the mark that the command runs in that mode.
    std::string walkForward, objective;
    int monteCarloRuns = 0, monteCarloRow = -1;
    long long seed = 1;
    // A run split over several processes: --shard K/N evaluates share K (from 1) of N;
    // --merge the shards' files.
    int shardIndex = 0, shardCount = 0;
    // A merge is recognised by this list not being empty; there is no flag beside it.
    std::vector<std::string> merge;
    std::optional<std::uint32_t> runId;
};

// The words of the options that choose a value of a closed set of the settings.
template <typename E>
struct Word {
    const char* word;
    E value;
};
// wordOption takes the number of rows from the table and makes its message from the rows, so a new
// word needs a row here and no change there.
const Word<OpenBy> openByWords[] = {{"capital", OpenBy::Capital}, {"quantity", OpenBy::Quantity}};
const Word<SizingMode> sizingWords[] = {{"all", SizingMode::AllCapital},
                                        {"partial", SizingMode::PartOfCapital},
                                        {"fixed", SizingMode::FixedAmount}};
const Word<FeeMode> feeModeWords[] = {{"amount", FeeMode::ByTurnover}, {"lot", FeeMode::PerLot}};

// The value of option's word; a word not in the table fails with the table's words.
template <typename E, std::size_t N>
E wordOption(const Word<E> (&words)[N], const std::string& text, const std::string& option) {
    // The message is gathered while the table is searched, so it is complete when no word has
    // matched. For the three sizing words it becomes "all, partial or fixed", for a table of two
    // words "capital or quantity".
    std::string choices;
    for (std::size_t i = 0; i < N; ++i) {
        if (text == words[i].word) return words[i].value;
        choices += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::string(words[i].word);
    }
    fail(option + " takes " + choices);
}

// A price point option: its index 0..9 in the price point table.
PricePoint pricePointOption(const std::string& text, const std::string& option) {
    // integer has already limited the number to the range from 0 to the last price point, so the
    // cast gives one of the enum's values.
    return static_cast<PricePoint>(integer(text, option, 0, fieldValue(PricePoint::NextClose)));
}

// Writes one option into the scheme head. The chain has no last else: a name it does not know
// changes nothing and is not reported, so it must cover the names of schemeOptionNames. The three
// closing rules set their switch together with their value. Signs and percentages are not judged
// here, since number takes −5 as well; checkSettings does that afterwards, for values from a file
// too.
void applySchemeOption(SchemeHead& h, const std::string& o, const std::string& v) {
    // Both returns are unsigned, as the lambda's result type is deduced from them. The third way
    // out needs no value because fail does not return.
    auto onOff = [&]() {
        if (v == "on") return 1u;
        if (v == "off") return 0u;
        fail(o + " takes on or off");
    };
    if (o == "--from")
        h.startDate = dateOption(v, o);
    else if (o == "--to")
        h.endDate = dateOption(v, o);
    else if (o == "--extra-bars")
        h.extraBars = integer(v, o, 0, 100000);
    else if (o == "--open-by")
        h.setOpening(wordOption(openByWords, v, o));
    else if (o == "--sizing")
        h.setSizing(wordOption(sizingWords, v, o));
    else if (o == "--sizing-value")
        h.sizingValue = number(v, o);
    else if (o == "--capital")
        h.initialCapital = number(v, o);
    else if (o == "--stock-qty")
        h.stockQuantity = integer(v, o, 1, 100000000);
    else if (o == "--futures-qty")
        h.futuresQuantity = integer(v, o, 1, 1000000);
    else if (o == "--stock-fee-mode")
        h.setFeeMode(false, wordOption(feeModeWords, v, o));
    else if (o == "--futures-fee-mode")
        h.setFeeMode(true, wordOption(feeModeWords, v, o));
    else if (o == "--stock-buy-fee")
        h.stockBuyFee = static_cast<float>(number(v, o));
    else if (o == "--stock-sell-fee")
        h.stockSellFee = static_cast<float>(number(v, o));
    else if (o == "--stock-lot-fee")
        h.stockFeePerLot = static_cast<float>(number(v, o));
    else if (o == "--futures-buy-fee")
        h.futuresBuyFee = static_cast<float>(number(v, o));
    else if (o == "--futures-sell-fee")
        h.futuresSellFee = static_cast<float>(number(v, o));
    else if (o == "--futures-lot-fee")
        h.futuresFeePerLot = static_cast<float>(number(v, o));
    else if (o == "--slippage")
        h.slippage = integer(v, o, 0, 100000);
    else if (o == "--margin")
        h.futuresMargin = integer(v, o, 1, 100);
    else if (o == "--long-entry-price")
        h.setLongEntryPoint(pricePointOption(v, o));
    else if (o == "--long-exit-price")
        h.setLongExitPoint(pricePointOption(v, o));
    else if (o == "--short-entry-price")
        h.setShortEntryPoint(pricePointOption(v, o));
    else if (o == "--short-exit-price")
        h.setShortExitPoint(pricePointOption(v, o));
    else if (o == "--limit-delay")
        h.limitDelay = onOff();
    else if (o == "--max-loss")
        h.maxLossOn = 1, h.maxLoss = static_cast<float>(number(v, o));
    else if (o == "--max-profit")
        h.maxProfitOn = 1, h.maxProfit = static_cast<float>(number(v, o));
    else if (o == "--target-period")
        h.targetPeriodOn = 1, h.targetPeriod = integer(v, o, 1, 100000);
    else if (o == "--stop-price")
        h.setStopPrice(static_cast<StopPrice>(integer(v, o, 0, fieldValue(StopPrice::NextOpen))));
    else if (o == "--reference") {
        // Here the form alone is checked. Whether the data holds the instrument is asked by
        // checkReference, once the head is complete.
        auto [m, c] = marketCode(v, o);
        h.referenceMarket = static_cast<std::uint16_t>(m);
        setFieldText(h.referenceCode, c);
    }
}

// Settings no evaluation can mean: negative money, fees or slippage, a stop outside 0..100 %.
// They may come from options or from a file (where is names the file or item); the message
// names the option that sets them.
void checkSettings(const SchemeHead& h, const std::string& where) {
    // where comes first in the message: empty for options, the scheme file's path, or "item 2 of
    // the combination: ". With %g a value reads "-5" and not "-5.000000".
    auto refuse = [&](const std::string& what, double value, const char* option,
                      const char* allowed) {
        char b[64];
        std::snprintf(b, sizeof b, "%g", value);
        fail(where + what + " is " + b + "; it must be " + allowed + " (" + option + ")");
    };
    // Written as "not at least 0" rather than "below 0", because a file may hold a value that is
    // not a number. Such a value fails both comparisons, so this form refuses it and the plain one
    // would let it through.
    if (!(h.initialCapital >= 0))
        refuse("the initial capital", h.initialCapital, "--capital", "0 or more");
    if (!(h.sizingValue >= 0))
        refuse("the sizing value", h.sizingValue, "--sizing-value", "0 or more");
    // Each fee stands beside the option that sets it, so the message can name the way to mend it.
    // A fee added to the head needs a pair here, or a negative one would go unnoticed.
    const std::pair<float, const char*> fees[] = {
        {h.stockBuyFee, "--stock-buy-fee"},       {h.stockSellFee, "--stock-sell-fee"},
        {h.stockFeePerLot, "--stock-lot-fee"},    {h.futuresBuyFee, "--futures-buy-fee"},
        {h.futuresSellFee, "--futures-sell-fee"}, {h.futuresFeePerLot, "--futures-lot-fee"}};
    for (const auto& [fee, option] : fees)
        if (!(fee >= 0)) refuse("a fee", fee, option, "0 or more");
    if (h.slippage < 0) refuse("the slippage", h.slippage, "--slippage", "0 ticks or more");
    // The limits matter when the stop is switched on. A scheme file may carry some old value under
    // a switch that is off, and that does not keep it from running. Both ends are allowed: 0 and
    // 100 pass.
    if (h.maxLossOn && !(h.maxLoss >= 0 && h.maxLoss <= 100))
        refuse("the loss stop", h.maxLoss, "--max-loss", "from 0 to 100 %");
    if (h.maxProfitOn && !(h.maxProfit >= 0 && h.maxProfit <= 100))
        refuse("the profit stop", h.maxProfit, "--max-profit", "from 0 to 100 %");
}

// The indices of the data, for a message about the reference instrument.
std::string indexChoices(const hostdata::MarketData& data) {
    std::vector<std::string> out;
    int count = 0;
    for (int i = 0; i < data.size(); ++i) {
        const hostdata::Instrument& ins = data.at(i);
        if (ins.kind != hostdata::InstrumentKind::Index) continue;
        // Counts each index but lists the first twelve, so that the message stays readable and can
        // still say how many were left out: with 15 indices it ends in "and 3 more".
        if (++count <= 12)
            out.push_back(std::to_string(ins.market) + ":" + ins.code + " " +
                          gbkToUtf8Lossy(ins.name));
    }
    if (count == 0) return "the data holds no index; any instrument of the data will do";
    std::string text = "the indices of the data: " + joined(out);
    if (count > 12) text += " and " + std::to_string(count - 12) + " more";
    return text;
}

// A reference instrument the data does not hold gives no relative return (α and β stay 0): one
// given on the command line is refused, one from a scheme or the default is reported.
void checkReference(const SchemeHead& h, const hostdata::MarketData& data, bool given,
                    const std::string& where) {
    std::string code(fieldText(h.referenceCode));
    if (data.find(h.referenceMarket, code) >= 0) return;
    std::string name = std::to_string(h.referenceMarket) + ":" + code;
    // A combination's items are checked one by one with given as false, since their references
    // come from their own settings and not from the command line; where then names the item. For
    // the other runs the scheme's head is checked once.
    if (given)
        fail("--reference: the data holds no instrument " + name + " (" + indexChoices(data) + ")");
    say(where + "the reference instrument " + name +
        " is not in the data, so relative returns (α/β) are 0; "
        "choose one with --reference (" +
        indexChoices(data) + ")");
}

// The options that parse stores unread for applySchemeOption. The two must name the same options:
// one that is missing here is refused as unknown, one that is missing there is accepted without
// effect.
const char* schemeOptionNames[] = {"--from",
                                   "--to",
                                   "--extra-bars",
                                   "--open-by",
                                   "--sizing",
                                   "--sizing-value",
                                   "--capital",
                                   "--stock-qty",
                                   "--futures-qty",
                                   "--stock-fee-mode",
                                   "--futures-fee-mode",
                                   "--stock-buy-fee",
                                   "--stock-sell-fee",
                                   "--stock-lot-fee",
                                   "--futures-buy-fee",
                                   "--futures-sell-fee",
                                   "--futures-lot-fee",
                                   "--slippage",
                                   "--margin",
                                   "--long-entry-price",
                                   "--long-exit-price",
                                   "--short-entry-price",
                                   "--short-exit-price",
                                   "--limit-delay",
                                   "--max-loss",
                                   "--max-profit",
                                   "--target-period",
                                   "--stop-price",
                                   "--reference"};

// A merge takes its run from the shards' files: the options of a run belong to the shards.
void checkMergeOptions(const Options& o) {
    // Options that shape the output, such as --export, --trades or --monte-carlo, are not in this
    // list and work on the merged run. An option that changes what is computed belongs in it,
    // because the shards' results are already made and it could not take effect any more.
    bool runOptions = !o.formula.empty() || !o.composite.empty() || !o.combination.empty() ||
                      !o.schemeFile.empty() || !o.type.empty() || !o.condition.empty() ||
                      !o.period.empty() || !o.adjust.empty() || !o.instruments.empty() ||
                      !o.universeName.empty() || o.barwise || o.barLimit > 0 || !o.params.empty() ||
                      !o.optimise.empty() || !o.schemeOptions.empty() || o.shardCount > 0 ||
                      o.runId;
    if (runOptions)
        fail("--merge takes the run from the shards' files: give the run's options to the shards");
    if (!o.seriesFile.empty())
        fail(
            "--series draws a job's bars, which the shards' files do not hold: run the row's "
            "instrument alone with --series");
    if (o.analysis || !o.walkForward.empty())
        fail(
            "--analysis and --walk-forward mark a run to market on its bars, which the shards' "
            "files do not hold: run them on one machine");
}

// Reads the arguments from left to right into Options and then checks which of them go together.
// It opens no file and knows neither formulas nor data, so names and parameter ranges are checked
// later in buildRequest. Listing and merging return before the checks that ask for a formula.
Options parse(int argc, char** argv) {
    Options o;
    // Called kvt-merge, the command merges: every argument that is no option is a shard's file.
    std::string called = argc > 0 ? argv[0] : "";
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is compared;
    // "/usr/bin/kvt-merge" is cut after its last slash.
    bool mergeCommand = called.substr(called.rfind('/') + 1) == "kvt-merge";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option's value is not mistaken for a shard's file: value() moves i past it, so in
        // "--json out.json" the loop does not see "out.json" as an argument of its own.
        if (mergeCommand && a.rfind("--", 0) != 0) {
            o.merge.push_back(a);
            continue;
        }
        // Each call takes the next argument and moves i, so it must be called once per value and
        // in the order of the command line. --series and --trades call it twice, first for the row
        // and then for the file.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        bool schemeOption = std::any_of(std::begin(schemeOptionNames), std::end(schemeOptionNames),
                                        [&](const char* n) { return a == n; });
        if (a == "--help" || a == "-h") {
            std::fputs(usageText().c_str(), stdout);
            std::exit(0);
        } else if (a == "--version") {
            std::fputs(versionText, stdout);
            std::exit(0);
        } else if (schemeOption) {
            o.schemeOptions.emplace_back(a, value());
            o.referenceGiven = o.referenceGiven || a == "--reference";
        } else if (a == "--data")
            o.dataDir = value();
        else if (a == "--user")
            o.userDir = value();
        else if (a == "--formulas")
            o.formulasDir = value();
        else if (a == "--scheme")
            o.schemeFile = value();
        else if (a == "--formula")
            o.formula = value();
        else if (a == "--composite")
            o.composite = value();
        else if (a == "--combination")
            o.combination = value();
        else if (a == "--barwise")
            o.barwise = true;
        else if (a == "--bar-limit")
            o.barLimit = integer(value(), a, 1, std::numeric_limits<int>::max());
        else if (a == "--type")
            o.type = value();
        else if (a == "--condition")
            o.condition = value();
        else if (a == "--period")
            o.period = value();
        else if (a == "--adjust")
            o.adjust = value();
        else if (a == "--instruments")
            o.instruments = value();
        else if (a == "--universe")
            o.universeName = value();
        else if (a == "--yes")
            o.yes = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--quiet")
            o.quiet = true;
        else if (a == "--export")
            o.exportFile = value();
        else if (a == "--json")
            o.jsonFile = value();
        else if (a == "--analysis")
            o.analysis = true;
        else if (a == "--risk-free")
            o.riskFreePct = number(value(), a);
        else if (a == "--walk-forward")
            o.walkForward = value();
        else if (a == "--objective")
            o.objective = value();
        else if (a == "--monte-carlo")
            o.monteCarloRuns = integer(value(), a, 1, 1000000);
        else if (a == "--monte-carlo-row")
            o.monteCarloRow = integer(value(), a, 0, 100000000);
        else if (a == "--seed") {
            // errno is cleared first because strtoll sets it on overflow and leaves it alone on
            // success; an old ERANGE would refuse a good seed. The upper limit is 2^53 − 1: up to
            // it a double holds each whole number exactly, so a JSON reader that keeps numbers as
            // doubles gives back the same seed.
            std::string v = value();
            char* end = nullptr;
            errno = 0;
            long long seed = std::strtoll(v.c_str(), &end, 10);
            if (v.empty() || *end || errno == ERANGE || seed < 0 || seed > (1LL << 53) - 1)
                fail("--seed takes a whole number from 0 to 9007199254740991, not '" + v + "'");
            o.seed = seed;
        } else if (a == "--list-formulas") {
            o.listFormulas = true;
            // The type may be left out, so the next argument is taken when it does not begin with
            // "-". In "--list-formulas --user DIR" the next argument is seen as an option and
            // stays for the loop.
            if (i + 1 < argc && argv[i + 1][0] != '-') o.listType = argv[++i];
        } else if (a == "--report") {
            o.report = true;
            // As with --list-formulas, the next argument is the row unless it begins with "-".
            // Once taken it must be a number, so a stray word after --report is refused and not
            // passed over.
            if (i + 1 < argc && argv[i + 1][0] != '-')
                o.reportRow = integer(argv[++i], "--report", 0, 100000000);
        } else if (a == "--series") {
            o.seriesRow = integer(value(), "--series", 0, 100000000);
            o.seriesFile = value();
        } else if (a == "--trades") {
            o.tradesRow = integer(value(), "--trades", 0, 100000000);
            o.tradesFile = value();
        } else if (a == "--shard") {
            std::string v = value();
            // N is read before K because it is the upper limit of K: "3/4" is share 3 of 4, while
            // "5/4" is refused. K stays counted from 1 here; main takes one off when it hands the
            // share to the engine.
            std::size_t slash = v.find('/');
            if (slash == std::string::npos) fail("--shard takes K/N, not '" + v + "'");
            o.shardCount = integer(v.substr(slash + 1), "--shard's N", 1, maxShardCount);
            o.shardIndex = integer(v.substr(0, slash), "--shard's K", 1, o.shardCount);
        } else if (a == "--merge") {
            // Takes arguments up to the next one that begins with "--", which lets the shell's
            // file patterns be used. The option may be repeated, as the files are added to the
            // list.
            while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
                o.merge.emplace_back(argv[++i]);
            if (o.merge.empty()) fail("--merge takes the shards' JSON files");
        } else if (a == "--run-id") {
            // The lower limit of 1 keeps an id of 0 out, and the upper one is what an int holds,
            // so the conversion to the unsigned id loses nothing.
            o.runId = static_cast<std::uint32_t>(
                integer(value(), "--run-id", 1, std::numeric_limits<int>::max()));
        } else if (a == "--param") {
            std::string v = value();
            // Split at the first "=". "=5" has no name and is refused here; "FAST=" has an empty
            // value, which number refuses.
            std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0)
                fail("--param takes NAME=VALUE, not '" + v + "'");
            o.params.emplace_back(v.substr(0, eq),
                                  number(v.substr(eq + 1), "--param " + v.substr(0, eq)));
        } else if (a == "--optimize" || a == "--optimise") {
            std::string v = value();
            // Each search starts from the one before and is skipped once that one has failed.
            // Without this, npos + 1 would wrap to 0 and the search for the second colon would
            // start again at the beginning of the text.
            std::size_t eq = v.find('=');
            std::size_t c1 = eq == std::string::npos ? eq : v.find(':', eq);
            std::size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            if (eq == std::string::npos || eq == 0 || c1 == std::string::npos ||
                c2 == std::string::npos)
                fail("--optimize takes NAME=START:END:STEP, not '" + v + "'");
            // For "FAST=2:20:2" the marks stand at 4, 6 and 9, so the pieces are "2", "20" and
            // "2". A further colon would stay in the last piece, which number then refuses.
            Options::Range r{v.substr(0, eq), number(v.substr(eq + 1, c1 - eq - 1), a),
                             number(v.substr(c1 + 1, c2 - c1 - 1), a), number(v.substr(c2 + 1), a)};
            // A step of zero or below would not lead from START to END. END may equal START, which
            // leaves a single value.
            if (r.step <= 0) fail("--optimize needs a step above zero");
            if (r.end < r.start) fail("--optimize needs END not below START");
            o.optimise.push_back(r);
        } else {
            fail("unknown option '" + a + "' (see --help)");
        }
    }
    // Messages put "formulas/" and "backtor/" straight behind the directory, without a slash of
    // their own.
    if (!o.userDir.empty() && o.userDir.back() != '/') o.userDir += '/';
    // Listing needs no run, so it leaves before the checks below, which would ask for a formula.
    if (o.listFormulas) return o;
    if (mergeCommand && o.merge.empty()) fail("kvt-merge takes the shards' JSON files");
    // A merge leaves here as well: it has checks of its own, and the one for exactly one formula
    // would refuse it, since its run comes from the shards' files.
    if (!o.merge.empty()) {
        checkMergeOptions(o);
        return o;
    }
    if (o.shardCount > 0 && o.jsonFile.empty())
        fail("--shard needs --json FILE: the merge reads the shard's results from it");
    if (o.shardCount > 0 && (o.analysis || o.monteCarloRuns > 0 || !o.walkForward.empty()))
        fail(
            "--shard evaluates a share of the jobs; --analysis, --monte-carlo and --walk-forward "
            "need the whole run (--monte-carlo can be given to the merge)");
    if (o.analysis && o.jsonFile.empty() && o.walkForward.empty())
        fail("--analysis adds the marked-to-market figures to the JSON: give --json FILE");
    // Each test gives 0 or 1, so the sum is the number of kinds given. None is refused as well as
    // two.
    int runs = !o.formula.empty() + !o.composite.empty() + !o.combination.empty();
    if (runs != 1) fail("give one of --formula, --composite and --combination (see --help)");
    // Standard output carries one thing: with "--json -" the JSON document alone.
    if (o.jsonFile == "-" && o.report)
        fail("--report and --json - both want standard output; write the JSON to a file");
    // A parameter-set row merges the jobs of every instrument; its figures are the list's, and no
    // report is made of it (the results window shows none either).
    if (!o.walkForward.empty()) {
        if (o.formula.empty() || o.optimise.empty())
            fail(
                "--walk-forward optimises a formula on each window: give --formula and --optimize");
        if (o.report || !o.exportFile.empty() || !o.seriesFile.empty() || !o.tradesFile.empty() ||
            o.monteCarloRuns > 0)
            fail(
                "--walk-forward prints its own table; --report, --export, --series, --trades and "
                "--monte-carlo belong to a single run");
    } else if (!o.objective.empty()) {
        fail("--objective chooses the best set of each window of --walk-forward");
    }
    if (o.monteCarloRuns == 0 && o.monteCarloRow >= 0)
        fail("--monte-carlo-row chooses the row of --monte-carlo N");
    // The check can be made here because the options tell that the rows will be parameter sets.
    // For a merge that is known once the shards are read, and main makes the same check there.
    if (o.report && !o.optimise.empty() && !o.formula.empty())
        fail(
            "--report: the rows of an optimisation (--optimize) are parameter sets merged over the "
            "instruments "
            "and have no report; run one set with --param NAME=VALUE for its report");
    return o;
}

// What the run reports beside its results: jobs whose bars were capped, items left out.
void printNotices(const std::vector<RunNotice>& notices) {
    // A run over thousands of instruments can bring as many notices: 23 of them print as twenty
    // lines and "… and 3 more notices". The twenty are the first in the store's order, whatever
    // their kind.
    const std::size_t shown = 20;
    for (std::size_t i = 0; i < notices.size() && i < shown; ++i) {
        const RunNotice& n = notices[i];
        std::string job = std::to_string(n.job.market) + ":" + std::string(fieldText(n.job.code));
        // The switch has no default, so a compiler that warns of unhandled enum values points here
        // when a kind is added; until it has a case, such a notice prints nothing.
        switch (n.kind) {
            case NoticeKind::BarsCapped:
                // A capped job keeps as many bars as the limit: its evaluated count is the limit.
                say(job + ": evaluated the last " + std::to_string(n.evaluated) + " of " +
                    std::to_string(n.available) + " bars, " +
                    std::to_string(n.available - n.evaluated) +
                    " left out (a bar-by-bar calculation keeps the last " +
                    std::to_string(n.evaluated) + "; --bar-limit N or " + barLimitKey +
                    " in user.ini keeps more)");
                break;
            case NoticeKind::ItemSkipped:
                // Items are counted from 0 in the notice and from 1 in messages, as in
                // buildRequest and refusalReason.
                say("combination item " + std::to_string(n.item + 1) + " (" + job +
                    ") skipped: its formula cannot be found");
                break;
            case NoticeKind::ItemNotFound:
                say(job + ": no combination item is this job's; not evaluated");
                break;
        }
    }
    if (notices.size() > shown)
        say("… and " + std::to_string(notices.size() - shown) + " more notices");
}

// Where the run's range and the data do not meet: a range that holds no bar, instruments
// without bars in it, a range that goes on after the data ends.
void printCoverage(const RangeCoverage& c) {
    // Without an instrument there is nothing to compare, and the test below would take 0 of 0 for
    // a run without any bars.
    if (c.instruments == 0) return;
    std::string range = "the range " + dateText(c.rangeStart) + " to " + dateText(c.rangeEnd);
    // Not one instrument has a bar in the range, and the data's own first and last day tell why.
    // The dates are numbers of the form YYYYMMDD, so they compare in time order: with a range from
    // 20240101 and data up to 20231229 the message says that the data ends on 2023-12-29. A last
    // day of 0 stands for no bar at all and must be tested first, as 0 lies before every date. The
    // last case is a gap inside the data.
    if (c.withoutBars == c.instruments) {
        if (c.dataLast == 0)
            say("the data holds no bar of the run's instruments in this period");
        else if (c.dataLast < c.rangeStart)
            say("the data ends on " + dateText(c.dataLast) + "; " + range + " holds no bar");
        else if (c.dataFirst > c.rangeEnd)
            say("the data begins on " + dateText(c.dataFirst) + "; " + range + " holds no bar");
        else
            say(range + " holds no bar of the run's instruments");
        return;
    }
    // From here on at least one instrument has bars. This message and the next are independent of
    // each other, and both may be printed.
    if (c.withoutBars > 0)
        say(std::to_string(c.withoutBars) + " of " + std::to_string(c.instruments) +
            " instruments had no bars in " + range);
    if (c.dataLast > 0 && c.dataLast < c.rangeEnd)
        say("the data ends on " + dateText(c.dataLast) + ", before the end of " + range);
}

// The English reason of a refused start, with the option that mends it.
std::string refusalReason(const StartCheck& check, const RunRequest& request) {
    // The head is used for the two dates of StartAfterEnd; the settings of a combination's item
    // are loaded from the item itself.
    SchemeHead h = request.scheme.head();
    switch (check.refusal) {
        case StartRefusal::NoFormula:
            return "no formula to evaluate (--formula, --composite or --combination)";
        case StartRefusal::NoInstrument:
            return "no instrument to evaluate (--instruments or --universe)";
        case StartRefusal::NoClosingRule:
            return "this formula needs a closing rule: --max-loss, --max-profit or --target-period";
        case StartRefusal::StartAfterEnd:
            return "the start date " + dateText(h.startDate) + " lies after the end date " +
                   dateText(h.endDate) + " (--from, --to)";
        case StartRefusal::NoMargin:
            return "the futures margin must be above 0 % (--margin)";
        case StartRefusal::AccountFunctions:
            return "a tradable formula with account functions cannot be evaluated bar by bar";
        case StartRefusal::SecondPeriod:
            return "second-based periods cannot be evaluated (--period)";
        case StartRefusal::NoOutputLine:
            return "the formula has no output line";
        case StartRefusal::NoFormulaRecord:
            return "the formula is not in the library";
        case StartRefusal::EmptyCombination:
            return "the combination has no item";
        case StartRefusal::ItemNoMargin: {
            // The check gives the number of the item alone, so its settings are read again to show
            // the margin that was refused. The number counts from 0 and is shown from 1.
            SchemeHead itemHead = zeroed<SchemeHead>();
            loadItemSettings(itemHead, request.items[static_cast<std::size_t>(check.item)]);
            return "item " + std::to_string(check.item + 1) +
                   " of the combination has a futures margin of " +
                   std::to_string(itemHead.futuresMargin) + " %; it must be above 0 %";
        }
        case StartRefusal::HostRefused:
            return "the evaluation did not start (refused)";
        case StartRefusal::None:
            break;
    }
    // Reached for None, where there is nothing to explain. main asks for a reason after a check
    // that was not ok.
    return {};
}

// Gathers the instruments of a named group from the loaded data, in the data's order. The built-in
// names go first, so a custom block with one of these names cannot be reached by it. A block's
// instruments come in the order of its members. An empty result ends the command here, with the
// group's name in the message.
std::vector<InstrumentRef> universe(const hostdata::MarketData& data, const std::string& name,
                                    const std::string& userDir) {
    using K = hostdata::InstrumentKind;
    std::vector<InstrumentRef> out;
    // Takes a test on an instrument and adds those that pass. Each branch below differs in its
    // test alone; "futures" also takes options, and "us" goes by the market while most of the
    // others go by the kind.
    auto take = [&](auto pred) {
        for (int i = 0; i < data.size(); ++i)
            if (pred(data.at(i)))
                out.push_back(instrumentOf(data, data.at(i).market, data.at(i).code));
    };
    if (name == "ashares")
        take([](const hostdata::Instrument& i) {
            return i.kind == K::Stock && hostdata::isAShare(i.market, i.code);
        });
    else if (name == "stocks")
        take([](const hostdata::Instrument& i) { return i.kind == K::Stock; });
    else if (name == "all")
        take([](const hostdata::Instrument&) { return true; });
    else if (name == "futures")
        take([](const hostdata::Instrument& i) {
            return i.kind == K::Futures || i.kind == K::Option;
        });
    else if (name == "hk")
        take([](const hostdata::Instrument& i) { return i.kind == K::HkStock; });
    else if (name == "us")
        take([](const hostdata::Instrument& i) { return i.market == hostdata::market::us; });
    else if (name == "etfs")
        take([](const hostdata::Instrument& i) { return i.kind == K::Fund; });
    else if (name == "bonds")
        take([](const hostdata::Instrument& i) { return i.kind == K::Bond; });
    else if (name == "sectors")
        take([](const hostdata::Instrument& i) { return i.kind == K::Sector; });
    else {
        // A custom block of the user directory, by display name or file stem.
        static BlockList blocks;  // 48 kB: not on the stack
        readBlockList(toGbk(userDir, "the user directory"), blocks);
        std::string gbkName = toGbk(name, "the block name");
        std::string stem;
        for (int i = 0; i < blocks.count; ++i) {
            const BlockEntry& e = blocks.entries[i];
            // The display name is compared in GBK, the form the list holds it in. The loop does
            // not stop at a match, so if several entries match, the last one is used.
            if (fieldText(e.name) == gbkName || fieldText(e.stem) == name) stem = fieldText(e.stem);
        }
        if (stem.empty())
            fail("unknown universe '" + name +
                 "' (ashares, stocks, all, futures, hk, us, etfs, bonds, sectors or a block)");
        // A block may name instruments that this data directory does not hold. They are passed
        // over without a message, because instrumentOf would end the command at the first of them.
        for (const BlockMember& m : readBlockMembers(toGbk(userDir, "the user directory"), stem))
            if (data.find(m.market, m.code) >= 0)
                out.push_back(instrumentOf(data, m.market, m.code));
    }
    if (out.empty()) fail("the universe '" + name + "' holds no instrument");
    return out;
}

// Writes the JSON document as it is built: to standard output, or to a file that replaces an
// existing one only once it is whole. A shard's document ends with its "shard" member
// (shardSection). settle: called before a failed write ends the process, so that work the
// document was waiting for on another thread ends first.
void writeJson(const std::string& path, const hostapp::BacktestDocument& doc,
               const std::string& shardSection, const hostapp::ShardMerge* merge,
               const std::function<void()>& settle) {
    // One function for the three kinds of document, whatever the sink is. std::ref matters for a
    // shard: the sink type is a std::function, which would otherwise hold a copy of the shard
    // sink, and finish would then be called on an object that had seen none of the text.
    auto write = [&](const hostapp::TextSink& sink) {
        if (merge) return hostapp::writeMergedJson(doc, *merge, sink);
        if (shardSection.empty()) return hostapp::writeBacktestJson(doc, sink);
        hostapp::ShardJsonSink shard(sink, shardSection);
        return hostapp::writeBacktestJson(doc, std::ref(shard)) && shard.finish();
    };
    auto failed = [&](const std::string& what) {
        // settle may wait for another thread and change errno meanwhile. The value is put back
        // because failWrite reads its reason from there.
        int error = errno;
        settle();
        errno = error;
        failWrite(what);
    };
    if (path == "-") {
        // A short write counts as failure. What still sits in the stream's buffer is not known to
        // be written yet; main flushes it and tests again after writeOutputs.
        bool ok = write([](std::string_view piece) {
            return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
        });
        if (!ok) failed("the standard output");
        return;
    }
    // A large output the run can write again: replaced whole, without waiting for the disk.
    StreamedFile file;
    if (!file.open(toGbk(path, "the output path"), StreamedFile::Durability::Unsynced))
        failed(path);
    bool ok = write([&](std::string_view piece) { return file.write(piece.data(), piece.size()); });
    // commit comes last and runs only if each piece was written, so a broken document does not
    // take the place of an older file.
    if (!ok || !file.commit()) failed(path);
    say("wrote " + path);
}

// The short names of the library's formulas (UTF-8), of one type or all (type < 0).
std::vector<std::string> formulaNames(calc::FormulaLibrary& library, int type) {
    // Goes through the types 0 to 2 in the order in which buildRequest searches them. A formula
    // whose record the library does not give is left out. A name that exists in two types appears
    // twice when no type is asked for.
    std::vector<std::string> out;
    for (int t = 0; t < 3; ++t) {
        if (type >= 0 && type != t) continue;
        for (int i = 0; i < library.GetIndexNum(static_cast<std::uint8_t>(t)); ++i)
            if (const tag_INDEXINFO* info = library.GetIndexInfo(static_cast<std::uint8_t>(t), i))
                out.push_back(gbkToUtf8Lossy(fieldText(info->shortName)));
    }
    return out;
}

// " MIN..MAX" of a parameter, in the shortest form ("2..21", not "2.000000").
std::string paramRange(const IndexParam& p) {
    char b[96];
    std::snprintf(b, sizeof b, " %g..%g", static_cast<double>(p.minimum),
                  static_cast<double>(p.maximum));
    return b;
}

std::string paramChoices(const tag_INDEXINFO& info) {
    std::vector<std::string> out;
    // Gives for example "its parameters: FAST 2..21, SLOW 25..120", or "it has none", so that the
    // message around it reads on in both cases.
    for (int k = 0; k < info.paramCount && k < maxIndexParams; ++k) {
        IndexParam p = info.params[k];
        out.push_back(gbkToUtf8Lossy(fieldText(p.name)) + paramRange(p));
    }
    return out.empty() ? "it has none" : "its parameters: " + joined(out);
}

// The run the options describe, and the formula entry the outputs name it by.
struct Setup {
    RunRequest request;
    // Starts as zeros because a combination fills in little more than the id and the name, and the
    // outputs read the same record for each kind of run.
    FormulaEntry entry = zeroed<FormulaEntry>();
};

// Turns the options into a run in this order: find the formula, build the scheme from file and
// options, choose the instruments, set the mode with its composite or combination, and last fill
// in parameters and condition. Later steps rest on earlier ones; parameters, for example, are
// checked against the record found first. A wrong name or value ends the command, so a setup that
// is returned has passed these checks. Whether the run may start is still decided by EvalRun's own
// check.
Setup buildRequest(const Options& opt, const hostdata::MarketData& data,
                   calc::FormulaLibrary& library) {
    Setup setup;
    RunRequest& request = setup.request;
    FormulaEntry& entry = setup.entry;

    // The formula.
    int type = -1;
    if (!opt.type.empty()) {
        std::optional<int> named = hostapp::formulaTypeNamed(opt.type);
        if (!named)
            fail("--type takes " + std::string(hostapp::formulaTypeChoices()) + ", not '" +
                 opt.type + "'");
        type = *named;
    }
    tag_INDEXINFO* info = nullptr;
    if (!opt.formula.empty()) {
        std::string gbkName = toGbk(opt.formula, "the formula name");
        // Without --type the types are tried as 0, 1, 2, and the first that knows the name wins.
        // With --type, type holds one number and the other two are passed over.
        for (int t = 0; t < 3 && !info; ++t)
            if (type < 0 || type == t)
                info = library.GetIndexInfo(static_cast<std::uint8_t>(t), gbkName.data());
        if (!info)
            fail("no formula named '" + opt.formula + "' in " + opt.formulasDir + " or " +
                 opt.userDir + "formulas/" +
                 choicesText(opt.formula, formulaNames(library, type), "the formulas") +
                 "; --list-formulas describes them");
    }
    std::string userGbk = toGbk(opt.userDir, "the user directory");
    request.barLimit = opt.barLimit > 0 ? opt.barLimit : userBarLimit(userGbk);

    // The scheme: the file, else the default, then the options.
    SchemeRecord scheme = defaultSchemeRecord();
    if (!opt.schemeFile.empty()) {
        // A file that cannot be opened and one that is no usable scheme give different messages;
        // the second is the core's own text, turned from GBK into UTF-8.
        SchemeRead read = readSchemeFile(toGbk(opt.schemeFile, "the scheme path"));
        if (!read.opened) fail("cannot open the scheme file " + opt.schemeFile);
        if (!isSchemeLoadable(read))
            fail(opt.schemeFile + ": " + gbkToUtf8Lossy(badSchemeFileText()));
        scheme = read.record;
    }
    // head is a copy. The options change the copy, and setHead puts it back into the record;
    // without that call they would be lost. The check comes between the two, so it sees the file's
    // values and the options' together.
    SchemeHead head = scheme.head();
    for (const auto& [o, v] : opt.schemeOptions) applySchemeOption(head, o, v);
    checkSettings(head, opt.schemeFile.empty() ? "" : opt.schemeFile + ": ");
    scheme.setHead(head);
    // The option wins over the scheme file, and the file over the default. The file's period is
    // used only if a file was given, not the one that stands in the default record.
    std::uint16_t period = defaultPeriod;
    if (!opt.period.empty())
        period = static_cast<std::uint16_t>(parsePeriod(opt.period));
    else if (!opt.schemeFile.empty())
        period = head.period;
    request.priceAdjust = 1;
    if (!opt.adjust.empty()) {
        if (opt.adjust == "none")
            request.priceAdjust = 0;
        else if (opt.adjust == "forward")
            request.priceAdjust = 1;
        else if (opt.adjust == "backward")
            request.priceAdjust = 2;
        else
            fail("--adjust takes none, forward or backward, not '" + opt.adjust + "'");
    } else if (!opt.schemeFile.empty()) {
        // The values known here are 0, 1 and 2, so a larger one in a file is taken as 2, backward.
        request.priceAdjust = std::min<std::uint16_t>(head.priceAdjust, 2);
    }
    // An explicit list wins over a universe, and both replace the instruments of a scheme file. A
    // scheme file without either option keeps its own list. With none of the three the run takes
    // the A shares of the data.
    if (!opt.instruments.empty()) {
        std::vector<InstrumentRef> list;
        std::size_t start = 0;
        // Empty items are passed over, so "0:000001,,1:600000," gives two instruments. After a
        // comma at the very end start equals the length; the search then finds nothing more and
        // the loop ends.
        while (start <= opt.instruments.size()) {
            std::size_t comma = opt.instruments.find(',', start);
            std::string item = opt.instruments.substr(
                start, comma == std::string::npos ? std::string::npos : comma - start);
            if (!item.empty()) {
                auto [m, c] = marketCode(item, "--instruments");
                list.push_back(instrumentOf(data, m, c));
            }
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
        scheme.setInstruments(list);
    } else if (!opt.universeName.empty()) {
        scheme.setInstruments(universe(data, opt.universeName, opt.userDir));
    } else if (opt.schemeFile.empty()) {
        scheme.setInstruments(universe(data, "ashares", opt.userDir));
    }

    // The formula entry, as the formula page builds it.
    entry.id = static_cast<std::uint32_t>(localNow().epochSeconds);
    request.mode = RunMode::Single;
    if (!opt.combination.empty()) {
        // The composites are read as well, since an item of a combination may be one of them. Both
        // go into the state shared with the core, which uses it during the run and for the list.
        readComposites(composites, userGbk);
        readCombination(combinations, userGbk, toGbk(opt.combination, "the combination name"));
        // A combination that is missing and one without items look the same at this point, which
        // is why the message names both. The names are read only now, to be offered in it.
        if (combinations.combinationItems.empty()) {
            readCombinationNames(combinations, userGbk);
            std::vector<std::string> names;
            for (const std::string& n : combinations.combinationNames)
                names.push_back(gbkToUtf8Lossy(n));
            fail("no combination named '" + opt.combination + "' (or it is empty) in " +
                 opt.userDir + "backtor/" +
                 (names.empty() ? std::string(" (there is none)")
                                : choicesText(opt.combination, names, "the combinations")));
        }
        request.mode = RunMode::Combination;
        request.items = combinations.combinationItems;
        // An item brings its own settings, so the check of the scheme's head does not cover it.
        // Each is checked under its number, and a reference that is not in the data is reported
        // rather than refused.
        for (std::size_t i = 0; i < request.items.size(); ++i) {
            SchemeHead itemHead = zeroed<SchemeHead>();
            loadItemSettings(itemHead, request.items[i]);
            std::string where = "item " + std::to_string(i + 1) + " of the combination: ";
            checkSettings(itemHead, where);
            checkReference(itemHead, data, false, where);
        }
        setFieldText(entry.shortName, toGbk(opt.combination, "the combination name"));
    } else if (!opt.composite.empty()) {
        readComposites(composites, userGbk);
        std::string name = toGbk(opt.composite, "the composite name");
        int index = -1;
        std::vector<std::string> names;
        // The names are gathered for the message while the one wanted is searched. The loop goes
        // on after a match, so of two composites with the same name the later one is used.
        for (std::size_t i = 0; i < composites.compositeFormulas.size(); ++i) {
            names.push_back(gbkToUtf8Lossy(fieldText(composites.compositeFormulas[i].name)));
            if (fieldEquals(composites.compositeFormulas[i].name, name))
                index = static_cast<int>(i);
        }
        if (index < 0)
            fail("no composite formula named '" + opt.composite + "' in " + opt.userDir +
                 "backtor/" +
                 (names.empty() ? std::string(" (there is none)")
                                : choicesText(opt.composite, names, "the composites")));
        request.mode = RunMode::Composite;
        // The request holds a position in composites.compositeFormulas and not the formula, so
        // that list must stay as it was read until the run and its outputs are done.
        request.compositeIndex = index;
        request.compositePeriod = period;
        entry.type = formulaComposite;
        entry.number = index;
        entry.period = period;
        setFieldText(entry.shortName, name);
    }
    // The references of a combination's items have been checked above, each with its number.
    if (request.mode != RunMode::Combination) checkReference(head, data, opt.referenceGiven, "");
    if (info) {
        // This replaces the whole entry, so the id set above is handed in and comes back in the
        // new one. The parameters start with what formulaEntryOf takes from the formula's record,
        // and the options change them below.
        entry = formulaEntryOf(*info, entry.id, period);
        auto paramIndex = [&](const std::string& name) {
            for (int k = 0; k < info->paramCount; ++k)
                if (strcasecmp(info->params[k].name, name.c_str()) == 0) return k;
            fail("formula '" + opt.formula + "' has no parameter '" + name + "' (" +
                 paramChoices(*info) + ")");
        };
        for (const auto& [name, value] : opt.params) {
            int k = paramIndex(name);
            // Compared as a double with the ends of the record's range, both of which are allowed.
            // Narrowing to float comes after the check. A name that does not exist has already
            // ended the command in paramIndex.
            if (value < info->params[k].minimum || value > info->params[k].maximum)
                fail("parameter " + name + " must lie in" + paramRange(info->params[k]));
            entry.params[k].value = static_cast<float>(value);
        }
        // Both ends must lie in the parameter's own range: for a parameter of 2..21, "2:30:1" is
        // refused although it begins well. START not above END and a positive step are already
        // assured by parse.
        for (const Options::Range& r : opt.optimise) {
            int k = paramIndex(r.name);
            if (r.start < info->params[k].minimum || r.end > info->params[k].maximum)
                fail("--optimize " + r.name + " must lie in" + paramRange(info->params[k]));
            ParamRange& p = entry.params[k];
            p.optimise = 1;
            p.minimum = static_cast<float>(r.start);
            p.maximum = static_cast<float>(r.end);
            p.step = static_cast<float>(r.step);
        }
        entry.optimiseMarker = hasParamsToOptimise(entry) ? 1 : 0;
    }
    // info is null for a composite or a combination, so neither counts as tradable here, and
    // --barwise is refused for them below.
    bool tradable = info && (info->flags & indexFlagTradable) != 0;
    request.tradable = tradable;
    // A formula that carries the bar-by-bar flag is run that way without the option; --barwise
    // adds the tradable ones that do not carry it.
    request.barwise = tradable && (opt.barwise || (info->flags & indexFlagBarwise));
    if (opt.barwise && !tradable) fail("--barwise applies to tradable formulas only");
    // An indicator that is not tradable gives lines and no signals, so a condition must say when
    // to enter. For the other formulas, composites and combinations a condition is refused rather
    // than ignored.
    if (info && info->type == formulaIndicator && !tradable) {
        if (opt.condition.empty())
            fail("an indicator needs --condition \"LINEA OP LINEB|CONSTANT\" (its lines: " +
                 joined(lineNames(*info)) + ")");
        // Cut at blanks, where several in a row count as one: "FAST cross-above SLOW" gives three
        // words, "FAST turn-up" two. A line whose name holds a blank can therefore be given only
        // by its number, and only as the first operand.
        std::vector<std::string> t;
        std::size_t s = 0;
        while (s < opt.condition.size()) {
            std::size_t e = opt.condition.find(' ', s);
            std::string w =
                opt.condition.substr(s, e == std::string::npos ? std::string::npos : e - s);
            if (!w.empty()) t.push_back(w);
            if (e == std::string::npos) break;
            s = e + 1;
        }
        if (t.size() < 2 || t.size() > 3) fail("--condition takes \"LINEA OP LINEB|CONSTANT\"");
        entry.conditionLineA = static_cast<std::int16_t>(parseLine(t[0], *info, false).index);
        entry.conditionOp = static_cast<std::int16_t>(parseOperator(t[1]));
        // Operators 0 to 4 compare two things. For "FAST > 50" the operator is 1, line B becomes
        // −1 and the constant 50; for "FAST > SLOW" line B is the index of SLOW and the constant
        // stays 0. The turning operators 5 and 6 look at line A alone and get −1 as line B.
        if (entry.conditionOp <= 4) {
            if (t.size() != 3) fail("the operator needs a second line or a constant");
            LineChoice b = parseLine(t[2], *info, true);
            entry.conditionLineB = static_cast<std::int16_t>(b.constant ? -1 : b.index);
            entry.conditionConstant = b.value;
        } else {
            entry.conditionLineB = -1;
        }
    } else if (!opt.condition.empty()) {
        fail("--condition applies to technical indicators only");
    }
    // The formula list belongs to a single run. A composite is given by its index and a
    // combination by its items, and their entry merely names the run in the outputs.
    if (request.mode == RunMode::Single) request.formulas = {entry};
    request.scheme = std::move(scheme);
    return setup;
}

// Follows the run until the engine signals its end or Ctrl-C is pressed; a progress bar on a
// terminal.
void follow(EvalRun& run) {
    // Descriptor 2 is standard error. When it goes to a file or a pipe no bar is drawn, but the
    // loop still waits for the end and watches for Ctrl-C.
    bool tty = isatty(2);
    // The wait returns after a tenth of a second at the latest, which bounds how long a Ctrl-C
    // goes unnoticed and sets the pace of the bar. The function does not stop the run itself: main
    // calls run.stop() afterwards in both cases.
    while (!run.waitForEnd(std::chrono::milliseconds(100)) && !hostapp::consoleInterrupted()) {
        if (!tty) continue;
        RunProgress p = run.progress();
        // With 3 of 12 jobs done, 30 × 0.25 = 7.5 gives 7 marks and 23 blanks. A total of 0 is
        // tested to avoid a division by zero. The limit of 1 keeps filled within the width: a
        // negative number of blanks would turn into a huge length when it is converted.
        int width = 30,
            filled = p.jobsTotal > 0
                         ? static_cast<int>(width * std::min(1.0f, p.jobsDone / p.jobsTotal))
                         : 0;
        std::fprintf(stderr, "\r[%s%s] %s",
                     std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(width - filled), ' ').c_str(),
                     progressText(p).c_str());
    }
    // Sixty blanks cover the bar, and the second return puts the cursor back at the start, so that
    // the next message begins on a clean line.
    if (tty) std::fprintf(stderr, "\r%s\r", std::string(60, ' ').c_str());
}

const RowIndex::Row* rowAt(const RowMap& rows, int index) {
    // Finds a row by its number in the list, from 0 for the summary, and gives null when there is
    // none, which callers must test. They use the row after the temporary RowIndex is gone, so
    // rows has to outlive the pointer.
    return RowIndex(rows).at(index);
}

// What the file outputs of a finished run are written from.
struct RunOutputs {
    // The first members are references, so the struct is good for the length of the call to
    // writeOutputs and owns little. main fills it by position: a member added or moved here must
    // be added or moved there too.
    const SchemeRecord& scheme;  // the record the engine evaluated (period and adjust fields 0)
    const RunRequest& request;   // what was run: runPeriod(request), request.priceAdjust
    const FormulaEntry& entry;   // the run's formula; a composite's or combination's name
    CEvalEngin& engine;
    const RowMap& rows;
    const ListTexts& list;      // the list as printed and exported
    const RunOutcome& outcome;  // interrupted, jobsDone of jobsTotal
    RowView view = RowView::Instruments;
    std::string monteCarloJson;                     // the "monteCarlo" member, or empty
    long long jobsTotal = 0;                        // the run's jobs, exact
    const hostapp::ShardMerge* merge = nullptr;     // merged from shards: no engine ran the request
    std::string shardSection;                       // a shard's: the JSON's "shard" member
    hostapp::MergedJsonFile* mergedJson = nullptr;  // a merge's --json FILE, begun already
};

// A merge's JSON file while it is written: a command that fails meanwhile gives it up (its
// thread ends, the unfinished file is removed) before the process exits.
hostapp::MergedJsonFile* mergedJsonInFlight = nullptr;

// The document of a run but its rows and list.
hostapp::BacktestDocument documentHead(const SchemeRecord& scheme, const RunRequest& request,
                                       const FormulaEntry& entry, const ResultStore& results,
                                       const RunOutcome& outcome, long long jobsTotal,
                                       const JobContext* run) {
    // The document keeps pointers and not copies. These two are static so that a document without
    // rows still points at something that exists after the return. For the same reason the
    // arguments must live as long as the document is used.
    static const RowMap noRows;
    static const ListTexts noList;
    hostapp::BacktestDocument doc;
    doc.scheme = &scheme;
    doc.period = runPeriod(request);
    doc.priceAdjust = static_cast<std::uint16_t>(request.priceAdjust);
    doc.entry = &entry;
    doc.results = &results;
    doc.rows = &noRows;
    doc.list = &noList;
    // The run's context is set for a combination alone; for other modes the null pointer tells the
    // writers that there are no items.
    doc.combination = request.mode == RunMode::Combination ? run : nullptr;
    doc.interrupted = outcome.interrupted;
    doc.jobsDone = outcome.jobsDone;
    doc.jobsTotal = jobsTotal;
    return doc;
}

// --series, --trades and --json (to a file, or with "-" as the only thing on standard output).
void writeOutputs(const Options& opt, const RunOutputs& out) {
    CEvalEngin& engine = out.engine;
    // --series and --trades take an instrument's row: its job has bars and signals of its own.
    static const std::vector<TradeSignal> none;
    // Checks a row before its job is used: it must exist, must not be a summary and must not have
    // the market 0xFFFF. Past this point the key is that of one job, which can be looked up in the
    // signal map.
    auto jobRow = [&](int index,
                      const char* option) -> const std::pair<const EvalJob, EvalResult>& {
        auto row = rowAt(out.rows, index);
        if (!row || isSummaryRow(row->first) || row->first.market == 0xFFFF)
            fail(std::string(option) +
                 " takes the number of an instrument row (the summary row is 0)");
        return *row;
    };
    // A job that traded nothing may have no entry in the map. It then gets the static empty list,
    // so that a reference can be returned and the file is still written.
    auto signalsOf = [&](const EvalJob& key) -> const std::vector<TradeSignal>& {
        auto found = engine.results.signalMap.find(key);
        return found == engine.results.signalMap.end() ? none : found->second;
    };
    if (!opt.seriesFile.empty()) {
        // On the bars the job ran on, with the job's own settings (a combination item's).
        const EvalJob& key = jobRow(opt.seriesRow, "--series").first;
        writeOutput(opt.seriesFile,
                    hostapp::seriesCsv(seriesOfJob(engine.runContext(), key, signalsOf(key))));
    }
    if (!opt.tradesFile.empty()) {
        const auto& [key, result] = jobRow(opt.tradesRow, "--trades");
        // The job's instrument name; a job made without one is named by its result.
        std::string name(key.name[0] ? fieldText(key.name) : fieldText(result.name));
        writeOutput(opt.tradesFile, hostapp::tradesCsv(key, name, signalsOf(key)));
    }
    if (!opt.jsonFile.empty()) {
        // The context is a local that the document and the analysis thread refer to, so it has to
        // stay until the JSON is written. For a merge the engine has evaluated nothing and knows
        // no items, so they are taken from the request that came with the shards.
        JobContext run = engine.runContext();
        if (out.merge) run.items = &out.request.items;
        hostapp::BacktestDocument doc = documentHead(
            out.scheme, out.request, out.entry, engine.results, out.outcome, out.jobsTotal, &run);
        // A shard's file holds its jobs and no rows: a parameter set's row merges the set's jobs
        // of every instrument, which only the merge has.
        if (out.shardSection.empty()) {
            doc.rows = &out.rows;
            doc.list = &out.list;
        }
        // With --analysis, every row's marked-to-market figures (a merge has no bars to mark
        // them on); the curves while the run has at most
        // analysisCurveJobs jobs (they would outgrow the memory of a large run), a parameter
        // set's curve only in the summary row, whose sum it is part of.
        // Made on a thread of its own while the jobs are written, and its text with it while
        // that stays a few megabytes (the curves of a run of many instruments make hundreds,
        // written to the file as they are made): the writer waits for it only when it reaches
        // the "analysis" member.
        struct AnalysedRows {
            std::vector<AnalysisRow> rows;
            std::string text;  // the member, or empty: written from the rows
        };
        constexpr std::size_t textAhead = 64 << 20;
        // Declared after run, which the thread reads by reference. The future of std::async waits
        // in its destructor, and locals are destroyed in reverse order, so even an early way out
        // ends the thread before run goes.
        std::future<AnalysedRows> analysed;
        if (opt.analysis && !out.merge) {
            // Up to the limit, an instrument view keeps the curve of each row and a parameter-set
            // view the curve of the summary; above it both flags are false and the figures come
            // without curves.
            const bool curves = engine.results.resultMap.size() <= hostapp::analysisCurveJobs;
            const bool sets = out.view == RowView::ParameterSets;
            AnalysisOptions analysis{opt.riskFreePct, curves && !sets, curves && sets};
            // analysis and sets are captured by value because they are locals of this block, which
            // ends while the thread is still at work. What is captured by reference belongs to the
            // function or its caller and lives until the document is written.
            analysed = std::async(std::launch::async, [&, analysis, sets] {
                AnalysedRows a{analyseRows(run, out.rows, out.view, engine.results, analysis), {}};
                if (sets)
                    for (AnalysisRow& r : a.rows)
                        if (!isSummaryRow(r.key)) r.curve.points = {};
                // The size is asked before the text is made, so a member that is too long is not
                // built in memory first. An empty text tells the writer below to write from the
                // rows.
                if (hostapp::analysisTextSize(a.rows) <= textAhead)
                    a.text = hostapp::analysisMembers(a.rows, opt.riskFreePct);
                return a;
            });
        }
        if (analysed.valid() || !out.monteCarloJson.empty())
            doc.writeExtraMembers = [&](hostapp::JsonWriter& j, unsigned threads) {
                // get waits for the thread and leaves the future invalid. That is why the future
                // is tested for validity here and again in the function given to writeJson.
                if (analysed.valid()) {
                    AnalysedRows a = analysed.get();
                    if (!a.text.empty())
                        j.values(a.text);
                    else
                        hostapp::writeAnalysisMembers(j, a.rows, opt.riskFreePct, threads);
                }
                // May be empty, when there is an analysis but no Monte Carlo run; values returns
                // at once on an empty text, so no stray comma is written.
                j.values(out.monteCarloJson);
            };
        // The file was begun in main with a head that has no rows and no list. The full document
        // must be in place before restIsMade says that the rest can be written; finish then gives
        // the result.
        if (out.mergedJson) {
            out.mergedJson->document() = doc;
            out.mergedJson->restIsMade();
            if (!out.mergedJson->finish()) failWrite(opt.jsonFile);
            // Cleared once the file is finished, so that the exit handler does not give up a good
            // file. If finish fails, the pointer is still set when failWrite exits, and the
            // handler does its work.
            mergedJsonInFlight = nullptr;
            say("wrote " + opt.jsonFile);
            return;
        }
        // On a failed write the process exits while the analysis may still be reading locals of
        // this function and the engine's results, so the thread is waited for first. If the member
        // has already been written the future is no longer valid and there is nothing to wait for.
        writeJson(opt.jsonFile, doc, out.shardSection, out.merge, [&] {
            if (analysed.valid()) analysed.wait();
        });
    }
}

// --walk-forward: its table on standard output (unless --quiet or --json -), its document with
// --json.
int walkForward(const Options& opt, const Setup& setup) {
    // Parses what parse kept as text, runs the windows, then prints and writes. It is called
    // instead of the usual run, with the host already installed, and its result is the exit
    // status. Windows computed before a Ctrl-C are still printed and written, and the status is
    // then 130.
    std::string error;
    std::optional<WalkForwardLengths> lengths = parseWalkForward(opt.walkForward, &error);
    if (!lengths) fail("--walk-forward " + error + ", not '" + opt.walkForward + "'");
    std::optional<WalkForwardObjective> objective =
        walkForwardObjectiveNamed(opt.objective.empty() ? "net-profit" : opt.objective);
    if (!objective)
        fail("--objective takes " + walkForwardObjectiveChoices() + " (or 0 to 8), not '" +
             opt.objective + "'");
    hostapp::WalkForwardRequest request{setup.request, *lengths, *objective, opt.riskFreePct};
    hostapp::WalkForwardOutput out = hostapp::runWalkForwardMode(
        request, [](const std::string& line) { say(line); },
        [] { return hostapp::consoleInterrupted(); });
    if (out.windows.empty())
        fail("--walk-forward " + opt.walkForward +
             ": the range holds too few bars of the first instrument for one window");
    // The chained figures per year of the run's period, from the chained curve itself.
    AnalysisSettings settings{opt.riskFreePct,
                              barsPerYearOf(runPeriod(setup.request), out.report.chained)};
    // Filled in here and not by the run, since the yearly figures need the number of bars per
    // year, which comes from the chained curve. It must come before the table and the JSON, as
    // both are made from out.
    out.report.chainedFigures = analysisFigures(out.report.chained, settings);
    const bool jsonOnStdout = opt.jsonFile == "-";
    if (!opt.quiet && !jsonOnStdout)
        std::fputs(hostapp::walkForwardText(request, out).c_str(), stdout);
    // An earlier short write leaves the stream's error flag set even if this flush succeeds, so
    // both are tested.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failWrite("the standard output");
    if (!opt.jsonFile.empty()) {
        std::string json = hostapp::walkForwardJson(request, out);
        if (jsonOnStdout) {
            if (std::fwrite(json.data(), 1, json.size(), stdout) != json.size() ||
                std::fflush(stdout) != 0)
                failWrite("the standard output");
        } else {
            writeOutput(opt.jsonFile, json);
        }
    }
    // Takes the host server out of use before main returns and destroys it together with the data
    // it serves.
    hostdata::HostServer::activate(nullptr);
    return out.interrupted ? 130 : 0;
}

// The "shard" member of a shard's JSON: its share of the run, the run's records and digest.
std::string shardSectionOf(const Options& opt, const CEvalEngin& engine,
                           const hostapp::ShardRunRecords& run) {
    // Called after the run has stopped, when the engine's range and notices are final. The index
    // is the one of the command line, counted from 1. The records are encoded first and the digest
    // is made from that encoded text, so the digest in the file belongs to exactly what stands
    // beside it.
    hostapp::ShardHeader h;
    h.index = opt.shardIndex;
    h.count = opt.shardCount;
    JobRange range = engine.runRange();
    h.firstJob = range.first;
    h.endJob = range.end;
    h.totalJobs = range.total;
    h.run = hostapp::encodeShardRun(run);
    h.digest = hostapp::shardDigestText(hostapp::shardDigest(h.run));
    // The jobs of the notices are written separately, in the order of the store's notices, so
    // entry i here belongs to notice i there.
    for (const RunNotice& n : engine.results.notices) h.noticeJobs.push_back(n.job);
    return hostapp::shardSection(h);
}

// The end of a run whose outputs are written and flushed: its memory (the store, the shards'
// files) goes back to the system whole rather than node by node through every destructor, which
// takes a large run tens of milliseconds. A sanitizer's build takes the way through every
// destructor, which it checks.
int endWithoutTeardown(int status) {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // _Exit runs no destructor and no exit handler and does not flush the streams, so these are
    // flushed first. If that fails, the function returns and the process ends the ordinary way.
    // Anything that still has to be finished, such as an output file, must be done before this
    // call.
    if (std::fflush(nullptr) == 0) std::_Exit(status);
#endif
    return status;
}

// Reads and checks the shards' files and puts their jobs in order; a fault ends the command
// (exit status 2) with a message naming the file or the shard. Returns the jobs of the whole
// run.
long long mergeShards(const Options& opt, hostapp::ShardMerge* merge, hostapp::ShardRunRecords& run,
                      RunOutcome& outcome) {
    // The files are read into many small records by many threads at once: each thread's heap
    // grows in large steps rather than a page at a time, each step of which holds every other
    // thread's page faults back.
    mallopt(M_TOP_PAD, 64 << 20);
    // Faults come back in the merge record and not as an exit, so one place turns them into the
    // command's message.
    hostapp::mergeShardFiles(opt.merge, *merge);
    if (!merge->ok) fail("--merge: " + merge->error);
    // The records are moved out, so merge->run must not be read after this; later code uses the
    // copy in main. The results stay in the merge for the JSON file and the store.
    run = std::move(merge->run);
    // The list of a combination names its composite items as the run's user directory does.
    if (run.request.mode == RunMode::Combination)
        readComposites(composites, toGbk(opt.userDir, "the user directory"));
    outcome.interrupted = false;
    outcome.jobsDone = static_cast<int>(merge->jobsDone);
    // This count is a float, which holds whole numbers exactly up to 16,777,216; 16,777,217 would
    // already be rounded. The exact number is therefore returned beside it, for the JSON and the
    // messages.
    outcome.jobsTotal = static_cast<float>(merge->jobsTotal);
    return merge->jobsTotal;
}

}  // namespace

// Sets up directories, formulas, data and host, then gets results in one of two ways, by an
// evaluation or by merging shards. Both fill the same variables, merged, outcome, jobsTotal and
// the engine's store, so that the list, report and files after them are made by the same code.
// Standard output is written and flushed first, then the messages, then the files. An early end
// comes by return for a refused start and by fail or failWrite for the rest.
int main(int argc, char** argv) {
    // The indicator explorer has options of its own.
    if (hostapp::wantsExplore(argc, argv)) return hostapp::exploreMain(argc, argv);
    // First of all, so that a Ctrl-C at any moment ends the run the documented way: it stops the
    // run, and a second one ends the process at once.
    hostapp::catchConsoleInterrupt(hostapp::ConsoleSecondInterrupt::EndsProcess);
    Options opt = parse(argc, argv);
    // The order here is data, formulas, user, as the struct takes them by position. The chosen
    // paths are written back into opt, because buildRequest and the messages read the directories
    // from there.
    hostdata::Directories dirs = chosenDirectories({opt.dataDir, opt.formulasDir, opt.userDir});
    opt.dataDir = dirs.data.path, opt.formulasDir = dirs.formulas.path,
    opt.userDir = dirs.user.path;
    if (opt.verbose)
        for (const std::string& line : hostdata::directoryLines(dirs)) say(line);

    // Declared before the library, which holds its service: locals are destroyed in reverse order,
    // so the library goes first.
    hostdata::ExtDataFiles extFiles(utf8ToGbk(opt.userDir).text);  // EXTDATA_USER
    calc::FormulaLibrary library;
    library.load(opt.formulasDir, dirs.userFormulas());
    library.setExtDataService(extFiles.service());
    library.setAccountReader(copyAccountRecord);  // the engine's published accounts
    for (const std::string& e : library.loadErrors()) say("formula: " + e);
    for (const std::string& n : library.loadNotices()) say("formula: " + n);
    // Handled before the data is loaded, so that formulas can be listed without a usable data
    // directory. The library's own messages have already been told above.
    if (opt.listFormulas) {
        std::optional<int> type;
        if (!opt.listType.empty()) {
            type = hostapp::formulaTypeNamed(opt.listType);
            if (!type)
                fail("--list-formulas takes " + std::string(hostapp::formulaTypeChoices()) +
                     ", not '" + opt.listType + "'");
        }
        std::string listing = hostapp::formulaListing(library, type);
        std::fwrite(listing.data(), 1, listing.size(), stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) failWrite("the standard output");
        return 0;
    }

    hostdata::MarketData data;
    if (!data.load(opt.dataDir)) fail("no instrument table in " + opt.dataDir);
    // Bar files are parsed as the run asks for them: what they report is shown after it.
    std::size_t dataShown = 0;
    // dataShown is both where to start and the place that takes the new position, so each call
    // tells what has come since the one before and nothing twice.
    auto printData = [&] {
        for (const hostdata::LoadMessage& m : data.messagesFrom(dataShown, dataShown))
            say("data: " + m.text);
    };
    printData();
    // The server refers to the data and the host to the server and the library, so they are
    // declared in this order and stay until main ends. The engine comes later: its calls for bars,
    // periods and formulas go to the host that is installed here.
    hostdata::HostServer server(data);
    hostdata::installHost(server, &library);
    installPrompter(std::make_shared<hostapp::ConsolePrompter>(opt.yes));

    // Walk-forward runs its own evaluations, so it leaves before the engine of a single run is
    // made. It still needs the host and the prompter installed above.
    if (!opt.walkForward.empty()) return walkForward(opt, buildRequest(opt, data, library));

    CEvalEngin engine;
    EvalRun run(engine);
    RunOutcome outcome;
    hostapp::ShardRunRecords merged;  // a merge's run, from the shards
    const bool merging = !opt.merge.empty();
    // Stays null for an evaluated run, and the outputs tell the two kinds apart by that pointer.
    // It is held on the heap because the JSON file goes on reading it while main continues.
    auto merge = merging ? std::make_unique<hostapp::ShardMerge>() : nullptr;
    std::unique_ptr<hostapp::MergedJsonFile> mergedJson;  // a merge's --json FILE, begun early
    std::vector<std::string> mergedColumns;
    JobContext mergedRun;
    std::string shardSection;
    long long jobsTotal = 0;  // exact: a run's own count is a float
    // Which of the run's instruments have bars in its range: found while the jobs run (the data's
    // messages of those bars are told with the run's). A shard tells of the instruments its share
    // evaluated, once its run has read their bars: reading every other instrument's would cost
    // each shard the whole run's reading.
    RangeCoverage covered;
    if (merging) {
        jobsTotal = mergeShards(opt, merge.get(), merged, outcome);
        // The JSON file is begun at once: its head and its jobs' texts go out while the store,
        // the rows and the list are made.
        if (!opt.jsonFile.empty() && opt.jsonFile != "-") {
            // The head keeps pointers to the columns and the context, and the file is written
            // while main goes on. That is why both are declared outside this block and filled
            // before begin.
            mergedJson = std::make_unique<hostapp::MergedJsonFile>();
            mergedColumns = runListHeaders(merged.request);
            mergedRun = engine.runContext();
            mergedRun.items = &merged.request.items;
            hostapp::BacktestDocument head =
                documentHead(merged.evaluated, merged.request, merged.entry, engine.results,
                             outcome, jobsTotal, &mergedRun);
            head.columns = &mergedColumns;
            if (!mergedJson->begin(toGbk(opt.jsonFile, "the output path"), head, *merge))
                failWrite(opt.jsonFile);
            // Set once the file is open and cleared in writeOutputs. The handler takes a function
            // without captures, so it finds the file through this variable at namespace scope.
            mergedJsonInFlight = mergedJson.get();
            std::atexit([] {
                if (mergedJsonInFlight) mergedJsonInFlight->abandon();
            });
        }
        hostapp::takeMergedStore(*merge, engine.results);
    } else {
        Setup setup = buildRequest(opt, data, library);
        // The shards of a run, started apart, must give their jobs one formula id.
        if (opt.runId || opt.shardCount > 0) {
            // An id given by the user wins; without one it is derived from the settings, so that
            // shards with the same options get the same id without knowing of each other.
            std::uint32_t id =
                opt.runId ? *opt.runId : hostapp::shardRunId(setup.request, setup.entry);
            // buildRequest has put a copy of the entry into the request, so both places must
            // change, or the jobs and the outputs would carry different ids.
            setup.entry.id = id;
            for (FormulaEntry& e : setup.request.formulas) e.id = id;
        }
        if (opt.shardCount > 0) {
            // The engine counts shares from 0: "--shard 1/4" becomes {0, 4}. Both settings must be
            // made before the start. The raised capacity lets a shard keep each result, since one
            // left out here would be missing from the merge.
            engine.SetShare({opt.shardIndex - 1, opt.shardCount});
            engine.results.capacity = std::numeric_limits<std::size_t>::max();
        }
        merged.entry = setup.entry;
        StartCheck check = run.start(setup.request);
        if (!check.ok()) {
            // A Ctrl-C during the start also makes it fail. It is told apart first, so that the
            // user gets status 130 and no reason for a refusal.
            if (hostapp::consoleInterrupted()) return 130;
            say(refusalReason(check, run.request()));
            // Status 3 is kept for the host's refusal; the other reasons can be mended by options
            // and give 2 like a wrong option.
            return check.refusal == StartRefusal::HostRefused ? 3 : 2;
        }
        // The thread refers to run and reads the data while the jobs are evaluated. Its result is
        // fetched after the run has stopped, and printData comes after that, so the messages of
        // both are told together.
        std::future<RangeCoverage> coverage;
        if (opt.shardCount == 0)
            coverage = std::async(std::launch::async, [&run] { return run.rangeCoverage(); });
        follow(run);
        outcome = run.stop();
        // Without a thread, which is the case for a shard, the coverage is found here for the
        // shard's own range of jobs, whose bars have been read by then.
        covered = coverage.valid() ? coverage.get() : run.rangeCoverage(engine.runRange());
        jobsTotal = std::llround(outcome.jobsTotal);
        // Puts the run's records where a merge has them. shardSectionOf encodes them, so they must
        // be filled before it is called.
        merged.request = run.request();
        merged.evaluated = run.evaluatedScheme();
        if (opt.shardCount > 0) shardSection = shardSectionOf(opt, engine, merged);
    }
    const RunRequest& request = merged.request;
    const FormulaEntry& entry = merged.entry;
    const ResultStore& store = engine.results;

    // Standard output: the list and the report, unless it carries the JSON.
    bool jsonOnStdout = opt.jsonFile == "-";
    // Only what an output shows is built: the list for the printed table, the export and the
    // JSON; the rows also for a report, the series and the trades.
    const bool printed = !opt.quiet && !jsonOnStdout;
    // A shard's JSON holds its jobs but no list, so --json alone does not ask for one there;
    // printing or exporting still does.
    const bool listShown =
        printed || !opt.exportFile.empty() || (!opt.jsonFile.empty() && opt.shardCount == 0);
    const bool rowsShown =
        listShown || opt.report || !opt.seriesFile.empty() || !opt.tradesFile.empty();
    // The rows are made first because the list is made from them. When nothing shows them both
    // stay empty, which spares a large run the work.
    RunRows shown = rowsShown ? runRows(request, store) : RunRows{};
    const RowMap& rows = shown.rows;
    ListTexts list = listShown ? runList(request, shown) : ListTexts{};
    if (printed) printTable(list, textColumnsOf(shown.view));
    // A merged optimisation lists parameter sets, which have no report, as the run does.
    if (merging && opt.report && shown.view == RowView::ParameterSets)
        fail(
            "--report: the rows of an optimisation (--optimize) are parameter sets merged over "
            "the instruments and have no report; run one set with --param NAME=VALUE for its "
            "report");
    if (opt.report) {
        int index = opt.reportRow >= 0 ? opt.reportRow : 1;
        // Without a number the first row after the summary is meant, and the summary itself if it
        // stands alone. A number that was given is not replaced: a missing row ends the command.
        auto row = rowAt(rows, index);
        if (!row && opt.reportRow < 0) row = rowAt(rows, 0);
        if (!row)
            fail("--report: there is no row " + std::to_string(index) + " (the list has " +
                 std::to_string(rows.size()) + ")");
        std::printf("\n%s", gbkToUtf8Lossy(reportText(row->second)).c_str());
    }
    // The trades of a row resampled.
    std::string monteCarloJson;
    if (opt.monteCarloRuns > 0) {
        // With more than one row the default is row 1, the first after the summary, else row 0.
        int index = opt.monteCarloRow >= 0 ? opt.monteCarloRow : (rows.size() > 1 ? 1 : 0);
        auto row = rowAt(rows, index);
        if (!row)
            fail("--monte-carlo-row: there is no row " + std::to_string(index) + " (the list has " +
                 std::to_string(rows.size()) + ")");
        MonteCarloReport mc = monteCarlo(
            rowTradeResults(rows, shown.view, row->first, engine.results),
            row->second.initialCapital, opt.monteCarloRuns, static_cast<std::uint64_t>(opt.seed));
        if (printed) std::fputs(hostapp::monteCarloText(mc, index).c_str(), stdout);
        // Made even when the text is not printed, because the JSON takes these members in
        // writeOutputs.
        monteCarloJson = hostapp::monteCarloMembers(mc, index);
    }
    // Flushed before the messages, so that on a terminal the list comes before them, and a full
    // disk is noticed before further files are written.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failWrite("the standard output");

    // Standard error: how the run went.
    if (merging)
        say("merged " + std::to_string(opt.merge.size()) + " shards: " +
            std::to_string(outcome.jobsDone) + "/" + std::to_string(jobsTotal) + " jobs");
    else
        say(progressText(run.progress()) +
            (outcome.interrupted ? " (interrupted; the results so far)" : ""));
    printNotices(store.notices);
    if (merging && store.resultMap.size() > maxStoredResults)
        say("the merged run holds " + std::to_string(store.resultMap.size()) +
            " results, all of them in its JSON; the evaluation window would hold only the first " +
            std::to_string(maxStoredResults));
    if (!merging) {
        // Kept until after the coverage has been fetched, since finding it may read bar files that
        // bring messages of their own. A merge reads no bars and has neither.
        printData();  // with what the coverage read of the data
        printCoverage(covered);
    }

    if (!opt.exportFile.empty()) {
        // The export has the rows and headers of the printed list, taken from the same record, so
        // the two agree.
        if (!writeExport(toGbk(opt.exportFile, "the export path"), list)) failWrite(opt.exportFile);
        say("wrote " + opt.exportFile);
    }
    const SchemeRecord& evaluated = merged.evaluated;
    writeOutputs(opt, {evaluated, request, entry, engine, rows, list, outcome, shown.view,
                       monteCarloJson, jobsTotal, merge.get(), shardSection, mergedJson.get()});
    // "--json -" went to standard output: a full disk there fails too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failWrite("the standard output");
    // The server, the data and the library are locals of main, so the server is taken out of use
    // before they are destroyed, in the builds and cases where the call below returns.
    hostdata::HostServer::activate(nullptr);
    // Status 130 is given after everything has been written, so an interrupted run still leaves
    // its outputs.
    return endWithoutTeardown(outcome.interrupted ? 130 : 0);
}
