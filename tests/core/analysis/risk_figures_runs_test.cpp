// The accumulator fed by runs (AnalysisAccumulator::addRuns) against the same points fed one
// array at a time (addAll): every figure and month the same bit for bit, on curves made to reach
// each of its shortcuts: flat stretches under water and at a peak, months and years turning
// inside them, equity at 0 (either sign) and below, runs starting on either lane, a call that
// follows single points, and risk-free rates that do and do not count flat bars.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis_bits.h"
#include "core/analysis/risk_figures.h"

namespace kvt {
namespace {

struct RunCurve {
    std::vector<double> equity;
    std::vector<AnalysisRun> runs;
    AnalysisCalendar calendar;
    std::vector<std::uint8_t> inMarket() const {
        std::vector<std::uint8_t> in(equity.size());
        for (std::size_t i = 0; i < runs.size(); ++i) {
            std::size_t to = i + 1 < runs.size() ? runs[i + 1].from : equity.size();
            for (std::size_t k = runs[i].from; k < to; ++k) in[k] = runs[i].inMarket ? 1 : 0;
        }
        return in;
    }
};

// A calendar of count points from 2019-12-02 on weekdays, perDay points a day: a month is about
// 21 × perDay points.
AnalysisCalendar weekdays(std::size_t count, int perDay = 1) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    AnalysisCalendar c;
    int y = 2019, m = 12, d = 2;
    for (int weekday = 0; c.size() < count; weekday = (weekday + 1) % 7) {
        if (weekday < 5)
            for (int k = 0; k < perDay && c.size() < count; ++k)
                c.add(DateStamp::fromDate(y * 10000 + m * 100 + d));
        if (++d > days[m - 1] + (m == 2 && y % 4 == 0 ? 1 : 0)) {
            d = 1;
            if (++m > 12) m = 1, ++y;
        }
    }
    return c;
}

// Stretches of random lengths, each constant (at a level drawn from earlier equities, 0, −0 or a
// loss below 0 now and then) or a random walk.
RunCurve randomCurve(std::mt19937& rng, double start) {
    std::uniform_int_distribution<int> length(1, 60), pick(0, 9);
    std::normal_distribution<double> step(0.0, 0.01);
    RunCurve c;
    double x = start;
    const std::size_t count = 250 + rng() % 700;
    while (c.equity.size() < count) {
        const std::size_t from = c.equity.size();
        const int kind = pick(rng);
        const bool constant = kind < 5;
        const std::size_t n =
            std::min<std::size_t>(static_cast<std::size_t>(length(rng)), count - from);
        if (constant) {
            if (kind == 0) x = 0.0;
            if (kind == 1) x = -0.0;
            if (kind == 2) x = -start * 0.1;
            if (kind == 3 && !c.equity.empty()) x = c.equity[rng() % c.equity.size()];
            for (std::size_t k = 0; k < n; ++k) c.equity.push_back(x);
        } else {
            if (!(x > 0)) x = start * 0.5;
            for (std::size_t k = 0; k < n; ++k) c.equity.push_back(x *= 1.0 + step(rng));
        }
        c.runs.push_back({static_cast<std::uint32_t>(from), constant, pick(rng) < 7});
    }
    c.calendar = weekdays(count, static_cast<int>(rng() % 3) + 1);
    return c;
}

void expectSame(const RunCurve& c, double start, double riskFree, std::size_t singles,
                const std::string& where) {
    AnalysisSettings s;
    s.riskFreePct = riskFree;
    const std::vector<std::uint8_t> in = c.inMarket();
    AnalysisAccumulator all(start, s, c.calendar), runs(start, s, c.calendar);
    for (std::size_t k = 0; k < singles; ++k) {
        all.add(c.equity[k], in[k] != 0);
        runs.add(c.equity[k], in[k] != 0);
    }
    const std::size_t rest = c.equity.size() - singles;
    all.addAll(c.equity.data() + singles, in.data() + singles, rest);
    // The runs of the rest, counted from its first point.
    std::vector<AnalysisRun> tail;
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
        std::size_t to = i + 1 < c.runs.size() ? c.runs[i + 1].from : c.equity.size();
        if (to <= singles) continue;
        AnalysisRun r = c.runs[i];
        r.from = static_cast<std::uint32_t>(r.from > singles ? r.from - singles : 0);
        tail.push_back(r);
    }
    runs.addRuns(c.equity.data() + singles, tail.data(), tail.size(), rest);
    test::expectSameFigures(runs.figures(), all.figures(), where);
    test::expectSameYears(runs.years(), all.years(), where);
}

TEST(AnalysisRuns, RandomCurvesGiveAddAllsFiguresBitForBit) {
    std::mt19937 rng(20240117);
    for (int i = 0; i < 300; ++i) {
        const double start = i % 7 == 0 ? 0.0 : 1000.0 + i;
        RunCurve c = randomCurve(rng, start > 0 ? start : 1000.0);
        const double riskFree[] = {0.0, 1.5, -1.0};
        const std::size_t singles = i % 4 == 0 ? 1 + rng() % 5 : 0;
        expectSame(c, start, riskFree[i % 3], singles, "curve " + std::to_string(i));
    }
}

// Hand-made runs for the cases a random curve may miss: a flat stretch that starts a new peak,
// one that stays under water across a year end, a flat stretch at 0 after a loss, and runs of one
// point on alternate lanes.
TEST(AnalysisRuns, FlatStretchesAcrossMonthAndYearEnds) {
    struct Case {
        const char* name;
        std::vector<double> equity;
        std::vector<AnalysisRun> runs;
    };
    const Case cases[] = {
        {"new peak held flat",
         {100, 101, 99, 102, 102, 102, 102, 102, 102, 102, 101, 103, 103, 103},
         {{0, false, true}, {3, true, false}, {10, false, true}, {11, true, false}}},
        {"under water over the year end",
         {100, 110, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95,
          95,  95,  95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 111},
         {{0, false, true}, {2, true, false}, {29, false, true}}},
        {"zero after a loss",
         {100, 50, 0, 0, -0.0, 0, 0, -0.0, -0.0, 5, 5},
         {{0, false, true}, {2, true, false}, {9, true, true}}},
        {"one-point runs",
         {100, 101, 101, 100, 100, 102, 99, 99, 98},
         {{0, true, false},
          {1, false, true},
          {2, true, false},
          {3, false, true},
          {4, true, true},
          {5, false, false},
          {6, true, true},
          {8, false, false}}},
    };
    for (const Case& k : cases)
        for (double riskFree : {0.0, 2.0})
            for (int perDay : {1, 2}) {
                RunCurve c;
                c.equity = k.equity;
                c.runs = k.runs;
                // Points from 2019-12-27: month and year ends fall inside the flat stretches.
                AnalysisCalendar full = weekdays(40 * static_cast<std::size_t>(perDay), perDay);
                for (std::size_t p = 0; p < c.equity.size(); ++p) {
                    DateStamp s = DateStamp::fromDate(full.dates[p + 18 * perDay]);
                    c.calendar.add(s);
                }
                expectSame(c, 100, riskFree, 0, k.name);
            }
}

// Long falls walked several points at a time: the deepest point is the first of equal lows
// wherever they fall among the points taken together, a low at 0 of either sign too.
TEST(AnalysisRuns, TheFirstOfEqualLowsIsTheTrough) {
    std::vector<std::vector<double>> curves;
    std::vector<double> fall = {100, 120};
    for (double x : {119.0, 118.0, 110.0, 110.0, 105.0, 105.0, 105.0, 104.0, 104.0, 100.0, 100.0,
                     101.0, 100.0, 102.0, 100.0, 99.0,  99.0,  103.0, 99.0,  99.0,  99.0,  99.0})
        fall.push_back(x);
    for (int k = 0; k < 20; ++k) fall.push_back(k % 3 == 0 ? 99.0 : 100.0 + k);
    fall.push_back(121);
    curves.push_back(fall);
    std::vector<double> zero = {100, 110};
    for (int k = 0; k < 36; ++k) zero.push_back(k % 4 == 1 ? 5.0 : (k % 2 == 0 ? 0.0 : -0.0));
    zero.push_back(111);
    curves.push_back(zero);
    for (std::size_t i = 0; i < curves.size(); ++i)
        for (std::size_t shift : {0, 1, 3, 5}) {
            RunCurve c;
            c.equity.assign(curves[i].begin(), curves[i].begin() + 2);
            c.equity.insert(c.equity.end(), shift, 115.0);  // the lows at another place
            c.equity.insert(c.equity.end(), curves[i].begin() + 2, curves[i].end());
            c.runs = {{0, false, true}};
            c.calendar = weekdays(c.equity.size());
            expectSame(c, 100, 0.0, 0,
                       "curve " + std::to_string(i) + " shifted " + std::to_string(shift));
        }
}

}  // namespace
}  // namespace kvt
