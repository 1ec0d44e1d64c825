// Benchmarks. Each figure is printed on its own line as "BENCH <name> <value> <unit>".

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
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/engine/eval_engine.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/formula_entry.h"
#include "core/scheme/scheme_rules.h"
#include "core/state/global_state.h"
#include "host/calc/formula_library.h"
#include "host/data/bar_csv.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"

using namespace kvt;
using Clock = std::chrono::steady_clock;

namespace {

std::string dataDir = "data/sample/day/74";
std::string sampleDir = "data/sample";
std::string formulasDir = "formulas";
std::string backtestPath = KVT_BACKTEST_PATH;
std::string csvOnlyPath = KVT_BENCH_CSV_PATH;

void report(const char* name, double value, const char* unit) {
    std::printf("BENCH %s %.6g %s\n", name, value, unit);
    std::fflush(stdout);
}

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
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        report("macd_1m_bars", n / best, "bar-evaluations/s");
    }
    lib.DelOneCalc(calc);
}

// The 400 parameter combinations of the MA crossover expert over the S&P 500 series, each
// written into the shared parameter slots and computed as the engine does.
void maCrossOptimisation(calc::FormulaLibrary& lib) {
    hostdata::CsvBars csv = hostdata::readBarCsv(dataDir + "/SPX.csv");
    if (csv.bars.empty()) {
        std::fprintf(stderr, "kvt-bench: no bars in %s\n", (dataDir + "/SPX.csv").c_str());
        std::exit(1);
    }
    int n = static_cast<int>(csv.bars.size());
    tag_INDEXINFO* info = formula(lib, 2, "MAEXP");
    CCalcBase* calc = lib.NewOneCalc(1, 0);
    calc->SetData("", 0, 4, csv.bars.data(), n, 0, 0);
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
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        report("ma_cross_400_combinations_sp500", static_cast<double>(combos) * n / best,
               "bar-evaluations/s");
    }
    lib.DelOneCalc(calc);
}

// The engine over the terminal's data: the host callbacks answer from the sample directory.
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

    // Seconds from the start of a run to its completion, and the jobs it stored.
    std::pair<double, std::size_t> run(SchemeRecord& scheme, const FormulaEntry& e) {
        CEvalEngin engine;
        engine.SetScheme(scheme.data(), scheme.size());
        engine.SetFormula(e);
        auto t0 = Clock::now();
        if (engine.StartSingle() != 1 || !engine.waitForCompletion(std::chrono::minutes(10))) {
            std::fprintf(stderr, "kvt-bench: the run did not complete\n");
            std::exit(1);
        }
        double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        engine.Stop();

        return {seconds, engine.results.resultMap.size()};
    }

private:
    hostdata::MarketData m_data;
    hostdata::HostServer m_server;
};

// (a) The 400 combinations of the MA crossover over the S&P 500 through the engine.
void engineGrid(calc::FormulaLibrary& lib, EngineBench& bench) {
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20000103;
        h.endDate = 20200417;
    });
    scheme.setInstruments(
        bench.instruments([](const hostdata::Instrument& i) { return i.code == "SPX"; }, 1));
    FormulaEntry e = EngineBench::entry(lib, 2, "MAEXP");
    EngineBench::vary(e, 0, 2, 21, 1);
    EngineBench::vary(e, 1, 25, 120, 5);
    double best = 1e9;
    std::size_t jobs = 0;
    for (int rep = 0; rep < 3; ++rep) {
        auto [seconds, stored] = bench.run(scheme, e);
        best = std::min(best, seconds);
        jobs = stored;
    }
    report("engine_ma_cross_400_sp500_seconds", best, "s");
    report("engine_ma_cross_400_sp500_jobs", static_cast<double>(jobs) / best, "jobs/s");
}

// (b) 40 sample stocks × 100 combinations.
void engineSample(calc::FormulaLibrary& lib, EngineBench& bench) {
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
    auto [seconds, stored] = bench.run(scheme, e);
    report("engine_40_instruments_100_combinations", static_cast<double>(stored) / seconds,
           "jobs/s");
}

// One 2000-bar job of the two-average tradable formula, bar by bar.
void engineTradable(calc::FormulaLibrary& lib, EngineBench& bench) {
    SchemeRecord scheme = defaultSchemeRecord();
    scheme.editHead([](SchemeHead& h) {
        h.startDate = 20120103;
        h.endDate = 20191231;
    });
    scheme.setInstruments(
        bench.instruments([](const hostdata::Instrument& i) { return i.code == "SPX"; }, 1));
    tradableSelected = tradableBarwise = 1;
    FormulaEntry e = EngineBench::entry(lib, 0, "TRMA");
    auto [seconds, stored] = bench.run(scheme, e);
    tradableSelected = tradableBarwise = 0;
    report("engine_tradable_2000_bars_seconds", stored == 1 ? seconds : -1, "s");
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
        alone += bench.run(scheme, e).first;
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
    double together = std::chrono::duration<double>(Clock::now() - t0).count();
    engine.Stop();
    compositeMode = 0;
    report("engine_composite_3_members_40_instruments_seconds", together, "s");
    report("engine_3_members_alone_40_instruments_seconds", alone, "s");
}

// (c) Peak memory of 20000 jobs of a condition that holds on nearly every bar, closed by a
// 20-bar target period.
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
    EngineBench::vary(e, 0, 1, 500, 1);
    auto [seconds, stored] = bench.run(scheme, e);
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    report("engine_20000_condition_jobs_peak_memory", static_cast<double>(usage.ru_maxrss) / 1024.0,
           "MB");
    report("engine_20000_condition_jobs", static_cast<double>(stored) / seconds, "jobs/s");
}

// Whole processes, timed from their start to their exit as a script sees them. The figures that
// matter are two ratios measured in the same run: a one-job kvt-backtest against a process that
// only reads the same bar file (aim: within 3x), and the 400-combination grid writing its JSON
// against the same grid writing nothing (aim: within 2x).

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

private:
    std::filesystem::path m_path;
};

// Runs argv[0] with argv (no shell) and returns its wall time in seconds. Its input and output
// are /dev/null; its standard error goes to errorFile and is shown if it does not exit with 0,
// and then there is no time: a figure of a failed run would mean nothing.
std::optional<double> timedRun(const std::vector<std::string>& argv, const std::string& errorFile) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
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
    double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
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

// The median wall time of `runs` runs, after one untimed run that warms the file cache and shows
// that the command works.
std::optional<double> medianRun(const std::vector<std::string>& argv, const std::string& errorFile,
                                int runs) {
    if (!timedRun(argv, errorFile)) return std::nullopt;
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        std::optional<double> seconds = timedRun(argv, errorFile);
        if (!seconds) return std::nullopt;
        times.push_back(*seconds);
    }
    std::sort(times.begin(), times.end());
    std::size_t mid = times.size() / 2;
    return times.size() % 2 ? times[mid] : (times[mid - 1] + times[mid]) / 2;
}

// False when a run failed (said on stderr); the scratch directory goes either way.
bool wholeProcesses() {
    ScratchDir scratch;
    const std::string errors = scratch.file("stderr.txt");
    // An empty user directory, so that no block or formula of the person running this takes part.
    const std::string user = scratch.file("user");
    std::error_code made;
    if (!std::filesystem::create_directory(user, made)) {
        std::fprintf(stderr, "kvt-bench: cannot make %s: %s\n", user.c_str(),
                     made.message().c_str());
        return false;
    }
    const std::string json = scratch.file("grid.json");
    const int runs = 5;

    // The bar file of the S&P 500 series; the evaluations below read it as market 74's SPX.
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

    std::optional<double> csvSeconds = medianRun(csvOnly, errors, runs);
    if (!csvSeconds) return false;
    report("process_csv_only_seconds", *csvSeconds, "s");
    std::optional<double> oneJobSeconds = medianRun(oneJob, errors, runs);
    if (!oneJobSeconds) return false;
    report("process_one_job_seconds", *oneJobSeconds, "s");
    std::optional<double> gridSeconds = medianRun(grid, errors, runs);
    if (!gridSeconds) return false;
    report("process_ma_cross_400_sp500_seconds", *gridSeconds, "s");
    std::optional<double> gridJsonSeconds = medianRun(gridJson, errors, runs);
    if (!gridJsonSeconds) return false;
    report("process_ma_cross_400_sp500_json_seconds", *gridJsonSeconds, "s");
    std::error_code sizeError;
    std::uintmax_t jsonBytes = std::filesystem::file_size(json, sizeError);
    if (sizeError || jsonBytes == 0) {
        std::fprintf(stderr, "kvt-bench: the grid wrote no JSON to %s\n", json.c_str());
        return false;
    }
    report("process_ma_cross_400_sp500_json_size", static_cast<double>(jsonBytes) / 1e6, "MB");
    report("process_one_job_over_csv_only", *oneJobSeconds / *csvSeconds, "ratio");
    report("process_grid_json_over_grid", *gridJsonSeconds / *gridSeconds, "ratio");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string only;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data") == 0)
            dataDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--sample") == 0)
            sampleDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--formulas") == 0)
            formulasDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--only") == 0)
            only = argv[i + 1];
        else if (std::strcmp(argv[i], "--backtest") == 0)
            backtestPath = argv[i + 1];
        else if (std::strcmp(argv[i], "--csv-only") == 0)
            csvOnlyPath = argv[i + 1];
    }
    // The whole processes load their own data and formulas, and time best with nothing else
    // running.
    if (only == "process") return wholeProcesses() ? 0 : 1;
    calc::FormulaLibrary lib;
    lib.load(formulasDir);
    for (const std::string& e : lib.loadErrors())
        std::fprintf(stderr, "kvt-bench: %s\n", e.c_str());
    // Peak memory is a property of the whole process, so that figure runs alone.
    if (only == "memory") {
        EngineBench bench(lib);
        engineMemory(bench);
        return 0;
    }
    macdMillion(lib);
    maCrossOptimisation(lib);
    EngineBench bench(lib);
    engineGrid(lib, bench);
    engineSample(lib, bench);
    engineTradable(lib, bench);
    engineComposite(lib, bench);
    return 0;
}
