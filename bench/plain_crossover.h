#pragma once
// The plain loop the engine's figures are measured against: the moving-average crossover grid
// written by hand, single-threaded, doing the least any engine must do for it. For every pair
// of window lengths it keeps two running sums over the closes, takes a crossover at the close of
// the bar where it happens (the fast average crossing above the slow one turns the position
// long, crossing below turns it short, as the MA crossover expert's lines do), and compounds the
// trades' returns; what is still open at the last bar is closed there.
//
// The averages and the crossover test are the formula library's: a running sum in double over
// the closes in double, a value from the bar where the whole window exists, and a cross where
// the first line is above the second and was not above it on the bar before. So the number of
// trades of every pair is the engine's for the expert over the same bars with long and short
// positions (the benchmark checks it).

#include <algorithm>
#include <vector>

#include "core/contract/bar_record.h"

namespace kvt::bench {

// The window lengths of the grid: fast from..to by step, times slow from..to by step.
struct CrossoverGrid {
    int fastFrom = 2, fastTo = 21, fastStep = 1;
    int slowFrom = 25, slowTo = 120, slowStep = 5;
    int size() const {
        return ((fastTo - fastFrom) / fastStep + 1) * ((slowTo - slowFrom) / slowStep + 1);
    }
};

struct CrossoverPoint {
    int fast = 0, slow = 0;
    int trades = 0;     // positions opened and closed
    double growth = 1;  // what one unit becomes, trade after trade, without fees
};

// One pair of windows over the closes.
inline CrossoverPoint crossover(const double* close, int n, int fast, int slow) {
    CrossoverPoint p;
    p.fast = fast;
    p.slow = slow;
    double fastSum = 0, slowSum = 0;
    double previousFast = 0, previousSlow = 0;
    bool previous = false;  // both averages had a value on the bar before
    int position = 0;       // 1 long, −1 short, 0 none
    double entry = 0;
    auto closeAt = [&](double price) {
        p.growth *= position > 0 ? price / entry : entry / price;
        ++p.trades;
        position = 0;
    };
    const int first = std::max(fast, slow) - 1;  // the first bar where both averages exist
    for (int i = 0; i < n; ++i) {
        // In the library's order: the new value in, then the one leaving the window out.
        fastSum += close[i];
        if (i >= fast) fastSum -= close[i - fast];
        slowSum += close[i];
        if (i >= slow) slowSum -= close[i - slow];
        if (i < first) continue;
        const double f = fastSum / fast, s = slowSum / slow;
        if (previous) {
            if (f > s && previousFast <= previousSlow && position <= 0) {
                if (position < 0) closeAt(close[i]);
                position = 1;
                entry = close[i];
            } else if (s > f && previousSlow <= previousFast && position >= 0) {
                if (position > 0) closeAt(close[i]);
                position = -1;
                entry = close[i];
            }
        }
        previousFast = f;
        previousSlow = s;
        previous = true;
    }
    if (position != 0) closeAt(close[n - 1]);
    return p;
}

// Every pair of the grid over the bars' closes, fast window outermost.
inline std::vector<CrossoverPoint> crossoverGrid(const std::vector<BarRecord>& bars,
                                                 const CrossoverGrid& grid = {}) {
    const int n = static_cast<int>(bars.size());
    std::vector<double> close(bars.size());
    for (std::size_t i = 0; i < bars.size(); ++i) close[i] = bars[i].close;
    std::vector<CrossoverPoint> points;
    points.reserve(static_cast<std::size_t>(grid.size()));
    if (n < 1) return points;
    for (int fast = grid.fastFrom; fast <= grid.fastTo; fast += grid.fastStep)
        for (int slow = grid.slowFrom; slow <= grid.slowTo; slow += grid.slowStep)
            points.push_back(crossover(close.data(), n, fast, slow));
    return points;
}

}  // namespace kvt::bench
