#pragma once
// A job's equity marked to market at every bar of its range: the initial capital, plus the
// realised profit minus the fees of every record up to the bar, plus the floating profit of the
// positions open at the bar's close. With it the drawdown below the running peak and the
// reference instrument's close scaled to the same start. Several curves add up to the curve of
// a row that merges jobs (a parameter set, the summary row). docs/metrics.md defines each value.

#include <cstdint>
#include <vector>

#include "core/contract/bar_record.h"
#include "core/engine/eval_result.h"

namespace kvt {

struct AnalysisPoint {
    DateStamp stamp{};
    double equity = 0;
    double drawdownPct = 0;  // (running peak − equity) / running peak × 100, 0 at a new peak
    double reference = 0;    // the reference close scaled to the start equity; 0 without one
    bool inMarket = false;   // a position is open at the bar's close
};

struct AnalysisCurve {
    double startEquity = 0;  // the capital before the first bar; the first peak
    std::vector<AnalysisPoint> points;
    bool hasReference = false;
};

// The sort key of a stamp: yyyymmddhhmmss.
inline std::int64_t stampKey(const DateStamp& s) {
    return static_cast<std::int64_t>(s.yyyymmdd()) * 1000000 + s.hhmmss();
}

// The curve of one job: bars[0..n) are the bars its signals' bar indexes address (warm-up bars
// included); a point is made for each bar dated inside the scheme's start and end dates.
// multiplier is the contract multiplier of the floating profit (1 for stocks). A record whose
// bar index lies outside the bars counts at the nearest bar.
AnalysisCurve markedEquity(const std::vector<TradeSignal>& signals, const BarRecord* bars, int n,
                           double initialCapital, int startDate, int endDate, float multiplier);

// Fills every point's drawdownPct from the equity.
void setDrawdowns(AnalysisCurve& curve);

// Sets every point's reference from the reference bars (any order of dates is taken as given;
// they are expected in date order): the close of the last reference bar at or before the
// point, scaled so that the first point's reference is the start equity. Points before the first
// reference bar take the start equity. Without reference bars nothing is set.
void attachReference(AnalysisCurve& curve, const BarRecord* reference, int n);

// The sum of curves over the union of their stamps: each curve counts its start equity before
// its first point and its last equity after its last. A point is in the market when any curve is;
// the reference is the first curve's that has one, scaled to the sum's start. Drawdowns set.
AnalysisCurve combinedCurve(const std::vector<const AnalysisCurve*>& parts);

}  // namespace kvt
