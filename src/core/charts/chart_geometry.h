#pragma once
// Where the signal window's charts put things: the price scale and the bar slots of the bar
// chart with its candles, signal markers and capital curve, the points of the floating chart,
// the bars of the monthly chart, and which of them lies under the mouse. Computed once per
// change of the visible window or size, not per paint.

#include <cstdint>
#include <map>
#include <vector>

#include "core/charts/chart_layout.h"
#include "core/charts/chart_window.h"
#include "core/charts/series.h"
#include "core/contract/bar_record.h"
#include "core/engine/eval_result.h"

namespace kvt {

// A run of pixel columns [left, left + width).
struct Slot {
    int left = 0, width = 0;
    int right() const { return left + width; }
    bool operator==(const Slot&) const = default;
};

// The columns of n records over a plot width w from plotLeft + 1 on. With room for all, each
// record gets w div n columns and, while more than 10 columns are left over, every k-th record
// (k = n div r + 1, counted from the first) one more, r falling by n div k each time; with more
// records than columns, records share a column, spread as evenly as integer division allows.
std::vector<Slot> barSlots(int plotLeft, int plotWidth, int n);
// The floating chart's slots: w div n columns each and one more for the first w mod n records.
std::vector<Slot> floatSlots(int plotLeft, int plotWidth, int n);

// The part of a slot a body or point uses: the slot less its first ceil(base / 10) columns,
// base being the plain slot width (w div n); at least one column.
Slot bodyOfSlot(const Slot& slot, int base);
// The middle column of a body.
inline int middleOf(const Slot& body) {
    return body.left + body.width / 2;
}

// The bar chart's price axis over the visible bars: their lowest low and highest high, the
// range at least 0.01.
struct PriceScale {
    ChartRect plot;
    float low = 0, high = 0;
    double range = 0.01;
    int y(double price) const;
    double priceAt(int y) const;
};
PriceScale priceScaleOf(const std::vector<BarRecord>& bars, VisibleRange window,
                        const ChartRect& plot);

// One bar on the screen, eight values: the wick from the low to the high at the body's middle,
// and the body from the higher to the lower of open and close.
struct BarCoords {
    std::int32_t lowX, lowY, highX, highY;
    std::int32_t bodyLeft, bodyTop, bodyRight, bodyBottom;  // right and bottom just outside
    bool operator==(const BarCoords&) const = default;
};

struct BarChartGeometry {
    ChartRect plot;
    VisibleRange window;
    PriceScale scale;
    std::vector<BarCoords> bars;  // one per visible bar, window.first first
    // The capital curve: a point per record of the curve ((0, 0) when its bar is not
    // visible), the range of the visible ones, and whether there is any.
    std::vector<ChartPoint> capitalPoints;
    float capitalLow = 0, capitalHigh = 0;
    bool anyCapitalPoint = false;
    const BarCoords* barAt(int index) const;  // null outside the window
};
BarChartGeometry barChartGeometry(const std::vector<BarRecord>& bars, VisibleRange window,
                                  const std::vector<TradeSignal>& capitalCurve,
                                  double initialCapital, const ChartRect& plot);

// A signal marker: an icon at its top left.
struct MarkerPlace {
    int icon = 0;
    int x = 0, y = 0;
    bool operator==(const MarkerPlace&) const = default;
};
// The marker icon of a record's kind, 0 for kinds without one.
int markerIcon(std::uint32_t kind);
// The markers of the visible bars: records of the job's list on a visible bar whose flag is 0.
// Buying markers stack downwards from just under the low, stops upwards from there, the others
// upwards from above the high. Sizes are design pixels through scale.
std::vector<MarkerPlace> markerPlaces(const BarChartGeometry& g,
                                      const std::vector<TradeSignal>& jobSignals,
                                      const DesignScale& scale);

struct FloatChartGeometry {
    ChartRect plot;
    VisibleRange window;
    float maxAbs = 0;  // the largest floating profit in size
    int zeroY = 0;
    std::vector<Slot> slots;         // one per visible record
    std::vector<ChartPoint> points;  // one per record of the series, (0, 0) outside the window
    int y(double profit) const;
    double profitAt(int y) const;
};
FloatChartGeometry floatChartGeometry(const std::vector<FloatRecord>& series, VisibleRange window,
                                      const ChartRect& plot);

enum class MonthSign { Gain, Loss, Zero };
struct MonthBar {
    std::int32_t month = 0;  // yyyymm
    double value = 0;
    MonthSign sign = MonthSign::Zero;
    Slot slot;
    ChartRect bar;
};
struct MonthChartGeometry {
    ChartRect plot;
    double maxAbs = 0;
    int zeroY = 0;
    std::vector<MonthBar> months;  // ascending
    int y(double value) const;
    double valueAt(int y) const;
};
// Slots are at most maxSlot columns wide (a design size, scaled by the caller).
MonthChartGeometry monthChartGeometry(const std::map<std::int32_t, double>& monthly,
                                      const ChartRect& plot, int maxSlot);

// The first point whose 8 × 8 box holds (x, y); −1 when none. (0, 0) marks a point not shown.
int pointAt(const std::vector<ChartPoint>& points, int x, int y);
// The index into slots of the slot holding column x; −1 when none.
int slotAt(const std::vector<Slot>& slots, int x);
// The visible bar whose body holds column x (an index into the bars); −1 when none.
int barUnder(const BarChartGeometry& g, int x);
// The visible floating record whose slot holds column x (an index into the series); −1 none.
int floatUnder(const FloatChartGeometry& g, int x);
// The month whose slot holds column x (an index into months); −1 when none.
int monthUnder(const MonthChartGeometry& g, int x);

}  // namespace kvt
