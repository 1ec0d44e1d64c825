// Benchmarks. Each figure is printed on its own line as "BENCH <name> <value> <unit>".

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/platform/gbk.h"
#include "host/calc/formula_library.h"
#include "host/data/bar_csv.h"

using namespace kvt;
using Clock = std::chrono::steady_clock;

namespace {

std::string dataDir = "data/sample/day/74";
std::string formulasDir = "formulas";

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
        std::fprintf(stderr, "kvt-bench: formula %s is missing from %s\n", name, formulasDir.c_str());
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
            calc->Calc(0, static_cast<std::int16_t>(info->number), lines.buffers.data(), 0, nullptr, 0);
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
                    calc->Calc(2, static_cast<std::int16_t>(info->number), lines.buffers.data(), 0, nullptr, 0);
                    ++combos;
                }
            }
            best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
        }
        report("ma_cross_400_combinations_sp500", static_cast<double>(combos) * n / best, "bar-evaluations/s");
    }
    lib.DelOneCalc(calc);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--data") == 0) dataDir = argv[i + 1];
        else if (std::strcmp(argv[i], "--formulas") == 0) formulasDir = argv[i + 1];
    }
    calc::FormulaLibrary lib;
    lib.load(formulasDir);
    for (const std::string& e : lib.loadErrors()) std::fprintf(stderr, "kvt-bench: %s\n", e.c_str());
    macdMillion(lib);
    maCrossOptimisation(lib);
    return 0;
}
