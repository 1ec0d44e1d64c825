// The whole-process reference of the grid figures: a process that reads one bar file with the
// data store's CSV reader and runs the plain crossover loop over its bars, the 400 pairs of the
// MA crossover grid, as a hand-written program would.
//
// usage: kvt-bench-plain FILE.csv
// Prints the pairs, their trades in all and the best growth on one line; exit status 0 when the
// file gave bars, 1 otherwise (with the reason on stderr).

#include <algorithm>
#include <cstdio>

#include "host/data/bar_csv.h"
#include "plain_crossover.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvt-bench-plain FILE.csv\n");
        return 2;
    }
    kvt::hostdata::CsvBars csv = kvt::hostdata::readBarCsv(argv[1]);
    if (csv.bars.empty()) {
        std::fprintf(stderr, "kvt-bench-plain: no bars in %s\n", argv[1]);
        return 1;
    }
    std::vector<kvt::bench::CrossoverPoint> points = kvt::bench::crossoverGrid(csv.bars);
    long long trades = 0;
    double best = 0;
    for (const kvt::bench::CrossoverPoint& p : points) {
        trades += p.trades;
        best = std::max(best, p.growth);
    }
    // Printed, so that no part of the loop can be left out as unused.
    std::printf("%zu pairs, %lld trades, best growth %.6g\n", points.size(), trades, best);
    return 0;
}
