/*
 * Converts bars, trade signals, floating profits and monthly values into pixel positions inside a
 * plot rectangle, and finds the record under a given pixel. The builders fix the value range
 * first, since the y methods divide by it, then share out the width as slots and place each record
 * in its slot. markerPlaces and the lookups work on a finished geometry and must be given the one
 * that was drawn. Pixel y grows downwards, so a higher value has a smaller y.
 */
#include "core/charts/chart_geometry.h"

#include <algorithm>
#include <cmath>

#include "core/engine/signal_kind.h"

namespace kvt {
namespace {

// The window held inside count records.
VisibleRange bounded(VisibleRange w, int count) {
    // With no records last becomes -1 or less while first is at least 0, so loops from first to
    // last do not run.
    return {std::max(w.first, 0), std::min(w.last, count - 1)};
}

// Rounds up, so any slot width from 1 to 10 gives a gap of 1 and 11 gives 2; 0 stays 0.
int ceilTenth(int base) {
    return (base + 9) / 10;
}

int truncated(double v) {
    return static_cast<int>(v);
}

}  // namespace

// Gives n slots from left to right, starting one pixel inside the plot. No bars or no width gives
// an empty list, which the callers take as nothing to lay out.
std::vector<Slot> barSlots(int plotLeft, int w, int n) {
    std::vector<Slot> out;
    if (n <= 0 || w <= 0) return out;
    out.resize(static_cast<std::size_t>(n));
    // With more bars than pixels each slot is one pixel wide and neighbours may share it. The
    // product is taken in 64 bits because i * w can exceed an int.
    if (n > w) {
        for (int i = 0; i < n; ++i)
            out[static_cast<std::size_t>(i)] = {
                plotLeft + 1 + static_cast<int>(static_cast<long long>(i) * w / n), 1};
        return out;
    }
    const int s = w / n;
    int r = w % n;
    std::vector<int> width(static_cast<std::size_t>(n), s);
    // Spreads the remaining pixels by widening every k-th slot until ten or fewer are left, which
    // stay unused. With n = 50 and w = 125, s is 2 and r is 25; k = 3 widens slots 0, 3 to 48, and
    // r falls by 16 to 9. As r is below n, k never exceeds n and each pass lowers r.
    while (r > 10) {
        const int k = n / r + 1;
        for (int i = 0; i < n; i += k) ++width[static_cast<std::size_t>(i)];
        r -= n / k;
    }
    int x = plotLeft + 1;
    for (int i = 0; i < n; ++i) {
        out[static_cast<std::size_t>(i)] = {x, width[static_cast<std::size_t>(i)]};
        x += width[static_cast<std::size_t>(i)];
    }
    return out;
}

// Gives the remainder to the leftmost slots, one pixel each, so the full width is used: 10 pixels
// for 4 slots make 3, 3, 2, 2. barSlots spreads it differently, so the same record can have
// another x there.
std::vector<Slot> floatSlots(int plotLeft, int w, int n) {
    std::vector<Slot> out;
    if (n <= 0 || w <= 0) return out;
    if (n > w) return barSlots(plotLeft, w, n);
    const int s = w / n, r = w % n;
    int x = plotLeft + 1;
    for (int i = 0; i < n; ++i) {
        const int width = s + (i < r ? 1 : 0);
        out.push_back({x, width});
        x += width;
    }
    return out;
}

// The gap is cut from the left and comes from the common base width, not from this slot's, so
// widened slots have wider bodies but equal gaps: base 12 gives a gap of 2, and a slot of 13 a
// body of 11. A body is at least one pixel wide.
Slot bodyOfSlot(const Slot& slot, int base) {
    const int gap = ceilTenth(base);
    if (slot.width - gap < 1) return {slot.left, 1};
    return {slot.left + gap, slot.width - gap};
}

// Puts low on the bottom edge: with bottom 200, height 100, low 10 and range 20, price 15 gives
// 175. range must not be 0.
int PriceScale::y(double price) const {
    return plot.bottom - truncated((price - low) * plot.height() / range);
}

// The inverse of y, except for the fraction y cuts off. A plot without height gives low instead of
// dividing by zero.
double PriceScale::priceAt(int y) const {
    return plot.height() > 0 ? low + (plot.bottom - y) * range / plot.height() : low;
}

PriceScale priceScaleOf(const std::vector<BarRecord>& bars, VisibleRange window,
                        const ChartRect& plot) {
    PriceScale s;
    s.plot = plot;
    VisibleRange w = bounded(window, static_cast<int>(bars.size()));
    if (w.count() == 0) return s;
    s.low = bars[static_cast<std::size_t>(w.first)].low;
    s.high = bars[static_cast<std::size_t>(w.first)].high;
    for (int i = w.first; i <= w.last; ++i) {
        // Copies: the packed fields may not be bound to references.
        const float low = bars[static_cast<std::size_t>(i)].low;
        const float high = bars[static_cast<std::size_t>(i)].high;
        s.low = std::min(s.low, low);
        s.high = std::max(s.high, high);
    }
    // The floor keeps y from dividing by zero when all visible prices are equal.
    s.range = std::max(static_cast<double>(s.high) - s.low, 0.01);
    return s;
}

// index counts in the full series while bars holds only the visible ones, hence the shift by
// window.first. The size check matters when the plot has no width: the window then has records but
// bars is empty.
const BarCoords* BarChartGeometry::barAt(int index) const {
    if (index < window.first || index > window.last) return nullptr;
    std::size_t i = static_cast<std::size_t>(index - window.first);
    return i < bars.size() ? &bars[i] : nullptr;
}

// capitalPoints has one entry per curve record, visible or not, so an index into it is also an
// index into curve. Entries off the window keep the default ChartPoint, which pointAt skips.
BarChartGeometry barChartGeometry(const std::vector<BarRecord>& bars, VisibleRange window,
                                  const std::vector<TradeSignal>& curve, double initialCapital,
                                  const ChartRect& plot) {
    BarChartGeometry g;
    g.plot = plot;
    g.window = bounded(window, static_cast<int>(bars.size()));
    g.scale = priceScaleOf(bars, g.window, plot);
    g.capitalLow = g.capitalHigh = static_cast<float>(initialCapital);
    g.capitalPoints.assign(curve.size(), ChartPoint{});
    const int n = g.window.count();
    const int w = plot.width();
    std::vector<Slot> slots = barSlots(plot.left, w, n);
    if (slots.empty()) return g;
    // 0 when bars outnumber pixels, which makes the gap 0 in bodyOfSlot and leaves bodies of one
    // pixel.
    const int base = n <= w ? w / n : 0;
    for (int i = 0; i < n; ++i) {
        const BarRecord& b = bars[static_cast<std::size_t>(g.window.first + i)];
        const float open = b.open, close = b.close;
        Slot body = bodyOfSlot(slots[static_cast<std::size_t>(i)], base);
        const int x = middleOf(body);
        g.bars.push_back({x, g.scale.y(b.low), x, g.scale.y(b.high), body.left,
                          g.scale.y(std::max(open, close)), body.right(),
                          g.scale.y(std::min(open, close))});
    }

    // The curve's range over its records on visible bars, then their points.
    for (const TradeSignal& s : curve) {
        if (!g.barAt(s.barIndex)) continue;
        const float capital = s.capitalAfter;
        // The first visible record replaces the initial capital, so that amount does not stretch
        // the range; it remains only when no record is visible.
        if (!g.anyCapitalPoint) g.capitalLow = g.capitalHigh = capital;
        g.anyCapitalPoint = true;
        g.capitalLow = std::min(g.capitalLow, capital);
        g.capitalHigh = std::max(g.capitalHigh, capital);
    }
    const double span = std::max(static_cast<double>(g.capitalHigh) - g.capitalLow, 0.01);
    // A second pass, because no point can be placed before the lowest and highest capital are
    // known.
    for (std::size_t i = 0; i < curve.size(); ++i) {
        const BarCoords* c = g.barAt(curve[i].barIndex);
        if (!c) continue;
        g.capitalPoints[i] = {
            c->lowX,
            plot.bottom - truncated((curve[i].capitalAfter - g.capitalLow) * plot.height() / span)};
    }
    return g;
}

// 0 stands for a kind without an icon, and markerPlaces skips it. Several kinds may share one
// icon.
int markerIcon(std::uint32_t kind) {
    switch (static_cast<SignalKind>(kind)) {
        case SignalKind::EnterLong:
            return 4151;
        case SignalKind::ExitShort:
            return 4153;
        case SignalKind::ReverseToLong:
            return 4154;
        case SignalKind::StopLoss:
        case SignalKind::ExitShortMid:
            return 4156;
        case SignalKind::ExitLong:
            return 4158;
        case SignalKind::EnterShort:
            return 4157;
        case SignalKind::ReverseToShort:
            return 4152;
        case SignalKind::TakeProfit:
        case SignalKind::TargetPeriod:
        case SignalKind::ExitLongMid:
            return 4155;
        default:
            return 0;
    }
}

std::vector<MarkerPlace> markerPlaces(const BarChartGeometry& g,
                                      const std::vector<TradeSignal>& list, const DesignScale& s) {
    // Groups by bar index in rising order and keeps the list's order within a bar, which decides
    // how the icons stack. The pointers refer to list, so they hold only during the call.
    std::map<int, std::vector<const TradeSignal*>> byBar;
    for (const TradeSignal& r : list) {
        const int bar = r.barIndex;
        if (r.flag == 0 && g.barAt(bar)) byBar[bar].push_back(&r);
    }
    std::vector<MarkerPlace> out;
    const int step = s(6);
    for (const auto& [bar, records] : byBar) {
        const BarCoords& c = *g.barAt(bar);
        const int x = c.lowX - s(16);
        // Two separate stacks per bar: lower starts beneath the bar's low, upper above its high.
        // All distances go through the design scale.
        int lower = c.lowY + s(2);
        int upper = c.highY - s(34);
        for (const TradeSignal* r : records) {
            const int icon = markerIcon(r->kind);
            if (icon == 0) continue;
            switch (r->signalKind()) {
                case SignalKind::EnterLong:
                case SignalKind::ExitShort:
                case SignalKind::ReverseToLong:
                    out.push_back({icon, x, lower});
                    lower += step;
                    break;
                case SignalKind::StopLoss:
                case SignalKind::ExitShortMid:
                    out.push_back({icon, x, lower});
                    lower -= step;
                    break;
                default:
                    out.push_back({icon, x, upper});
                    upper -= step;
                    break;
            }
        }
    }
    return out;
}

// Zero lies on the middle line and maxAbs at half the height: with zeroY 100, half 40 and maxAbs
// 50, a profit of 25 gives 80. With maxAbs 0 all values lie on the zero line.
int FloatChartGeometry::y(double profit) const {
    if (maxAbs == 0) return zeroY;
    return zeroY - truncated(profit * (plot.height() / 2) / maxAbs);
}

double FloatChartGeometry::profitAt(int y) const {
    const int half = plot.height() / 2;
    return half > 0 ? (zeroY - y) * static_cast<double>(maxAbs) / half : 0;
}

// points runs parallel to the full series, with default entries outside the window, while slots
// covers visible records only.
FloatChartGeometry floatChartGeometry(const std::vector<FloatRecord>& series, VisibleRange window,
                                      const ChartRect& plot) {
    FloatChartGeometry g;
    g.plot = plot;
    g.window = bounded(window, static_cast<int>(series.size()));
    g.zeroY = plot.top + plot.height() / 2;
    g.points.assign(series.size(), ChartPoint{});
    const int n = g.window.count();
    const int w = plot.width();
    // Must come before the points are placed, as g.y scales by maxAbs. The absolute value keeps
    // gains and losses on one scale.
    for (int i = g.window.first; i <= g.window.last; ++i)
        g.maxAbs = std::max(g.maxAbs, std::fabs(series[static_cast<std::size_t>(i)].floating));
    g.slots = floatSlots(plot.left, w, n);
    if (g.slots.empty()) return g;
    const int base = n <= w ? w / n : 0;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = static_cast<std::size_t>(g.window.first + i);
        g.points[k] = {middleOf(bodyOfSlot(g.slots[static_cast<std::size_t>(i)], base)),
                       g.y(series[k].floating)};
    }
    return g;
}

int MonthChartGeometry::y(double value) const {
    if (maxAbs == 0) return zeroY;
    return zeroY - truncated(value * (plot.height() / 2) / maxAbs);
}

double MonthChartGeometry::valueAt(int y) const {
    const int half = plot.height() / 2;
    return half > 0 ? (zeroY - y) * maxAbs / half : 0;
}

MonthChartGeometry monthChartGeometry(const std::map<std::int32_t, double>& monthly,
                                      const ChartRect& plot, int maxSlot) {
    MonthChartGeometry g;
    g.plot = plot;
    g.zeroY = plot.top + plot.height() / 2;
    const int count = static_cast<int>(monthly.size());
    const int w = plot.width();
    if (count == 0 || w <= 0) return g;
    for (const auto& [month, value] : monthly) g.maxAbs = std::max(g.maxAbs, std::fabs(value));
    // maxSlot stops a few months from filling the plot: 5 months on 300 pixels with a limit of 40
    // take 200 pixels. The width is 0 when months outnumber pixels, and the slots below then share
    // pixels.
    const int width = std::min(w / count, maxSlot);
    int i = 0;
    for (const auto& [month, value] : monthly) {
        MonthBar m;
        m.month = month;
        m.value = value;
        m.sign = value > 0 ? MonthSign::Gain : value < 0 ? MonthSign::Loss : MonthSign::Zero;
        m.slot =
            width >= 1
                ? Slot{plot.left + 1 + i * width, width}
                : Slot{plot.left + 1 + static_cast<int>(static_cast<long long>(i) * w / count), 1};
        Slot body = bodyOfSlot(m.slot, width);
        // For a loss top lies below the zero line, so min and max put the upper edge first for
        // either sign.
        const int top = g.y(value);
        // A month of zero height is drawn two pixels high.
        if (top == g.zeroY)
            m.bar = {body.left, g.zeroY - 1, body.right(), g.zeroY + 1};
        else
            m.bar = {body.left, std::min(top, g.zeroY), body.right(), std::max(top, g.zeroY)};
        g.months.push_back(m);
        ++i;
    }
    return g;
}

// Hits a box of 8 by 8 pixels, from 4 before the point to 3 after it. Where boxes overlap, the
// earliest record is returned.
int pointAt(const std::vector<ChartPoint>& points, int x, int y) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const ChartPoint& p = points[i];
        if (p == ChartPoint{}) continue;
        if (x >= p.x - 4 && x < p.x + 4 && y >= p.y - 4 && y < p.y + 4) return static_cast<int>(i);
    }
    return -1;
}

// The right edge is excluded, so adjoining slots never both match; where slots share a pixel the
// first one is taken.
int slotAt(const std::vector<Slot>& slots, int x) {
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (x >= slots[i].left && x < slots[i].right()) return static_cast<int>(i);
    return -1;
}

// Tests the body only, so the gap between two bars gives -1, whereas floatUnder accepts the whole
// slot. The result indexes the full series.
int barUnder(const BarChartGeometry& g, int x) {
    for (std::size_t i = 0; i < g.bars.size(); ++i)
        if (x >= g.bars[i].bodyLeft && x < g.bars[i].bodyRight)
            return g.window.first + static_cast<int>(i);
    return -1;
}

int floatUnder(const FloatChartGeometry& g, int x) {
    int i = slotAt(g.slots, x);
    return i < 0 ? -1 : g.window.first + i;
}

// Uses the slot and ignores the height, so a month with a very short bar is still found. Returns a
// position in g.months, not the month's key.
int monthUnder(const MonthChartGeometry& g, int x) {
    for (std::size_t i = 0; i < g.months.size(); ++i)
        if (x >= g.months[i].slot.left && x < g.months[i].slot.right()) return static_cast<int>(i);
    return -1;
}

}  // namespace kvt
