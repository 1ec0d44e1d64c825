// kvt-backtest: an evaluation run from the command line, as the main evaluation window runs it,
// over the terminal's data store and formula library.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/boundary/global_state.h"
#include "core/boundary/host_facade.h"
#include "core/charts/series.h"
#include "core/engine/eval_engine.h"
#include "core/engine/job_setting.h"
#include "core/engine/ordinary_path.h"
#include "core/extdata/block_list.h"
#include "core/platform/clock.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/results/report.h"
#include "core/results/result_list.h"
#include "core/results/result_rows.h"
#include "core/scheme/combination_store.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/scheme_file.h"
#include "core/scheme/scheme_rules.h"
#include "core/scheme/value_tables.h"
#include "host/app/backtest_json.h"
#include "host/calc/formula_library.h"
#include "host/data/directories.h"
#include "host/data/host_server.h"

using namespace kvt;

namespace {

// Printed whole by --help on standard output. The defaults and ranges named in it are plain text,
// not read from the code, so a changed option has to be changed here as well as in parse,
// schemeOptionNames and applySchemeOption.
const char* usageText = R"(usage: kvt-backtest --formula NAME|--composite NAME|--combination NAME [options]

Runs an evaluation as the evaluation window does and prints its result list.

Data and formulas:
  --data DIR              market data directory (env KVT_DATA_DIR; default
                          ~/.local/share/kvt/data with an instruments.csv, else the shipped sample)
  --user DIR              user directory: custom blocks, your own formulas in formulas/ (env
                          KVT_USER_DIR; default ~/.local/share/kvt/user)
  --formulas DIR          formula directory (env KVT_FORMULAS_DIR; default
                          ~/.local/share/kvt/formulas where it exists, else the shipped formulas)
  --scheme FILE.tes       settings and instruments from a scheme file

The formula:
  --formula NAME          the formula's short name
  --composite NAME        a composite formula of the user directory instead
  --combination NAME      a combination of the user directory: every item with its own scheme
  --barwise               run a tradable formula bar by bar against its own account
  --type TYPE             indicator, condition or expert (default: the first type that has NAME)
  --param NAME=VALUE      a parameter's value (repeatable)
  --optimize NAME=START:END:STEP   vary a parameter (repeatable); lists one row per parameter set
  --condition "A OP B"    entry condition of an indicator: A and B are line names or numbers,
                          B may be a number; OP is = > < cross-above cross-below turn-up turn-down
  --period ID|NAME        bar period (default 4, day): day week month quarter year 1min 5min
                          15min 30min 60min, or an id
  --adjust MODE           none, forward (default) or backward

Range and instruments:
  --from YYYYMMDD         start date (default: a year before today)
  --to YYYYMMDD           end date (default: today)
  --extra-bars N          bars before the start for the formula's warm-up (default 100)
  --instruments LIST      MARKET:CODE,... (e.g. 0:000001,1:600000)
  --universe NAME         ashares, stocks, all, futures, hk, us, etfs, bonds, sectors, or a custom block

Opening:
  --open-by capital|quantity   size by capital or by fixed quantity (default quantity)
  --sizing all|partial|fixed   with --open-by capital (default all)
  --sizing-value X        percent for partial, yuan for fixed
  --capital X             initial capital per instrument (default 1000000)
  --stock-qty N           fixed shares (default 100)
  --futures-qty N         fixed lots (default 1)

Fees and prices:
  --stock-fee-mode amount|lot   --futures-fee-mode amount|lot   (default amount)
  --stock-buy-fee PCT (0.05)  --stock-sell-fee PCT (0.15)  --stock-lot-fee YUAN (10)
  --futures-buy-fee PCT (0.0025)  --futures-sell-fee PCT (0.0025)  --futures-lot-fee YUAN (3)
  --slippage TICKS (0)    --margin PCT (12)
  --long-entry-price P  --long-exit-price P  --short-entry-price P  --short-exit-price P
                          price points 0..9 (default 4, this bar's close): 0 mid 1 open 2 high
                          3 low 4 close of this bar, 5..9 the same of the next bar
  --limit-delay on|off    delay signals on one-price limit bars of stocks (default off)

Closing:
  --max-loss PCT          stop at a loss of PCT % of the capital committed (default off)
  --max-profit PCT        take profit at PCT % (default off)
  --target-period N       close N bars after opening (default off)
  --stop-price N          0 close 1 open 2 high 3 mid 4 next open (default 0)
  --reference MARKET:CODE instrument for relative returns (default 0:399300)

Output:
  --yes                   answer the optimisation question with yes
  --report [ROW]          print the report of a row (default: the first row after the summary)
  --export FILE.xls       write the list as the export file (GBK, TAB, LF)
  --json FILE|-           write everything as JSON
  --series ROW FILE.csv   write a row's capital curve, floating profit and monthly profit
  --quiet                 no list on standard output
Exit status: 0 done, 2 a bad option or name, 3 the start was refused, 4 an output could not be
written.
)";

// Ends the process with status 2, the code for a bad option or name. Being noreturn, it can close
// functions such as parseLine and lambdas such as onOff that have no value to return on their
// failing path.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "kvt-backtest: %s\n", message.c_str());
    std::exit(2);
}

// The command line arrives as UTF-8 while names and paths go to the core in GBK. A text GBK cannot
// hold ends the run here, with what naming the kind of text in the message, so callers get a
// converted string or do not return.
std::string toGbk(const std::string& utf8, const char* what) {
    TextConversion c = utf8ToGbk(utf8);
    if (!c.ok) fail(std::string(what) + " '" + utf8 + "' cannot be written in GBK");
    return c.text;
}

// The whole text must be used up by strtod: "12x" leaves end on the x and is refused. Empty text
// needs its own test because end then points at the closing zero and would look complete. isfinite
// turns away "nan", "inf" and overflow; limits on the value itself are left to the caller.
double number(const std::string& text, const std::string& option) {
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end || !std::isfinite(v)) fail(option + " takes a number, not '" + text + "'");
    return v;
}

// Reads base 10, so leading zeros do no harm: "007" is 7. Both limits are inclusive, and because
// they are ints the final cast loses nothing. The whole text must be a number, as in number().
int integer(const std::string& text, const std::string& option, int lo, int hi) {
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end || v < lo || v > hi)
        fail(option + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) + ", not '" + text + "'");
    return static_cast<int>(v);
}

// The range test alone would let 20240230 through, since it lies between the limits; the calendar
// test is what turns it away. The value stays in the packed form YYYYMMDD.
int dateOption(const std::string& text, const std::string& option) {
    int d = integer(text, option, 19000101, 21001231);
    if (!isCalendarDate(d))
        fail(option + " takes a date YYYYMMDD, and " + text + " is no day of the calendar");
    return d;
}

// An output that could not be written: the run's figures are lost, so the exit status says so.
[[noreturn]] void failWrite(const std::string& what) {
    // errno is read here and not passed in, so callers have to come straight from the failed
    // write; another library call in between could replace the reason that is printed.
    std::fprintf(stderr, "kvt-backtest: cannot write %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(4);
}

// Writes a file whole (a regular file is replaced only once the new content is on the disk).
void writeOutput(const std::string& path, const std::string& content) {
    // The file call gets the GBK form of the path, while both messages keep the UTF-8 form the
    // user typed.
    if (!writeWholeFile(toGbk(path, "the output path"), content)) failWrite(path);
    std::fprintf(stderr, "kvt-backtest: wrote %s\n", path.c_str());
}

// Asks on the terminal, or answers from --yes.
class ConsolePrompter : public Prompter {
public:
    explicit ConsolePrompter(bool yes) : m_yes(yes) {}
    // Questions go to standard error, which keeps standard output free for the list, the report
    // and JSON. The incoming text is GBK, and its trailing line ends are cut so that the prompt
    // follows directly. The return value has to belong to the button set asked for: Ok or Cancel
    // for okCancel, otherwise Yes or No.
    Button message(void*, const std::string&, const std::string& text, unsigned flags) override {
        std::string shown = gbkToUtf8Lossy(text);
        while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
        std::fprintf(stderr, "%s\n", shown.c_str());
        unsigned buttons = flags & mb::buttonMask;
        // A box with only an OK button is a notice: it is shown and acknowledged without reading
        // input, whether or not --yes was given.
        if (buttons == mb::ok) return Button::Ok;
        // The answer is echoed as (--yes), so a saved log shows that the question was answered by
        // the option and not at the keyboard.
        if (m_yes) {
            std::fprintf(stderr, "(--yes)\n");
            return buttons == mb::okCancel ? Button::Ok : Button::Yes;
        }
        std::fprintf(stderr, "[y/N] ");
        std::string answer;
        // End of input, as in a run without a terminal, leaves the answer empty, and empty counts
        // as No. Only a first letter of y or Y agrees.
        if (!std::getline(std::cin, answer)) answer.clear();
        bool ok = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        if (buttons == mb::okCancel) return ok ? Button::Ok : Button::Cancel;
        return ok ? Button::Yes : Button::No;
    }
    // There is no file dialog on the command line, so each request is answered as if no file had
    // been chosen; paths come from options instead.
    std::optional<std::string> chooseFile(void*, const FileRequest&) override { return std::nullopt; }

private:
    bool m_yes;
};

// Set by the SIGINT handler and polled by the wait loop in main. The handler does nothing but set
// this flag; stopping the engine and printing the results gathered so far happen in main, outside
// signal context.
std::atomic<bool> interrupted{false};
void onInterrupt(int) { interrupted = true; }

// The display width of a GBK text: a double-byte character is two columns wide.
std::size_t widthOf(const std::string& gbkText) { return gbkText.size(); }

// Works in two passes: the first finds the widest cell of each column, the second pads and prints.
// Widths are taken from the GBK text because its byte count equals the columns on screen: a name
// of two Chinese characters is 4 bytes in GBK and 4 columns wide, but 6 bytes in UTF-8.
void printTable(const ListTexts& list) {
    std::vector<std::size_t> widths(list.headers.size(), 0);
    auto measure = [&](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size() && i < widths.size(); ++i) widths[i] = std::max(widths[i], widthOf(cells[i]));
    };
    // The headings are measured with the rows, so a column is at least as wide as its heading even
    // when its figures are short or there are no rows.
    measure(list.headers);
    for (const auto& r : list.rows) measure(r);
    auto print = [&](const std::vector<std::string>& cells) {
        std::string line;
        for (std::size_t i = 0; i < cells.size(); ++i) {
            // The padding is worked out before the cell is converted, as the UTF-8 length would
            // give too little of it for Chinese text.
            std::string pad(widths[i] - widthOf(cells[i]), ' ');
            std::string cell = gbkToUtf8Lossy(cells[i]);
            line += i < 2 ? cell + pad : pad + cell;  // names left, figures right
            if (i + 1 < cells.size()) line += "  ";
        }
        std::printf("%s\n", line.c_str());
    };
    print(list.headers);
    for (const auto& r : list.rows) print(r);
}

// One operand of an indicator condition: either a line of the formula, with index at 0 or above,
// or a number, with constant set and index left at -1.
struct LineChoice {
    int index = -1;
    bool constant = false;
    float value = 0;
};

// Line names are tried first, ignoring case, so a line called "5" wins over the number 5. A token
// that is no name but a number is a constant where allowConstant is set; otherwise it is taken as
// a line's position counted from 0. main uses the first form for operand B and the second for
// operand A.
LineChoice parseLine(const std::string& token, const tag_INDEXINFO& info, bool allowConstant) {
    LineChoice c;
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
        // Comparing v with the truncated k admits whole positions only: "1" picks the second line,
        // while "1.5" truncates to 1, differs from it and falls through to the failure.
        int k = static_cast<int>(v);
        if (k >= 0 && k < info.lineCount && v == k) {
            c.index = k;
            return c;
        }
    }
    fail("the formula has no line '" + token + "'");
}

// Returns the operator number stored in the formula entry. The numbering matters to main: 0 to 4
// compare with a second operand, while 5 and 6 look at line A alone.
int parseOperator(const std::string& op) {
    static const std::map<std::string, int> ops = {{"=", 0},           {"==", 0},          {">", 1},
                                                   {"<", 2},           {"cross-above", 3}, {"x>", 3},
                                                   {"cross-below", 4}, {"x<", 4},          {"turn-up", 5},
                                                   {"turn-down", 6}};
    if (auto it = ops.find(op); it != ops.end()) return it->second;
    // Words outside the map are compared with the texts of the operator table, where the position
    // in the table is the operator number. The map's numbers therefore have to agree with the
    // table's order.
    const ValueTable& table = conditionOperatorTable();
    for (int i = 0; i < table.size(); ++i)
        if (gbkToUtf8Lossy(table.text(i)) == op) return i;
    fail("unknown condition operator '" + op + "'");
}

// Turns an English name, an id in digits or the terminal's own display name into a period id,
// tried in that order. However the id was found, it must then be listed in the period table and
// must not be second-based.
int parsePeriod(const std::string& text) {
    static const std::map<std::string, int> names = {{"day", 4},    {"week", 5},   {"month", 6},  {"quarter", 10},
                                                     {"year", 11},  {"1min", 7},   {"5min", 0},   {"15min", 1},
                                                     {"30min", 2},  {"60min", 3},  {"10min", 8},  {"3day", 9}};
    int id = -1;
    if (auto it = names.find(text); it != names.end()) id = it->second;
    else if (!text.empty() && std::all_of(text.begin(), text.end(), ::isdigit)) id = integer(text, "--period", 0, 24);
    PeriodTable table;
    host::fetchPeriodTable(table);
    // The id < 0 test in the loop condition skips this search when a name or number has already
    // settled the id, and ends it at the first display name that matches.
    for (int i = 0; i < table.count && id < 0; ++i)
        if (gbkToUtf8Lossy(table.entries[i].name) == text) id = table.entries[i].id;
    if (id < 0) fail("unknown period '" + text + "'");
    // Listing and unit are checked in one pass: an id can be in the table and still be refused
    // because its unit kind is 3.
    bool listed = false;
    for (int i = 0; i < table.count; ++i) {
        if (table.entries[i].id != id) continue;
        listed = true;
        if (table.entries[i].unitKind == 3) fail("second-based periods cannot be evaluated");
    }
    // Tested before the listed check, so ids 12 and 13 get the message about second-based periods
    // even where the table does not contain them.
    if (id == 12 || id == 13) fail("second-based periods cannot be evaluated");
    if (!listed) fail("the terminal offers no period " + std::to_string(id));
    return id;
}

// Builds the reference from an instrument known to the data, or ends the run. Callers that want to
// pass over unknown instruments, as the custom block branch of universe does, have to call
// data.find first. The record starts zeroed, so fields not set here are zero.
InstrumentRef instrumentOf(const hostdata::MarketData& data, int market, const std::string& code) {
    int index = data.find(market, code);
    if (index < 0) fail("unknown instrument " + std::to_string(market) + ":" + code);
    InstrumentRef r = zeroed<InstrumentRef>();
    r.market = static_cast<std::uint8_t>(market);
    setFieldText(r.code, code);
    setFieldText(r.name, data.at(index).name);
    return r;
}

// Splits at the first colon and needs text on both sides: "0:000001" gives market 0 and code
// "000001". The code stays text because its leading zeros count; only the market is read as a
// number, from 0 to 255.
std::pair<int, std::string> marketCode(const std::string& item, const std::string& option) {
    std::size_t colon = item.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size())
        fail(option + " takes MARKET:CODE, not '" + item + "'");
    return {integer(item.substr(0, colon), option, 0, 255), item.substr(colon + 1)};
}

// The built-in names are tested first, so a custom block with one of those names cannot be reached
// through this option. The result follows the order of the data, or of the block's members, and is
// not empty on return: a universe without instruments ends the run.
std::vector<InstrumentRef> universe(const hostdata::MarketData& data, const std::string& name, const std::string& userDir) {
    using K = hostdata::InstrumentKind;
    std::vector<InstrumentRef> out;
    // Appends the instruments for which pred is true. It is a generic lambda because each branch
    // below passes a lambda of a different type.
    auto take = [&](auto pred) {
        for (int i = 0; i < data.size(); ++i)
            if (pred(data.at(i))) out.push_back(instrumentOf(data, data.at(i).market, data.at(i).code));
    };
    if (name == "ashares")
        take([](const hostdata::Instrument& i) { return i.kind == K::Stock && hostdata::isAShare(i.market, i.code); });
    else if (name == "stocks") take([](const hostdata::Instrument& i) { return i.kind == K::Stock; });
    else if (name == "all") take([](const hostdata::Instrument&) { return true; });
    else if (name == "futures") take([](const hostdata::Instrument& i) { return i.kind == K::Futures || i.kind == K::Option; });
    else if (name == "hk") take([](const hostdata::Instrument& i) { return i.kind == K::HkStock; });
    else if (name == "us") take([](const hostdata::Instrument& i) { return i.market == hostdata::market::us; });
    else if (name == "etfs") take([](const hostdata::Instrument& i) { return i.kind == K::Fund; });
    else if (name == "bonds") take([](const hostdata::Instrument& i) { return i.kind == K::Bond; });
    else if (name == "sectors") take([](const hostdata::Instrument& i) { return i.kind == K::Sector; });
    else {
        // A custom block of the user directory, by display name or file stem.
        static BlockList blocks;  // 48 kB: not on the stack
        // The display name is compared in GBK, the form the block list holds, and the file stem
        // with the name as typed. Either one selects the stem from which the members are then
        // read.
        readBlockList(toGbk(userDir, "the user directory"), blocks);
        std::string gbkName = toGbk(name, "the block name");
        std::string stem;
        for (int i = 0; i < blocks.count; ++i) {
            const BlockEntry& e = blocks.entries[i];
            if (fieldText(e.name) == gbkName || fieldText(e.stem) == name) stem = fieldText(e.stem);
        }
        if (stem.empty()) fail("unknown universe '" + name + "' (ashares, stocks, all, futures, hk, us, etfs, bonds, sectors or a block)");
        // Members the loaded data does not know are left out one by one. Without the find test,
        // instrumentOf would end the whole run at the first of them.
        for (const BlockMember& m : readBlockMembers(toGbk(userDir, "the user directory"), stem))
            if (data.find(m.market, m.code) >= 0)
                out.push_back(instrumentOf(data, m.market, m.code));
    }
    if (out.empty()) fail("the universe '" + name + "' holds no instrument");
    return out;
}

// What the command line said, before any data or formula is loaded. Empty strings and rows of -1
// mean that the option was not given. Checks that depend on the formula, such as parameter names
// and limits, wait until main has found it.
struct Options {
    std::string dataDir, userDir, formulasDir, schemeFile;  // directories: empty until chosen
    std::string formula, type, condition, period, adjust, instruments, universeName, composite, combination;
    bool barwise = false;
    std::vector<std::pair<std::string, double>> params;
    struct Range {
        std::string name;
        double start, end, step;
    };
    std::vector<Range> optimise;
    // Kept as name and text in the order given, because the scheme they change is not known until
    // the file, if there is one, has been read. Their values are therefore checked later, in
    // applySchemeOption.
    std::vector<std::pair<std::string, std::string>> schemeOptions;  // applied after the scheme file
    bool yes = false, quiet = false, report = false;
    // -1 stands for --report without a number: main then takes row 1, or row 0 where there is no
    // row 1. A number that was given is used strictly.
    int reportRow = -1;
    std::string exportFile, jsonFile, seriesFile;
    int seriesRow = -1;
};

// Writes one option into the scheme head after checking its value. main calls it for each stored
// option in turn, so a repeated option ends with its last value. A name the chain does not know
// changes nothing and raises no error.
void applySchemeOption(SchemeHead& h, const std::string& o, const std::string& v) {
    auto onOff = [&]() {
        if (v == "on") return 1u;
        if (v == "off") return 0u;
        fail(o + " takes on or off");
    };
    auto feeMode = [&]() {
        if (v == "amount") return 0;
        if (v == "lot") return 1;
        fail(o + " takes amount or lot");
    };
    // In the choices below, "(fail(...), 0)" gives the failing branch an int type so that it fits
    // the conditional expression; the 0 is never reached. The closing rules --max-loss,
    // --max-profit and --target-period set their switch together with the value, as the value
    // alone would leave the rule off.
    if (o == "--from") h.startDate = dateOption(v, o);
    else if (o == "--to") h.endDate = dateOption(v, o);
    else if (o == "--extra-bars") h.extraBars = integer(v, o, 0, 100000);
    else if (o == "--open-by") h.openBy = v == "capital" ? 0 : v == "quantity" ? 1 : (fail(o + " takes capital or quantity"), 0);
    else if (o == "--sizing") h.sizingMode = v == "all" ? 0 : v == "partial" ? 1 : v == "fixed" ? 2 : (fail(o + " takes all, partial or fixed"), 0);
    else if (o == "--sizing-value") h.sizingValue = number(v, o);
    else if (o == "--capital") h.initialCapital = number(v, o);
    else if (o == "--stock-qty") h.stockQuantity = integer(v, o, 1, 100000000);
    else if (o == "--futures-qty") h.futuresQuantity = integer(v, o, 1, 1000000);
    else if (o == "--stock-fee-mode") h.stockFeeMode = feeMode();
    else if (o == "--futures-fee-mode") h.futuresFeeMode = feeMode();
    else if (o == "--stock-buy-fee") h.stockBuyFee = static_cast<float>(number(v, o));
    else if (o == "--stock-sell-fee") h.stockSellFee = static_cast<float>(number(v, o));
    else if (o == "--stock-lot-fee") h.stockFeePerLot = static_cast<float>(number(v, o));
    else if (o == "--futures-buy-fee") h.futuresBuyFee = static_cast<float>(number(v, o));
    else if (o == "--futures-sell-fee") h.futuresSellFee = static_cast<float>(number(v, o));
    else if (o == "--futures-lot-fee") h.futuresFeePerLot = static_cast<float>(number(v, o));
    else if (o == "--slippage") h.slippage = integer(v, o, 0, 100000);
    else if (o == "--margin") h.futuresMargin = integer(v, o, 1, 100);
    else if (o == "--long-entry-price") h.longEntryPrice = integer(v, o, 0, 9);
    else if (o == "--long-exit-price") h.longExitPrice = integer(v, o, 0, 9);
    else if (o == "--short-entry-price") h.shortEntryPrice = integer(v, o, 0, 9);
    else if (o == "--short-exit-price") h.shortExitPrice = integer(v, o, 0, 9);
    else if (o == "--limit-delay") h.limitDelay = onOff();
    else if (o == "--max-loss") h.maxLossOn = 1, h.maxLoss = static_cast<float>(number(v, o));
    else if (o == "--max-profit") h.maxProfitOn = 1, h.maxProfit = static_cast<float>(number(v, o));
    else if (o == "--target-period") h.targetPeriodOn = 1, h.targetPeriod = integer(v, o, 1, 100000);
    else if (o == "--stop-price") h.stopPriceChoice = integer(v, o, 0, 4);
    else if (o == "--reference") {
        auto [m, c] = marketCode(v, o);
        h.referenceMarket = static_cast<std::uint16_t>(m);
        setFieldText(h.referenceCode, c);
    }
}

// Decides which arguments parse stores for applySchemeOption. The two lists have to agree: an
// option handled there but absent here is refused as unknown, and one listed here but not handled
// there would be accepted without effect.
const char* schemeOptionNames[] = {"--from", "--to", "--extra-bars", "--open-by", "--sizing", "--sizing-value",
                                   "--capital", "--stock-qty", "--futures-qty", "--stock-fee-mode", "--futures-fee-mode",
                                   "--stock-buy-fee", "--stock-sell-fee", "--stock-lot-fee", "--futures-buy-fee",
                                   "--futures-sell-fee", "--futures-lot-fee", "--slippage", "--margin",
                                   "--long-entry-price", "--long-exit-price", "--short-entry-price",
                                   "--short-exit-price", "--limit-delay", "--max-loss", "--max-profit",
                                   "--target-period", "--stop-price", "--reference"};

// Goes through the arguments once and only records them, apart from --help, which prints and exits
// on the spot. Syntax and simple ranges are checked here, so these mistakes are reported before
// any data is loaded.
Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument and moves the loop's own i past it. The argument is taken even
        // when it starts with a dash, which is what lets negative numbers and "--json -" through.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) fail(a + " needs a value");
            return argv[++i];
        };
        bool schemeOption = std::any_of(std::begin(schemeOptionNames), std::end(schemeOptionNames),
                                        [&](const char* n) { return a == n; });
        if (a == "--help" || a == "-h") {
            std::fputs(usageText, stdout);
            std::exit(0);
        } else if (schemeOption) o.schemeOptions.emplace_back(a, value());
        else if (a == "--data") o.dataDir = value();
        else if (a == "--user") o.userDir = value();
        else if (a == "--formulas") o.formulasDir = value();
        else if (a == "--scheme") o.schemeFile = value();
        else if (a == "--formula") o.formula = value();
        else if (a == "--composite") o.composite = value();
        else if (a == "--combination") o.combination = value();
        else if (a == "--barwise") o.barwise = true;
        else if (a == "--type") o.type = value();
        else if (a == "--condition") o.condition = value();
        else if (a == "--period") o.period = value();
        else if (a == "--adjust") o.adjust = value();
        else if (a == "--instruments") o.instruments = value();
        else if (a == "--universe") o.universeName = value();
        else if (a == "--yes") o.yes = true;
        else if (a == "--quiet") o.quiet = true;
        else if (a == "--export") o.exportFile = value();
        else if (a == "--json") o.jsonFile = value();
        else if (a == "--report") {
            o.report = true;
            // The row is optional, so the next argument is looked at first and taken only if it
            // does not start with a dash. In "--report --quiet" no row is taken and --quiet is
            // read as an option on the next turn.
            if (i + 1 < argc && argv[i + 1][0] != '-') o.reportRow = integer(argv[++i], "--report", 0, 100000000);
        } else if (a == "--series") {
            // value() is called twice, and the order of the two statements fixes the order on the
            // command line: the row first, then the file.
            o.seriesRow = integer(value(), "--series", 0, 100000000);
            o.seriesFile = value();
        } else if (a == "--param") {
            std::string v = value();
            // Splits at the first equals sign and refuses an empty name. The text after it must be
            // a number; whether the formula has the parameter and allows the value is decided in
            // main.
            std::size_t eq = v.find('=');
            if (eq == std::string::npos || eq == 0) fail("--param takes NAME=VALUE, not '" + v + "'");
            o.params.emplace_back(v.substr(0, eq), number(v.substr(eq + 1), "--param " + v.substr(0, eq)));
        } else if (a == "--optimize" || a == "--optimise") {
            std::string v = value();
            // Each position is searched for only if the one before was found, so a missing sign
            // carries npos through to the single test below. For "N=5:20:5" the positions are 1, 3
            // and 6, which gives the name N, start 5, end 20 and step 5.
            std::size_t eq = v.find('=');
            std::size_t c1 = eq == std::string::npos ? eq : v.find(':', eq);
            std::size_t c2 = c1 == std::string::npos ? c1 : v.find(':', c1 + 1);
            if (eq == std::string::npos || eq == 0 || c1 == std::string::npos || c2 == std::string::npos)
                fail("--optimize takes NAME=START:END:STEP, not '" + v + "'");
            Options::Range r{v.substr(0, eq), number(v.substr(eq + 1, c1 - eq - 1), a), number(v.substr(c1 + 1, c2 - c1 - 1), a),
                             number(v.substr(c2 + 1), a)};
            // A step of zero would never get from START to END. END may equal START, which leaves
            // a single value to try.
            if (r.step <= 0) fail("--optimize needs a step above zero");
            if (r.end < r.start) fail("--optimize needs END not below START");
            o.optimise.push_back(r);
        } else {
            fail("unknown option '" + a + "' (see --help)");
        }
    }
    // Each comparison adds 0 or 1, so the sum counts how many kinds of formula were named. Neither
    // none nor two of them would tell main which evaluation to start.
    int runs = !o.formula.empty() + !o.composite.empty() + !o.combination.empty();
    if (runs != 1) fail("give one of --formula, --composite and --combination (see --help)");
    // The closing slash is added because names are appended directly to the directory, as main
    // does with "backtor/" in its messages.
    if (!o.userDir.empty() && o.userDir.back() != '/') o.userDir += '/';
    return o;
}

// Formats done/total and the elapsed time as minutes and seconds, dropping fractions of a second.
// Hours are not split off: 75 seconds show as 01:15 and 3700 seconds as 61:40.
std::string progressText(int done, float total, double seconds) {
    char b[96];
    int s = static_cast<int>(seconds);
    std::snprintf(b, sizeof b, "%ld/%.f %02d:%02d", static_cast<long>(done), static_cast<double>(total), s / 60, s % 60);
    return b;
}

// What the run reports beside its results: jobs whose bars were capped, items left out.
void printNotices(const std::vector<RunNotice>& notices) {
    // A large universe can give a notice for very many jobs, so the first 20 are printed and the
    // rest are only counted in a closing line.
    const std::size_t shown = 20;
    for (std::size_t i = 0; i < notices.size() && i < shown; ++i) {
        const RunNotice& n = notices[i];
        std::string job = std::to_string(n.job.market) + ":" + std::string(fieldText(n.job.code));
        // Each kind uses its own fields of the notice: the bar counts belong to BarsCapped and the
        // item number to ItemSkipped. Items are numbered from 0 internally and shown from 1.
        switch (n.kind) {
            case NoticeKind::BarsCapped:
                std::fprintf(stderr,
                             "kvt-backtest: %s: evaluated %d of %d bars (a bar-by-bar calculation keeps the last %d)\n",
                             job.c_str(), n.evaluated, n.available, barCap);
                break;
            case NoticeKind::ItemSkipped:
                std::fprintf(stderr, "kvt-backtest: combination item %d (%s) skipped: its formula cannot be found\n",
                             n.item + 1, job.c_str());
                break;
            case NoticeKind::ItemNotFound:
                std::fprintf(stderr, "kvt-backtest: %s: no combination item is this job's; not evaluated\n",
                             job.c_str());
                break;
        }
    }
    if (notices.size() > shown) std::fprintf(stderr, "kvt-backtest: … and %zu more notices\n", notices.size() - shown);
}

// Puts three tables into one file, each with a title line and its own column headings and parted
// by a blank line. A reader of the file has to split it at those blank lines, as the number of
// columns changes between tables.
void writeSeries(const std::string& path, const SeriesResult& series) {
    std::ostringstream out;
    auto stamp = [](const DateStamp& s) {
        char b[32];
        std::snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute, s.second);
        return std::string(b);
    };
    out << "capital curve\nstamp,kind,profit,capital_after\n";
    for (const TradeSignal& t0 : series.capitalCurve) {
        TradeSignal t = t0;
        // Fixed notation is switched on for the capital alone, as the stream's default of six
        // significant digits would turn 1234567.5 into 1.23457e+06. It is switched off again after
        // the line, or the profit of the next row would change its format too.
        out << stamp(t.stamp) << ',' << t.kind << ',' << t.profit << ',' << std::fixed << t.capitalAfter << '\n';
        out.unsetf(std::ios::fixed);
    }
    out << "\nfloating profit\nstamp,long_quantity,long_cost,short_quantity,short_cost,settlement,floating\n";
    for (const FloatRecord& f0 : series.floatSeries) {
        FloatRecord f = f0;
        out << stamp(f.stamp) << ',' << f.longQuantity << ',' << f.longCost << ',' << f.shortQuantity << ','
            << f.shortCost << ',' << f.settlement << ',' << f.floating << '\n';
    }
    out << "\nmonthly profit\nmonth,profit\n";
    for (const auto& [month, value] : series.monthlyPnl) out << month << ',' << value << '\n';
    // The text is complete in memory before the file is touched, and a failed write ends the run
    // with status 4.
    if (!writeWholeFile(toGbk(path, "the series path"), out.str())) failWrite(path);
}

}  // namespace

// Runs in a fixed order: options, directories, data, callbacks and formula library, then the
// scheme and the formula entry, the checks a start needs, the run itself, and last the outputs.
// Later steps depend on the globals set by earlier ones, such as HostDataCallback, calcInterface,
// priceAdjustMode and the composite and combination modes. Mistakes in options and names end with
// status 2, a refused start with 3 and a failed write with 4.
int main(int argc, char** argv) {
    Options opt = parse(argc, argv);
    hostdata::Directories dirs = hostdata::chooseDirectories(
        {opt.dataDir, opt.formulasDir, opt.userDir}, hostdata::DirectoryEnvironment::ofProcess(),
        {KVT_SAMPLE_DIR, KVT_FORMULAS_DIR});
    // The chosen paths replace the options, so loading and error messages further down use the
    // directory really taken, also when it came from the environment or a default.
    opt.dataDir = dirs.data.path, opt.formulasDir = dirs.formulas.path, opt.userDir = dirs.user.path;

    hostdata::MarketData data;
    if (!data.load(opt.dataDir)) fail("no instrument table in " + opt.dataDir);
    // Bar files are parsed as the run asks for them: what they report is shown after it.
    std::size_t dataShown = 0;
    auto printData = [&] {
        for (const hostdata::LoadMessage& m : data.messagesFrom(dataShown, dataShown))
            std::fprintf(stderr, "kvt-backtest: data: %s\n", m.text.c_str());
    };
    printData();
    // The callbacks are plain functions held in globals, so the server they are to serve is made
    // known through activate. The server is built on data; both are locals of main and outlive the
    // engine declared further down.
    hostdata::HostServer server(data);
    hostdata::HostServer::activate(&server);
    HostDataCallback = hostdata::HostServer::dataCallback;
    HostServiceCallback = hostdata::HostServer::serviceCallback;
    calc::FormulaLibrary library;
    library.load(opt.formulasDir, dirs.userFormulas());
    // Formulas that failed to load are reported without ending the run, since the one asked for
    // may still be there. If it is not, the lookup below fails by name.
    for (const std::string& e : library.loadErrors()) std::fprintf(stderr, "kvt-backtest: formula: %s\n", e.c_str());
    for (const std::string& n : library.loadNotices()) std::fprintf(stderr, "kvt-backtest: formula: %s\n", n.c_str());
    // The global holds a bare pointer to a local of main, so library has to stay in scope for as
    // long as the engine may calculate.
    calcInterface = &library;
    installPrompter(std::make_shared<ConsolePrompter>(opt.yes));

    // The formula.
    int type = -1;
    if (!opt.type.empty()) {
        if (opt.type == "indicator") type = 0;
        else if (opt.type == "condition") type = 1;
        else if (opt.type == "expert") type = 2;
        else fail("--type is indicator, condition or expert");
    }
    tag_INDEXINFO* info = nullptr;
    if (!opt.formula.empty()) {
        std::string gbkName = toGbk(opt.formula, "the formula name");
        // Types are tried in the order indicator, condition, expert, and the first hit ends the
        // loop. A name that exists both as an indicator and as an expert gives the indicator
        // unless --type asks for the other.
        for (int t = 0; t < 3 && !info; ++t)
            if (type < 0 || type == t) info = library.GetIndexInfo(static_cast<std::uint8_t>(t), gbkName.data());
        if (!info) fail("no formula named '" + opt.formula + "' in " + opt.formulasDir);
    }
    std::string userGbk = toGbk(opt.userDir, "the user directory");

    // The scheme: the file, else the default, then the options.
    SchemeRecord scheme = defaultSchemeRecord();
    if (!opt.schemeFile.empty()) {
        SchemeRead read = readSchemeFile(toGbk(opt.schemeFile, "the scheme path"));
        if (!read.opened) fail("cannot open the scheme file " + opt.schemeFile);
        if (!isSchemeLoadable(read)) fail(opt.schemeFile + ": " + gbkToUtf8Lossy(badSchemeFileText()));
        scheme = read.record;
    }
    // head is a copy: the options change the copy and setHead puts it back. The lines below still
    // read period and priceAdjust from it, so it has to stay as it is until then.
    SchemeHead head = scheme.head();
    for (const auto& [o, v] : opt.schemeOptions) applySchemeOption(head, o, v);
    scheme.setHead(head);
    // The option comes first, then the period of the scheme file, then 4, the day. Only the option
    // goes through parsePeriod, which is why the refusal of periods 12 and 13 is repeated below
    // for a period from the file.
    std::uint16_t period = opt.period.empty() ? (opt.schemeFile.empty() ? 4 : head.period) : static_cast<std::uint16_t>(parsePeriod(opt.period));
    if (opt.period.empty() && (period == 12 || period == 13)) fail("second-based periods cannot be evaluated");
    if (!opt.adjust.empty()) {
        if (opt.adjust == "none") priceAdjustMode = 0;
        else if (opt.adjust == "forward") priceAdjustMode = 1;
        else if (opt.adjust == "backward") priceAdjustMode = 2;
        else fail("--adjust takes none, forward or backward");
    } else if (!opt.schemeFile.empty()) {
        // Without --adjust the file's mode applies, held to 2 at most because the modes are 0 to
        // 2. With neither option nor file, priceAdjustMode keeps the value it already had.
        priceAdjustMode = std::min<std::uint16_t>(head.priceAdjust, 2);
    }
    // --instruments comes before --universe, and either one replaces the instruments of a scheme
    // file. The default universe applies only when there is no scheme file, so a file's own list
    // is kept otherwise.
    if (!opt.instruments.empty()) {
        std::vector<InstrumentRef> list;
        std::size_t start = 0;
        // Cuts the list at its commas and passes over empty items, so "0:000001,,1:600000" and a
        // trailing comma do no harm. A list of nothing but commas sets no instruments at all,
        // which is left to the selection check further down.
        while (start <= opt.instruments.size()) {
            std::size_t comma = opt.instruments.find(',', start);
            std::string item = opt.instruments.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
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
    FormulaEntry entry = zeroed<FormulaEntry>();
    // The start time in seconds serves as the formula's id. The same id goes into the row template
    // after the run, where it is used to build the rows from this run's results, so it has to
    // survive the rebuilding of entry below.
    entry.id = static_cast<std::uint32_t>(localNow().epochSeconds);
    RowView view = RowView::Instruments;
    int mode = 0;  // 0 single, 1 composite, 2 combination
    if (!opt.combination.empty()) {
        // The composites are loaded for a combination as well, because its list is later built
        // from the combination items together with the composite formulas.
        readComposites(composites, userGbk);
        readCombination(combinations, userGbk, toGbk(opt.combination, "the combination name"));
        if (combinations.combinationItems.empty())
            fail("no combination named '" + opt.combination + "' (or it is empty) in " + opt.userDir + "backtor/");
        combinationMode = 1;
        mode = 2;
        view = RowView::Combination;
        setFieldText(entry.shortName, toGbk(opt.combination, "the combination name"));
    } else if (!opt.composite.empty()) {
        readComposites(composites, userGbk);
        std::string name = toGbk(opt.composite, "the composite name");
        for (std::size_t i = 0; i < composites.compositeFormulas.size(); ++i)
            if (fieldEquals(composites.compositeFormulas[i].name, name)) compositeIndex = static_cast<int>(i);
        if (compositeIndex < 0) fail("no composite formula named '" + opt.composite + "' in " + opt.userDir + "backtor/");
        compositeMode = 1;
        compositePeriod = period;
        mode = 1;
        entry.type = formulaComposite;
        entry.number = compositeIndex;
        entry.period = period;
        setFieldText(entry.shortName, name);
    }
    // Applies to --formula only. The entry is replaced by one made from the formula's description,
    // then overlaid with the --param values and --optimize ranges; the id is passed through so
    // that it stays the same.
    if (info) {
    entry = formulaEntryOf(*info, entry.id, period);
    // Finds a parameter by name, ignoring case, and ends the run if there is none. The loops below
    // can therefore use the returned index without testing it.
    auto paramIndex = [&](const std::string& name) {
        for (int k = 0; k < info->paramCount; ++k)
            if (strcasecmp(info->params[k].name, name.c_str()) == 0) return k;
        fail("formula '" + opt.formula + "' has no parameter '" + name + "'");
    };
    for (const auto& [name, value] : opt.params) {
        int k = paramIndex(name);
        if (value < info->params[k].minimum || value > info->params[k].maximum)
            fail("parameter " + name + " must lie between " + std::to_string(info->params[k].minimum) + " and " +
                 std::to_string(info->params[k].maximum));
        entry.params[k].value = static_cast<float>(value);
    }
    for (const Options::Range& r : opt.optimise) {
        int k = paramIndex(r.name);
        // Testing START against the minimum and END against the maximum covers the whole range,
        // because parse has already refused an END below START.
        if (r.start < info->params[k].minimum || r.end > info->params[k].maximum)
            fail("--optimize " + r.name + " must lie between " +
                 std::to_string(info->params[k].minimum) + " and " +
                 std::to_string(info->params[k].maximum));
        ParamRange& p = entry.params[k];
        p.optimise = 1;
        p.minimum = static_cast<float>(r.start);
        p.maximum = static_cast<float>(r.end);
        p.step = static_cast<float>(r.step);
    }
    // Remembers whether there is anything to vary. After the run this marker decides whether a
    // single formula is listed by parameter set or by instrument.
    entry.optimiseMarker = hasParamsToOptimise(entry) ? 1 : 0;
    }
    bool tradable = info && (info->flags & indexFlagTradable) != 0;
    tradableSelected = tradable ? 1 : 0;
    // A tradable formula runs bar by bar when the option asks for it or when its own flag does, so
    // leaving out --barwise does not switch the flag off. For other formulas the value is 0.
    tradableBarwise = tradable && (opt.barwise || (info->flags & indexFlagBarwise)) ? 1 : 0;
    if (opt.barwise && !tradable) fail("--barwise applies to tradable formulas only");
    // An indicator that is not tradable only yields lines, so it needs a condition to tell when to
    // enter. For every other kind of run a given --condition is refused further down instead of
    // being ignored.
    if (info && info->type == formulaIndicator && !tradable) {
        if (opt.condition.empty()) fail("an indicator needs --condition \"LINEA OP LINEB|CONSTANT\"");
        std::vector<std::string> t;
        std::size_t s = 0;
        // Splits at blanks and drops empty pieces, so extra spaces do no harm. "CLOSE > 10" gives
        // three words and "CLOSE turn-up" two.
        while (s < opt.condition.size()) {
            std::size_t e = opt.condition.find(' ', s);
            std::string w = opt.condition.substr(s, e == std::string::npos ? std::string::npos : e - s);
            if (!w.empty()) t.push_back(w);
            if (e == std::string::npos) break;
            s = e + 1;
        }
        if (t.size() < 2 || t.size() > 3) fail("--condition takes \"LINEA OP LINEB|CONSTANT\"");
        entry.conditionLineA = static_cast<std::int16_t>(parseLine(t[0], *info, false).index);
        entry.conditionOp = static_cast<std::int16_t>(parseOperator(t[1]));
        // Operators 0 to 4 compare line A with something, so the third word is required here.
        if (entry.conditionOp <= 4) {
            if (t.size() != 3) fail("the operator needs a second line or a constant");
            LineChoice b = parseLine(t[2], *info, true);
            // A line index of -1 marks that the comparison is with conditionConstant. For a line
            // the index is stored, and the constant stays at its 0.
            entry.conditionLineB = static_cast<std::int16_t>(b.constant ? -1 : b.index);
            entry.conditionConstant = b.value;
        } else {
            entry.conditionLineB = -1;
        }
    } else if (!opt.condition.empty()) {
        fail("--condition applies to technical indicators only");
    }

    // The check reads the entry and the scheme through pointers, so both have to be complete by
    // now, instruments and closing rules included.
    SelectionState selection{true, tradable, mode == 1, &entry, &scheme};
    // A combination is not checked this way, since every item brings its own scheme; it counts as
    // valid here and the loop below looks at the margin of each item.
    switch (mode == 2 ? SelectionCheck::Valid : checkFormulaSelection(selection)) {
        case SelectionCheck::NoInstrument: fail("no instrument to evaluate (--instruments or --universe)");
        case SelectionCheck::NoClosingRule:
            fail("this formula needs a closing rule: --max-loss, --max-profit or --target-period");
        case SelectionCheck::StartAfterEnd: fail("the start date lies after the end date");
        case SelectionCheck::NoMargin: fail("the futures margin must be above 0 % (--margin)");
        default: break;
    }
    // The mode test sits in the loop condition, so the loop does nothing outside combinations. One
    // unusable margin refuses the whole run before it starts, and the message counts items from 1.
    for (std::size_t i = 0; mode == 2 && i < combinations.combinationItems.size(); ++i) {
        SchemeHead itemHead = zeroed<SchemeHead>();
        loadItemSettings(itemHead, combinations.combinationItems[i]);
        if (!isMarginUsable(itemHead.futuresMargin))
            fail("item " + std::to_string(i + 1) + " of the combination has a futures margin of " +
                 std::to_string(itemHead.futuresMargin) + " %; it must be above 0 %");
    }

    // The run. The evaluation's head carries no period or adjust mode.
    scheme.editHead([](SchemeHead& h) { h.period = h.priceAdjust = 0; });
    // Installed only now, so Ctrl-C during loading still ends the process at once. From here on it
    // ends the wait early, and what has been evaluated so far is still printed.
    std::signal(SIGINT, onInterrupt);
    CEvalEngin engine;
    // The scheme and the formula are handed over before the start. The start call has to match the
    // mode whose globals were set above.
    engine.SetScheme(scheme.data(), scheme.size());
    engine.SetFormula(entry);
    int answer = mode == 2 ? engine.StartCombination() : mode == 1 ? engine.StartComposite() : engine.StartSingle();
    if (answer != 1) {
        std::fprintf(stderr, "kvt-backtest: the evaluation did not start (refused)\n");
        return 3;
    }
    // The moving bar rewrites its line with a carriage return, which only makes sense on a
    // terminal. When standard error goes to a file, only the closing line is written.
    bool tty = isatty(2);
    auto started = std::chrono::steady_clock::now();
    // Each turn waits at most 100 ms for the end, which sets both the pace of the redrawing and
    // the longest delay before an interrupt is noticed.
    while (!engine.waitForCompletion(std::chrono::milliseconds(100)) && !interrupted) {
        if (tty) {
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            float total = jobsTotal.load();
            int done = jobsDone.load();
            // A total of 0 gives an empty bar instead of a division by zero, and the cap at 1
            // keeps width - filled from going negative. With 45 of 60 jobs done, 30 * 0.75 is cut
            // to 22 signs.
            int width = 30, filled = total > 0 ? static_cast<int>(width * std::min(1.0f, done / total)) : 0;
            std::fprintf(stderr, "\r[%s%s] %s", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                         std::string(static_cast<std::size_t>(width - filled), ' ').c_str(), progressText(done, total, s).c_str());
        }
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Called after a normal end as well as after an interrupt, and before the results are read
    // below.
    engine.Stop();
    // Blanks out the bar so that no remains of it stand behind the closing line.
    if (tty) std::fprintf(stderr, "\r%s\r", std::string(60, ' ').c_str());
    std::fprintf(stderr, "kvt-backtest: %s%s\n", progressText(jobsDone.load(), jobsTotal.load(), seconds).c_str(),
                 interrupted ? " (interrupted; the results so far)" : "");
    printNotices(engine.results.notices);
    // Bar files are parsed while the run asks for them, so messages about them can only be shown
    // now.
    printData();

    // The rows and outputs.
    if (mode == 0 && entry.optimiseMarker) view = RowView::ParameterSets;
    // Used for a single formula only, where it tells buildRows which formula the rows are for. Its
    // id, type and number have to be those of the entry the engine was given.
    EvalJob rowTemplate{};
    rowTemplate.formulaId = entry.id;
    rowTemplate.type = entry.type;
    rowTemplate.number = entry.number;
    rowTemplate.keyMask = runTemplateMask;
    // A composite or combination run takes all results without a template.
    RowMap rows = mode == 0 ? buildRows(rowTemplate, view, engine.results.resultMap, engine.results.signalMap)
                            : buildAllRows(engine.results.resultMap, engine.results.signalMap);
    std::string formulaName(fieldText(entry.shortName));
    PeriodTable periods;
    host::fetchPeriodTable(periods);
    ListTexts list = mode == 2 ? combinationList(rows, {&combinations.combinationItems, &composites.compositeFormulas, &periods})
                               : mainList(view, rows, formulaName);
    if (!opt.quiet) printTable(list);
    // Finds a row by its position in rows, counted from 0, where the summary row stands. The
    // pointer leads into rows, so rows must not change while it is in use; outside the range the
    // result is null, which both callers test.
    auto rowAt = [&](int index) -> const std::pair<const EvalJob, EvalResult>* {
        if (index < 0 || index >= static_cast<int>(rows.size())) return nullptr;
        auto it = rows.begin();
        std::advance(it, index);
        return &*it;
    };
    if (opt.report) {
        // Row 1 is the first after the summary. Only when no number was given does the report fall
        // back to row 0; a number outside the list is an error.
        int index = opt.reportRow >= 0 ? opt.reportRow : 1;
        auto row = rowAt(index);
        if (!row && opt.reportRow < 0) row = rowAt(0);
        if (!row) fail("--report: there is no row " + std::to_string(index));
        std::printf("\n%s", gbkToUtf8Lossy(reportText(row->second)).c_str());
    }
    // Writes the same texts that printTable shows, and does so even when --quiet keeps them off
    // the screen.
    if (!opt.exportFile.empty()) {
        if (!writeExport(toGbk(opt.exportFile, "the export path"), list)) failWrite(opt.exportFile);
        std::fprintf(stderr, "kvt-backtest: wrote %s\n", opt.exportFile.c_str());
    }
    if (!opt.seriesFile.empty()) {
        auto row = rowAt(opt.seriesRow);
        // The series are worked out from the bars of one job, so the summary row and rows whose
        // market is 0xFFFF are turned away.
        if (!row || isSummaryRow(row->first) || row->first.market == 0xFFFF)
            fail("--series takes the number of an instrument row (the summary row is 0)");
        // On the bars the job ran on, with the job's own settings (a combination item's).
        const EvalJob& key = row->first;
        // A job without signals has no entry in the map. It gets the empty list, so its series are
        // still worked out and written.
        auto found = engine.results.signalMap.find(key);
        static const std::vector<TradeSignal> none;
        SeriesResult series =
            seriesOfJob(engine.runContext(), key, found == engine.results.signalMap.end() ? none : found->second);
        writeSeries(opt.seriesFile, series);
        std::fprintf(stderr, "kvt-backtest: wrote %s\n", opt.seriesFile.c_str());
    }
    if (!opt.jsonFile.empty()) {
        // With "-" the JSON goes to standard output behind the list and the report, so output that
        // is to be JSON alone needs --quiet and no --report.
        std::string json = hostapp::backtestJson(scheme, entry, engine.results, rows, view);
        if (opt.jsonFile == "-") std::fwrite(json.data(), 1, json.size(), stdout);
        else writeOutput(opt.jsonFile, json);
    }
    // The list, the report and "--json -" went to standard output: a full disk there fails too.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) failWrite("the standard output");
    // Takes back the pointer to server before main returns and the local is destroyed.
    hostdata::HostServer::activate(nullptr);
    return 0;
}
