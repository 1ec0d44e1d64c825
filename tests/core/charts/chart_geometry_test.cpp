// The signal window's chart geometry, windows and labels, worked by hand.

#include "core/charts/chart_geometry.h"

#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <vector>

#include "core/charts/chart_labels.h"
#include "core/charts/chart_layout.h"
#include "core/charts/chart_window.h"
#include "core/engine/signal_kind.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "support/packed.h"

namespace kvt {
namespace {

using K = SignalKind;
using test::val;

// The scale function at design size, handed to the layout code so that the expected rectangles are
// plain pixels.
int same(int v) {
    return v;
}

// The bars share one date, because these fixtures tie signals to bars by index and not by stamp.
// Fields not named here, such as the volume, are zero.
BarRecord bar(float open, float high, float low, float close) {
    BarRecord b{};
    b.stamp = DateStamp::fromDate(20240102);
    b.open = open, b.high = high, b.low = low, b.close = close;
    return b;
}

// A flag of 1 is what keeps a signal from getting a marker in the stacking test; the default of 0
// leaves it shown.
TradeSignal at(int barIndex, K kind, float capital = 0, std::uint32_t flag = 0) {
    TradeSignal s = zeroed<TradeSignal>();
    s.barIndex = barIndex;
    s.setKind(kind);
    s.capitalAfter = capital;
    s.flag = flag;
    return s;
}

FloatRecord floating(float profit) {
    FloatRecord r{};
    r.floating = profit;
    return r;
}

// The plot of these tests: 200 × 200 pixels.
const ChartRect plot{100, 50, 300, 250};

}  // namespace

TEST(ChartLayout, RectanglesOfTheWindow) {
    // The header, slider strip and list take 26, 24 and 327 pixels of the height, and the chart
    // gets what is left between them.
    SignalWindowLayout l = signalWindowLayout(1050, 780, same);
    EXPECT_EQ(l.header, (ChartRect{272, 0, 1050, 26}));
    EXPECT_EQ(l.headerText, (ChartRect{420, 7, 945, 27}));
    EXPECT_EQ(l.chart, (ChartRect{0, 26, 1050, 429}));  // 780 − 327 − 24
    EXPECT_EQ(l.sliderStrip, (ChartRect{0, 429, 1050, 453}));
    EXPECT_EQ(l.list, (ChartRect{0, 453, 1050, 780}));
    EXPECT_EQ(l.exportButton, (ChartRect{897, 2, 963, 23}));
    EXPECT_EQ(l.closeButton, (ChartRect{975, 2, 1041, 23}));
    EXPECT_EQ(l.markerCheck, (ChartRect{290, 4, 410, 24}));
    // The plot is the chart less 70 at the sides and 20 at top and bottom. The monthly tab has its
    // left margin cut to 20 while the right one stays at 70.
    EXPECT_EQ(plotArea(l.chart, ChartTab::Capital, same), (ChartRect{70, 46, 980, 409}));
    EXPECT_EQ(plotArea(l.chart, ChartTab::Floating, same), (ChartRect{70, 46, 980, 409}));
    EXPECT_EQ(plotArea(l.chart, ChartTab::Monthly, same), (ChartRect{20, 46, 980, 409}));

    // At twice the design size every margin doubles.
    auto twice = [](int v) { return 2 * v; };
    SignalWindowLayout big = signalWindowLayout(2100, 1560, twice);
    EXPECT_EQ(big.chart, (ChartRect{0, 52, 2100, 858}));
    EXPECT_EQ(plotArea(big.chart, ChartTab::Capital, twice), (ChartRect{140, 92, 1960, 818}));
}

// Slots begin one column right of the given left edge with a base width of width / n in whole
// columns. A remainder of ten or less stays unused. A larger one is handed out in rounds: k comes
// out as n / r + 1 in these cases, and every k-th bar from bar 0 on gets one column more.
TEST(ChartGeometry, BarSlots) {
    struct Case {
        const char* what;
        int width, n;
        std::vector<Slot> first;  // the first slots
        int total;                // columns of all slots
    };
    const std::vector<Case> cases = {
        {"even", 10, 4, {{101, 2}, {103, 2}, {105, 2}, {107, 2}}, 8},
        {"ten left over stay unused", 250, 20, {{101, 12}, {113, 12}}, 240},
        // r = 11: k = 2, every second bar from the first one more; r = 11 − 10 = 1.
        {"eleven left over", 251, 20, {{101, 13}, {114, 12}, {126, 13}}, 250},
        // r = 50: k = 3 (34 bars, r = 17), then k = 6 (17 bars, r = 1); bar 0 gets both.
        {"two rounds", 150, 100, {{101, 3}, {104, 1}, {105, 1}, {106, 2}}, 151},
        {"more bars than columns", 2, 3, {{101, 1}, {101, 1}, {102, 1}}, 3},
        {"nothing", 100, 0, {}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Slot> slots = barSlots(100, c.width, c.n);
        ASSERT_EQ(slots.size(), static_cast<std::size_t>(c.n)) << c.what;
        for (std::size_t i = 0; i < c.first.size(); ++i) EXPECT_EQ(slots[i], c.first[i]) << c.what;
        int total = 0;
        for (const Slot& s : slots) total += s.width;
        EXPECT_EQ(total, c.total) << c.what;
        // With more bars than columns neighbours share a column, as the two slots {101, 1} do, so
        // adjacency is demanded only when n fits the width.
        for (std::size_t i = 1; i < slots.size() && c.n <= c.width; ++i)
            EXPECT_EQ(slots[i].left, slots[i - 1].right()) << c.what << " slot " << i;
    }
    EXPECT_EQ(barSlots(100, 150, 100)[6].width, 3);  // a multiple of 3 and of 6

    // The floating chart gives the first w mod n slots the extra column.
    EXPECT_EQ(floatSlots(100, 10, 3), (std::vector<Slot>{{101, 4}, {105, 3}, {108, 3}}));

    // The gap between candles comes off the left of the slot. It is a tenth of the base width
    // rounded up, not of the slot's own width, so slots with and without an extra column have
    // equal gaps. At least one column of body stays.
    struct Body {
        Slot slot;
        int base;
        Slot body;
    };
    const Body bodies[] = {
        {{101, 13}, 12, {103, 11}},  // less ceil(12 / 10) = 2 columns
        {{101, 2}, 2, {102, 1}},
        {{101, 1}, 1, {101, 1}},  // nothing would be left: the slot's one column
        {{101, 1}, 0, {101, 1}},  // a shared column
        {{101, 100}, 100, {111, 90}},
    };
    for (const Body& b : bodies) EXPECT_EQ(bodyOfSlot(b.slot, b.base), b.body) << b.slot.width;
}

TEST(ChartGeometry, CandlesAndCapitalCurve) {
    // Two bars over 200 columns: slots of 100 from 101, bodies less 10 columns.
    const std::vector<BarRecord> bars = {bar(12, 20, 10, 18), bar(16, 17, 13, 14)};
    // The third record sits on bar 5, which is not among the two bars. It has to keep its place in
    // capitalPoints as (0, 0), and its 900 must not lower the capital range.
    const std::vector<TradeSignal> curve = {at(0, K::EnterLong, 1000), at(1, K::ExitLong, 1200),
                                            at(5, K::ExitLong, 900)};
    BarChartGeometry g = barChartGeometry(bars, wholeRange(2), curve, 1000, plot);
    EXPECT_EQ(val(g.scale.low), 10.0f);
    EXPECT_EQ(val(g.scale.high), 20.0f);
    EXPECT_EQ(g.scale.y(15), 150);
    EXPECT_DOUBLE_EQ(g.scale.priceAt(150), 15.0);
    ASSERT_EQ(g.bars.size(), 2u);
    // y(p) = 250 − (p − 10) × 200 / 10.
    EXPECT_EQ(g.bars[0], (BarCoords{156, 250, 156, 50, 111, 90, 201, 210}));
    // The order is low point, high point, then the body's left, top, right and bottom. This bar
    // falls from 16 to 14, so its top is the open at 130 and its bottom the close at 170; on the
    // rising bar before it the close is on top.
    EXPECT_EQ(g.bars[1], (BarCoords{256, 190, 256, 110, 211, 130, 301, 170}));
    // The curve's range is that of its records on visible bars: 1000 .. 1200.
    EXPECT_TRUE(g.anyCapitalPoint);
    EXPECT_EQ(val(g.capitalLow), 1000.0f);
    EXPECT_EQ(val(g.capitalHigh), 1200.0f);
    EXPECT_EQ(g.capitalPoints, (std::vector<ChartPoint>{{156, 250}, {256, 50}, {0, 0}}));

    // Only the second bar: its slot is the whole plot, less 20 columns.
    BarChartGeometry second = barChartGeometry(bars, {1, 1}, curve, 1000, plot);
    // A slot of 200 columns from 101 loses 20 on the left, so the body starts at 121 and its
    // centre is 121 + 90 = 211.
    EXPECT_EQ(second.bars[0].lowX, 211);
    // barAt takes an index into the whole series, while bars holds the visible ones from position
    // 0 on.
    EXPECT_EQ(second.barAt(0), nullptr);
    // One visible value leaves no range to scale by, and its point then goes to the bottom, 250.
    EXPECT_EQ(second.capitalPoints, (std::vector<ChartPoint>{{0, 0}, {211, 250}, {0, 0}}));

    // A curve of its start record alone shows that one point, at the plot's bottom.
    BarChartGeometry start = barChartGeometry(bars, wholeRange(2), {curve[0]}, 1000, plot);
    EXPECT_EQ(start.capitalPoints, (std::vector<ChartPoint>{{156, 250}}));

    // All bars at one price: the range is 0.01 and every bar lies on the plot's bottom.
    const std::vector<BarRecord> flat = {bar(5, 5, 5, 5), bar(5, 5, 5, 5), bar(5, 5, 5, 5)};
    BarChartGeometry f = barChartGeometry(flat, wholeRange(3), {}, 1000, plot);
    // Equal prices would give a range of 0 and a division by it, so 0.01 is used instead.
    EXPECT_DOUBLE_EQ(f.scale.range, 0.01);
    for (const BarCoords& c : f.bars) {
        EXPECT_EQ(c.lowY, 250);
        EXPECT_EQ(c.highY, 250);
        EXPECT_EQ(c.bodyTop, 250);
        EXPECT_EQ(c.bodyBottom, 250);
    }
    // No visible point: the capital range is the initial capital.
    EXPECT_FALSE(f.anyCapitalPoint);
    EXPECT_EQ(val(f.capitalLow), 1000.0f);

    // Without bars there is nothing to place.
    EXPECT_TRUE(barChartGeometry({}, wholeRange(0), curve, 1000, plot).bars.empty());
}

TEST(ChartGeometry, SignalMarkersStackAboveAndBelow) {
    const std::vector<BarRecord> bars = {bar(12, 20, 10, 18), bar(16, 17, 13, 14)};
    BarChartGeometry g = barChartGeometry(bars, wholeRange(2), {}, 1000, plot);
    // Bar 0: centre 156, low at 250, high at 50; icons start 16 left of the centre.
    const std::vector<TradeSignal> list = {
        at(0, K::EnterLong),
        at(0, K::ExitShort),
        at(0, K::StopLoss),
        at(0, K::ExitLong),
        at(0, K::ReverseToShort, 0, 1),  // flagged: no marker
        at(0, K::TakeProfit),
        at(0, K::FinalClose),  // no marker of its own
        at(1, K::EnterShort),
        at(1, K::ReverseToLong),
        at(7, K::EnterLong),  // not a visible bar
    };
    // Entries are icon, left and top. Below a bar the first icon sits 2 under the low and later
    // ones 6 lower: 252, 258, 264. Above it the first sits 34 over the high and the next 6 higher:
    // 16, 10. TakeProfit lands on 10, right after ExitLong, so the flagged signal between them
    // uses up no step. The second bar starts its own stacks at 110 − 34 = 76 and 190 + 2 = 192.
    const std::vector<MarkerPlace> expected = {
        {4151, 140, 252}, {4153, 140, 258}, {4156, 140, 264}, {4158, 140, 16},
        {4155, 140, 10},  {4157, 240, 76},  {4154, 240, 192},
    };
    EXPECT_EQ(markerPlaces(g, list, same), expected);
    // Some kinds share icons: ExitShortMid has that of StopLoss, and TargetPeriod and ExitLongMid
    // that of TakeProfit. 0 means no marker.
    EXPECT_EQ(markerIcon(kindValue(K::ExitShortMid)), 4156);
    EXPECT_EQ(markerIcon(kindValue(K::TargetPeriod)), 4155);
    EXPECT_EQ(markerIcon(kindValue(K::ExitLongMid)), 4155);
    EXPECT_EQ(markerIcon(kindValue(K::Ignored)), 0);
}

TEST(ChartGeometry, FloatingPoints) {
    const std::vector<FloatRecord> series = {floating(50), floating(-100), floating(25)};
    // Three slots of 66 columns, the first two one more; points less ceil(6.6) = 7 columns.
    FloatChartGeometry g = floatChartGeometry(series, wholeRange(3), plot);
    // The scale is symmetric. The largest absolute value, here from the loss of -100, spans half
    // the plot both ways, so 50 lies at 150 − 50 = 100 and -100 at the bottom, 250.
    EXPECT_EQ(val(g.maxAbs), 100.0f);
    EXPECT_EQ(g.zeroY, 150);
    // The slots are {101, 67}, {168, 67} and {235, 66}. Less 7 columns the bodies start at 108,
    // 175 and 242, with centres 108 + 30, 175 + 30 and 242 + 29.
    EXPECT_EQ(g.points, (std::vector<ChartPoint>{{138, 100}, {205, 250}, {271, 125}}));
    EXPECT_DOUBLE_EQ(g.profitAt(100), 50.0);
    // Column 170 lies in the second slot, from 168, but left of its body at 175, so the hit test
    // goes by the whole slot.
    EXPECT_EQ(floatUnder(g, 170), 1);
    EXPECT_EQ(floatUnder(g, 99), -1);

    // Indices stay those of the whole series: record 0 holds the (0, 0) of a point not shown, and
    // the hit below returns 1 for the first visible slot.
    FloatChartGeometry later = floatChartGeometry(series, {1, 2}, plot);
    EXPECT_EQ(later.points, (std::vector<ChartPoint>{{0, 0}, {156, 250}, {256, 125}}));
    EXPECT_EQ(floatUnder(later, 150), 1);

    // Nothing floating: every point on the zero line.
    FloatChartGeometry zero = floatChartGeometry({floating(0), floating(0)}, wholeRange(2), plot);
    // The largest absolute value is 0 here and must not become a divisor.
    EXPECT_EQ(zero.points[0].y, 150);
    EXPECT_EQ(zero.points[1].y, 150);
}

TEST(ChartGeometry, MonthlyBars) {
    const ChartRect monthPlot{20, 50, 300, 250};  // 280 columns
    const std::map<std::int32_t, double> months = {{202401, 300}, {202402, -150}, {202403, 0}};
    // 280 / 3 = 93, at most 60 columns a month; bars less 6 columns; zero line at 150.
    MonthChartGeometry g = monthChartGeometry(months, monthPlot, 60);
    ASSERT_EQ(g.months.size(), 3u);
    EXPECT_EQ(g.months[0].slot, (Slot{21, 60}));
    // The largest absolute value, 300, fills the 100 rows above the zero line, so -150 reaches 50
    // rows below it. The bar starts 6 columns into its slot: 21 + 6 = 27.
    EXPECT_EQ(g.months[0].bar, (ChartRect{27, 50, 81, 150}));
    EXPECT_EQ(g.months[0].sign, MonthSign::Gain);
    EXPECT_EQ(g.months[1].bar, (ChartRect{87, 150, 141, 200}));
    EXPECT_EQ(g.months[1].sign, MonthSign::Loss);
    EXPECT_EQ(g.months[2].bar, (ChartRect{147, 149, 201, 151}));  // zero: two pixels high
    EXPECT_EQ(g.months[2].sign, MonthSign::Zero);
    // Column 85 is in the second slot, 81 to 140, though its bar starts at 87; 250 is past the
    // last slot, which ends at 200.
    EXPECT_EQ(monthUnder(g, 85), 1);
    EXPECT_EQ(monthUnder(g, 250), -1);
    EXPECT_DOUBLE_EQ(g.valueAt(100), 150.0);

    // No month has a value: every bar is two pixels high at the zero line.
    MonthChartGeometry none = monthChartGeometry({{202401, 0}, {202402, 0}}, monthPlot, 60);
    EXPECT_EQ(none.months[1].bar.height(), 2);
    // More months than columns: they share columns.
    MonthChartGeometry narrow = monthChartGeometry(months, {20, 50, 22, 250}, 60);
    EXPECT_EQ(narrow.months[0].slot, (Slot{21, 1}));
    EXPECT_EQ(narrow.months[1].slot, (Slot{21, 1}));
    EXPECT_EQ(narrow.months[2].slot, (Slot{22, 1}));
}

TEST(ChartGeometry, ClicksHitEightByEightBoxes) {
    // A box reaches from 4 left and above to 3 right and below, so that of (100, 100) covers 96 to
    // 103 both ways and that of (104, 100) covers 100 to 107 across.
    const std::vector<ChartPoint> points = {{0, 0}, {100, 100}, {104, 100}};
    struct Case {
        int x, y, point;
    };
    const Case cases[] = {
        {0, 0, -1},      // (0, 0) is a point not shown
        {96, 96, 1},     // the box's top left corner
        {95, 100, -1},   // just left of it
        {103, 103, 1},   // both boxes hold it: the first point
        {104, 104, -1},  // below both
        {105, 100, 2},  {108, 100, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(pointAt(points, c.x, c.y), c.point) << c.x << "," << c.y;

    const std::vector<BarRecord> bars = {bar(12, 20, 10, 18), bar(16, 17, 13, 14)};
    BarChartGeometry g = barChartGeometry(bars, wholeRange(2), {}, 1000, plot);
    // The bodies cover 111 to 200 and 211 to 300. Column 205 is in the second slot but in no body,
    // so unlike on the floating and monthly charts the gap does not hit.
    EXPECT_EQ(barUnder(g, 150), 0);
    EXPECT_EQ(barUnder(g, 205), -1);  // between the bodies
    EXPECT_EQ(barUnder(g, 250), 1);
}

TEST(ChartWindow, SliderMovesTheFirstRecord) {
    struct Case {
        const char* what;
        VisibleRange from;
        int q, p;
        VisibleRange to;
    };
    const int count = 100;  // slider positions 0 .. 5
    // A move from q to p shifts the first record by (p − q) × 20. From {30, 79} two steps left
    // would put it at -10: it stops at 0 and the 10 left over widen the right end to 89. Moving
    // right stops at the last visible record, so one stays shown, and position 0 restores the full
    // range.
    const std::vector<Case> cases = {
        {"one step right narrows from the left", {0, 99}, 0, 1, {20, 99}},
        {"to the end keeps the last bar", {20, 99}, 1, 5, {99, 99}},
        {"back to 0 shows everything", {99, 99}, 5, 0, {0, 99}},
        {"back to 0 after panning too", {10, 49}, 2, 0, {0, 99}},
        {"one step left widens", {40, 59}, 2, 1, {20, 59}},
        {"held at the start: the rest to the right", {30, 79}, 3, 1, {0, 89}},
        {"never past the last record", {20, 79}, 3, 1, {0, 99}},
        {"after panning, narrowing stops at the last visible", {50, 69}, 2, 5, {69, 69}},
    };
    for (const Case& c : cases) EXPECT_EQ(moveSlider(c.from, count, c.q, c.p), c.to) << c.what;
    EXPECT_EQ(sliderMaximum(100), 5);
    EXPECT_EQ(sliderMaximum(19), 0);
    // {0, -1} is the empty range, its last before its first, and it comes back unchanged.
    EXPECT_EQ(moveSlider({0, -1}, 0, 0, 1), (VisibleRange{0, -1}));
}

TEST(ChartWindow, DragShiftsWithinTheRecords) {
    struct Case {
        const char* what;
        VisibleRange from;
        int dx;
        VisibleRange to;
    };
    const int count = 100;
    // Both ends move together, so the number shown is kept. The step follows that number and not
    // the 100 records: 50 / 40 gives 1 and 80 / 40 gives 2, cut to 1 where one record is left
    // before the edge. Of dx just the sign counts, not the size.
    const std::vector<Case> cases = {
        {"all shown: nothing to shift", {0, 99}, -3, {0, 99}},
        {"left shows later records", {0, 49}, -1, {1, 50}},
        {"no move counts as left", {0, 49}, 0, {1, 50}},
        {"right at the first bar changes nothing", {0, 49}, 2, {0, 49}},
        {"left at the last bar changes nothing", {50, 99}, -5, {50, 99}},
        {"right shows earlier records", {50, 99}, 5, {49, 98}},
        {"a step of count / 40", {0, 79}, -1, {2, 81}},
        {"the step stops at the last record", {19, 98}, -1, {20, 99}},
        {"and at the first", {1, 80}, 1, {0, 79}},
    };
    for (const Case& c : cases) EXPECT_EQ(dragStep(c.from, count, c.dx), c.to) << c.what;
}

TEST(ChartLabels, DatesByPeriodAndUse) {
    DateStamp d = DateStamp::fromDate(20240305);
    d.hour = 9, d.minute = 30, d.second = 15;
    struct Case {
        PeriodId period;
        DateLabel use;
        const char* text;
    };
    // A number without a date form of its own. The uses fall back differently: the bar axis to
    // month, day and time, the other two to the date alone.
    const PeriodId unknown = static_cast<PeriodId>(14);
    const Case cases[] = {
        {PeriodId::Min5, DateLabel::BarAxis, "03/05 09:30"},
        {PeriodId::Day, DateLabel::BarAxis, "2024/03/05"},
        {PeriodId::MultiDay, DateLabel::BarAxis, "2024/03/05"},
        {PeriodId::Sec5, DateLabel::BarAxis, "03/05 09:30:15"},
        {unknown, DateLabel::BarAxis, "03/05 09:30"},
        {PeriodId::MultiMinute, DateLabel::FloatAxis, "03/05 09:30"},
        {PeriodId::Week, DateLabel::FloatAxis, "2024/03/05"},
        {PeriodId::Sec15, DateLabel::FloatAxis, "03/05 09:30:15"},
        {unknown, DateLabel::FloatAxis, "2024/03/05"},
        {PeriodId::Min60, DateLabel::Point, "2024/03/05 09:30"},
        {PeriodId::Min1, DateLabel::Point, "2024/03/05 09:30"},
        {PeriodId::Month, DateLabel::Point, "2024/03/05"},
        {PeriodId::Sec15, DateLabel::Point, "03/05 09:30:15"},
        {unknown, DateLabel::Point, "2024/03/05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chartDateText(d, periodNumber(c.period), c.use), c.text)
            << periodNumber(c.period) << " " << static_cast<int>(c.use);
    EXPECT_TRUE(dateOnlyPeriod(periodNumber(PeriodId::Day)));
    EXPECT_FALSE(dateOnlyPeriod(periodNumber(PeriodId::Min15)));
    EXPECT_FALSE(dateOnlyPeriod(periodNumber(PeriodId::Sec5)));
    EXPECT_EQ(monthText(202403), "2024/03");

    EvalResult r = zeroed<EvalResult>();
    r.firstDate = 20200102;
    r.lastDate = 20241231;
    r.barCount = 1210;
    PeriodTable table = zeroed<PeriodTable>();
    // One entry is in use, so the lookup of 5 below finds nothing and returns empty text.
    table.count = 1;
    table.entries[0].id = 4;
    setFieldText(table.entries[0].name, gbk("日线"));
    EXPECT_EQ(periodNameOf(table, 4), gbk("日线"));
    EXPECT_EQ(periodNameOf(table, 5), "");
    EXPECT_EQ(chartHeaderText(r, periodNameOf(table, 4)),
              gbk("评测时间段:2020/01/02-2024/12/31 周期:日线 周期数:1210"));
}

TEST(ChartLabels, GridLabels) {
    const std::vector<BarRecord> bars = {bar(12, 20, 10, 18), bar(16, 17, 13, 14)};
    const std::vector<TradeSignal> curve = {at(0, K::EnterLong, 1000), at(1, K::ExitLong, 1200)};
    BarChartGeometry g = barChartGeometry(bars, wholeRange(2), curve, 1000, plot);
    ChartGrid grid = barChartGrid(g, 1000, same);
    EXPECT_EQ(grid.left, 95);
    EXPECT_EQ(grid.right, 305);
    EXPECT_EQ(grid.ys, (std::vector<int>{200, 150, 100}));  // prices 12.5, 15, 17.5
    std::vector<std::string> texts;
    for (const ChartText& t : grid.labels) texts.push_back(t.text);
    // A line has three labels: the price, the capital and its return on the initial 1000. The
    // capital runs from 1000 to 1200, so the lowest line, a quarter up, reads 1050.00 and 5.00%.
    EXPECT_EQ(texts, (std::vector<std::string>{"12.50", "1050.00", "5.00%", "15.00", "1100.00",
                                               "10.00%", "17.50", "1150.00", "15.00%"}));
    EXPECT_EQ(grid.labels[0].box.left, 305);
    EXPECT_EQ(grid.labels[0].box.top, 194);  // 6 above the line
    EXPECT_EQ(grid.labels[1].box.top, 210);  // 10 below it
    EXPECT_EQ(grid.labels[2].box, (ChartRect{50, 190, 98, 210}));
    EXPECT_EQ(grid.labels[2].align, TextAlign::Right);
    EXPECT_EQ(grid.labels[0].colour, chartColour::priceLabel);

    FloatChartGeometry f =
        floatChartGeometry({floating(50), floating(-100), floating(25)}, wholeRange(3), plot);
    ChartGrid fg = floatChartGrid(f, 1000, same);
    EXPECT_EQ(fg.ys, (std::vector<int>{100, 150, 200}));
    texts.clear();
    for (const ChartText& t : fg.labels) texts.push_back(t.text);
    // The zero line's two labels come first although ys runs from top to bottom, so labels cannot
    // be matched to ys by position. 50 of an initial 1000 is 5.0%.
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "0", "50.0", "5.0%", "-50.0", "-5.0%"}));

    MonthChartGeometry m = monthChartGeometry({{202401, 300}}, {20, 50, 300, 250}, 60);
    texts.clear();
    for (const ChartText& t : monthChartGrid(m, same).labels) texts.push_back(t.text);
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "150.0", "-150.0"}));
}

TEST(ChartLabels, SelectionAndInformationBoxes) {
    TradeSignal exit = at(1, K::ExitLong, 1234.5f);
    exit.stamp = DateStamp::fromDate(20240305);
    const ChartRect chart{0, 26, 370, 300};
    struct Case {
        int x;
        PeriodId period;
        int left, width;
        const char* date;
    };
    // The box starts at the point's x and is 65 wide for a date, 100 with a time. From 280 it
    // would cross the plot's right edge at 300, so it moves to 300 − 65 = 235 or 300 − 100 = 200.
    const Case cases[] = {
        {120, PeriodId::Day, 120, 65, "2024/03/05"},
        {280, PeriodId::Day, 235, 65, "2024/03/05"},  // held inside the plot
        {280, PeriodId::Min5, 200, 100, "2024/03/05 00:00"},
    };
    for (const Case& c : cases) {
        std::vector<ChartText> t =
            selectedCapitalTexts(chart, plot, {c.x, 100}, exit, periodNumber(c.period), same);
        ASSERT_EQ(t.size(), 2u);
        EXPECT_EQ(t[0].box, (ChartRect{c.left, 252, c.left + c.width, 264})) << c.x;
        EXPECT_EQ(t[0].text, c.date);
        EXPECT_EQ(t[1].text, "1234.50");
        // The capital text does not follow the point: its corner is the same in all three cases.
        EXPECT_EQ(t[1].box.left, 170);
        EXPECT_EQ(t[1].box.top, 28);
    }

    FloatRecord r{};
    // The short side stays zero and is still listed. The prices have exact float forms, so no
    // rounding enters, and 75 on a capital of 1000 is 7.5%.
    r.longQuantity = 100, r.longCost = 10.5f, r.settlement = 11.25f, r.floating = 75;
    InfoLines lines = floatInfoLines(r, 1000);
    const char* labels[] = {"多仓",   "多仓成本价", "空仓",      "空仓成本价",
                            "结算价", "浮动盈亏",   "浮动盈亏比"};
    const char* values[] = {"100", "10.50", "0", "0.00", "11.25", "75.0", "7.5%"};
    ASSERT_EQ(lines.size(), 7u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].first, gbk(labels[i]));
        EXPECT_EQ(lines[i].second, values[i]);
    }
    BarRecord b = bar(12, 20, 10, 18);
    b.volume = 123456;
    InfoLines barLines = barInfoLines(b);
    ASSERT_EQ(barLines.size(), 5u);
    EXPECT_EQ(barLines[0], (std::pair<std::string, std::string>{gbk("开盘价"), "12.00"}));
    EXPECT_EQ(barLines[4], (std::pair<std::string, std::string>{gbk("成交量"), "123456"}));
}

}  // namespace kvt
