/*
 * Turns chart geometry, records and results into GBK texts with boxes and colours, ready to be
 * drawn. Positions come from the geometry structs, already in screen pixels, and only the offsets
 * added here go through the design scale. Figures pass through chartFigure, and dates through
 * chartDateText, which picks a format from the period and the place of use. Nothing is kept
 * between calls, so the texts have to be built again after the geometry, the selection or the
 * scale changes.
 */
#include "core/charts/chart_labels.h"

#include <algorithm>
#include <cstdio>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/scheme/period_id.h"

namespace kvt {
namespace {

// The second periods are not included, so callers test secondPeriod as well where they matter. A
// number outside the list gives false.
bool minutePeriod(std::uint16_t p) {
    switch (static_cast<PeriodId>(p)) {
        case PeriodId::Min5:
        case PeriodId::Min15:
        case PeriodId::Min30:
        case PeriodId::Min60:
        case PeriodId::Min1:
        case PeriodId::MultiMinute:
            return true;
        default:
            return false;
    }
}

bool secondPeriod(std::uint16_t p) {
    return p == periodNumber(PeriodId::Sec5) || p == periodNumber(PeriodId::Sec15);
}

// This is not the opposite of minutePeriod. A period in neither list gets month, day and time on
// the bar axis, but a plain date on the floating axis and at a point.
bool dayAxisPeriod(std::uint16_t p) {
    switch (static_cast<PeriodId>(p)) {
        case PeriodId::Day:
        case PeriodId::Week:
        case PeriodId::Month:
        case PeriodId::MultiDay:
        case PeriodId::Quarter:
        case PeriodId::Year:
            return true;
        default:
            return false;
    }
}

// Zero padding keeps labels of one format equally long, 10 characters here and 16 with the minute,
// which the fixed box widths rely on.
std::string date(const DateStamp& d) {
    char b[64];
    std::snprintf(b, sizeof b, "%04d/%02d/%02d", d.year, d.month, d.day);
    return b;
}

std::string dateMinute(const DateStamp& d) {
    char b[64];
    std::snprintf(b, sizeof b, "%04d/%02d/%02d %02d:%02d", d.year, d.month, d.day, d.hour,
                  d.minute);
    return b;
}

std::string dayMinute(const DateStamp& d) {
    char b[64];
    std::snprintf(b, sizeof b, "%02d/%02d %02d:%02d", d.month, d.day, d.hour, d.minute);
    return b;
}

std::string daySecond(const DateStamp& d) {
    char b[64];
    std::snprintf(b, sizeof b, "%02d/%02d %02d:%02d:%02d", d.month, d.day, d.hour, d.minute,
                  d.second);
    return b;
}

// A label whose box starts at (x, y), one line high.
ChartText at(int x, int y, int width, const DesignScale& s, std::string text, Rgb colour,
             TextAlign align = TextAlign::Left) {
    return {{x, y, x + width, y + s(16)}, std::move(text), align, colour, false};
}

// A right-aligned label left of the plot, in the middle of 10 pixels above and below y.
ChartText leftOf(const ChartRect& plot, int y, const DesignScale& s, std::string text) {
    // The box ends 2 design pixels before the plot, and the final true centres the text on y, so
    // the label sits level with its grid line.
    return {{plot.left - s(50), y - s(10), plot.left - s(2), y + s(10)},
            std::move(text),
            TextAlign::Right,
            chartColour::white,
            true};
}

int rightWidth(const DesignScale& s) {
    return s(66);
}

}  // namespace

// The format must consume exactly one double, since nothing checks it. A percent sign in the
// output is written %%, and text beyond 95 characters is cut.
std::string chartFigure(const char* format, double v) {
    char b[96];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

std::string periodNameOf(const PeriodTable& table, std::uint16_t period) {
    // At most 25 entries are read whatever count says. When an id occurs twice, the first entry
    // wins.
    for (int i = 0; i < table.count && i < 25; ++i)
        if (table.entries[i].id == period) return std::string(fieldText(table.entries[i].name));
    return {};
}

std::string chartHeaderText(const EvalResult& r, const std::string& periodName) {
    char b[256];
    // Dates are yyyymmdd integers taken apart by division: 20240315 gives 2024, then 202403 % 100
    // = 3, then 15, printed as 2024/03/15.
    std::snprintf(b, sizeof b, "%.4d/%.2d/%.2d-%.4d/%.2d/%.2d", r.firstDate / 10000,
                  r.firstDate / 100 % 100, r.firstDate % 100, r.lastDate / 10000,
                  r.lastDate / 100 % 100, r.lastDate % 100);
    char n[32];
    std::snprintf(n, sizeof n, "%ld", static_cast<long>(r.barCount));
    // Only the literals are converted. The period's name is joined as it stands, so it must
    // already be GBK.
    return gbk("评测时间段:") + b + gbk(" 周期:") + periodName + gbk(" 周期数:") + n;
}

std::string chartTitle(ChartTab tab) {
    switch (tab) {
        case ChartTab::Capital:
            return gbk("资金曲线图");
        case ChartTab::Floating:
            return gbk("浮动盈亏图");
        case ChartTab::Monthly:
            return gbk("月度盈亏图");
    }
    return {};
}

std::vector<ChartText> chartFrameTexts(const ChartRect& chart, ChartTab tab,
                                       const std::string& instrumentName, const DesignScale& s) {
    // The title's box ends at 170 design pixels, where the selection functions start their value;
    // move one and the other has to follow.
    return {
        at(chart.left + s(20), chart.top + s(2), s(80), s, instrumentName, chartColour::grey),
        at(chart.left + s(100), chart.top + s(2), s(70), s, chartTitle(tab), chartColour::white)};
}

std::string chartDateText(const DateStamp& d, std::uint16_t period, DateLabel use) {
    // Tested first because seconds are shown wherever the label stands, so use has no effect for
    // these periods.
    if (secondPeriod(period)) return daySecond(d);
    switch (use) {
        case DateLabel::BarAxis:
            return dayAxisPeriod(period) ? date(d) : dayMinute(d);
        case DateLabel::FloatAxis:
            return minutePeriod(period) ? dayMinute(d) : date(d);
        case DateLabel::Point:
            return minutePeriod(period) ? dateMinute(d) : date(d);
    }
    return date(d);
}

// Must agree with the Point case of chartDateText: true exactly where that gives the bare date, as
// the box width is chosen by it.
bool dateOnlyPeriod(std::uint16_t period) {
    return !minutePeriod(period) && !secondPeriod(period);
}

std::string monthText(std::int32_t yyyymm) {
    char b[32];
    std::snprintf(b, sizeof b, "%d/%02d", yyyymm / 100, yyyymm % 100);
    return b;
}

std::vector<ChartText> axisDateTexts(const ChartRect& chart, const ChartRect& plot,
                                     const std::string& first, const std::string& last,
                                     const DesignScale& s) {
    const int top = plot.bottom + s(2), bottom = plot.bottom + s(20);
    return {
        {{chart.left, top, plot.left - s(2), bottom}, first, TextAlign::Right, chartColour::white},
        {{plot.right + s(2), top, chart.right, bottom}, last, TextAlign::Left, chartColour::white}};
}

ChartGrid barChartGrid(const BarChartGeometry& g, double initialCapital, const DesignScale& s) {
    ChartGrid grid;
    grid.left = g.plot.left - s(5);
    grid.right = g.plot.right + s(5);
    const double low = g.scale.low, high = g.scale.high;
    const double cmin = g.capitalLow, cmax = g.capitalHigh;
    // Keeps the division below defined when the initial capital is zero or negative. Only the
    // divisor is raised to 1; the difference still uses the real value.
    const double base = std::max(initialCapital, 1.0);
    for (int i = 1; i <= 3; ++i) {
        // The arithmetic is in double, so i / 4 loses nothing: a low of 10 and a high of 14 give
        // lines at 11, 12 and 13.
        const double price = low + (high - low) * i / 4;
        // Taken at the same fraction as the price, so one line carries both figures. This holds
        // only while the curve is drawn with its own range over the full plot height.
        const double capital = cmin + (cmax - cmin) * i / 4;
        const int y = g.scale.y(price);
        grid.ys.push_back(y);
        // The price box runs from 6 above the line to 10 below it, being 16 high, and the
        // capital's box starts there, so the two do not overlap.
        grid.labels.push_back(at(g.plot.right + s(5), y - s(6), rightWidth(s), s,
                                 chartFigure("%.2f", price), chartColour::priceLabel));
        grid.labels.push_back(at(g.plot.right + s(5), y + s(10), rightWidth(s), s,
                                 chartFigure("%.2f", capital), chartColour::white));
        grid.labels.push_back(
            leftOf(g.plot, y, s, chartFigure("%.2f%%", (capital - initialCapital) * 100 / base)));
    }
    return grid;
}

ChartGrid floatChartGrid(const FloatChartGeometry& g, double initialCapital, const DesignScale& s) {
    ChartGrid grid;
    grid.left = g.plot.left - s(5);
    grid.right = g.plot.right + s(5);
    const int upper = g.plot.top + g.plot.height() / 4;
    // Multiplying before dividing keeps the rounding small: a height of 202 gives 151, where 202 /
    // 4 * 3 would give 150.
    const int lower = g.plot.top + g.plot.height() * 3 / 4;
    grid.ys = {upper, g.zeroY, lower};
    // The outer lines are labelled with half of maxAbs, which is right only while the scale puts
    // plus and minus maxAbs at the plot's top and bottom. With maxAbs 3000 and 100000 initially,
    // they read 1500.0 and 1.5%.
    const double half = g.maxAbs / 2.0;
    const double pct = half * 100 / std::max(initialCapital, 1.0);
    const int right = g.plot.right + s(5);
    grid.labels = {
        at(right, g.zeroY - s(6), rightWidth(s), s, "0", chartColour::white),
        at(g.plot.left - s(10), g.zeroY - s(6), s(10), s, "0", chartColour::white),
        at(right, upper - s(6), rightWidth(s), s, chartFigure("%.1f", half), chartColour::white),
        leftOf(g.plot, upper, s, chartFigure("%.1f%%", pct)),
        at(right, lower - s(6), rightWidth(s), s, chartFigure("-%.1f", half), chartColour::white),
        leftOf(g.plot, lower, s, chartFigure("-%.1f%%", pct)),
    };
    return grid;
}

// Spaced like the floating grid but without labels on the left: plotArea leaves only 20 design
// pixels there for this tab, and leftOf needs 50.
ChartGrid monthChartGrid(const MonthChartGeometry& g, const DesignScale& s) {
    ChartGrid grid;
    grid.left = g.plot.left - s(5);
    grid.right = g.plot.right + s(5);
    const int upper = g.plot.top + g.plot.height() / 4;
    const int lower = g.plot.top + g.plot.height() * 3 / 4;
    grid.ys = {upper, g.zeroY, lower};
    const double half = g.maxAbs / 2.0;
    const int right = g.plot.right + s(5);
    grid.labels = {
        at(right, g.zeroY - s(6), rightWidth(s), s, "0", chartColour::white),
        at(right, upper - s(6), rightWidth(s), s, chartFigure("%.1f", half), chartColour::white),
        at(right, lower - s(6), rightWidth(s), s, chartFigure("-%.1f", half), chartColour::white),
    };
    return grid;
}

// The point has to be a visible one. The geometry marks hidden points as (0, 0), and that is not
// tested here.
std::vector<ChartText> selectedCapitalTexts(const ChartRect& chart, const ChartRect& plot,
                                            ChartPoint point, const TradeSignal& record,
                                            std::uint16_t period, const DesignScale& s) {
    const int width = dateOnlyPeriod(period) ? s(65) : s(100);
    // Near the right edge the box is pushed back to end at the plot: with plot.right 800, width 65
    // and x 760, 825 is too far, so it starts at 735.
    const int left = point.x + width > plot.right ? plot.right - width : point.x;
    return {{{left, plot.bottom + s(2), left + width, plot.bottom + s(14)},
             chartDateText(record.stamp, period, DateLabel::Point),
             TextAlign::Left,
             chartColour::grey},
            at(chart.left + s(170), chart.top + s(2), s(120), s,
               chartFigure("%.2f", record.capitalAfter), chartColour::white)};
}

std::vector<ChartText> selectedMonthTexts(const ChartRect& chart, const MonthChartGeometry& g,
                                          const MonthBar& month, const DesignScale& s) {
    // Centred on the bar, not its slot. The bar is wrapped in a Slot to share middleOf's rounding:
    // left 100 and width 21 give 110.
    const int middle = middleOf(Slot{month.bar.left, month.bar.width()});
    return {{{middle - s(40), g.plot.bottom + s(2), middle + s(40), g.plot.bottom + s(18)},
             monthText(month.month),
             TextAlign::Centre,
             chartColour::grey},
            at(chart.left + s(170), chart.top + s(2), s(120), s, chartFigure("%.2f", month.value),
               chartColour::white)};
}

InfoLines floatInfoLines(const FloatRecord& r, double initialCapital) {
    return {{gbk("多仓"), chartFigure("%.f", r.longQuantity)},
            {gbk("多仓成本价"), chartFigure("%.2f", r.longCost)},
            {gbk("空仓"), chartFigure("%.f", r.shortQuantity)},
            {gbk("空仓成本价"), chartFigure("%.2f", r.shortCost)},
            {gbk("结算价"), chartFigure("%.2f", r.settlement)},
            {gbk("浮动盈亏"), chartFigure("%.1f", r.floating)},
            {gbk("浮动盈亏比"),
             chartFigure("%.1f%%", r.floating * 100.0 / std::max(initialCapital, 1.0))}};
}

InfoLines barInfoLines(const BarRecord& b) {
    return {{gbk("开盘价"), chartFigure("%.2f", b.open)},
            {gbk("最高价"), chartFigure("%.2f", b.high)},
            {gbk("最低价"), chartFigure("%.2f", b.low)},
            {gbk("收盘价"), chartFigure("%.2f", b.close)},
            {gbk("成交量"), chartFigure("%.0f", b.volume)}};
}

}  // namespace kvt
