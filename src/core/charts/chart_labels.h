#pragma once
// The texts and fixed colours of the signal window's charts: the header line, the frame's
// titles, the grid lines with their axis labels, the date labels of each period, the selected
// point's labels and the lines of the information boxes. Texts are GBK.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/charts/chart_geometry.h"
#include "core/charts/chart_layout.h"
#include "core/contract/bar_record.h"
#include "core/contract/host_records.h"
#include "core/engine/eval_result.h"

namespace kvt {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

// The canvas keeps these whatever the desktop's theme.
namespace chartColour {
inline constexpr Rgb window{212, 208, 197};
inline constexpr Rgb header{200, 0, 0};
inline constexpr Rgb canvas{0, 0, 0};
inline constexpr Rgb grey{192, 192, 192};  // instrument name, dates of a selection, cross-hair
inline constexpr Rgb white{255, 255, 255};
inline constexpr Rgb axis{255, 0, 0};
inline constexpr Rgb grid{176, 0, 0};  // dotted grid; frame of the cursor boxes
inline constexpr Rgb rising{255, 0, 0};
inline constexpr Rgb falling{0, 255, 255};
inline constexpr Rgb priceLabel{250, 50, 50};
inline constexpr Rgb curvePoint{255, 0, 255};
inline constexpr Rgb selected{0, 255, 255};
inline constexpr Rgb navy{0, 0, 128};
inline constexpr Rgb infoFrame{206, 0, 0};
inline constexpr Rgb monthGain{255, 20, 20};
inline constexpr Rgb monthLoss{84, 255, 255};
inline constexpr Rgb monthZero{192, 192, 192};
}  // namespace chartColour

enum class TextAlign { Left, Right, Centre };

// One line of text in a box, aligned within its width, at the box's top or (middle) in the
// middle of its height. Text may run past the box.
struct ChartText {
    ChartRect box;
    std::string text;
    TextAlign align = TextAlign::Left;
    Rgb colour;
    bool middle = false;
};

// The name of a period in the host's table, "" when the table does not list it.
std::string periodNameOf(const PeriodTable& table, std::uint16_t period);

// "评测时间段:yyyy/mm/dd-yyyy/mm/dd 周期:NAME 周期数:N" of a job's result.
std::string chartHeaderText(const EvalResult& result, const std::string& periodName);

// The chart's title: "资金曲线图", "浮动盈亏图", "月度盈亏图".
std::string chartTitle(ChartTab tab);
// The instrument's name and the chart's title at the chart's top left.
std::vector<ChartText> chartFrameTexts(const ChartRect& chart, ChartTab tab,
                                       const std::string& instrumentName, const DesignScale& s);

// Where a date is shown, each with its formats by period.
enum class DateLabel {
    BarAxis,    // first and last visible bar under the bar chart
    FloatAxis,  // first and last visible record under the floating chart
    Point,      // a selected point, the cursor's boxes
};
std::string chartDateText(const DateStamp& d, std::uint16_t period, DateLabel use);
// Periods whose points are shown by their date alone (the selection's date box is narrower).
bool dateOnlyPeriod(std::uint16_t period);
// "yyyy/mm" of yyyymm, the month without a leading zero in the year.
std::string monthText(std::int32_t yyyymm);

// The first visible date right-aligned before the plot, the last left-aligned after it, under
// the axis.
std::vector<ChartText> axisDateTexts(const ChartRect& chart, const ChartRect& plot,
                                     const std::string& first, const std::string& last,
                                     const DesignScale& s);

// Dotted grid lines from gridLeft to gridRight at ys, and their labels.
struct ChartGrid {
    int left = 0, right = 0;
    std::vector<int> ys;
    std::vector<ChartText> labels;
};
// At the quarter heights of the price range: price and capital on the right, the capital's
// change from the initial capital on the left.
ChartGrid barChartGrid(const BarChartGeometry& g, double initialCapital, const DesignScale& s);
// At a quarter, half and three quarters: 0 on both sides, half the largest profit on the right,
// as a share of the initial capital on the left.
ChartGrid floatChartGrid(const FloatChartGeometry& g, double initialCapital, const DesignScale& s);
ChartGrid monthChartGrid(const MonthChartGeometry& g, const DesignScale& s);

// A selected capital point's date under the axis (starting at the point, held inside the plot)
// and its capital beside the chart's title.
std::vector<ChartText> selectedCapitalTexts(const ChartRect& chart, const ChartRect& plot,
                                            ChartPoint point, const TradeSignal& record,
                                            std::uint16_t period, const DesignScale& s);
// A selected month's month under its bar and its value beside the chart's title.
std::vector<ChartText> selectedMonthTexts(const ChartRect& chart, const MonthChartGeometry& g,
                                          const MonthBar& month, const DesignScale& s);

// The lines of an information box: label and value.
using InfoLines = std::vector<std::pair<std::string, std::string>>;
InfoLines floatInfoLines(const FloatRecord& r, double initialCapital);
InfoLines barInfoLines(const BarRecord& b);

// A figure with a printf format ("%.2f").
std::string chartFigure(const char* format, double v);

}  // namespace kvt
