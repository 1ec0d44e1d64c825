// The functions of the formula language. Every function reads only the current bar and bars
// before it. A missing value is NaN here; it becomes the no-value marker on output.

#include "host/calc/functions.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

namespace kvt::calc {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline bool has(double v) { return !std::isnan(v); }
inline double finiteOrNan(double v) { return std::isfinite(v) ? v : nan; }

// A window length at bar i: the integer part of N, or −1 when N has no value there.
inline int windowAt(const Operand& n, int i) {
    double v = n.at(i);
    if (!has(v) || v > 1e9) return -1;
    return static_cast<int>(std::floor(v + 1e-9));
}

template <typename F>
void pointwise1(const Operand* a, int n, double* out, F f) {
    for (int i = 0; i < n; ++i) {
        double x = a[0].at(i);
        out[i] = has(x) ? finiteOrNan(f(x)) : nan;
    }
}

template <typename F>
void pointwise2(const Operand* a, int n, double* out, F f) {
    for (int i = 0; i < n; ++i) {
        double x = a[0].at(i), y = a[1].at(i);
        out[i] = has(x) && has(y) ? finiteOrNan(f(x, y)) : nan;
    }
}

// Prefix sums of values (missing as 0) in s.a and of missing counts in s.b, both n + 1 long.
void prefixSums(const Operand& x, int n, Scratch& s) {
    s.a.assign(static_cast<std::size_t>(n) + 1, 0.0);
    s.b.assign(static_cast<std::size_t>(n) + 1, 0.0);
    for (int i = 0; i < n; ++i) {
        double v = x.at(i);
        s.a[i + 1] = s.a[i] + (has(v) ? v : 0.0);
        s.b[i + 1] = s.b[i] + (has(v) ? 0.0 : 1.0);
    }
}

// The sum of the last w values at bar i, or NaN unless all w exist.
inline double windowSum(const Scratch& s, int i, int w) {
    if (w <= 0 || i - w + 1 < 0) return nan;
    if (s.b[i + 1] - s.b[i + 1 - w] > 0) return nan;
    return s.a[i + 1] - s.a[i + 1 - w];
}

// The mean of the last w values at every bar, with one running sum (a fixed window).
void rollingMean(const Operand& x, int n, int w, double* out) {
    if (w <= 0) {
        std::fill(out, out + n, nan);
        return;
    }
    if (!x.series) {
        for (int i = 0; i < n; ++i) out[i] = i >= w - 1 ? x.scalar : nan;
        return;
    }
    const double* v = x.series;
    double sum = 0;
    int missing = 0;
    for (int i = 0; i < n; ++i) {
        if (has(v[i])) sum += v[i];
        else ++missing;
        if (i >= w) {
            if (has(v[i - w])) sum -= v[i - w];
            else --missing;
        }
        out[i] = i >= w - 1 && missing == 0 ? sum / w : nan;
        // Restart the sum now and then, so that rounding cannot build up over long series.
        if ((i & 4095) == 4095 && missing == 0 && i >= w - 1) {
            sum = 0;
            for (int k = i - w + 1; k <= i; ++k) sum += v[k];
        }
    }
}

void fnMa(const Operand* a, int n, double* out, Scratch& s) {
    if (a[1].isScalar()) {
        rollingMean(a[0], n, windowAt(a[1], 0), out);
        return;
    }
    prefixSums(a[0], n, s);
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        out[i] = windowSum(s, i, w) / w;
    }
}

void fnSum(const Operand* a, int n, double* out, Scratch& s) {
    prefixSums(a[0], n, s);
    double running = 0;
    bool started = false;
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        double x = a[0].at(i);
        if (has(x)) {
            running += x;
            started = true;
        }
        if (w == 0) out[i] = started && has(x) ? running : nan;
        else out[i] = windowSum(s, i, w);
    }
}

// Y = alpha·X + (1 − alpha)·Y', seeded with the first value; a missing input or weight leaves
// the bar without value and the average where it was.
template <typename Alpha>
void recursiveAverage(const Operand& x, int n, double* out, Alpha alphaAt) {
    double y = 0;
    bool started = false;
    for (int i = 0; i < n; ++i) {
        double v = x.at(i);
        double alpha = alphaAt(i);
        if (!has(v) || !has(alpha)) {
            out[i] = nan;
            continue;
        }
        y = started ? alpha * v + (1 - alpha) * y : v;
        started = true;
        out[i] = y;
    }
}

void fnEma(const Operand* a, int n, double* out, Scratch&) {
    if (a[1].isScalar()) {
        int w = windowAt(a[1], 0);
        double alpha = w >= 1 ? 2.0 / (w + 1) : nan;
        recursiveAverage(a[0], n, out, [alpha](int) { return alpha; });
        return;
    }
    recursiveAverage(a[0], n, out, [&](int i) {
        int w = windowAt(a[1], i);
        return w >= 1 ? 2.0 / (w + 1) : nan;
    });
}

void fnSma(const Operand* a, int n, double* out, Scratch&) {
    recursiveAverage(a[0], n, out, [&](int i) {
        double N = a[1].at(i), M = a[2].at(i);
        return has(N) && has(M) && N > 0 ? M / N : nan;
    });
}

void fnDma(const Operand* a, int n, double* out, Scratch&) {
    recursiveAverage(a[0], n, out, [&](int i) {
        double alpha = a[1].at(i);
        return has(alpha) && alpha > 0 && alpha <= 1 ? alpha : nan;
    });
}

void fnWma(const Operand* a, int n, double* out, Scratch&) {
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        if (w <= 0 || i - w + 1 < 0) {
            out[i] = nan;
            continue;
        }
        double sum = 0;
        for (int k = 0; k < w; ++k) sum += (w - k) * a[0].at(i - k);
        out[i] = sum / (w * (w + 1) / 2.0);
    }
}

void fnRef(const Operand* a, int n, double* out, Scratch&) {
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        out[i] = w < 0 || i - w < 0 ? nan : a[0].at(i - w);
    }
}

// Highest (sign 1) or lowest (sign −1) value of the last N bars, fewer at the start; N = 0: all
// bars so far. Missing values are passed over.
void extreme(const Operand* a, int n, double* out, double sign) {
    if (a[1].isScalar()) {
        int w = windowAt(a[1], 0);
        if (w < 0) {
            std::fill(out, out + n, nan);
            return;
        }
        std::deque<int> best;  // indices of decreasing sign·value
        for (int i = 0; i < n; ++i) {
            double v = a[0].at(i);
            if (has(v)) {
                while (!best.empty() && sign * a[0].at(best.back()) <= sign * v) best.pop_back();
                best.push_back(i);
            }
            if (w > 0)
                while (!best.empty() && best.front() <= i - w) best.pop_front();
            out[i] = best.empty() ? nan : a[0].at(best.front());
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        if (w < 0) {
            out[i] = nan;
            continue;
        }
        int from = w == 0 ? 0 : std::max(0, i - w + 1);
        double m = nan;
        for (int k = from; k <= i; ++k) {
            double v = a[0].at(k);
            if (has(v) && (!has(m) || sign * v > sign * m)) m = v;
        }
        out[i] = m;
    }
}
void fnHhv(const Operand* a, int n, double* out, Scratch&) { extreme(a, n, out, 1); }
void fnLlv(const Operand* a, int n, double* out, Scratch&) { extreme(a, n, out, -1); }

// Bars since the extreme of the window; among equal values the most recent counts.
void extremeBars(const Operand* a, int n, double* out, double sign) {
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        if (w < 0) {
            out[i] = nan;
            continue;
        }
        int from = w == 0 ? 0 : std::max(0, i - w + 1);
        int at = -1;
        for (int k = from; k <= i; ++k) {
            double v = a[0].at(k);
            if (has(v) && (at < 0 || sign * v >= sign * a[0].at(at))) at = k;
        }
        out[i] = at < 0 ? nan : i - at;
    }
}
void fnHhvBars(const Operand* a, int n, double* out, Scratch&) { extremeBars(a, n, out, 1); }
void fnLlvBars(const Operand* a, int n, double* out, Scratch&) { extremeBars(a, n, out, -1); }

inline bool isTrue(double v) { return has(v) && v != 0; }

// Number of true bars among the last N (fewer at the start; N = 0 all bars so far) into out,
// and the number of bars the window covered into s.a.
void countTrue(const Operand* a, int n, double* out, Scratch& s) {
    s.b.assign(static_cast<std::size_t>(n) + 1, 0.0);
    s.a.assign(static_cast<std::size_t>(n), 0.0);
    for (int i = 0; i < n; ++i) s.b[i + 1] = s.b[i] + (isTrue(a[0].at(i)) ? 1 : 0);
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        if (w < 0) {
            out[i] = nan;
            continue;
        }
        int from = w == 0 ? 0 : std::max(0, i - w + 1);
        out[i] = s.b[i + 1] - s.b[from];
        s.a[i] = w == 0 ? i + 1 : w;
        if (i - from + 1 < s.a[i]) s.a[i] = -1;  // the window reaches before the first bar
    }
}
void fnCount(const Operand* a, int n, double* out, Scratch& s) { countTrue(a, n, out, s); }
void fnEvery(const Operand* a, int n, double* out, Scratch& s) {
    countTrue(a, n, out, s);
    for (int i = 0; i < n; ++i)
        if (has(out[i])) out[i] = s.a[i] > 0 && out[i] == s.a[i] ? 1 : 0;
}
void fnExist(const Operand* a, int n, double* out, Scratch& s) {
    countTrue(a, n, out, s);
    for (int i = 0; i < n; ++i)
        if (has(out[i])) out[i] = out[i] > 0 ? 1 : 0;
}

template <typename A, typename B>
void crossLoop(A x, B y, int n, double* out) {
    if (n > 0) out[0] = nan;
    for (int i = 1; i < n; ++i) {
        double xi = x(i), yi = y(i), px = x(i - 1), py = y(i - 1);
        // A comparison with NaN is false, so one test finds every missing value.
        bool valid = xi == xi && yi == yi && px == px && py == py;
        out[i] = valid ? (xi > yi && px <= py ? 1.0 : 0.0) : nan;
    }
}

void fnCross(const Operand* a, int n, double* out, Scratch&) {
    const double* x = a[0].series;
    const double* y = a[1].series;
    double xs = a[0].scalar, ys = a[1].scalar;
    if (x && y) crossLoop([x](int i) { return x[i]; }, [y](int i) { return y[i]; }, n, out);
    else if (x) crossLoop([x](int i) { return x[i]; }, [ys](int) { return ys; }, n, out);
    else if (y) crossLoop([xs](int) { return xs; }, [y](int i) { return y[i]; }, n, out);
    else crossLoop([xs](int) { return xs; }, [ys](int) { return ys; }, n, out);
}

void fnBarsLast(const Operand* a, int n, double* out, Scratch&) {
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (isTrue(a[0].at(i))) last = i;
        out[i] = last < 0 ? nan : i - last;
    }
}

void fnBarsCount(const Operand* a, int n, double* out, Scratch&) {
    int first = -1;
    for (int i = 0; i < n; ++i) {
        if (first < 0 && has(a[0].at(i))) first = i;
        out[i] = first < 0 ? nan : i - first + 1;
    }
}

void fnIf(const Operand* a, int n, double* out, Scratch&) {
    for (int i = 0; i < n; ++i) {
        double c = a[0].at(i);
        out[i] = has(c) ? (c != 0 ? a[1].at(i) : a[2].at(i)) : nan;
    }
}

void fnAbs(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return std::fabs(x); }); }
void fnMax(const Operand* a, int n, double* out, Scratch&) { pointwise2(a, n, out, [](double x, double y) { return std::max(x, y); }); }
void fnMin(const Operand* a, int n, double* out, Scratch&) { pointwise2(a, n, out, [](double x, double y) { return std::min(x, y); }); }
void fnMod(const Operand* a, int n, double* out, Scratch&) { pointwise2(a, n, out, [](double x, double y) { return y == 0 ? nan : std::fmod(x, y); }); }
void fnPow(const Operand* a, int n, double* out, Scratch&) { pointwise2(a, n, out, [](double x, double y) { return std::pow(x, y); }); }
void fnSqrt(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return x < 0 ? nan : std::sqrt(x); }); }
void fnLn(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return x <= 0 ? nan : std::log(x); }); }
void fnLog(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return x <= 0 ? nan : std::log10(x); }); }
void fnExp(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return std::exp(x); }); }
void fnRound(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return std::round(x); }); }
void fnFloor(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return std::floor(x); }); }
void fnCeiling(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return std::ceil(x); }); }
void fnSign(const Operand* a, int n, double* out, Scratch&) { pointwise1(a, n, out, [](double x) { return static_cast<double>((x > 0) - (x < 0)); }); }

void fnBetween(const Operand* a, int n, double* out, Scratch&) {
    for (int i = 0; i < n; ++i) {
        double x = a[0].at(i), lo = a[1].at(i), hi = a[2].at(i);
        if (!has(x) || !has(lo) || !has(hi)) {
            out[i] = nan;
            continue;
        }
        if (lo > hi) std::swap(lo, hi);
        out[i] = x >= lo && x <= hi ? 1 : 0;
    }
}

// Statistics of the last N values (all present), computed per window for accuracy.
template <typename F>
void windowStat(const Operand* a, int n, double* out, int minWindow, F f) {
    for (int i = 0; i < n; ++i) {
        int w = windowAt(a[1], i);
        if (w < minWindow || i - w + 1 < 0) {
            out[i] = nan;
            continue;
        }
        double sum = 0;
        bool complete = true;
        for (int k = i - w + 1; k <= i && complete; ++k) {
            double v = a[0].at(k);
            complete = has(v);
            sum += v;
        }
        out[i] = complete ? finiteOrNan(f(i, w, sum / w)) : nan;
    }
}

double squaredDeviations(const Operand& x, int i, int w, double mean) {
    double ss = 0;
    for (int k = i - w + 1; k <= i; ++k) ss += (x.at(k) - mean) * (x.at(k) - mean);
    return ss;
}

void fnStd(const Operand* a, int n, double* out, Scratch&) {
    windowStat(a, n, out, 2, [&](int i, int w, double m) { return std::sqrt(squaredDeviations(a[0], i, w, m) / (w - 1)); });
}
void fnStdp(const Operand* a, int n, double* out, Scratch&) {
    windowStat(a, n, out, 1, [&](int i, int w, double m) { return std::sqrt(squaredDeviations(a[0], i, w, m) / w); });
}
void fnVar(const Operand* a, int n, double* out, Scratch&) {
    windowStat(a, n, out, 2, [&](int i, int w, double m) { return squaredDeviations(a[0], i, w, m) / (w - 1); });
}
void fnAvedev(const Operand* a, int n, double* out, Scratch&) {
    windowStat(a, n, out, 1, [&](int i, int w, double m) {
        double s = 0;
        for (int k = i - w + 1; k <= i; ++k) s += std::fabs(a[0].at(k) - m);
        return s / w;
    });
}
void fnSlope(const Operand* a, int n, double* out, Scratch&) {
    windowStat(a, n, out, 2, [&](int i, int w, double m) {
        // x = 0 .. w−1 over the window; slope = Σ(x − x̄)(y − ȳ) / Σ(x − x̄)².
        double xm = (w - 1) / 2.0, sxy = 0, sxx = 0;
        for (int k = 0; k < w; ++k) {
            double dx = k - xm;
            sxy += dx * (a[0].at(i - w + 1 + k) - m);
            sxx += dx * dx;
        }
        return sxy / sxx;
    });
}

void fnFilter(const Operand* a, int n, double* out, Scratch&) {
    int blockedUntil = -1;
    for (int i = 0; i < n; ++i) {
        double x = a[0].at(i);
        int w = windowAt(a[1], i);
        if (!has(x) || w < 0) {
            out[i] = nan;
            continue;
        }
        if (i > blockedUntil && x != 0) {
            out[i] = 1;
            blockedUntil = i + w;
        } else {
            out[i] = 0;
        }
    }
}

void fnConst(const Operand* a, int n, double* out, Scratch&) {
    double first = nan;
    for (int i = 0; i < n; ++i) {
        if (!has(first)) first = a[0].at(i);
        out[i] = first;
    }
}

const std::vector<FunctionInfo>& table() {
    static const std::vector<FunctionInfo> t = {
        {"MA", 2, 2, fnMa, false},          {"EMA", 2, 2, fnEma, false},
        {"EXPMA", 2, 2, fnEma, false},      {"SMA", 3, 3, fnSma, false},
        {"WMA", 2, 2, fnWma, false},        {"DMA", 2, 2, fnDma, false},
        {"REF", 2, 2, fnRef, false},        {"HHV", 2, 2, fnHhv, false},
        {"LLV", 2, 2, fnLlv, false},        {"SUM", 2, 2, fnSum, false},
        {"COUNT", 2, 2, fnCount, false},    {"EVERY", 2, 2, fnEvery, false},
        {"EXIST", 2, 2, fnExist, false},    {"CROSS", 2, 2, fnCross, false},
        {"BARSLAST", 1, 1, fnBarsLast, false}, {"BARSCOUNT", 1, 1, fnBarsCount, false},
        {"HHVBARS", 2, 2, fnHhvBars, false}, {"LLVBARS", 2, 2, fnLlvBars, false},
        {"IF", 3, 3, fnIf, true},           {"IFF", 3, 3, fnIf, true},
        {"ABS", 1, 1, fnAbs, true},         {"MAX", 2, 2, fnMax, true},
        {"MIN", 2, 2, fnMin, true},         {"STD", 2, 2, fnStd, false},
        {"STDP", 2, 2, fnStdp, false},      {"VAR", 2, 2, fnVar, false},
        {"AVEDEV", 2, 2, fnAvedev, false},  {"SLOPE", 2, 2, fnSlope, false},
        {"MOD", 2, 2, fnMod, true},         {"POW", 2, 2, fnPow, true},
        {"SQRT", 1, 1, fnSqrt, true},       {"LN", 1, 1, fnLn, true},
        {"LOG", 1, 1, fnLog, true},         {"EXP", 1, 1, fnExp, true},
        {"ROUND", 1, 1, fnRound, true},     {"FLOOR", 1, 1, fnFloor, true},
        {"CEILING", 1, 1, fnCeiling, true}, {"BETWEEN", 3, 3, fnBetween, true},
        {"FILTER", 2, 2, fnFilter, false},  {"CONST", 1, 1, fnConst, false},
        {"SIGN", 1, 1, fnSign, true},
    };
    return t;
}

}  // namespace

const std::vector<FunctionInfo>& allFunctions() { return table(); }

const FunctionInfo* findFunction(std::string_view upperName) {
    for (const FunctionInfo& f : table())
        if (upperName == f.name) return &f;
    return nullptr;
}

const FunctionInfo& functionAt(int id) { return table()[static_cast<std::size_t>(id)]; }

int functionId(const FunctionInfo& f) { return static_cast<int>(&f - table().data()); }

}  // namespace kvt::calc
