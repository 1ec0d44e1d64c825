// The functions of the formula language. Every function reads only the current bar and bars
// before it, and carries what it needs from bar to bar in its state, so that computing bars
// [0, n) in one call or in several gives the same values. A missing value is NaN here; it
// becomes the no-value marker on output.

#include "host/calc/functions.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/platform/wide_loops.h"
#include "host/calc/extdata_function.h"

namespace kvt::calc {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
inline bool has(double v) {
    return !std::isnan(v);
}
inline double finiteOrNan(double v) {
    return std::isfinite(v) ? v : nan;
}

// Longer than any bar array: a window length beyond it is cut to it, so that converting N to
// an integer can never overflow and sums such as i + N stay within an int64.
constexpr int maxWindow = 1 << 30;

// A window length at bar i: the integer part of N (at most maxWindow; a hair below an integer
// counts as that integer), or −1 when N has no value there or is negative.
inline int windowAt(const Operand& n, int i) {
    double v = n.at(i);
    if (!has(v) || v + 1e-9 < 0) return -1;
    if (v >= maxWindow) return maxWindow;
    return static_cast<int>(std::floor(v + 1e-9));
}

// Counts work and polls the stop test once per stretch of it, so that a loop costing
// bars × window can be interrupted within milliseconds and still pays almost nothing for it.
class WorkMeter {
public:
    explicit WorkMeter(const StopCheck& stop) : m_stop(stop) {}
    // Adds units of work; true when the calculation is to end.
    bool stopAfter(long long units) {
        m_units += units;
        if (m_units < pollEvery) return false;
        m_units = 0;
        return m_stop();
    }

private:
    static constexpr long long pollEvery = 1 << 16;
    const StopCheck& m_stop;
    long long m_units = 0;
};

// A value a sum can take in: infinities, which only an overflow upstream makes, count as
// missing, since one of them would poison every sum after it.
inline bool summable(double v) {
    return std::isfinite(v);
}

// A value leaving a running sum larger than this times what is left cancels most of the sum's
// digits: the sum is then recomputed from the window's values.
constexpr double cancellationRatio = 1 << 20;

template <typename F>
void pointwise1(const Operand* a, int from, int to, double* out, F f) {
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i);
        out[i] = has(x) ? finiteOrNan(f(x)) : nan;
    }
}

template <typename F>
void pointwise2(const Operand* a, int from, int to, double* out, F f) {
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i), y = a[1].at(i);
        out[i] = has(x) && has(y) ? finiteOrNan(f(x, y)) : nan;
    }
}

// The sum of the last w values at every bar divided by divisor (w for a mean, 1 for a sum), with
// one running sum over a fixed window (state.sum, state.missing); no value unless all w values
// exist.
void rollingSum(const Operand& x, int from, int to, int w, double divisor, double* out,
                FunctionState& st, const StopCheck& stop) {
    if (w <= 0) {
        std::fill(out + from, out + to, nan);
        return;
    }
    if (!x.series) {
        double value = divisor == 1 ? x.scalar * w : x.scalar;
        for (int i = from; i < to; ++i) out[i] = i >= w - 1 ? finiteOrNan(value) : nan;
        return;
    }
    const double* v = x.series;
    WorkMeter meter(stop);
    auto recompute = [&](int i) {
        double sum = 0;
        for (int k = i - w + 1; k <= i; ++k) sum += v[k];
        return sum;
    };
    if (from == 0) {
        st.sum = 0;
        st.missing = 0;
    }
    double sum = st.sum;
    int missing = st.missing;
    for (int i = from; i < to; ++i) {
        if (summable(v[i]))
            sum += v[i];
        else
            ++missing;
        bool cancelled = false;
        if (i >= w) {
            if (summable(v[i - w])) {
                sum -= v[i - w];
                cancelled = std::fabs(v[i - w]) > cancellationRatio * std::fabs(sum);
            } else {
                --missing;
            }
        }
        if (cancelled && missing == 0) {
            if (meter.stopAfter(w)) return;
            sum = recompute(i);
        }
        out[i] = i >= w - 1 && missing == 0 ? finiteOrNan(sum / divisor) : nan;
        // Restart the sum now and then, so that rounding cannot build up over long series.
        if ((i & 4095) == 4095 && missing == 0 && i >= w - 1) {
            if (meter.stopAfter(w)) return;
            sum = recompute(i);
        }
    }
    st.sum = sum;
    st.missing = missing;
}

// The sum of x over a window [from, to] whose end moves on one bar at a time while its start
// moves either way, as with a window length given bar by bar. Values enter and leave one by
// one into a compensated (Neumaier) sum, so a huge value leaves no trace once it has left the
// window; a start that jumps further than the window is long is summed afresh instead. The
// window and its sums live in a function's state, so that the next bars go on from them.
class MovingSum {
public:
    MovingSum(const Operand& x, FunctionState& st) : m_x(x), m_st(st) {}

    // An empty window before the first bar.
    void reset() {
        m_st.from = 0;
        m_st.to = -1;
        m_st.sum = m_st.compensation = 0;
        m_st.missing = 0;
    }
    // Moves to [from, to]: to is one past the previous end, from at most to + 1 (empty).
    // Returns the units of work the move took.
    long long moveTo(int from, int to) {
        long long work = 0;
        while (m_st.to < to) enter(++m_st.to, work);
        long long jump = std::abs(static_cast<long long>(from) - m_st.from);
        if (jump > static_cast<long long>(to) - from + 1) {
            restart(from, work);
            return work;
        }
        while (m_st.from < from) leave(m_st.from++, work);
        while (m_st.from > from) enter(--m_st.from, work);
        // An overflow to infinity on the way is recovered by summing the window afresh.
        if (!std::isfinite(m_st.sum) || !std::isfinite(m_st.compensation)) restart(from, work);
        return work;
    }
    // The sum of the window, or NaN when a value in it is missing.
    double sum() const { return m_st.missing == 0 ? m_st.sum + m_st.compensation : nan; }

private:
    void add(double v) {
        double t = m_st.sum + v;
        if (std::fabs(m_st.sum) >= std::fabs(v))
            m_st.compensation += (m_st.sum - t) + v;
        else
            m_st.compensation += (v - t) + m_st.sum;
        m_st.sum = t;
    }
    void enter(int k, long long& work) {
        double v = m_x.at(k);
        if (summable(v))
            add(v);
        else
            ++m_st.missing;
        ++work;
    }
    void leave(int k, long long& work) {
        double v = m_x.at(k);
        if (summable(v))
            add(-v);
        else
            --m_st.missing;
        ++work;
    }
    void restart(int from, long long& work) {
        m_st.sum = m_st.compensation = 0;
        m_st.missing = 0;
        for (m_st.from = from; m_st.from <= m_st.to;) enter(m_st.from++, work);
        m_st.from = from;
    }

    const Operand& m_x;
    FunctionState& m_st;
};

// The sum of the last N values, N given bar by bar, divided by divisor (N for a mean, 1 for a
// sum); no value unless all N values exist. emptyWindow(i) is what a bar with N = 0 gets; it is
// asked for every bar in order, so that it may keep a running value of its own.
template <typename Empty>
void movingSum(const Operand* a, int from, int to, bool mean, double* out, FunctionState& st,
               const StopCheck& stop, Empty emptyWindow) {
    MovingSum window(a[0], st);
    WorkMeter meter(stop);
    if (from == 0) {
        window.reset();
        st.start = 0;
    }
    for (int i = from; i < to; ++i) {
        double empty = emptyWindow(i);
        int w = windowAt(a[1], i);
        bool whole = w > 0 && i - w + 1 >= 0;
        // A bar without a whole window keeps the start where it was; the end moves on.
        if (whole) st.start = i - w + 1;
        if (meter.stopAfter(window.moveTo(st.start, i))) return;
        if (w == 0)
            out[i] = empty;
        else
            out[i] = whole ? finiteOrNan(window.sum() / (mean ? w : 1)) : nan;
    }
}

void fnMa(const Operand* a, int from, int to, double* out, FunctionState& st,
          const StopCheck& stop) {
    if (a[1].isScalar()) {
        int w = windowAt(a[1], 0);
        rollingSum(a[0], from, to, w, w, out, st, stop);
        return;
    }
    movingSum(a, from, to, true, out, st, stop, [](int) { return nan; });
}

void fnSum(const Operand* a, int from, int to, double* out, FunctionState& st,
           const StopCheck& stop) {
    // N = 0: the sum of every value so far (st.value); a bar without value adds nothing.
    if (from == 0) st.value = 0;
    auto cumulative = [&](int i) {
        double x = a[0].at(i);
        if (!summable(x)) return nan;
        st.value += x;
        return finiteOrNan(st.value);
    };
    if (a[1].isScalar()) {
        int w = windowAt(a[1], 0);
        if (w == 0) {
            for (int i = from; i < to; ++i) out[i] = cumulative(i);
        } else {
            rollingSum(a[0], from, to, w, 1, out, st, stop);
        }
        return;
    }
    movingSum(a, from, to, false, out, st, stop, cumulative);
}

// Y = alpha·X + (1 − alpha)·Y', seeded with the first value; a missing input or weight leaves
// the bar without value and the average where it was (st.value, st.started).
template <typename Alpha>
void recursiveAverage(const Operand& x, int from, int to, double* out, FunctionState& st,
                      Alpha alphaAt) {
    if (from == 0) {
        st.value = 0;
        st.started = false;
    }
    double y = st.value;
    bool started = st.started;
    for (int i = from; i < to; ++i) {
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
    st.value = y;
    st.started = started;
}

void fnEma(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    if (a[1].isScalar()) {
        int w = windowAt(a[1], 0);
        double alpha = w >= 1 ? 2.0 / (w + 1) : nan;
        recursiveAverage(a[0], from, to, out, st, [alpha](int) { return alpha; });
        return;
    }
    recursiveAverage(a[0], from, to, out, st, [&](int i) {
        int w = windowAt(a[1], i);
        return w >= 1 ? 2.0 / (w + 1) : nan;
    });
}

void fnSma(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    recursiveAverage(a[0], from, to, out, st, [&](int i) {
        double N = a[1].at(i), M = a[2].at(i);
        return has(N) && has(M) && N > 0 ? M / N : nan;
    });
}

void fnDma(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    recursiveAverage(a[0], from, to, out, st, [&](int i) {
        double alpha = a[1].at(i);
        return has(alpha) && alpha > 0 && alpha <= 1 ? alpha : nan;
    });
}

void fnWma(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck& stop) {
    WorkMeter meter(stop);
    for (int i = from; i < to; ++i) {
        int w = windowAt(a[1], i);
        if (w <= 0 || i - w + 1 < 0) {
            out[i] = nan;
            continue;
        }
        if (meter.stopAfter(w)) return;
        double sum = 0;
        for (int k = 0; k < w; ++k) sum += static_cast<double>(w - k) * a[0].at(i - k);
        // The weights 1 + 2 + … + w, in double: as an int it overflows from w = 46341 on.
        double weights = static_cast<double>(w) * (static_cast<double>(w) + 1) / 2;
        out[i] = finiteOrNan(sum / weights);
    }
}

void fnRef(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    for (int i = from; i < to; ++i) {
        int w = windowAt(a[1], i);
        out[i] = w < 0 || i - w < 0 ? nan : a[0].at(i - w);
    }
}

// The bar of the highest (sign 1) or lowest (sign −1) value of a window that ends at the
// current bar. It keeps the candidates (in the function's state): the bars whose value no later
// bar equals or beats, in rising order, so that their values fall (highest) or rise (lowest).
// The extreme of the window [from, i] is then the first candidate at or after from, and among
// equal values it is the most recent. A bar enters and leaves the candidates once, so a fixed
// window costs constant time per bar and a window whose start moves back and forth a binary
// search.
class WindowExtreme {
public:
    WindowExtreme(const Operand& x, double sign, FunctionState& st)
        : m_x(x), m_sign(sign), m_candidates(st.candidates), m_first(st.first) {}

    void reset() {
        m_candidates.clear();
        m_first = 0;
    }
    // Takes bar i in; a bar without value is passed over.
    void push(int i) {
        double v = m_x.at(i);
        if (!has(v)) return;
        while (!m_candidates.empty() && m_sign * m_x.at(m_candidates.back()) <= m_sign * v)
            m_candidates.pop_back();
        m_candidates.push_back(i);
        m_first = std::min(m_first, m_candidates.size() - 1);
    }
    // The bar of the extreme of [from, last bar pushed], or −1 when none of them has a value.
    int find(int from) const {
        auto first = m_candidates.begin() + static_cast<std::ptrdiff_t>(m_first);
        auto it = std::lower_bound(first, m_candidates.end(), from);
        return it == m_candidates.end() ? -1 : *it;
    }
    // No window to come starts before from (a fixed window length): drops the bars before it.
    void forgetBefore(int from) {
        while (m_first < m_candidates.size() && m_candidates[m_first] < from) ++m_first;
    }

private:
    const Operand& m_x;
    double m_sign;
    std::vector<int>& m_candidates;
    std::size_t& m_first;  // the candidates before this one lie before every window to come
};

// For each bar i, the bar of the extreme of the last N bars (fewer at the start; N = 0: all bars
// so far), or −1 without one, handed to write(i, bar).
template <typename Write>
void windowExtremes(const Operand* a, int from, int to, double sign, FunctionState& st,
                    Write write) {
    WindowExtreme window(a[0], sign, st);
    if (from == 0) window.reset();
    bool fixed = a[1].isScalar();
    for (int i = from; i < to; ++i) {
        window.push(i);
        int w = windowAt(a[1], i);
        if (w < 0) {
            write(i, -1);
            continue;
        }
        int start = w == 0 ? 0 : std::max(0, i - w + 1);
        if (fixed) window.forgetBefore(start);
        write(i, window.find(start));
    }
}

// Highest or lowest value of the last N bars; missing values are passed over.
void extreme(const Operand* a, int from, int to, double* out, double sign, FunctionState& st) {
    windowExtremes(a, from, to, sign, st,
                   [&](int i, int at) { out[i] = at < 0 ? nan : a[0].at(at); });
}
void fnHhv(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    extreme(a, from, to, out, 1, st);
}
void fnLlv(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    extreme(a, from, to, out, -1, st);
}

// Bars since the extreme of the window; among equal values the most recent counts.
void extremeBars(const Operand* a, int from, int to, double* out, double sign, FunctionState& st) {
    windowExtremes(a, from, to, sign, st, [&](int i, int at) { out[i] = at < 0 ? nan : i - at; });
}
void fnHhvBars(const Operand* a, int from, int to, double* out, FunctionState& st,
               const StopCheck&) {
    extremeBars(a, from, to, out, 1, st);
}
void fnLlvBars(const Operand* a, int from, int to, double* out, FunctionState& st,
               const StopCheck&) {
    extremeBars(a, from, to, out, -1, st);
}

inline bool isTrue(double v) {
    return has(v) && v != 0;
}

// For each bar i, the number of true bars among the last N (fewer at the start; N = 0 all bars
// so far) and the number of bars the window covers (−1 when it reaches before the first bar),
// handed to write(i, count, covered); NaN counts where N has no value. The counts of true bars
// before each bar are kept in st.counts.
template <typename Write>
void countTrue(const Operand* a, int from, int to, FunctionState& st, Write write) {
    std::vector<double>& before = st.counts;
    if (from == 0) before.assign(1, 0.0);
    for (int i = from; i < to; ++i) {
        before.push_back(before[static_cast<std::size_t>(i)] + (isTrue(a[0].at(i)) ? 1 : 0));
        int w = windowAt(a[1], i);
        if (w < 0) {
            write(i, nan, 0.0);
            continue;
        }
        int start = w == 0 ? 0 : std::max(0, i - w + 1);
        double count =
            before[static_cast<std::size_t>(i) + 1] - before[static_cast<std::size_t>(start)];
        double covered = w == 0 ? i + 1 : w;
        if (i - start + 1 < covered) covered = -1;
        write(i, count, covered);
    }
}
void fnCount(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    countTrue(a, from, to, st, [&](int i, double count, double) { out[i] = count; });
}
void fnEvery(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    countTrue(a, from, to, st, [&](int i, double count, double covered) {
        out[i] = has(count) ? (covered > 0 && count == covered ? 1 : 0) : count;
    });
}
void fnExist(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    countTrue(a, from, to, st, [&](int i, double count, double) {
        out[i] = has(count) ? (count > 0 ? 1 : 0) : count;
    });
}

template <typename A, typename B>
void crossLoop(A x, B y, int from, int to, double* out) {
    if (from == 0 && to > 0) out[from++] = nan;
    for (int i = from; i < to; ++i) {
        double xi = x(i), yi = y(i), px = x(i - 1), py = y(i - 1);
        // A comparison with NaN is false, so one test finds every missing value.
        bool valid = xi == xi && yi == yi && px == px && py == py;
        out[i] = valid ? (xi > yi && px <= py ? 1.0 : 0.0) : nan;
    }
}

void crossOfSeries(const double* x, const double* y, int from, int to, double* out) {
    crossLoop([x](int i) { return x[i]; }, [y](int i) { return y[i]; }, from, to, out);
}

KVT_WIDE_LOOP void crossOfSeriesWide(const double* x, const double* y, int from, int to,
                                     double* out) {
    crossLoop([x](int i) { return x[i]; }, [y](int i) { return y[i]; }, from, to, out);
}

void fnCross(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    const double* x = a[0].series;
    const double* y = a[1].series;
    double xs = a[0].scalar, ys = a[1].scalar;
    if (x && y)
        (wideLoops() ? crossOfSeriesWide : crossOfSeries)(x, y, from, to, out);
    else if (x)
        crossLoop([x](int i) { return x[i]; }, [ys](int) { return ys; }, from, to, out);
    else if (y)
        crossLoop([xs](int) { return xs; }, [y](int i) { return y[i]; }, from, to, out);
    else
        crossLoop([xs](int) { return xs; }, [ys](int) { return ys; }, from, to, out);
}

void fnBarsLast(const Operand* a, int from, int to, double* out, FunctionState& st,
                const StopCheck&) {
    if (from == 0) st.mark = -1;  // the last true bar
    for (int i = from; i < to; ++i) {
        if (isTrue(a[0].at(i))) st.mark = i;
        out[i] = st.mark < 0 ? nan : static_cast<double>(i - st.mark);
    }
}

void fnBarsCount(const Operand* a, int from, int to, double* out, FunctionState& st,
                 const StopCheck&) {
    if (from == 0) st.mark = -1;  // the first bar with a value
    for (int i = from; i < to; ++i) {
        if (st.mark < 0 && has(a[0].at(i))) st.mark = i;
        out[i] = st.mark < 0 ? nan : static_cast<double>(i - st.mark + 1);
    }
}

void fnIf(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    for (int i = from; i < to; ++i) {
        double c = a[0].at(i);
        out[i] = has(c) ? (c != 0 ? a[1].at(i) : a[2].at(i)) : nan;
    }
}

void fnAbs(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::fabs(x); });
}
void fnMax(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise2(a, from, to, out, [](double x, double y) { return std::max(x, y); });
}
void fnMin(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise2(a, from, to, out, [](double x, double y) { return std::min(x, y); });
}
void fnMod(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise2(a, from, to, out, [](double x, double y) { return y == 0 ? nan : std::fmod(x, y); });
}
void fnPow(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise2(a, from, to, out, [](double x, double y) { return std::pow(x, y); });
}
void fnSqrt(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return x < 0 ? nan : std::sqrt(x); });
}
void fnLn(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return x <= 0 ? nan : std::log(x); });
}
void fnLog(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return x <= 0 ? nan : std::log10(x); });
}
void fnExp(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::exp(x); });
}
void fnRound(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::round(x); });
}
void fnFloor(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::floor(x); });
}
void fnCeiling(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::ceil(x); });
}
void fnSign(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return static_cast<double>((x > 0) - (x < 0)); });
}

void fnBetween(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    for (int i = from; i < to; ++i) {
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
void windowStat(const Operand* a, int from, int to, double* out, int minWindow,
                const StopCheck& stop, F f) {
    WorkMeter meter(stop);
    for (int i = from; i < to; ++i) {
        int w = windowAt(a[1], i);
        if (w < minWindow || i - w + 1 < 0) {
            out[i] = nan;
            continue;
        }
        if (meter.stopAfter(2LL * w)) return;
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

void fnStd(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck& stop) {
    windowStat(a, from, to, out, 2, stop, [&](int i, int w, double m) {
        return std::sqrt(squaredDeviations(a[0], i, w, m) / (w - 1));
    });
}
void fnStdp(const Operand* a, int from, int to, double* out, FunctionState&,
            const StopCheck& stop) {
    windowStat(a, from, to, out, 1, stop, [&](int i, int w, double m) {
        return std::sqrt(squaredDeviations(a[0], i, w, m) / w);
    });
}
void fnVar(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck& stop) {
    windowStat(a, from, to, out, 2, stop,
               [&](int i, int w, double m) { return squaredDeviations(a[0], i, w, m) / (w - 1); });
}
void fnAvedev(const Operand* a, int from, int to, double* out, FunctionState&,
              const StopCheck& stop) {
    windowStat(a, from, to, out, 1, stop, [&](int i, int w, double m) {
        double s = 0;
        for (int k = i - w + 1; k <= i; ++k) s += std::fabs(a[0].at(k) - m);
        return s / w;
    });
}
void fnSlope(const Operand* a, int from, int to, double* out, FunctionState&,
             const StopCheck& stop) {
    windowStat(a, from, to, out, 2, stop, [&](int i, int w, double m) {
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

void fnFilter(const Operand* a, int from, int to, double* out, FunctionState& st,
              const StopCheck&) {
    if (from == 0) st.mark = -1;  // the last bar of the stretch a given 1 blocks
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i);
        int w = windowAt(a[1], i);
        if (!has(x) || w < 0) {
            out[i] = nan;
            continue;
        }
        if (i > st.mark && x != 0) {
            out[i] = 1;
            st.mark = static_cast<long long>(i) + w;
        } else {
            out[i] = 0;
        }
    }
}

void fnConst(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    if (from == 0) st.value = nan;  // the first value, once there is one
    for (int i = from; i < to; ++i) {
        if (!has(st.value)) st.value = a[0].at(i);
        out[i] = st.value;
    }
}

// The slope and intercept of the least-squares line through the last w values against their
// position 0 .. w − 1 in the window; at gives the line's value at a position.
double regressionAt(const Operand& x, int i, int w, double mean, double at) {
    double xm = (w - 1) / 2.0, sxy = 0, sxx = 0;
    for (int k = 0; k < w; ++k) {
        double dx = k - xm;
        sxy += dx * (x.at(i - w + 1 + k) - mean);
        sxx += dx * dx;
    }
    double slope = sxy / sxx;
    return mean + slope * (at - xm);
}

void fnForcast(const Operand* a, int from, int to, double* out, FunctionState&,
               const StopCheck& stop) {
    windowStat(a, from, to, out, 2, stop,
               [&](int i, int w, double m) { return regressionAt(a[0], i, w, m, w - 1); });
}
void fnDevsq(const Operand* a, int from, int to, double* out, FunctionState&,
             const StopCheck& stop) {
    windowStat(a, from, to, out, 1, stop,
               [&](int i, int w, double m) { return squaredDeviations(a[0], i, w, m); });
}
void fnVarp(const Operand* a, int from, int to, double* out, FunctionState&,
            const StopCheck& stop) {
    windowStat(a, from, to, out, 1, stop,
               [&](int i, int w, double m) { return squaredDeviations(a[0], i, w, m) / w; });
}

void fnIntPart(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::trunc(x); });
}
void fnFracPart(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return x - std::trunc(x); });
}
void fnSin(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::sin(x); });
}
void fnCos(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::cos(x); });
}
void fnTan(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::tan(x); });
}
void fnAsin(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::fabs(x) > 1 ? nan : std::asin(x); });
}
void fnAcos(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::fabs(x) > 1 ? nan : std::acos(x); });
}
void fnAtan(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return std::atan(x); });
}
void fnReverse(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    pointwise1(a, from, to, out, [](double x) { return -x; });
}
void fnRange(const Operand* a, int from, int to, double* out, FunctionState&, const StopCheck&) {
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i), lo = a[1].at(i), hi = a[2].at(i);
        out[i] = has(x) && has(lo) && has(hi) ? (x > lo && x < hi ? 1 : 0) : nan;
    }
}
void fnDrawNull(const Operand*, int from, int to, double* out, FunctionState&, const StopCheck&) {
    std::fill(out + from, out + to, nan);
}

// The number of bars given, and whether a bar is the last of them: values that change as bars
// arrive, so a bar-by-bar step computes every line built on them over all its bars again.
void fnIsLastBar(const Operand*, int, int to, double* out, FunctionState&, const StopCheck&) {
    std::fill(out, out + to, 0.0);
    if (to > 0) out[to - 1] = 1;
}
void fnTotalBarsCount(const Operand*, int, int to, double* out, FunctionState&, const StopCheck&) {
    std::fill(out, out + to, static_cast<double>(to));
}

void fnBarsLastCount(const Operand* a, int from, int to, double* out, FunctionState& st,
                     const StopCheck&) {
    if (from == 0) st.value = 0;  // true bars in a row up to the bar before
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i);
        st.value = isTrue(x) ? st.value + 1 : 0;
        out[i] = has(x) ? st.value : nan;
    }
}

void fnBarsSince(const Operand* a, int from, int to, double* out, FunctionState& st,
                 const StopCheck&) {
    if (from == 0) st.mark = -1;  // the first true bar
    for (int i = from; i < to; ++i) {
        if (st.mark < 0 && isTrue(a[0].at(i))) st.mark = i;
        out[i] = st.mark < 0 ? nan : static_cast<double>(i - st.mark);
    }
}

void fnValueWhen(const Operand* a, int from, int to, double* out, FunctionState& st,
                 const StopCheck&) {
    if (from == 0) st.value = nan;  // X at the last true bar
    for (int i = from; i < to; ++i) {
        if (isTrue(a[0].at(i))) st.value = a[1].at(i);
        out[i] = st.value;
    }
}

void fnLast(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    std::vector<double>& before = st.counts;  // true bars before each bar
    if (from == 0) before.assign(1, 0.0);
    for (int i = from; i < to; ++i) {
        before.push_back(before[static_cast<std::size_t>(i)] + (isTrue(a[0].at(i)) ? 1 : 0));
        int ago = windowAt(a[1], i), until = windowAt(a[2], i);
        if (ago < 0 || until < 0) {
            out[i] = nan;
            continue;
        }
        long long start = ago == 0 ? 0 : static_cast<long long>(i) - ago;
        long long end = static_cast<long long>(i) - until;
        if (start < 0 || end < 0 || start > end) {
            out[i] = 0;
            continue;
        }
        double count =
            before[static_cast<std::size_t>(end) + 1] - before[static_cast<std::size_t>(start)];
        out[i] = count == static_cast<double>(end - start + 1) ? 1 : 0;
    }
}

// Bars in a row, up to the current one or the one before, on which test(i) holds; a run
// counter in st.value that a call from bar 0 starts at 0.
void fnLongCross(const Operand* a, int from, int to, double* out, FunctionState& st,
                 const StopCheck&) {
    if (from == 0) st.value = 0;  // bars in a row before this one with A ≤ B
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i), y = a[1].at(i);
        int w = windowAt(a[2], i);
        bool valid = has(x) && has(y);
        if (i == 0 || !valid || w < 1)
            out[i] = nan;
        else
            out[i] = x > y && st.value >= w ? 1 : 0;
        st.value = valid && x <= y ? st.value + 1 : 0;
    }
}

void fnNDay(const Operand* a, int from, int to, double* out, FunctionState& st, const StopCheck&) {
    if (from == 0) st.value = 0;  // bars in a row up to this one with X > Y
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i), y = a[1].at(i);
        int w = windowAt(a[2], i);
        bool valid = has(x) && has(y);
        st.value = valid && x > y ? st.value + 1 : 0;
        out[i] = valid && w >= 1 ? (st.value >= w ? 1 : 0) : nan;
    }
}

// Bars in a row up to this one on which X rose (sign 1) or fell (sign −1) from the bar before.
void moveRun(const Operand* a, int from, int to, double* out, double sign, FunctionState& st) {
    if (from == 0) st.value = 0;
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i);
        double before = i > 0 ? a[0].at(i - 1) : nan;
        bool moved = has(x) && has(before) && sign * x > sign * before;
        st.value = moved ? st.value + 1 : 0;
        int w = windowAt(a[1], i);
        out[i] = has(x) && w >= 1 ? (st.value >= w ? 1 : 0) : nan;
    }
}
void fnUpNDay(const Operand* a, int from, int to, double* out, FunctionState& st,
              const StopCheck&) {
    moveRun(a, from, to, out, 1, st);
}
void fnDownNDay(const Operand* a, int from, int to, double* out, FunctionState& st,
                const StopCheck&) {
    moveRun(a, from, to, out, -1, st);
}

// The fewest bars back from this one whose X add up to at least A, summed from this bar back.
// A search ends at a bar without X (the bars after it are all it may use: st.mark, the first of
// them). The largest sum of bars ending here (Kadane's, st.value) with the absolute values summed
// (st.sum) tells, with room for rounding, when no number of bars reaches A, which saves the
// search back to the start on every bar.
void fnSumBars(const Operand* a, int from, int to, double* out, FunctionState& st,
               const StopCheck& stop) {
    if (from == 0) {
        st.mark = 0;
        st.started = false;
        st.value = st.sum = 0;
    }
    WorkMeter meter(stop);
    for (int i = from; i < to; ++i) {
        double x = a[0].at(i), target = a[1].at(i);
        if (!summable(x)) {
            st.mark = static_cast<long long>(i) + 1;
            st.started = false;
            st.value = st.sum = 0;
            out[i] = nan;
            continue;
        }
        st.value = st.started ? std::max(x, x + st.value) : x;
        st.sum = st.started ? st.sum + std::fabs(x) : std::fabs(x);
        st.started = true;
        out[i] = nan;
        if (!has(target) || st.value + 1e-6 * st.sum + 1e-300 < target) continue;
        double sum = 0;
        for (long long k = i; k >= st.mark; --k) {
            sum += a[0].at(static_cast<int>(k));
            if (sum >= target) {
                out[i] = static_cast<double>(i - k + 1);
                break;
            }
        }
        if (meter.stopAfter(static_cast<long long>(i) - st.mark + 1)) return;
    }
}

// The parabolic stop and reverse over the bars' highs and lows (arguments 3 and 4, added by the
// compiler). It starts at the first bar with N bars up to it; each later bar moves the stop
// towards the trend's extreme by the acceleration factor, which grows by the step with every new
// extreme up to the maximum; a bar beyond the stop reverses the trend, the stop jumping to the
// old extreme.
void fnSar(const Operand* a, int from, int to, double* out, FunctionState& st,
           const StopCheck& stop) {
    const Operand& high = a[3];
    const Operand& low = a[4];
    if (from == 0) st.started = false;
    WorkMeter meter(stop);
    for (int i = from; i < to; ++i) {
        out[i] = nan;
        double step = a[1].at(i) / 100, limit = a[2].at(i) / 100;
        double h = high.at(i), l = low.at(i);
        if (!has(step) || !has(limit) || step <= 0 || limit <= 0 || !has(h) || !has(l)) continue;
        if (!st.started) {
            int w = windowAt(a[0], i);
            if (w < 1 || i - w + 1 < 0) continue;
            int first = i - w + 1;
            if (meter.stopAfter(w)) return;
            double hi = h, lo = l;
            bool complete = true;
            for (int k = first; k <= i; ++k) {
                complete = complete && has(high.at(k)) && has(low.at(k));
                hi = std::max(hi, high.at(k));
                lo = std::min(lo, low.at(k));
            }
            if (!complete) continue;
            st.rising = h - high.at(first) >= low.at(first) - l;
            st.value = st.rising ? lo : hi;
            st.extreme = st.rising ? hi : lo;
            st.factor = std::min(step, limit);
            st.started = true;
            st.mark = i;  // the first bar of the stop
            out[i] = finiteOrNan(st.value);
            continue;
        }
        double sar = st.value + st.factor * (st.extreme - st.value);
        // The stop never enters the range of the two bars before.
        for (int k = i - 1; k >= i - 2 && k >= st.mark; --k) {
            double bound = st.rising ? low.at(k) : high.at(k);
            if (has(bound)) sar = st.rising ? std::min(sar, bound) : std::max(sar, bound);
        }
        if (st.rising ? l < sar : h > sar) {
            sar = st.extreme;
            st.rising = !st.rising;
            st.extreme = st.rising ? h : l;
            st.factor = std::min(step, limit);
        } else if (st.rising ? h > st.extreme : l < st.extreme) {
            st.extreme = st.rising ? h : l;
            st.factor = std::min(st.factor + step, limit);
        }
        st.value = sar;
        out[i] = finiteOrNan(sar);
    }
}

const std::vector<FunctionInfo>& table() {
    static const std::vector<FunctionInfo> t = {
        {"MA", 2, 2, fnMa, false},
        {"EMA", 2, 2, fnEma, false},
        {"EXPMA", 2, 2, fnEma, false},
        {"SMA", 3, 3, fnSma, false},
        {"WMA", 2, 2, fnWma, false},
        {"DMA", 2, 2, fnDma, false},
        {"REF", 2, 2, fnRef, false},
        {"HHV", 2, 2, fnHhv, false},
        {"LLV", 2, 2, fnLlv, false},
        {"SUM", 2, 2, fnSum, false},
        {"COUNT", 2, 2, fnCount, false},
        {"EVERY", 2, 2, fnEvery, false},
        {"EXIST", 2, 2, fnExist, false},
        {"CROSS", 2, 2, fnCross, false},
        {"EXTDATA_USER", 1, 1, fnExtDataUser, false},
        {"BARSLAST", 1, 1, fnBarsLast, false},
        {"BARSCOUNT", 1, 1, fnBarsCount, false},
        {"HHVBARS", 2, 2, fnHhvBars, false},
        {"LLVBARS", 2, 2, fnLlvBars, false},
        {"IF", 3, 3, fnIf, true},
        {"IFF", 3, 3, fnIf, true},
        {"ABS", 1, 1, fnAbs, true},
        {"MAX", 2, 2, fnMax, true},
        {"MIN", 2, 2, fnMin, true},
        {"STD", 2, 2, fnStd, false},
        {"STDP", 2, 2, fnStdp, false},
        {"VAR", 2, 2, fnVar, false},
        {"AVEDEV", 2, 2, fnAvedev, false},
        {"SLOPE", 2, 2, fnSlope, false},
        {"MOD", 2, 2, fnMod, true},
        {"POW", 2, 2, fnPow, true},
        {"SQRT", 1, 1, fnSqrt, true},
        {"LN", 1, 1, fnLn, true},
        {"LOG", 1, 1, fnLog, true},
        {"EXP", 1, 1, fnExp, true},
        {"ROUND", 1, 1, fnRound, true},
        {"FLOOR", 1, 1, fnFloor, true},
        {"CEILING", 1, 1, fnCeiling, true},
        {"BETWEEN", 3, 3, fnBetween, true},
        {"FILTER", 2, 2, fnFilter, false},
        {"CONST", 1, 1, fnConst, false},
        {"SIGN", 1, 1, fnSign, true},
        {"BARSLASTCOUNT", 1, 1, fnBarsLastCount, false},
        {"BARSSINCE", 1, 1, fnBarsSince, false},
        {"VALUEWHEN", 2, 2, fnValueWhen, false},
        {"LAST", 3, 3, fnLast, false},
        {"LONGCROSS", 3, 3, fnLongCross, false},
        {"NDAY", 3, 3, fnNDay, false},
        {"UPNDAY", 2, 2, fnUpNDay, false},
        {"DOWNNDAY", 2, 2, fnDownNDay, false},
        {"SUMBARS", 2, 2, fnSumBars, false},
        {"SAR", 3, 3, fnSar, false},
        {"INTPART", 1, 1, fnIntPart, true},
        {"FRACPART", 1, 1, fnFracPart, true},
        {"FORCAST", 2, 2, fnForcast, false},
        {"DEVSQ", 2, 2, fnDevsq, false},
        {"VARP", 2, 2, fnVarp, false},
        {"SIN", 1, 1, fnSin, true},
        {"COS", 1, 1, fnCos, true},
        {"TAN", 1, 1, fnTan, true},
        {"ASIN", 1, 1, fnAsin, true},
        {"ACOS", 1, 1, fnAcos, true},
        {"ATAN", 1, 1, fnAtan, true},
        {"RANGE", 3, 3, fnRange, true},
        {"REVERSE", 1, 1, fnReverse, true},
        {"DRAWNULL", 0, 0, fnDrawNull, true},
        {"ISLASTBAR", 0, 0, fnIsLastBar, false},
        {"TOTALBARSCOUNT", 0, 0, fnTotalBarsCount, false},
    };
    return t;
}

}  // namespace

const std::vector<FunctionInfo>& allFunctions() {
    return table();
}

const FunctionInfo* findFunction(std::string_view upperName) {
    for (const FunctionInfo& f : table())
        if (upperName == f.name) return &f;
    return nullptr;
}

const FunctionInfo& functionAt(int id) {
    return table()[static_cast<std::size_t>(id)];
}

int functionId(const FunctionInfo& f) {
    return static_cast<int>(&f - table().data());
}

}  // namespace kvt::calc
