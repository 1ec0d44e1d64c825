// Benchmarks. Every measurement is printed as it is made, on its own line as
// "BENCH <name> <value> <unit>"; at the end a table puts each figure of the engine beside the
// reference it is judged by, a ratio measured in the same run, its target and whether it met it,
// followed by one "FIGURE <name> <value> <unit> ratio=<r> target=<t> result=<pass|fail|n/a>" line
// per figure for scripts.
//
// The reference of the grid figures is a plain single-thread loop over the same bars
// (plain_crossover.h), in this process and as a process of its own. The machines this runs on are
// shared and noisy: each figure is the best (the least) of several runs, and the runs of figures
// compared with each other take turns, so that a busy moment weighs on both sides alike.
//
// usage: kvt-bench [--data DIR] [--sample DIR] [--formulas DIR] [--backtest EXE]
//                  [--csv-only EXE] [--plain EXE]
//                  [--only memory|grid|explorer|extdata|analysis|cluster]
// Exit status 0 when every figure could be measured (a missed target is no failure of the bench),
// 1 when a run failed or the plain loop and the engine disagree on a trade count.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/run_analysis.h"
#include "core/engine/eval_engine.h"
#include "core/engine/job_setting.h"
#include "core/explorer/explorer_list.h"
#include "core/explorer/explorer_start.h"
#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_refresh.h"
#include "core/facade/host_facade.h"
#include "core/platform/clock.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/run/eval_run.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/catalogue.h"
#include "host/calc/formula_library.h"
#include "host/cli/walk_forward_mode.h"
#include "host/data/bar_csv.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "plain_crossover.h"

using namespace kvt;
using Clock = std::chrono::steady_clock;

namespace {

std::string dataDir = "data/sample/day/74";
std::string sampleDir = "data/sample";
std::string formulasDir = "formulas";
std::string backtestPath = KVT_BACKTEST_PATH;
std::string csvOnlyPath = KVT_BENCH_CSV_PATH;
std::string plainPath = KVT_BENCH_PLAIN_PATH;

// Set when a figure could not be measured, or measured something else than it says.
bool benchFailed = false;

void report(const char* name, double value, const char* unit) {
    std::printf("BENCH %s %.6g %s\n", name, value, unit);
    std::fflush(stdout);
}

double secondsSince(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// The least of the times measured so far: on a shared machine every other figure is some run
// slowed down by someone else.
class Best {
public:
    void add(double seconds) {
        m_best = std::min(m_best, seconds);
        ++m_runs;
    }
    double seconds() const { return m_best; }
    int runs() const { return m_runs; }

private:
    double m_best = 1e300;
    int m_runs = 0;
};

// ---- The table ----

enum class Aim { None, AtMost, Below, AtLeast };

struct Figure {
    std::string name;   // the machine-readable name
    std::string label;  // what the table says
    double value = 0;
    std::string unit;  // "s" is printed as a time
    int runs = 1;
    std::optional<double> ratio;  // against the figure's reference, measured in the same run
    Aim aim = Aim::None;
    double target = 0;     // what the ratio (or, without a ratio, the value) is held to
    std::string note;      // said after the result
    bool measured = true;  // false: the figure could not be taken as it is meant
};

std::vector<Figure> figures;

std::string timeText(double seconds) {
    char b[32];
    if (seconds < 1e-3)
        std::snprintf(b, sizeof b, "%.1f us", seconds * 1e6);
    else if (seconds < 1)
        std::snprintf(b, sizeof b, "%.2f ms", seconds * 1e3);
    else
        std::snprintf(b, sizeof b, "%.3f s", seconds);
    return b;
}

std::string valueText(const Figure& f) {
    if (f.unit == "s") return timeText(f.value);
    char b[48];
    std::snprintf(b, sizeof b, "%.4g %s", f.value, f.unit.c_str());
    return b;
}

std::string targetText(const Figure& f, bool machine) {
    if (f.aim == Aim::None) return machine ? "none" : "-";
    char b[48];
    const char* op = f.aim == Aim::AtMost ? "<=" : f.aim == Aim::Below ? "<" : ">=";
    if (f.ratio || f.unit != "s")
        std::snprintf(b, sizeof b, "%s%.1fx", op, f.target);
    else if (machine)
        std::snprintf(b, sizeof b, "%s%gs", op, f.target);
    else
        std::snprintf(b, sizeof b, "%s%s", op, timeText(f.target).c_str());
    return b;
}

// "pass", "fail", or "n/a" for a figure without target or not measured as meant.
std::string resultText(const Figure& f) {
    if (f.aim == Aim::None || !f.measured) return "n/a";
    double x = f.ratio ? *f.ratio : f.value;
    bool pass = f.aim == Aim::AtMost  ? x <= f.target
                : f.aim == Aim::Below ? x < f.target
                                      : x >= f.target;
    return pass ? "pass" : "fail";
}

void printTable() {
    std::printf("\n%-58s %12s %9s %9s  %s\n", "figure (best of the runs)", "value", "ratio",
                "target", "result");
    std::printf("%s\n", std::string(100, '-').c_str());
    for (const Figure& f : figures) {
        std::string label = f.label + " [" + std::to_string(f.runs) + "]";
        char ratio[32] = "-";
        if (f.ratio) std::snprintf(ratio, sizeof ratio, "%.2fx", *f.ratio);
        std::printf("%-58s %12s %9s %9s  %s%s%s\n", label.c_str(), valueText(f).c_str(), ratio,
                    targetText(f, false).c_str(), resultText(f).c_str(), f.note.empty() ? "" : "  ",
                    f.note.c_str());
    }
    std::printf(
        "[n]: the runs of which the figure is the best. Ratios: the figure's time over its "
        "reference's,\nmeasured in this run; for the scaling, one worker's time over eight "
        "workers'.\n\n");
    for (const Figure& f : figures) {
        char ratio[32] = "none";
        if (f.ratio) std::snprintf(ratio, sizeof ratio, "%.6g", *f.ratio);
        std::printf("FIGURE %s %.6g %s ratio=%s target=%s result=%s\n", f.name.c_str(), f.value,
                    f.unit.c_str(), ratio, targetText(f, true).c_str(), resultText(f).c_str());
    }
    std::fflush(stdout);
}

// ---- Data ----

std::vector<BarRecord> randomWalk(int n) {
    std::mt19937 rng(42);
    std::normal_distribution<float> step(0.0f, 0.01f);
    std::vector<BarRecord> bars(static_cast<std::size_t>(n));
    float price = 100;
    for (int i = 0; i < n; ++i) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(20000101);
        b.open = price;
        price *= std::exp(step(rng));
        b.close = price;
        b.high = std::max(+b.open, +b.close) * 1.002f;
        b.low = std::min(+b.open, +b.close) * 0.998f;
        b.volume = 1e6f;
        bars[static_cast<std::size_t>(i)] = b;
    }
    return bars;
}

// Minute bars of a trading day from 09:31 to 11:30 and 13:01 to 15:00, weekdays from
// 2 January 2023 on, priced by a random walk. Made the same on every machine: the generator's
// sequence is fixed by the standard and the steps are made from it here.
std::vector<BarRecord> minuteWalk(int n) {
    std::mt19937 rng(20230102);
    std::vector<BarRecord> bars;
    bars.reserve(static_cast<std::size_t>(n));
    int days = 0;  // days since Monday 2 January 2023
    double price = 100;
    while (static_cast<int>(bars.size()) < n) {
        int weekday = days % 7;  // 0 Monday
        if (weekday < 5) {
            // The calendar date of day `days`, by whole months.
            int year = 2023, month = 1, day = 2 + days;
            auto monthDays = [](int y, int m) {
                static const int length[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
                return length[m - 1] + (m == 2 && leap ? 1 : 0);
            };
            while (day > monthDays(year, month)) {
                day -= monthDays(year, month);
                if (++month > 12) month = 1, ++year;
            }
            for (int k = 0; k < 240 && static_cast<int>(bars.size()) < n; ++k) {
                int minutes = k < 120 ? 9 * 60 + 31 + k : 13 * 60 + 1 + (k - 120);
                BarRecord b{};
                b.stamp = DateStamp::fromDate(year * 10000 + month * 100 + day);
                b.stamp.hour = static_cast<std::uint8_t>(minutes / 60);
                b.stamp.minute = static_cast<std::uint8_t>(minutes % 60);
                // A step of up to ±0.1 %.
                double step = (static_cast<double>(rng()) / 4294967295.0 - 0.5) * 0.002;
                b.open = static_cast<float>(price);
                price *= 1 + step;
                b.close = static_cast<float>(price);
                b.high = std::max(b.open, b.close) * 1.0005f;
                b.low = std::min(b.open, b.close) * 0.9995f;
                b.volume = 1e5f;
                b.amount = b.volume * b.close;
                bars.push_back(b);
            }
        }
        ++days;
    }
    return bars;
}

tag_INDEXINFO* formula(calc::FormulaLibrary& lib, int type, const char* name) {
    std::string n = name;
    tag_INDEXINFO* info = lib.GetIndexInfo(static_cast<std::uint8_t>(type), n.data());
    if (!info) {
        std::fprintf(stderr, "kvt-bench: formula %s is missing from %s\n", name,
                     formulasDir.c_str());
        std::exit(1);
    }
    return info;
}

struct Lines {
    CCalcBase* calc;
    std::vector<float*> buffers;
    Lines(CCalcBase* c, int lines, int n) : calc(c), buffers(100, nullptr) {
        for (int k = 0; k < lines; ++k) buffers[static_cast<std::size_t>(k)] = c->NewLineBuffer(n);
    }
    ~Lines() {
        for (float* b : buffers) calc->DeleteLineBuffer(b);
    }
};

// ---- The formula library alone ----

// MACD(12,26,9) over a million bars: bar evaluations per second of one calculation.
void macdMillion(calc::FormulaLibrary& lib) {
    const int n = 1000000;
    std::vector<BarRecord> bars = randomWalk(n);
    tag_INDEXINFO* info = formula(lib, 0, "MACD");
    CCalcBase* calc = lib.NewOneCalc(1, 0);
    calc->SetData("", 0, 4, bars.data(), n, 0, 0);
    {
        Lines lines(calc, info->lineCount, n);
        double best = 1e9;
        for (int rep = 0; rep < 5; ++rep) {
            auto t0 = Clock::now();
            calc->Calc(0, static_cast<std::int16_t>(info->number), lines.buffers.data(), 0, nullptr,
                       0);
            best = std::min(best, secondsSince(t0));
        }
        report("macd_1m_bars", n / best, "bar-evaluations/s");
    }
    lib.DelOneCalc(calc);
}

// A formula function over a million bars, computed afresh (no kept result) by a new calculation
// object each run, against a plain loop that computes the same values over the same bars; the
// checksum of both must agree.
template <typename Plain>
void functionMillion(const std::vector<BarRecord>& source, const char* name, const char* formula,
                     Plain plain) {
    std::vector<BarRecord> bars = source;
    const int n = static_cast<int>(bars.size());
    calc::FormulaDef def;
    def.shortName = name;
    def.description = name;
    def.source = formula;
    calc::CompileResult compiled = calc::compileFormula(formula, {});
    if (!compiled.ok()) {
        std::fprintf(stderr, "kvt-bench: %s: %s\n", formula,
                     calc::describe(compiled.errors[0]).c_str());
        benchFailed = true;
        return;
    }
    def.program = std::move(compiled.program);
    std::vector<calc::FormulaDef> defs;
    defs.push_back(std::move(def));
    calc::FormulaLibrary lib;
    lib.load(std::move(defs));
    Best engine, loop;
    double engineSum = 0, plainSum = 0;
    std::vector<double> values(bars.size());
    for (int rep = 0; rep < 5; ++rep) {
        CCalcBase* calc = lib.NewOneCalc(1, 0);
        calc->SetData("", 0, 4, bars.data(), n, 0, 0);
        {
            Lines lines(calc, 1, n);
            auto t0 = Clock::now();
            calc->Calc(0, 0, lines.buffers.data(), 0, nullptr, 0);
            engine.add(secondsSince(t0));
            engineSum = 0;
            for (int i = 0; i < n; ++i)
                if (!isInvalidValue(lines.buffers[0][i])) engineSum += lines.buffers[0][i];
        }
        lib.DelOneCalc(calc);
        auto t0 = Clock::now();
        plain(bars, values);
        loop.add(secondsSince(t0));
        plainSum = 0;
        for (double v : values)
            if (!std::isnan(v)) plainSum += static_cast<float>(v);
    }
    bool same = std::fabs(engineSum - plainSum) <= 1e-6 * std::fabs(plainSum) + 1e-3;
    std::string figure = std::string(name) + "_1m_bars";
    report(figure.c_str(), n / engine.seconds(), "bar-evaluations/s");
    figures.push_back(
        {figure, std::string(formula) + " over 1,000,000 bars", engine.seconds(), "s",
         engine.runs(), engine.seconds() / loop.seconds(), Aim::None, 0,
         same ? "against a plain loop of the same values" : "values differ from the plain loop's",
         same});
    if (!same) benchFailed = true;
}

void plainValueWhen(const std::vector<BarRecord>& bars, std::vector<double>& out) {
    double last = std::nan("");
    for (std::size_t i = 0; i < bars.size(); ++i) {
        if (bars[i].close > bars[i].open) last = bars[i].close;
        out[i] = last;
    }
}

// SAR(10,2,20) as the formula language defines it.
void plainSar(const std::vector<BarRecord>& bars, std::vector<double>& out) {
    const int start = 9;
    const double step = 0.02, limit = 0.2;
    std::fill(out.begin(), out.end(), std::nan(""));
    if (bars.size() <= static_cast<std::size_t>(start)) return;
    auto H = [&](int i) { return static_cast<double>(bars[static_cast<std::size_t>(i)].high); };
    auto L = [&](int i) { return static_cast<double>(bars[static_cast<std::size_t>(i)].low); };
    double hi = H(0), lo = L(0);
    for (int k = 0; k <= start; ++k) hi = std::max(hi, H(k)), lo = std::min(lo, L(k));
    bool up = H(start) - H(0) >= L(0) - L(start);
    double sar = up ? lo : hi, ep = up ? hi : lo, af = step;
    out[start] = sar;
    for (int i = start + 1; i < static_cast<int>(bars.size()); ++i) {
        double next = sar + af * (ep - sar);
        if (up) {
            next = std::min(next, L(i - 1));
            if (i - 2 >= start) next = std::min(next, L(i - 2));
            if (L(i) < next)
                next = ep, up = false, ep = L(i), af = step;
            else if (H(i) > ep)
                ep = H(i), af = std::min(af + step, limit);
        } else {
            next = std::max(next, H(i - 1));
            if (i - 2 >= start) next = std::max(next, H(i - 2));
            if (H(i) > next)
                next = ep, up = true, ep = H(i), af = step;
            else if (L(i) < ep)
                ep = L(i), af = std::min(af + step, limit);
        }
        sar = next;
        out[static_cast<std::size_t>(i)] = sar;
    }
}

// The 400 parameter combinations of the MA crossover expert over the S&P 500 series, each
// written into the shared parameter slots and computed as the engine does.
void maCrossOptimisation(calc::FormulaLibrary& lib, std::vector<BarRecord> bars) {
    int n = static_cast<int>(bars.size());
    tag_INDEXINFO* info = formula(lib, 2, "MAEXP");
    CCalcBase* calc = lib.NewOneCalc(1, 0);
    calc->SetData("", 0, 4, bars.data(), n, 0, 0);
    {
        Lines lines(calc, std::max<int>(info->lineCount, 4), n);
        double best = 1e9;
        long long combos = 0;
        for (int rep = 0; rep < 3; ++rep) {
            combos = 0;
            auto t0 = Clock::now();
            for (int fast = 2; fast <= 21; ++fast) {
                for (int slow = 25; slow <= 120; slow += 5) {
                    setParamSlot(*info, 0, 4, static_cast<float>(fast));
                    setParamSlot(*info, 1, 4, static_cast<float>(slow));
                    calc->Calc(2, static_cast<std::int16_t>(info->number), lines.buffers.data(), 0,
                               nullptr, 0);
                    ++combos;
                }
            }
            best = std::min(best, secondsSince(t0));
        }
        report("ma_cross_400_combinations_sp500", static_cast<double>(combos) * n / best,
               "bar-evaluations/s");
    }
    lib.DelOneCalc(calc);
}

// ---- The engine ----

// Raises the limit on the bars of a bar-by-bar calculation for the engine's next runs, where the
// engine has the setting (SetBarLimit); false where it has none, and then a long job runs on its
// last bars only, and says so in a notice.
template <typename Engine>
auto setBarLimit(Engine& engine, int bars, int) -> decltype(engine.SetBarLimit(bars), bool()) {
    engine.SetBarLimit(bars);
    return true;
}
template <typename Engine>
bool setBarLimit(Engine&, int, long) {
    return false;
}

// What a run left behind that the figures check.
struct RunOutcome {
    bool completed = true;
    double seconds = 0;  // from the start to the completion
    std::size_t stored = 0;
    std::map<std::pair<int, int>, int> trades;   // by the first two parameters' values
    int evaluatedBars = -1, availableBars = -1;  // of a job whose bars were capped
    bool barLimitSet = false;                    // the run was given its own bar limit
    std::map<int, int> barCounts;                // the number of results of each bar count
};

// The engine over the terminal's data: the host callbacks answer from the sample directory,
// with generated minute series beside it.
class EngineBench {
public:
    explicit EngineBench(calc::FormulaLibrary& lib) : m_server(m_data) {
        if (!m_data.load(sampleDir)) {
            std::fprintf(stderr, "kvt-bench: no sample data in %s\n", sampleDir.c_str());
            std::exit(1);
        }
        hostdata::installHost(m_server, &lib);
        installPrompter(std::make_shared<ScriptedPrompter>());  // the optimisation question: OK
    }
    ~EngineBench() { hostdata::uninstallHost(); }

    // An instrument of market 74 with n generated minute bars under the code, added before any
    // run (the data store takes no new instrument while others read it).
    InstrumentRef addMinuteSeries(const std::string& code, int n) {
        hostdata::Instrument ins;
        ins.market = hostdata::market::us;
        ins.code = code;
        ins.name = code;
        ins.kind = hostdata::InstrumentKind::Index;
        hostdata::InstrumentBars bars;
        bars.minute = minuteWalk(n);
        bars.day = hostdata::aggregate(bars.minute, hostdata::period::day);
        m_data.add(ins, std::move(bars));
        InstrumentRef r = zeroed<InstrumentRef>();
        r.market = ins.market;
        setFieldText(r.code, code);
        setFieldText(r.name, code);
        return r;
    }

    static FormulaEntry entry(calc::FormulaLibrary& lib, std::uint8_t type, const char* name) {
        return formulaEntryOf(*formula(lib, type, name), 1, 4);
    }
    static void vary(FormulaEntry& e, int k, float from, float to, float step) {
        e.params[k].optimise = 1;
        e.params[k].minimum = from;
        e.params[k].maximum = to;
        e.params[k].step = step;
    }

    std::vector<InstrumentRef> instruments(
        const std::function<bool(const hostdata::Instrument&)>& take, int n) {
        std::vector<InstrumentRef> out;
        for (int i = 0; i < m_data.size() && static_cast<int>(out.size()) < n; ++i) {
            const hostdata::Instrument& ins = m_data.at(i);
            if (!take(ins)) continue;
            InstrumentRef r = zeroed<InstrumentRef>();
            r.market = ins.market;
            setFieldText(r.code, ins.code);
            setFieldText(r.name, ins.name);
            out.push_back(r);
        }
        return out;
    }

    // One run on `workers` workers, with the engine's bar limit or `barLimit`, timed from its
    // start to its completion.
    // A run given up on is stopped after giveUpAfter and leaves completed false; any other that
    // has not completed in 10 minutes ends the bench.
    RunOutcome run(SchemeRecord& scheme, const FormulaEntry& e, int workers = workerCount,
                   int barLimit = 0,
                   std::optional<std::chrono::seconds> giveUpAfter = std::nullopt) {
        CEvalEngin engine;
        engine.SetWorkerCount(workers);
        RunOutcome out;
        if (barLimit > 0) out.barLimitSet = setBarLimit(engine, barLimit, 0);
        engine.SetScheme(scheme.data(), scheme.size());
        engine.SetFormula(e);
        auto t0 = Clock::now();
        if (engine.StartSingle() != 1) {
            std::fprintf(stderr, "kvt-bench: the run did not start\n");
            std::exit(1);
        }
        out.completed = engine.waitForCompletion(giveUpAfter.value_or(std::chrono::minutes(10)));
        out.seconds = secondsSince(t0);
        engine.Stop();
        if (!out.completed) {
            if (giveUpAfter) return out;
            std::fprintf(stderr, "kvt-bench: the run did not complete\n");
            std::exit(1);
        }
        out.stored = engine.results.resultMap.size();
        for (const auto& [job, result] : engine.results.resultMap) {
            float p0, p1;
            std::memcpy(&p0, &job.params[0], sizeof p0);
            std::memcpy(&p1, &job.params[1], sizeof p1);
            std::int32_t trades;
            std::memcpy(&trades, &result.trades[sideTotal], sizeof trades);
            out.trades[{static_cast<int>(std::lround(p0)), static_cast<int>(std::lround(p1))}] =
                trades;
            std::int32_t barCount;
            std::memcpy(&barCount, &result.barCount, sizeof barCount);
            ++out.barCounts[barCount];
        }
        for (const RunNotice& notice : engine.results.notices) {
            if (notice.kind != NoticeKind::BarsCapped) continue;
            out.evaluatedBars = notice.evaluated;
            out.availableBars = notice.available;
        }
        return out;
    }

private:
    hostdata::MarketData m_data;
    hostdata::HostServer m_server;
};

SchemeRecord sp500Scheme(EngineBench& bench) {
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20000103;
        h.endDate = 20200417;
    });
    scheme.setInstruments(
        bench.instruments([](const hostdata::Instrument& i) { return i.code == "SPX"; }, 1));
    return scheme;
}

// Whether the engine ran every grid point on the plain loop's bars and made the plain loop's
// trades: the two must do the same work for their times to be compared.
bool sameTrades(const RunOutcome& engine, const std::vector<bench::CrossoverPoint>& plain, int bars,
                const char* what) {
    if (engine.barCounts.size() != 1 || engine.barCounts.begin()->first != bars) {
        std::fprintf(stderr,
                     "kvt-bench: %s: the engine's jobs did not run on the %d bars of the "
                     "plain loop\n",
                     what, bars);
        return false;
    }
    int checked = 0, differ = 0;
    for (const bench::CrossoverPoint& p : plain) {
        auto it = engine.trades.find({p.fast, p.slow});
        int got = it == engine.trades.end() ? -1 : it->second;
        ++checked;
        if (got == p.trades) continue;
        if (++differ <= 5)
            std::fprintf(stderr,
                         "kvt-bench: %s, FAST %d SLOW %d: the engine made %d trades, the "
                         "plain loop %d\n",
                         what, p.fast, p.slow, got, p.trades);
    }
    if (engine.stored != plain.size() || differ > 0) {
        std::fprintf(stderr,
                     "kvt-bench: %s: %zu results stored for %zu grid points, %d of %d "
                     "differ in their trades\n",
                     what, engine.stored, plain.size(), differ, checked);
        return false;
    }
    return true;
}

// The 400 combinations of the MA crossover over the S&P 500: the plain loop, the engine on
// eight workers and on one, taking turns.
void engineGrid(calc::FormulaLibrary& lib, EngineBench& bench, const std::vector<BarRecord>& bars) {
    SchemeRecord scheme = sp500Scheme(bench);
    FormulaEntry e = EngineBench::entry(lib, 2, "MAEXP");
    EngineBench::vary(e, 0, 2, 21, 1);
    EngineBench::vary(e, 1, 25, 120, 5);

    Best plain, eight, one;
    std::vector<bench::CrossoverPoint> points;
    RunOutcome eightRun, oneRun;
    for (int round = 0; round < 7; ++round) {
        for (int k = 0; k < 5; ++k) {
            auto t0 = Clock::now();
            points = bench::crossoverGrid(bars);
            plain.add(secondsSince(t0));
        }
        eightRun = bench.run(scheme, e, 8);
        eight.add(eightRun.seconds);
        oneRun = bench.run(scheme, e, 1);
        one.add(oneRun.seconds);
    }
    long long trades = 0;
    for (const bench::CrossoverPoint& p : points) trades += p.trades;
    report("plain_ma_cross_400_sp500_seconds", plain.seconds(), "s");
    report("plain_ma_cross_400_sp500_trades", static_cast<double>(trades), "trades");
    report("engine_ma_cross_400_sp500_seconds", eight.seconds(), "s");
    report("engine_ma_cross_400_sp500_jobs", static_cast<double>(eightRun.stored) / eight.seconds(),
           "jobs/s");
    report("engine_1_worker_ma_cross_400_sp500_seconds", one.seconds(), "s");
    const int n = static_cast<int>(bars.size());
    bool same =
        sameTrades(eightRun, points, n, "8 workers") && sameTrades(oneRun, points, n, "1 worker");
    if (!same) benchFailed = true;
    std::string note = same ? "" : "trade counts differ from the plain loop's";

    figures.push_back({"plain_ma_cross_400_sp500", "plain loop: 400 MA crossovers, S&P 500",
                       plain.seconds(), "s", plain.runs(), 1.0, Aim::None, 0, "the reference",
                       true});
    figures.push_back({"engine_ma_cross_400_sp500_8_workers", "engine, 8 workers", eight.seconds(),
                       "s", eight.runs(), eight.seconds() / plain.seconds(), Aim::AtMost, 1.0, note,
                       same});
    figures.push_back({"engine_ma_cross_400_sp500_1_worker", "engine, 1 worker", one.seconds(), "s",
                       one.runs(), one.seconds() / plain.seconds(), Aim::AtMost, 2.0, note, same});
}

// 40 sample stocks × 100 combinations on eight workers against one.
void engineScaling(calc::FormulaLibrary& lib, EngineBench& bench) {
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20160101;
        h.endDate = 20251231;
    });
    scheme.setInstruments(bench.instruments(
        [](const hostdata::Instrument& i) { return i.kind == hostdata::InstrumentKind::Stock; },
        40));
    FormulaEntry e = EngineBench::entry(lib, 2, "MAEXP");
    EngineBench::vary(e, 0, 2, 11, 1);
    EngineBench::vary(e, 1, 25, 70, 5);
    Best eight, one;
    std::size_t stored = 0;
    for (int round = 0; round < 3; ++round) {
        RunOutcome a = bench.run(scheme, e, 8);
        eight.add(a.seconds);
        RunOutcome b = bench.run(scheme, e, 1);
        one.add(b.seconds);
        stored = a.stored;
        if (a.stored != 4000 || b.stored != 4000 || a.trades != b.trades) {
            std::fprintf(stderr,
                         "kvt-bench: 40 x 100: %zu results on 8 workers, %zu on 1; the "
                         "trades %s\n",
                         a.stored, b.stored, a.trades == b.trades ? "agree" : "differ");
            benchFailed = true;
        }
    }
    report("engine_40_instruments_100_combinations", static_cast<double>(stored) / eight.seconds(),
           "jobs/s");
    report("engine_40_instruments_100_combinations_8_workers_seconds", eight.seconds(), "s");
    report("engine_40_instruments_100_combinations_1_worker_seconds", one.seconds(), "s");
    figures.push_back({"engine_40x100_1_worker", "40 stocks x 100 combinations, 1 worker",
                       one.seconds(), "s", one.runs(), std::nullopt, Aim::None, 0, "", true});
    figures.push_back({"engine_40x100_8_workers", "40 stocks x 100 combinations, 8 workers",
                       eight.seconds(), "s", eight.runs(), one.seconds() / eight.seconds(),
                       Aim::AtLeast, 5.0, "ratio: the speed-up over 1 worker", true});
}

// One job of the two-average tradable formula bar by bar over generated minute bars: every
// bar of the series is in the job's range.
void engineTradable(calc::FormulaLibrary& lib, EngineBench& bench, const InstrumentRef& series,
                    int bars, double targetSeconds, bool needsLimit) {
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20221201;
        h.endDate = 20301231;
    });
    scheme.setInstruments({series});
    FormulaEntry e = EngineBench::entry(lib, 0, "TRMA");
    e.period = periodNumber(PeriodId::Min1);
    tradableSelected = tradableBarwise = 1;
    Best best;
    RunOutcome outcome;
    // Repeated while it is quick. A calculation that is quadratic in the bars would take minutes
    // over 100,000 of them: such a run is given up on.
    const auto giveUpAfter = std::chrono::seconds(60);
    double spent = 0;
    while (best.runs() < 5 && (best.runs() == 0 || spent < 2.0)) {
        outcome = bench.run(scheme, e, workerCount, needsLimit ? bars : 0, giveUpAfter);
        if (!outcome.completed) break;
        best.add(outcome.seconds);
        spent += outcome.seconds;
    }
    tradableSelected = tradableBarwise = 0;
    if (!outcome.completed) {
        // The figure is at least the time given: a failed target, not a failed bench.
        best.add(static_cast<double>(giveUpAfter.count()));
    } else if (outcome.stored != 1) {
        std::fprintf(stderr, "kvt-bench: the tradable job over %d bars stored %zu results\n", bars,
                     outcome.stored);
        benchFailed = true;
    }
    std::string name = "engine_tradable_" + std::to_string(bars) + "_bars";
    report((name + "_seconds").c_str(), best.seconds(), "s");
    Figure f{name,
             "bar by bar, 1 tradable job, " + std::to_string(bars) + " minute bars",
             best.seconds(),
             "s",
             best.runs(),
             std::nullopt,
             Aim::Below,
             targetSeconds,
             "",
             true};
    if (!outcome.completed) {
        f.note = "stopped: not done after " + std::to_string(giveUpAfter.count()) + " s";
        std::printf("kvt-bench: %s\n", f.note.c_str());
    } else if (outcome.evaluatedBars >= 0) {
        // The job ran on its last bars only: the figure is not the one it is meant to be.
        report((name + "_evaluated_bars").c_str(), outcome.evaluatedBars, "bars");
        f.measured = false;
        f.note = std::string(outcome.barLimitSet ? "the limit was not raised"
                                                 : "limit not configurable yet") +
                 ": " + std::to_string(outcome.evaluatedBars) + " of " +
                 std::to_string(outcome.availableBars) + " bars evaluated";
        std::printf("kvt-bench: %s\n", f.note.c_str());
    }
    figures.push_back(f);
}

// A composite of three experts over 40 stocks, against the three run alone.
void engineComposite(calc::FormulaLibrary& lib, EngineBench& bench) {
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20160101;
        h.endDate = 20251231;
    });
    scheme.setInstruments(bench.instruments(
        [](const hostdata::Instrument& i) { return i.kind == hostdata::InstrumentKind::Stock; },
        40));
    const char* names[] = {"MAEXP", "MACDEXP", "RSIEXP"};
    double alone = 0;
    std::vector<FormulaEntry> members;
    for (const char* n : names) {
        FormulaEntry e = EngineBench::entry(lib, 2, n);
        alone += bench.run(scheme, e).seconds;
        setFieldText(e.shortName, n);
        members.push_back(e);
    }
    composites.compositeFormulas.assign(1, zeroed<CompositeDef>());
    setFieldText(composites.compositeFormulas[0].name, "THREE");
    composites.compositeMembers["THREE"] = members;
    compositeIndex = 0;
    compositeMode = 1;
    CEvalEngin engine;
    engine.SetScheme(scheme.data(), scheme.size());
    auto t0 = Clock::now();
    engine.StartComposite();
    engine.waitForCompletion(std::chrono::minutes(10));
    double together = secondsSince(t0);
    engine.Stop();
    compositeMode = 0;
    report("engine_composite_3_members_40_instruments_seconds", together, "s");
    report("engine_3_members_alone_40_instruments_seconds", alone, "s");
}

// ---- Peak memory (a process of its own: the peak is the whole process's) ----

// A field of /proc/self/status in kB ("VmRSS", "VmHWM"); −1 when it cannot be read.
long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) != 0) continue;
        return std::strtol(line.c_str() + key.size(), nullptr, 10);
    }
    return -1;
}

// 10,000 jobs (40 stocks × 250 values) of a condition that holds on nearly every bar, closed by
// a 20-bar target period: what the run adds to the resident memory at its peak, per stored job.
void engineMemory(EngineBench& bench) {
    calc::FormulaLibrary conditions;
    calc::CatalogueLoad loaded = calc::loadFormulaText(
        "type = \"condition\"\nname = \"ABOVELOW\"\ndescription = \"x\"\n"
        "source = \"XG:C>LLV(L,N);\"\n[[param]]\nname = \"N\"\nmin = 1\nmax = 500\nstep = "
        "1\ndefault = 5\n",
        "bench");
    conditions.load(std::move(loaded.formulas));
    calcInterface = &conditions;
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20160101;
        h.endDate = 20251231;
        h.targetPeriodOn = 1;
        h.targetPeriod = 20;
    });
    scheme.setInstruments(bench.instruments(
        [](const hostdata::Instrument& i) { return i.kind == hostdata::InstrumentKind::Stock; },
        40));
    FormulaEntry e = EngineBench::entry(conditions, 1, "ABOVELOW");
    EngineBench::vary(e, 0, 1, 250, 1);
    long before = statusKilobytes("VmRSS");
    // From here the peak is the run's (writing 5 resets it; older kernels ignore it, and the
    // peak then includes what the process held before, which is at most a little more).
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    RunOutcome outcome = bench.run(scheme, e);
    long peak = statusKilobytes("VmHWM");
    if (before < 0 || peak < 0) {
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        peak = usage.ru_maxrss;
        before = 0;
    }
    report("engine_10000_condition_jobs_peak_memory", static_cast<double>(peak) / 1024.0, "MB");
    report("engine_10000_condition_jobs_memory_before", static_cast<double>(before) / 1024.0, "MB");
    report("engine_10000_condition_jobs_stored", static_cast<double>(outcome.stored), "jobs");
    report("engine_10000_condition_jobs_peak_memory_per_job",
           static_cast<double>(peak - before) /
               static_cast<double>(std::max<std::size_t>(outcome.stored, 1)),
           "kB");
    report("engine_10000_condition_jobs", static_cast<double>(outcome.stored) / outcome.seconds,
           "jobs/s");
}

// ---- Whole processes ----

// A temporary directory for the children's files, removed with everything in it.
class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kvt-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::fprintf(stderr, "kvt-bench: cannot make a temporary directory: %s\n",
                         std::strerror(errno));
            std::exit(1);
        }
        m_path = pattern;
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string file(const char* name) const { return (m_path / name).string(); }
    // An empty user directory in it, so that no block or formula of the person running the
    // benchmark takes part; nullopt (said on stderr) when it cannot be made.
    std::optional<std::string> emptyUserDir() const {
        const std::string user = file("user");
        std::error_code made;
        if (!std::filesystem::create_directory(user, made)) {
            std::fprintf(stderr, "kvt-bench: cannot make %s: %s\n", user.c_str(),
                         made.message().c_str());
            return std::nullopt;
        }
        return user;
    }

private:
    std::filesystem::path m_path;
};

// Runs argv[0] with argv (no shell) and returns its wall time in seconds. Its input is
// /dev/null, its output outputFile (/dev/null unless given); its standard error goes to
// errorFile and is shown if it does not exit with 0, and then there is no time: a figure of a
// failed run would mean nothing.
std::optional<double> timedRun(const std::vector<std::string>& argv, const std::string& errorFile,
                               const std::string& outputFile = "/dev/null") {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    auto t0 = Clock::now();
    int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        std::fprintf(stderr, "kvt-bench: cannot start %s: %s\n", args[0], std::strerror(spawned));
        return std::nullopt;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            std::fprintf(stderr, "kvt-bench: waiting for %s: %s\n", args[0], std::strerror(errno));
            return std::nullopt;
        }
    }
    double seconds = secondsSince(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::string command;
        for (const std::string& a : argv) command += " " + a;
        std::fprintf(stderr, "kvt-bench: this run failed (%s %d):%s\n",
                     WIFEXITED(status) ? "exit status" : "signal",
                     WIFEXITED(status) ? WEXITSTATUS(status) : WTERMSIG(status), command.c_str());
        std::ifstream err(errorFile);
        std::cerr << err.rdbuf();
        return std::nullopt;
    }
    return seconds;
}

// The memory figure, from a process of its own (this program with --only memory): its lines are
// passed on, and the figure taken from them.
bool memoryProcess() {
    ScratchDir scratch;
    const std::string out = scratch.file("memory.txt"), errors = scratch.file("stderr.txt");
    std::vector<std::string> argv = {"/proc/self/exe", "--only",     "memory",   "--sample",
                                     sampleDir,        "--formulas", formulasDir};
    if (!timedRun(argv, errors, out)) return false;
    std::ifstream lines(out);
    std::string line;
    std::map<std::string, double> values;
    while (std::getline(lines, line)) {
        std::printf("%s\n", line.c_str());
        std::istringstream words(line);
        std::string tag, name;
        double value;
        if (words >> tag >> name >> value && tag == "BENCH") values[name] = value;
    }
    auto perJob = values.find("engine_10000_condition_jobs_peak_memory_per_job");
    if (perJob == values.end()) {
        std::fprintf(stderr, "kvt-bench: the memory run printed no figure\n");
        return false;
    }
    int stored = static_cast<int>(values["engine_10000_condition_jobs_stored"]);
    figures.push_back(
        {"engine_10000_jobs_peak_memory_per_job", "peak memory per stored job, 10,000-job run",
         perJob->second, "kB/job", 1, std::nullopt, Aim::None, 0,
         std::to_string(stored) + " jobs, peak " +
             std::to_string(static_cast<int>(values["engine_10000_condition_jobs_peak_memory"])) +
             " MB",
         true});
    return true;
}

// Whole processes, timed from their start to their exit as a script sees them, taking turns:
// the plain loop's process, one that only reads the bar file, and kvt-backtest on one job and on
// the 400-combination grid without output and with --json. False when a run failed (said on
// stderr); the scratch directory goes either way.
bool wholeProcesses() {
    ScratchDir scratch;
    const std::string errors = scratch.file("stderr.txt");
    const std::optional<std::string> madeUser = scratch.emptyUserDir();
    if (!madeUser) return false;
    const std::string& user = *madeUser;
    const std::string json = scratch.file("grid.json");

    // The bar file of the S&P 500 series; the evaluations below read it as market 74's SPX.
    std::vector<std::string> plain = {plainPath, dataDir + "/SPX.csv"};
    std::vector<std::string> csvOnly = {csvOnlyPath, dataDir + "/SPX.csv"};
    std::vector<std::string> oneJob = {backtestPath, "--data",        sampleDir,  "--formulas",
                                       formulasDir,  "--user",        user,       "--formula",
                                       "MAEXP",      "--instruments", "74:SPX",   "--from",
                                       "20000103",   "--to",          "20200417", "--quiet"};
    // The engine grid's 400 combinations: FAST 2..21 by 1 times SLOW 25..120 by 5.
    std::vector<std::string> grid = oneJob;
    grid.insert(grid.end(), {"--optimize", "FAST=2:21:1", "--optimize", "SLOW=25:120:5", "--yes"});
    std::vector<std::string> gridJson = grid;
    gridJson.insert(gridJson.end(), {"--json", json});

    struct Timed {
        const std::vector<std::string>* argv;
        Best best;
    };
    Timed runs[] = {{&plain, {}}, {&csvOnly, {}}, {&oneJob, {}}, {&grid, {}}, {&gridJson, {}}};
    // One untimed round warms the file cache and shows that every command works.
    for (Timed& t : runs)
        if (!timedRun(*t.argv, errors)) return false;
    for (int round = 0; round < 7; ++round) {
        for (Timed& t : runs) {
            std::optional<double> seconds = timedRun(*t.argv, errors);
            if (!seconds) return false;
            t.best.add(*seconds);
        }
    }
    const Best &plainBest = runs[0].best, &csvBest = runs[1].best, &oneBest = runs[2].best,
               &gridBest = runs[3].best, &jsonBest = runs[4].best;
    report("process_plain_ma_cross_400_sp500_seconds", plainBest.seconds(), "s");
    report("process_csv_only_seconds", csvBest.seconds(), "s");
    report("process_one_job_seconds", oneBest.seconds(), "s");
    report("process_ma_cross_400_sp500_seconds", gridBest.seconds(), "s");
    report("process_ma_cross_400_sp500_json_seconds", jsonBest.seconds(), "s");
    std::error_code sizeError;
    std::uintmax_t jsonBytes = std::filesystem::file_size(json, sizeError);
    if (sizeError || jsonBytes == 0) {
        std::fprintf(stderr, "kvt-bench: the grid wrote no JSON to %s\n", json.c_str());
        return false;
    }
    report("process_ma_cross_400_sp500_json_size", static_cast<double>(jsonBytes) / 1e6, "MB");
    report("process_one_job_over_csv_only", oneBest.seconds() / csvBest.seconds(), "ratio");
    report("process_grid_json_over_grid", jsonBest.seconds() / gridBest.seconds(), "ratio");

    const double p = plainBest.seconds();
    figures.push_back({"process_plain_ma_cross_400_sp500", "process: plain loop on the CSV", p, "s",
                       plainBest.runs(), 1.0, Aim::None, 0, "the reference", true});
    figures.push_back({"process_ma_cross_400_sp500", "process: kvt-backtest grid, no output",
                       gridBest.seconds(), "s", gridBest.runs(), gridBest.seconds() / p,
                       Aim::AtMost, 2.0, "", true});
    figures.push_back({"process_ma_cross_400_sp500_json", "process: kvt-backtest grid, --json",
                       jsonBest.seconds(), "s", jsonBest.runs(), jsonBest.seconds() / p,
                       Aim::AtMost, 4.0, "", true});
    figures.push_back({"process_one_job_over_csv_only", "process: kvt-backtest 1 job / CSV read",
                       oneBest.seconds(), "s", oneBest.runs(),
                       oneBest.seconds() / csvBest.seconds(), Aim::AtMost, 3.0,
                       "ratio: over a process that only reads the CSV", true});
    figures.push_back({"process_grid_json_over_grid", "process: grid --json / grid no output",
                       jsonBest.seconds(), "s", jsonBest.runs(),
                       jsonBest.seconds() / gridBest.seconds(), Aim::AtMost, 2.0,
                       "ratio: over the grid without output", true});
    return true;
}

// A run of the sample's 40 A-shares on a grid of FAST × SLOW, split into 4 shards run one after
// another and merged, against the same run made whole, both writing the same list and JSON (the
// merged JSON must be the whole run's, byte for byte).
struct ShardBench {
    const char* name;   // the figure's
    const char* label;  // the table's
    const char* from;
    const char* to;
    const char* extraBars;
    const char* slow;  // SLOW's range, FAST going from 2 to 21
    bool target;       // the figure is held to the split's target
};

// Many short jobs (69,600: two months, the store's cap not reached), against the target; and
// fewer long ones with many trades (8,000: ten years), where writing the 307 MB JSON is most of
// the run and the merge must write it once more: shown beside it without a target, for that copy
// alone is more than a fifth of the run.
const ShardBench shortJobs = {"cluster.shards_merge_ratio",
                              "cluster: 4 shards + merge / one run",
                              "20251101",
                              "20251231",
                              "30",
                              "SLOW=25:111:1",
                              true};
const ShardBench longJobs = {"cluster.shards_merge_ratio_long_jobs",
                             "cluster: same, 8,000 ten-year jobs",
                             "20160101",
                             "20251231",
                             "100",
                             "SLOW=25:120:10",
                             false};

bool shardsAndMerge(const ShardBench& b) {
    ScratchDir scratch;
    const std::string errors = scratch.file("stderr.txt");
    const std::optional<std::string> madeUser = scratch.emptyUserDir();
    if (!madeUser) return false;
    const std::string& user = *madeUser;
    const int shards = 4;
    std::vector<std::string> run = {
        backtestPath,   "--data",    sampleDir,    "--formulas",  formulasDir,
        "--user",       user,        "--formula",  "MAEXP",       "--universe",
        "ashares",      "--from",    b.from,       "--to",        b.to,
        "--extra-bars", b.extraBars, "--optimize", "FAST=2:21:1", "--optimize",
        b.slow,         "--yes",     "--quiet",    "--run-id",    "1"};
    std::vector<std::string> whole = run;
    whole.insert(whole.end(), {"--json", scratch.file("whole.json")});
    std::vector<std::vector<std::string>> parts;
    std::vector<std::string> merge = {backtestPath, "--merge"};
    for (int k = 1; k <= shards; ++k) {
        std::string file = scratch.file(("shard-" + std::to_string(k) + ".json").c_str());
        parts.push_back(run);
        std::string share = std::to_string(k) + "/" + std::to_string(shards);
        parts.back().insert(parts.back().end(),
                            {std::string("--shard"), share, std::string("--json"), file});
        merge.push_back(file);
    }
    merge.insert(merge.end(), {"--json", scratch.file("merged.json"), "--quiet"});
    // Each process's best of its runs, as every figure here is taken: the split's time is the
    // sum of each shard's best and the merge's (they are processes of their own, which a
    // cluster runs apart), not the best of the rounds' sums, which would take five processes'
    // noise against the whole run's one.
    // Every run writes its JSON anew: the previous round's file is removed before it, untimed,
    // for what the file system takes to free a file of hundreds of megabytes (tens of
    // milliseconds, more or less as the kernel has written it back yet) is no part of a run.
    auto fresh = [&](const std::vector<std::string>& command, const std::string& output) {
        std::filesystem::remove(output);
        return timedRun(command, errors);
    };
    Best wholeBest, mergeBest;
    std::vector<Best> shardBest(parts.size());
    for (int round = 0; round < 9; ++round) {
        std::optional<double> w = fresh(whole, scratch.file("whole.json"));
        if (!w) return false;
        std::vector<double> shardTimes;
        for (std::size_t k = 0; k < parts.size(); ++k) {
            std::optional<double> t = fresh(parts[k], merge[2 + k]);
            if (!t) return false;
            shardTimes.push_back(*t);
        }
        std::optional<double> m = fresh(merge, scratch.file("merged.json"));
        if (!m) return false;
        if (round == 0) continue;  // the first round warms the file cache
        wholeBest.add(*w);
        for (std::size_t k = 0; k < parts.size(); ++k) shardBest[k].add(shardTimes[k]);
        mergeBest.add(*m);
    }
    double splitSeconds = mergeBest.seconds();
    for (const Best& b : shardBest) splitSeconds += b.seconds();
    std::ifstream a(scratch.file("whole.json"), std::ios::binary);
    std::ifstream c(scratch.file("merged.json"), std::ios::binary);
    std::string wholeText((std::istreambuf_iterator<char>(a)), {});
    std::string mergedText((std::istreambuf_iterator<char>(c)), {});
    if (wholeText.empty() || wholeText != mergedText) {
        std::fprintf(stderr, "kvt-bench: %s: the merged shards' JSON is not the whole run's\n",
                     b.name);
        return false;
    }
    const std::string name = b.name;
    report((name + "_whole_seconds").c_str(), wholeBest.seconds(), "s");
    report((name + "_shards_and_merge_seconds").c_str(), splitSeconds, "s");
    for (std::size_t k = 0; k < shardBest.size(); ++k)
        report((name + "_shard_" + std::to_string(k + 1) + "_seconds").c_str(),
               shardBest[k].seconds(), "s");
    report((name + "_merge_seconds").c_str(), mergeBest.seconds(), "s");
    report((name + "_json_size").c_str(), static_cast<double>(wholeText.size()) / 1e6, "MB");
    double ratio = splitSeconds / wholeBest.seconds();
    report(b.name, ratio, "ratio");
    figures.push_back({b.name, b.label, splitSeconds, "s", mergeBest.runs(), ratio,
                       b.target ? Aim::AtMost : Aim::None, b.target ? 1.2 : 0,
                       "ratio: over the run made whole; both write the JSON (" +
                           std::to_string(wholeText.size() / 1000000) + " MB)" +
                           (b.target ? "" : "; its floor: the merge writes it once more"),
                       true});
    return true;
}

// The indicator explorer over every shipped expert formula on the S&P 500, all local data, under
// the built-in default scheme, as the window and kvt-backtest --explore run it: parameter sets
// evaluated per second, beside the MA crossover grid's jobs per second taken in the same turns.
// Its ratio is the explorer's time per set over the grid's time per job: the explorer's sets
// (KDJEXP's five parameters, MACDEXP's three) cost more than the grid's two-average crossovers.
void explorerAllExperts(calc::FormulaLibrary& lib, EngineBench& bench) {
    std::vector<InstrumentRef> spx =
        bench.instruments([](const hostdata::Instrument& i) { return i.code == "SPX"; }, 1);
    if (spx.empty()) {
        std::fprintf(stderr, "kvt-bench: the sample has no S&P 500 series\n");
        benchFailed = true;
        return;
    }
    ExplorerList list(explorerFormulas(&lib, 1));
    list.setAllChecked(true);
    ExplorerSettings settings;
    settings.instrument = spx.front();
    settings.periodId = explorerDefaultPeriodId;
    const RunRequest request = explorerRunRequest(defaultSchemeRecord(), settings,
                                                  list.tickedEntries(), localNow().yyyymmdd());
    SchemeRecord gridScheme = sp500Scheme(bench);
    FormulaEntry grid = EngineBench::entry(lib, 2, "MAEXP");
    EngineBench::vary(grid, 0, 2, 21, 1);
    EngineBench::vary(grid, 1, 25, 120, 5);

    Best explorer, gridBest;
    double sets = 0, gridJobs = 0;
    for (int round = 0; round < 3; ++round) {
        CEvalEngin engine;
        EvalRun run(engine);
        auto t0 = Clock::now();
        if (!run.start(request).ok()) {
            std::fprintf(stderr, "kvt-bench: the explorer's run did not start\n");
            benchFailed = true;
            return;
        }
        const bool ended = run.waitForEnd(std::chrono::minutes(10));
        const double seconds = secondsSince(t0);
        const auto outcome = run.stop();
        if (!ended || outcome.interrupted) {
            std::fprintf(stderr, "kvt-bench: the explorer's run did not complete\n");
            benchFailed = true;
            return;
        }
        sets = outcome.jobsDone;
        explorer.add(seconds);
        const auto gridRun = bench.run(gridScheme, grid, workerCount);
        gridJobs = static_cast<double>(gridRun.stored);
        gridBest.add(gridRun.seconds);
    }
    const double rate = sets / explorer.seconds();
    const double gridRate = gridJobs / gridBest.seconds();
    report("explorer_all_experts_sp500_sets", sets, "sets");
    report("explorer_all_experts_sp500_seconds", explorer.seconds(), "s");
    report("explorer_all_experts_sp500", rate, "sets/s");
    report("explorer_grid_ma_cross_400_sp500", gridRate, "jobs/s");
    figures.push_back({"explorer_all_experts_sp500",
                       "explorer: every expert formula's sets, S&P 500", rate, "sets/s",
                       explorer.runs(), gridRate / rate, Aim::None, 0,
                       "ratio: time per set over the MA grid's per job", true});
}

// ---- Extended data ----

// A refresh of one definition, the line MA(CLOSE, 5) over all local bars of every instrument of
// the sample's domestic markets, files written, as the manager runs it (a batch of one worker);
// and the same definition ranked. Beside them a plain loop computes the same average over the
// same bars, fetched from the host as the refresh fetches them. The formula is the one line
// (the shipped MA computes four): the figure is the refresh's own cost, not the formula's.
const char* extDataFormula = R"(type = "indicator"
name = "MA"
description = "one average"
source = """
MA1:MA(CLOSE,N);
"""

[[param]]
name = "N"
min = 1
max = 250
step = 1
default = 5
)";

void extDataRefresh(calc::FormulaLibrary& lib, EngineBench&) {
    char pattern[] = "/tmp/kvt-bench-extdata-XXXXXX";
    if (!mkdtemp(pattern)) return;
    const std::string user = std::string(pattern) + "/";
    ExtDataManager m;
    m.userDir = user;
    LoadUniverses(m.universes);
    m.watchBatch = waitForExtBatch;
    const std::vector<InstrumentRef>& universe = m.universes.lists[1];
    tag_INDEXINFO* ma = formula(lib, 0, "MA");
    ExtDataDef def = newExtDataDef(1, 0);
    def.formulaNumber = ma->number;
    setFieldText(def.shortName, "MA");
    def.paramCount = ma->paramCount;
    for (int k = 0; k < ma->paramCount; ++k) def.params[k] = paramSlot(*ma, k, 4);
    def.params[0] = 5;
    def.universe = 1;
    def.rangeMode = 2;
    def.exactAdjust = 1;

    // The plain loop: the bars asked of the host, then a running sum.
    std::size_t bars = 0;
    double checksum = 0;
    auto plainLoop = [&] {
        bars = 0;
        checksum = 0;
        for (const InstrumentRef& r : universe) {
            std::vector<BarRecord> b = host::bars(r.code, r.market, 4, {}, {}, 1);
            if (b.size() > 6000) b.erase(b.begin(), b.end() - 6000);
            double sum = 0;
            for (std::size_t i = 0; i < b.size(); ++i) {
                sum += b[i].close;
                if (i >= 5) sum -= b[i - 5].close;
                if (i >= 4) checksum += sum / 5;
            }
            bars += b.size();
        }
    };
    auto refresh = [&](bool ranking) {
        def.ranking = ranking ? 1 : 0;
        def.rankMethod = 1;
        m.catalogue[0] = def;
        if (!refreshOne(m, 0)) benchFailed = true;
        if (m.catalogue[0].lastDate == 0) benchFailed = true;
    };
    // The three take turns, so that a busy moment of the machine weighs on them alike; each
    // takes a millisecond or so, which a shared machine disturbs often: many rounds.
    Best plain, values, ranks;
    for (int round = 0; round < 15; ++round) {
        auto t0 = Clock::now();
        plainLoop();
        plain.add(secondsSince(t0));
        t0 = Clock::now();
        refresh(false);
        values.add(secondsSince(t0));
        t0 = Clock::now();
        refresh(true);
        ranks.add(secondsSince(t0));
    }
    if (checksum == 0) benchFailed = true;
    const double n = static_cast<double>(universe.size());
    report("extdata_plain_ma5_instruments_per_s", n / plain.seconds(), "instruments/s");
    report("extdata_refresh_ma5_instruments_per_s", n / values.seconds(), "instruments/s");
    report("extdata_refresh_ma5_bars_per_s", static_cast<double>(bars) / values.seconds(),
           "bars/s");
    report("extdata_ranking_ma5_instruments_per_s", n / ranks.seconds(), "instruments/s");
    report("extdata_ranking_ma5_bars_per_s", static_cast<double>(bars) / ranks.seconds(), "bars/s");
    figures.push_back({"plain_extdata_ma5", "plain loop: MA(CLOSE,5), sample stocks, all bars",
                       plain.seconds(), "s", plain.runs(), 1.0, Aim::None, 0, "the reference",
                       true});
    figures.push_back({"extdata_refresh_ma5", "extended data refresh, files written",
                       values.seconds(), "s", values.runs(), values.seconds() / plain.seconds(),
                       Aim::AtMost, 2.0, "", true});
    figures.push_back({"extdata_ranking_ma5", "extended data ranking refresh", ranks.seconds(), "s",
                       ranks.runs(), ranks.seconds() / plain.seconds(), Aim::AtMost, 3.0, "",
                       true});
    std::filesystem::remove_all(pattern);
}

// ---- Analysis beside the terminal's figures ----

// The 400-combination grid over the S&P 500 run to its end through the start sequence, timed
// from its start to its end; its rows are left in rows.
double timedGrid(EvalRun& run, const RunRequest& request, RunRows& rows) {
    auto t0 = Clock::now();
    if (!run.start(request).ok()) {
        std::fprintf(stderr, "kvt-bench: the grid did not start\n");
        std::exit(1);
    }
    if (!run.waitForEnd(std::chrono::minutes(10))) {
        std::fprintf(stderr, "kvt-bench: the grid did not complete\n");
        std::exit(1);
    }
    double seconds = secondsSince(t0);
    run.stop();
    rows = run.rows();
    return seconds;
}

// The marked-to-market curves and risk figures of every parameter set of the 400-combination
// grid against the grid's own time; a walk-forward of ten windows over the same series, each
// with the 400-set grid on its in-sample bars and its best set on the out-of-sample bars,
// against one grid over the whole series.
void analysisBench(calc::FormulaLibrary& lib, EngineBench& bench) {
    RunRequest request;
    request.scheme = sp500Scheme(bench);
    FormulaEntry e = EngineBench::entry(lib, 2, "MAEXP");
    EngineBench::vary(e, 0, 2, 21, 1);
    EngineBench::vary(e, 1, 25, 120, 5);
    e.optimiseMarker = 1;
    request.formulas = {e};

    Best grid, figuresTime, walk;
    std::size_t sets = 0;
    int windows = 0;
    for (int round = 0; round < 5; ++round) {
        CEvalEngin engine;
        EvalRun run(engine);
        RunRows rows;
        grid.add(timedGrid(run, request, rows));
        // The figures of the same rows several times: each is the grid's whole analysis.
        for (int k = 0; k < 5; ++k) {
            auto t0 = Clock::now();
            std::vector<AnalysisRow> analysed =
                analyseRows(engine.runContext(), rows.rows, rows.view, engine.results, {0, false});
            figuresTime.add(secondsSince(t0));
            sets = analysed.size();
        }
        if (round >= 2) continue;
        // Ten windows: four fourteenths of the bars in, one fourteenth out, rolled by it.
        const InstrumentRef spx = request.scheme.instruments().front();
        SchemeHead h = request.scheme.head();
        int bars =
            static_cast<int>(host::bars(spx.code, spx.market, 4, DateStamp::fromDate(h.startDate),
                                        DateStamp::fromDate(h.endDate), 1)
                                 .size());
        hostapp::WalkForwardRequest wf;
        wf.run = request;
        int out = std::max(1, bars / 14);
        wf.lengths = {{bars - 10 * out, false}, {out, false}, {out, false}};
        auto t1 = Clock::now();
        hostapp::WalkForwardOutput done = hostapp::runWalkForwardMode(
            wf, [](const std::string&) {}, [] { return false; });
        walk.add(secondsSince(t1));
        windows = static_cast<int>(done.report.steps.size());
    }
    report("analysis_400_sp500_seconds", figuresTime.seconds(), "s");
    report("analysis_400_sp500_rows", static_cast<double>(sets), "rows");
    report("walk_forward_10_sp500_seconds", walk.seconds(), "s");
    report("walk_forward_10_sp500_windows", windows, "windows");
    bool tenWindows = windows == 10;
    if (!tenWindows) benchFailed = true;
    figures.push_back({"grid_400_sp500_run", "grid of 400 sets through the start sequence",
                       grid.seconds(), "s", grid.runs(), 1.0, Aim::None, 0,
                       "the reference of the two below", true});
    figures.push_back({"analysis_400_sp500", "+ marked-to-market curves and risk figures",
                       figuresTime.seconds(), "s", figuresTime.runs(),
                       (grid.seconds() + figuresTime.seconds()) / grid.seconds(), Aim::AtMost, 1.2,
                       "ratio: grid with the figures over the grid", true});
    figures.push_back({"walk_forward_10_sp500", "walk-forward, 10 windows of 400 sets",
                       walk.seconds(), "s", walk.runs(), walk.seconds() / grid.seconds(),
                       Aim::AtMost, 12.0, tenWindows ? "" : "not ten windows", tenWindows});
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    for (int i = 1; i < argc; i += 2) {
        std::string option = argv[i];
        if (i + 1 >= argc) {
            std::fprintf(stderr, "kvt-bench: %s needs a value\n", option.c_str());
            return 2;
        }
        if (option == "--data")
            dataDir = argv[i + 1];
        else if (option == "--sample")
            sampleDir = argv[i + 1];
        else if (option == "--formulas")
            formulasDir = argv[i + 1];
        else if (option == "--only")
            only = argv[i + 1];
        else if (option == "--backtest")
            backtestPath = argv[i + 1];
        else if (option == "--csv-only")
            csvOnlyPath = argv[i + 1];
        else if (option == "--plain")
            plainPath = argv[i + 1];
        else {
            std::fprintf(stderr, "kvt-bench: unknown option %s\n", option.c_str());
            return 2;
        }
    }
    if (!only.empty() && only != "memory" && only != "grid" && only != "explorer" &&
        only != "extdata" && only != "analysis" && only != "cluster") {
        std::fprintf(
            stderr,
            "kvt-bench: --only takes memory, grid, explorer, extdata, analysis or cluster, "
            "not %s\n",
            only.c_str());
        return 2;
    }
    calc::FormulaLibrary lib;
    lib.load(formulasDir);
    for (const std::string& e : lib.loadErrors())
        std::fprintf(stderr, "kvt-bench: %s\n", e.c_str());
    if (only == "memory") {
        EngineBench bench(lib);
        engineMemory(bench);
        return 0;
    }
    if (only == "explorer") {
        EngineBench bench(lib);
        explorerAllExperts(lib, bench);
        printTable();
        return benchFailed ? 1 : 0;
    }
    calc::FormulaLibrary extLib;
    extLib.load(calc::loadFormulaText(extDataFormula, "bench").formulas);
    if (only == "extdata") {
        EngineBench bench(extLib);
        extDataRefresh(extLib, bench);
        printTable();
        return benchFailed ? 1 : 0;
    }
    if (only == "cluster") {  // the shard-and-merge figures alone, for a profiler
        if (!shardsAndMerge(shortJobs)) benchFailed = true;
        if (!shardsAndMerge(longJobs)) benchFailed = true;
        printTable();
        return benchFailed ? 1 : 0;
    }
    if (only == "analysis") {
        EngineBench bench(lib);
        analysisBench(lib, bench);
        printTable();
        return benchFailed ? 1 : 0;
    }

    hostdata::CsvBars csv = hostdata::readBarCsv(dataDir + "/SPX.csv");
    if (csv.bars.empty()) {
        std::fprintf(stderr, "kvt-bench: no bars in %s\n", (dataDir + "/SPX.csv").c_str());
        return 1;
    }
    if (only == "grid") {  // the engine's grid beside the plain loop alone, for a profiler
        EngineBench bench(lib);
        engineGrid(lib, bench, csv.bars);
        printTable();
        return benchFailed ? 1 : 0;
    }
    macdMillion(lib);
    {
        std::vector<BarRecord> million = randomWalk(1000000);
        functionMillion(million, "sar", "SAR(10,2,20);", plainSar);
        functionMillion(million, "valuewhen", "VALUEWHEN(C>O,C);", plainValueWhen);
    }
    maCrossOptimisation(lib, csv.bars);
    {
        EngineBench bench(lib);
        InstrumentRef longSeries = bench.addMinuteSeries("BENCHMIN1", 100000);
        InstrumentRef shortSeries = bench.addMinuteSeries("BENCHMIN2", 2000);
        engineGrid(lib, bench, csv.bars);
        engineScaling(lib, bench);
        engineTradable(lib, bench, shortSeries, 2000, 0.010, false);
        engineTradable(lib, bench, longSeries, 100000, 2.0, true);
        engineComposite(lib, bench);
        explorerAllExperts(lib, bench);
    }
    {
        EngineBench bench(extLib);
        extDataRefresh(extLib, bench);
    }
    {
        EngineBench bench(lib);
        analysisBench(lib, bench);
    }
    // Peak memory is a property of the whole process, so that figure runs in one of its own; the
    // whole processes time best with nothing else of this one running.
    if (!memoryProcess()) benchFailed = true;
    if (!wholeProcesses()) benchFailed = true;
    if (!shardsAndMerge(shortJobs)) benchFailed = true;
    if (!shardsAndMerge(longJobs)) benchFailed = true;
    printTable();
    return benchFailed ? 1 : 0;
}
