// The baseline of the whole-process figures: a process that reads bar files with the data store's
// own CSV reader and exits, so that what kvt-backtest costs beyond reading its bars can be told
// apart from the reading itself.
//
// usage: kvt-bench-csv FILE.csv...
// Prints nothing; exit status 0 when every file gave bars, 1 otherwise (with the reason on stderr).

#include <cstdio>

#include "host/data/bar_csv.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kvt-bench-csv FILE.csv...\n");
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        kvt::hostdata::CsvBars csv = kvt::hostdata::readBarCsv(argv[i]);
        // A file without bars would make the baseline a measure of nothing.
        if (csv.bars.empty()) {
            std::fprintf(stderr, "kvt-bench-csv: no bars in %s\n", argv[i]);
            return 1;
        }
    }
    return 0;
}
