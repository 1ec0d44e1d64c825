/*
 * Turns a text such as 250:50 into dated window pairs, picks a best parameter set on each
 * in-sample part and joins the out-of-sample curves into one result. The lengths from
 * parseWalkForward go to walkForwardWindows, and runWalkForward takes the resulting windows in
 * order, calling the caller's optimise and then, when a set was found, evaluate. One table of
 * objectives serves the lookup by name or number as well as the texts for messages. The functions
 * keep no state between calls, so what a run yields depends on its arguments and the two
 * callbacks.
 */
#include "core/analysis/walk_forward.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/engine/eval_job.h"

namespace kvt {
namespace {

// Reads one length: "12m" gives 12 with months set, "250" gives 250 bars. A sign, a blank, a lone
// "m" and zero are refused.
std::optional<WalkForwardLength> lengthOf(const std::string& part) {
    WalkForwardLength l;
    std::string digits = part;
    if (!digits.empty() && (digits.back() == 'm' || digits.back() == 'M')) {
        l.months = true;
        digits.pop_back();
    }
    // At most seven digits, so the atoi below cannot overflow an int.
    if (digits.empty() || digits.size() > 7 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    l.count = std::atoi(digits.c_str());
    if (l.count <= 0) return std::nullopt;
    return l;
}

// Counts in whole months since year 0, so a carry over the year end needs no special case: 2023,
// month 11, add 3 gives m = 24289, which is 2024 with remainder 1, hence 202402.
int monthsFrom(int year, int month, int add) {  // → yyyymm
    int m = year * 12 + (month - 1) + add;
    return (m / 12) * 100 + m % 12 + 1;
}

int firstDay(int yyyymm) {
    return yyyymm * 100 + 1;
}

// The leap rule adds a day to February only: 202402 gives 20240229, 190002 gives 19000228.
int lastDay(int yyyymm) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int y = yyyymm / 100, m = yyyymm % 100;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return yyyymm * 100 + days[m - 1] + (m == 2 && leap ? 1 : 0);
}

struct ObjectiveName {
    WalkForwardObjective objective;
    const char* name;
};
// The position in this table is the number walkForwardObjectiveNamed accepts, so a new entry
// belongs at the end; moving one changes what a numeric choice means.
const ObjectiveName objectiveNames[] = {
    {WalkForwardObjective::Wins, "wins"},
    {WalkForwardObjective::Trades, "trades"},
    {WalkForwardObjective::WinRate, "win-rate"},
    {WalkForwardObjective::NetProfit, "net-profit"},
    {WalkForwardObjective::AnnualReturn, "annual-return"},
    {WalkForwardObjective::AverageProfit, "average-profit"},
    {WalkForwardObjective::Sharpe, "sharpe"},
    {WalkForwardObjective::Sortino, "sortino"},
    {WalkForwardObjective::Calmar, "calmar"},
};

}  // namespace

// Splits at every colon and keeps empty parts, so "250:" has two parts and is refused by lengthOf
// on the second, not by the count of parts. error may be null and is written only on refusal.
std::optional<WalkForwardLengths> parseWalkForward(const std::string& text, std::string* error) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = text.find(':', start);
        parts.push_back(text.substr(start, colon == std::string::npos ? colon : colon - start));
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    auto refuse = [&](const char* why) -> std::optional<WalkForwardLengths> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (parts.size() < 2 || parts.size() > 3)
        return refuse("takes IN:OUT or IN:OUT:STEP, each a number of bars or of months (12m)");
    std::vector<WalkForwardLength> lengths;
    for (const std::string& p : parts) {
        std::optional<WalkForwardLength> l = lengthOf(p);
        if (!l) return refuse("takes whole numbers above 0 of bars (250) or of months (12m)");
        lengths.push_back(*l);
    }
    // walkForwardWindows looks at the unit of the in length alone, so mixed units must be stopped
    // here.
    for (const WalkForwardLength& l : lengths)
        if (l.months != lengths.front().months)
            return refuse("takes every length in one unit: all bars or all months");
    // Without a third part the step equals the out length, so successive out-of-sample windows
    // neither overlap nor leave a gap.
    return WalkForwardLengths{lengths[0], lengths[1], lengths.size() > 2 ? lengths[2] : lengths[1]};
}

std::vector<WalkForwardWindow> walkForwardWindows(const std::vector<int>& barDates, int from,
                                                  int to, const WalkForwardLengths& lengths) {
    std::vector<int> d;
    for (int date : barDates)
        if (date >= from && date <= to) d.push_back(date);
    std::vector<WalkForwardWindow> out;
    // A step of 0 would repeat the same window forever in either loop below, hence the check even
    // though parsed lengths are above 0.
    if (d.empty() || lengths.in.count <= 0 || lengths.out.count <= 0 || lengths.step.count <= 0)
        return out;
    if (!lengths.in.months) {
        const std::size_t n = d.size();
        // With 10 bars and lengths 4:3:3 the starts 0 and 3 give out-of-sample bars 4 to 6 and 7
        // to 9; start 6 puts outStart at 10 and ends the loop.
        for (std::size_t s = 0;; s += static_cast<std::size_t>(lengths.step.count)) {
            std::size_t outStart = s + static_cast<std::size_t>(lengths.in.count);
            if (outStart >= n) break;
            // The last window may have fewer out-of-sample bars than asked, but has at least one
            // because outStart is below n.
            std::size_t outEnd =
                std::min(n, outStart + static_cast<std::size_t>(lengths.out.count));
            out.push_back({d[s], d[outStart - 1], d[outStart], d[outEnd - 1]});
        }
        return out;
    }
    // Months are counted from that of the first bar kept, which can be later than the month of
    // from.
    const int year = d.front() / 10000, month = d.front() / 100 % 100;
    for (int k = 0;; ++k) {
        int begin = monthsFrom(year, month, k * lengths.step.count);
        WalkForwardWindow w;
        // Only the first window can begin before from, when from falls inside a month. inTo needs
        // no such limit: a window that is kept has a bar at or after outFrom, so inTo lies before
        // to.
        w.inFrom = std::max(firstDay(begin), from);
        w.inTo = lastDay(monthsFrom(year, month, k * lengths.step.count + lengths.in.count - 1));
        w.outFrom = firstDay(monthsFrom(year, month, k * lengths.step.count + lengths.in.count));
        w.outTo = std::min(
            lastDay(monthsFrom(year, month,
                               k * lengths.step.count + lengths.in.count + lengths.out.count - 1)),
            to);
        // Each round moves the out-of-sample dates later, so they pass the last bar in the end and
        // this test stops the loop.
        bool outHasBar =
            std::any_of(d.begin(), d.end(), [&](int x) { return x >= w.outFrom && x <= w.outTo; });
        if (!outHasBar || w.outFrom > d.back()) break;
        out.push_back(w);
    }
    return out;
}

// Names must match exactly, case included. A number is compared as text, so "3" finds net-profit
// and "03" finds nothing.
std::optional<WalkForwardObjective> walkForwardObjectiveNamed(const std::string& name) {
    for (std::size_t i = 0; i < std::size(objectiveNames); ++i)
        if (name == objectiveNames[i].name || name == std::to_string(i))
            return objectiveNames[i].objective;
    return std::nullopt;
}

const char* walkForwardObjectiveName(WalkForwardObjective o) {
    for (const ObjectiveName& n : objectiveNames)
        if (n.objective == o) return n.name;
    return "";
}

std::string walkForwardObjectiveChoices() {
    std::string out;
    for (std::size_t i = 0; i < std::size(objectiveNames); ++i)
        out += (i ? ", " : "") + std::string(objectiveNames[i].name);
    return out;
}

double walkForwardObjectiveValue(WalkForwardObjective o, const EvalResult& r,
                                 const AnalysisFigures& f) {
    switch (o) {
        case WalkForwardObjective::Wins:
            return r.wins[sideTotal];
        case WalkForwardObjective::Trades:
            return r.trades[sideTotal];
        case WalkForwardObjective::WinRate:
            return r.winRatePct;
        case WalkForwardObjective::NetProfit:
            return r.netProfit[sideTotal];
        case WalkForwardObjective::AnnualReturn:
            return r.annualReturnPct[sideTotal];
        case WalkForwardObjective::AverageProfit:
            // The unary plus passes a promoted value instead of the field itself, so both
            // arguments of std::max are int. The floor of 1 avoids a division by zero for a set
            // without trades.
            return r.netProfit[sideTotal] / std::max(+r.trades[sideTotal], 1);
        case WalkForwardObjective::Sharpe:
            return f.sharpe;
        case WalkForwardObjective::Sortino:
            return f.sortino;
        case WalkForwardObjective::Calmar:
            return f.calmar;
    }
    return 0;
}

// On a tie the earlier candidate stays, so the order optimise returns them in matters. The test
// best < 0 accepts the first candidate whatever its value, so a set is chosen even when all values
// are negative.
int bestWalkForwardCandidate(const std::vector<WalkForwardCandidate>& candidates,
                             WalkForwardObjective objective) {
    int best = -1;
    double bestValue = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        double v =
            walkForwardObjectiveValue(objective, candidates[i].result, candidates[i].figures);
        if (best < 0 || v > bestValue) {
            best = static_cast<int>(i);
            bestValue = v;
        }
    }
    return best;
}

// Scales each curve by the equity reached so far over its own start: after a curve ending at 1100,
// one that starts at 1000 gets scale 1.1, and its point 1050 becomes 1155. The pointers are only
// read during the call.
AnalysisCurve chainCurves(const std::vector<const AnalysisCurve*>& curves) {
    AnalysisCurve out;
    if (curves.empty()) return out;
    out.startEquity = curves.front()->startEquity;
    // One curve without a reference is enough to drop the reference for the whole chain.
    out.hasReference = std::all_of(curves.begin(), curves.end(),
                                   [](const AnalysisCurve* c) { return c->hasReference; });
    double equity = out.startEquity, reference = out.startEquity;
    for (const AnalysisCurve* c : curves) {
        // A curve left out here changes neither running value, so the next one continues from the
        // last curve that was used.
        if (c->points.empty() || !(c->startEquity > 0)) continue;
        // The reference is also divided by startEquity, as both lines count from that same amount.
        double scale = equity / c->startEquity, refScale = reference / c->startEquity;
        for (const AnalysisPoint& p : c->points) {
            AnalysisPoint q = p;
            q.equity = p.equity * scale;
            q.reference = p.reference * refScale;
            out.points.push_back(q);
        }
        equity = out.points.back().equity;
        reference = out.points.back().reference;
    }
    // Comes after the loop because the drawdowns must be taken over the joined points, where a
    // peak may lie in an earlier window.
    setDrawdowns(out);
    return out;
}

// Each window yields one step, even when optimise returns no set or evaluate returns nothing; such
// a step stays unevaluated and counts neither in the chain nor in the mean.
WalkForwardReport runWalkForward(const std::vector<WalkForwardWindow>& windows,
                                 WalkForwardObjective objective,
                                 const WalkForwardOptimise& optimise,
                                 const WalkForwardEvaluate& evaluate,
                                 const AnalysisSettings& settings) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    WalkForwardReport report;
    std::vector<const AnalysisCurve*> outCurves;
    report.steps.reserve(windows.size());
    double inSum = 0;
    int evaluated = 0;
    for (const WalkForwardWindow& w : windows) {
        WalkForwardStep step;
        step.window = w;
        step.efficiencyPct = none;
        std::vector<WalkForwardCandidate> candidates = optimise(w.inFrom, w.inTo);
        int best = bestWalkForwardCandidate(candidates, objective);
        if (best >= 0) {
            step.in = candidates[static_cast<std::size_t>(best)];
            step.params = step.in.params;
            step.inObjective =
                walkForwardObjectiveValue(objective, step.in.result, step.in.figures);
            std::optional<WalkForwardOutcome> out = evaluate(w.outFrom, w.outTo, step.params);
            if (out) {
                step.out = std::move(*out);
                step.evaluated = true;
                step.outObjective =
                    walkForwardObjectiveValue(objective, step.out.result, step.out.figures);
                // A ratio to a zero or negative in-sample return would say nothing, so the step
                // then keeps NaN. With 20 in sample and 12 out of sample the result is 60.
                if (step.in.figures.annualReturnPct > 0)
                    step.efficiencyPct =
                        step.out.figures.annualReturnPct / step.in.figures.annualReturnPct * 100.0;
                // In-sample returns of zero or below are summed too, so the mean covers every
                // evaluated window.
                inSum += step.in.figures.annualReturnPct;
                ++evaluated;
            }
        }
        report.steps.push_back(std::move(step));
    }
    // The addresses are taken only now that steps is complete; they point into its elements and
    // must not outlive a change to it.
    for (const WalkForwardStep& s : report.steps)
        if (s.evaluated) outCurves.push_back(&s.out.curve);
    report.chained = chainCurves(outCurves);
    AnalysisSettings chainedSettings = settings;
    report.chainedFigures = analysisFigures(report.chained, chainedSettings);
    report.meanInAnnualPct = evaluated > 0 ? inSum / evaluated : 0;
    // Compares the annual return of the whole chain with the in-sample mean, not the mean of the
    // step ratios: in-sample 20 and 10 give 15, and a chained 9 gives 60.
    report.efficiencyPct =
        evaluated > 0 && report.meanInAnnualPct > 0
            ? report.chainedFigures.annualReturnPct / report.meanInAnnualPct * 100.0
            : none;
    return report;
}

}  // namespace kvt
