/*
 * Draws the capital, floating profit and monthly charts into an off-screen image and lets the
 * mouse select, drag and inspect them. Setters store data, recompute the geometry where it depends
 * on that data and mark the image stale; the next paint or cursor action renders it. m_clean holds
 * the bare chart, and m_screen is a copy that also bears the cross hair and its value boxes and is
 * what paintEvent shows. The cross hair is drawn by exclusive or, so each drawing at a place must
 * be matched by a second one there, with the same plot, to remove it.
 */
#include "ui/charts/signal_chart_view.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>
#include <utility>

#include "ui/controls/painted_icon.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

QColor colour(Rgb c) {
    return QColor(c.r, c.g, c.b);
}

QRect qrect(const ChartRect& r) {
    return QRect(r.left, r.top, r.width(), r.height());
}

// The outline of the pixels of r (right and bottom outside), one pixel wide.
void frame(QPainter& p, const ChartRect& r, Rgb c) {
    // drawRect with a one-pixel pen covers one pixel more than its width and height, hence the -1
    // below. A rectangle from 10 to 20 is drawn with width 9 and colours pixels 10 to 19.
    if (r.width() <= 0 || r.height() <= 0) return;
    p.setPen(QPen(colour(c), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r.left, r.top, r.width() - 1, r.height() - 1);
}

void fill(QPainter& p, const ChartRect& r, Rgb c) {
    if (r.width() > 0 && r.height() > 0) p.fillRect(qrect(r), colour(c));
}

int alignment(const ChartText& t) {
    int h = t.align == TextAlign::Right    ? Qt::AlignRight
            : t.align == TextAlign::Centre ? Qt::AlignHCenter
                                           : Qt::AlignLeft;
    // TextDontClip lets a text run past its box instead of being cut where the box is too narrow.
    return h | (t.middle ? Qt::AlignVCenter : Qt::AlignTop) | Qt::TextSingleLine | Qt::TextDontClip;
}

// Loads each icon once and keeps it for the life of the program. The returned reference stays
// valid when others are added, because std::map does not move its elements. The map has no lock,
// so this belongs to the user-interface thread.
const QIcon& markerImage(int id) {
    static std::map<int, QIcon> icons;
    auto it = icons.find(id);
    if (it == icons.end()) it = icons.emplace(id, resourceIcon(id)).first;
    return it->second;
}

// Rounded to whole widget coordinates, the same ones the chart rectangles use.
ChartPoint pointOf(const QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    return {p.x(), p.y()};
}

}  // namespace

SignalChartView::SignalChartView(QWidget* parent)
    : QWidget(parent), m_scale([](int v) { return v; }) {
    // Every paint covers the whole canvas from the back buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, move events arrive only while a button is down, and the cross hair could
    // not follow the free pointer.
    setMouseTracking(true);
    m_font = font();
}

// Until this is called the scale returns its argument unchanged, so the geometry can be computed
// from the start.
void SignalChartView::setScale(DesignScale scale) {
    m_scale = std::move(scale);
    recompute();
    invalidate();
}

void SignalChartView::setRects(const ChartRect& headerText, const ChartRect& chart) {
    m_headerText = headerText;
    m_chart = chart;
    recompute();
    invalidate();
}

// The texts do not enter the geometry, so a new rendering is enough.
void SignalChartView::setHeader(std::string gbkText, std::string instrumentName) {
    m_header = std::move(gbkText);
    m_instrument = std::move(instrumentName);
    invalidate();
}

void SignalChartView::setBars(std::vector<BarRecord> bars, std::vector<TradeSignal> jobSignals) {
    m_bars = std::move(bars);
    m_jobSignals = std::move(jobSignals);
    // New bars are shown in full, whatever part of the former ones was visible.
    m_barWindow = wholeRange(static_cast<int>(m_bars.size()));
    recompute();
    invalidate();
}

void SignalChartView::setCapitalCurve(std::vector<TradeSignal> curve) {
    m_curve = std::move(curve);
    // The selection is an index into the old curve. drawBarChart uses it without a range check, so
    // it may not outlive that curve.
    m_selectedCapital = -1;
    recompute();
    invalidate();
}

void SignalChartView::setFloatSeries(std::vector<FloatRecord> series) {
    m_float = std::move(series);
    m_floatWindow = wholeRange(static_cast<int>(m_float.size()));
    // Dropped for the same reason as the capital selection: drawFloatChart indexes the series with
    // it directly.
    m_selectedFloat = -1;
    recompute();
    invalidate();
}

void SignalChartView::setMonthly(std::map<std::int32_t, double> months) {
    m_months = std::move(months);
    m_monthHeld = false;
    recompute();
    invalidate();
}

void SignalChartView::setTab(ChartTab tab) {
    // Must come before m_tab changes: the cross hair is erased within plotRect(), which depends on
    // the current tab. No recompute is needed, since the geometry of all three charts is kept up
    // to date.
    leaveCursorMode();
    m_tab = tab;
    invalidate();
}

void SignalChartView::setMarkers(bool on) {
    m_markers = on;
    invalidate();
}

void SignalChartView::moveSlider(ChartTab tab, int from, int to) {
    if (tab == ChartTab::Capital)
        m_barWindow = kvt::moveSlider(m_barWindow, static_cast<int>(m_bars.size()), from, to);
    else if (tab == ChartTab::Floating)
        m_floatWindow = kvt::moveSlider(m_floatWindow, static_cast<int>(m_float.size()), from, to);
    recompute();
    invalidate();
}

void SignalChartView::selectCapitalPoint(int index) {
    // An index outside the curve becomes -1, meaning no selection, so that drawing can rely on the
    // value.
    m_selectedCapital = index >= 0 && index < static_cast<int>(m_curve.size()) ? index : -1;
    invalidate();
}

void SignalChartView::selectFloatPoint(int index) {
    m_selectedFloat = index >= 0 && index < static_cast<int>(m_float.size()) ? index : -1;
    invalidate();
}

// A month is selected only while the left button is held, by the pointer's x alone; otherwise the
// result is -1.
int SignalChartView::selectedMonth() const {
    return m_monthHeld ? monthUnder(m_monthGeometry, m_monthPress.x) : -1;
}

ChartRect SignalChartView::plotRect() const {
    return plotArea(m_chart, m_tab, m_scale);
}

// To be called after a change of data, visible range, rectangle or scale, or drawing would index
// new data with old coordinates. Each chart gets the plot area of its own tab, not of the current
// one.
void SignalChartView::recompute() {
    m_barGeometry = barChartGeometry(m_bars, m_barWindow, m_curve, m_initialCapital,
                                     plotArea(m_chart, ChartTab::Capital, m_scale));
    // Takes the bar geometry just computed, so it has to follow it.
    m_markerPlaces = markerPlaces(m_barGeometry, m_jobSignals, m_scale);
    m_floatGeometry =
        floatChartGeometry(m_float, m_floatWindow, plotArea(m_chart, ChartTab::Floating, m_scale));
    m_monthGeometry =
        monthChartGeometry(m_months, plotArea(m_chart, ChartTab::Monthly, m_scale), s(60));
}

// update() only schedules a paint, so several setters in a row lead to one rendering.
void SignalChartView::invalidate() {
    m_dirty = true;
    update();
}

void SignalChartView::ensureRendered() {
    // The pixel ratio is compared too, because it changes when the window moves to a screen with
    // another scaling.
    if (m_dirty || m_clean.isNull() || m_clean.devicePixelRatio() != devicePixelRatioF()) render();
}

int SignalChartView::lineHeight() const {
    return QFontMetrics(m_font).height();
}

void SignalChartView::render() {
    const qreal dpr = devicePixelRatioF();
    // The image is sized in device pixels, rounded up: a width of 501 at a ratio of 1.5 is 751.5
    // and becomes 752.
    const QSize device(qCeil(width() * dpr), qCeil(height() * dpr));
    if (m_clean.size() != device) m_clean = QImage(device, QImage::Format_RGB32);
    // With the ratio set, the painter takes widget coordinates. A newly made image starts at 1, so
    // this follows the allocation.
    m_clean.setDevicePixelRatio(dpr);
    {
        // The enclosing block ends this painter before the image is copied below.
        QPainter p(&m_clean);
        // One unit more each way covers the edge pixels that the rounding up leaves only partly
        // inside the widget.
        p.fillRect(QRectF(0, 0, width() + 1, height() + 1), colour(chartColour::window));
        p.setFont(m_font);
        if (!m_header.empty()) {
            p.setPen(colour(chartColour::header));
            p.drawText(qrect(m_headerText),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                       toQString(m_header));
        }
        if (m_chart.width() > 0 && m_chart.height() > 0) {
            drawFrame(p);
            switch (m_tab) {
                case ChartTab::Capital:
                    drawBarChart(p);
                    break;
                case ChartTab::Floating:
                    drawFloatChart(p);
                    break;
                case ChartTab::Monthly:
                    drawMonthChart(p);
                    break;
            }
        }
    }
    // From here on overlays go into the copy, and m_clean stays available for restoring what they
    // cover.
    m_screen = m_clean.copy();
    m_screen.setDevicePixelRatio(dpr);
    m_dirty = false;
    // The fresh copy has no cross hair, so in cursor mode the boxes are drawn again and a single
    // inversion brings it back.
    if (m_cursorMode) {
        drawCursorBoxes();
        invertCrossHair(m_cursor);
    }
}

void SignalChartView::drawTexts(QPainter& p, const std::vector<ChartText>& texts) {
    for (const ChartText& t : texts) {
        p.setPen(colour(t.colour));
        p.drawText(qrect(t.box), alignment(t), toQString(t.text));
    }
}

void SignalChartView::drawGrid(QPainter& p, const ChartGrid& grid) {
    p.setPen(QPen(colour(chartColour::grid), 1, Qt::DotLine));
    for (int y : grid.ys) p.drawLine(grid.left, y, grid.right, y);
    drawTexts(p, grid.labels);
}

void SignalChartView::drawFrame(QPainter& p) {
    fill(p, m_chart, chartColour::canvas);
    drawTexts(p, chartFrameTexts(m_chart, m_tab, m_instrument, m_scale));
    const ChartRect plot = plotRect();
    p.setPen(QPen(colour(chartColour::axis), 1));
    p.drawLine(m_chart.left, plot.bottom, m_chart.right - 1, plot.bottom);
    // The side lines go on below the plot by s(20), the height that bottomBox() uses for the
    // dates.
    p.drawLine(plot.left, plot.top, plot.left, plot.bottom + s(20));
    p.drawLine(plot.right, plot.top, plot.right, plot.bottom + s(20));
}

// Paints from back to front: grid, candles, signal images, capital curve, dates and last the
// selected point. Later layers cover earlier ones.
void SignalChartView::drawBarChart(QPainter& p) {
    const BarChartGeometry& g = m_barGeometry;
    // Also protects the lookups of the first and last visible bar further down.
    if (g.bars.empty()) return;
    drawGrid(p, barChartGrid(g, m_initialCapital, m_scale));

    for (std::size_t i = 0; i < g.bars.size(); ++i) {
        const BarCoords& c = g.bars[i];
        // g.bars holds the visible bars only, so its index is relative: with window.first at 40,
        // g.bars[3] belongs to m_bars[43].
        const BarRecord& b = m_bars[static_cast<std::size_t>(g.window.first) + i];
        // A bar that closes where it opened counts as rising.
        const bool falling = b.open > b.close;
        const Rgb pen = falling ? chartColour::falling : chartColour::rising;
        p.setPen(QPen(colour(pen), 1));
        p.drawLine(c.lowX, c.lowY, c.highX, c.highY);
        const ChartRect body{c.bodyLeft, c.bodyTop, c.bodyRight, c.bodyBottom};
        // Hollow candles: the chart shows through the body, which hides the wick inside it.
        fill(p, body, chartColour::canvas);
        // The inner frame lies one pixel further in on each side, so it needs a body of more than
        // 2 pixels both ways.
        const bool large = body.width() > 2 && body.height() > 2;
        if (falling) {
            // A body without height would not be drawn at all, so it is extended upwards by one:
            // top and bottom at 200 give a line on row 199.
            frame(p,
                  body.height() > 0 ? body
                                    : ChartRect{body.left, body.top - 1, body.right, body.bottom},
                  pen);
        } else if (large) {
            frame(p, body, pen);
            frame(p, {body.left + 1, body.top + 1, body.right - 1, body.bottom - 1},
                  chartColour::canvas);
        } else {
            // Small rising bodies are extended in the same way, whether or not they have a height.
            frame(p, {body.left, body.top - 1, body.right, body.bottom}, pen);
        }
    }

    if (m_markers) {
        const int size = s(16);
        // Drawn after the candles and before the curve, so the curve runs over the images.
        for (const MarkerPlace& m : m_markerPlaces)
            markerImage(m.icon).paint(&p, QRect(m.x, m.y, size, size));
    }

    // The capital curve through its visible points.
    QPolygon line;
    // A default ChartPoint stands for a point that is not visible. Left in, it would pull the line
    // to the corner of the widget.
    for (const ChartPoint& pt : g.capitalPoints)
        if (pt != ChartPoint{}) line << QPoint(pt.x, pt.y);
    p.setPen(QPen(colour(chartColour::white), 1));
    p.drawPolyline(line);
    // With the far edges outside, this marks each point with a square of 2 by 2 pixels.
    for (const QPoint& pt : line)
        frame(p, {pt.x() - 1, pt.y() - 1, pt.x() + 1, pt.y() + 1}, chartColour::curvePoint);

    const std::uint16_t period = m_period;
    // window.last is the last visible bar itself, not the one after it.
    drawTexts(p, axisDateTexts(m_chart, g.plot,
                               chartDateText(m_bars[static_cast<std::size_t>(g.window.first)].stamp,
                                             period, DateLabel::BarAxis),
                               chartDateText(m_bars[static_cast<std::size_t>(g.window.last)].stamp,
                                             period, DateLabel::BarAxis),
                               m_scale));

    if (m_selectedCapital >= 0) {
        const ChartPoint pt = g.capitalPoints[static_cast<std::size_t>(m_selectedCapital)];
        // A selected point that was scrolled out of view is not drawn but stays selected, and
        // appears again when the range returns to it.
        if (pt != ChartPoint{}) {
            frame(p, {pt.x - 4, pt.y - 4, pt.x + 4, pt.y + 4}, chartColour::selected);
            drawTexts(p, selectedCapitalTexts(m_chart, g.plot, pt,
                                              m_curve[static_cast<std::size_t>(m_selectedCapital)],
                                              period, m_scale));
        }
    }
}

// Draws a centred title and then the label and value pairs. With twoLines the value stands under
// its label instead of beside it. The caller chooses the height to match: five pairs need 6 line
// heights on single lines and 11 on double ones, besides the padding.
void SignalChartView::drawInfoBox(QPainter& p, const ChartRect& box, const std::string& title,
                                  const InfoLines& lines, Rgb frameColour, bool twoLines) {
    fill(p, box, chartColour::navy);
    frame(p, box, frameColour);
    const int lh = lineHeight();
    const int pad = s(4);
    const int left = box.left + pad, right = box.right - pad;
    int y = box.top + s(3);
    const int flags = Qt::TextSingleLine | Qt::TextDontClip | Qt::AlignVCenter;
    p.setPen(colour(chartColour::white));
    p.drawText(QRect(left, y, right - left, lh), flags | Qt::AlignHCenter, toQString(title));
    y += lh + s(2);
    for (const auto& [label, value] : lines) {
        p.setPen(colour(chartColour::grey));
        p.drawText(QRect(left, y, right - left, lh), flags | Qt::AlignLeft, toQString(label));
        if (twoLines) y += lh;
        p.setPen(QColor(255, 255, 120));
        p.drawText(QRect(left, y, right - left, lh), flags | Qt::AlignRight, toQString(value));
        y += lh;
    }
}

void SignalChartView::drawFloatChart(QPainter& p) {
    const FloatChartGeometry& g = m_floatGeometry;
    if (g.window.count() == 0) return;
    drawGrid(p, floatChartGrid(g, m_initialCapital, m_scale));
    QPolygon line;
    for (int i = g.window.first; i <= g.window.last; ++i) {
        // Unlike g.bars, g.points is indexed by the record's number in the whole series, so
        // window.first is not subtracted.
        const ChartPoint& pt = g.points[static_cast<std::size_t>(i)];
        line << QPoint(pt.x, pt.y);
    }
    p.setPen(QPen(colour(chartColour::white), 1));
    p.drawPolyline(line);
    const std::uint16_t period = m_period;
    drawTexts(p,
              axisDateTexts(m_chart, g.plot,
                            chartDateText(m_float[static_cast<std::size_t>(g.window.first)].stamp,
                                          period, DateLabel::FloatAxis),
                            chartDateText(m_float[static_cast<std::size_t>(g.window.last)].stamp,
                                          period, DateLabel::FloatAxis),
                            m_scale));

    // In cursor mode the values appear in the box left of the plot, so the box beside the point is
    // left out.
    if (m_selectedFloat < 0 || m_cursorMode) return;
    const ChartPoint pt = g.points[static_cast<std::size_t>(m_selectedFloat)];
    if (pt == ChartPoint{}) return;
    const FloatRecord& r = m_float[static_cast<std::size_t>(m_selectedFloat)];
    p.fillRect(pt.x - 2, pt.y - 2, 4, 4, colour(chartColour::curvePoint));

    // The information box beside the point, inside the plot.
    const InfoLines lines = floatInfoLines(r, m_initialCapital);
    const int w = s(150);
    const int h = (static_cast<int>(lines.size()) + 1) * lineHeight() + s(10);
    // The box stands to the right of the point and changes sides if it would cross the plot's
    // edge. At scale 1, with the plot from 100 to 600 and the point at 500, 510 + 150 exceeds 600,
    // so left becomes 340. In a narrow plot the next line keeps it from starting left of the plot.
    int left = pt.x + s(10);
    if (left + w > g.plot.right) left = pt.x - s(10) - w;
    left = std::max(left, g.plot.left + 1);
    // Centred on the point's height and kept inside the plot. The inner max is needed because
    // std::clamp requires a lower bound no greater than the upper one, which fails when the box is
    // taller than the plot.
    const int top = std::clamp(pt.y - h / 2, g.plot.top, std::max(g.plot.top, g.plot.bottom - h));
    const std::string date = chartDateText(r.stamp, period, DateLabel::Point);
    drawInfoBox(p, {left, top, left + w, top + h}, date, lines, chartColour::infoFrame, false);

    // The point's date under the axis.
    const int dw = QFontMetrics(m_font).horizontalAdvance(toQString(date)) + s(10);
    const int dl = std::clamp(pt.x - dw / 2, g.plot.left, std::max(g.plot.left, g.plot.right - dw));
    const ChartRect dateBox{dl, g.plot.bottom + s(2), dl + dw, g.plot.bottom + s(2) + lineHeight()};
    fill(p, dateBox, chartColour::navy);
    frame(p, dateBox, chartColour::grid);
    drawTexts(p, {{dateBox, date, TextAlign::Centre, chartColour::white, true}});
}

void SignalChartView::drawMonthChart(QPainter& p) {
    const MonthChartGeometry& g = m_monthGeometry;
    if (g.months.empty()) return;
    drawGrid(p, monthChartGrid(g, m_scale));
    for (const MonthBar& m : g.months) {
        const Rgb c = m.sign == MonthSign::Gain   ? chartColour::monthGain
                      : m.sign == MonthSign::Loss ? chartColour::monthLoss
                                                  : chartColour::monthZero;
        fill(p, m.bar, c);
    }
    const int selected = selectedMonth();
    if (selected < 0) return;
    const MonthBar& m = g.months[static_cast<std::size_t>(selected)];
    // The frame lies one pixel outside the bar, so a month whose bar has no height can still be
    // seen as selected.
    frame(p, {m.bar.left - 1, m.bar.top - 1, m.bar.right + 1, m.bar.bottom + 1},
          chartColour::white);
    drawTexts(p, selectedMonthTexts(m_chart, g, m, m_scale));
}

ChartRect SignalChartView::leftBox() const {
    const ChartRect plot = plotRect();
    return {m_chart.left, m_chart.top, plot.left, m_chart.bottom};
}

ChartRect SignalChartView::rightBox() const {
    const ChartRect plot = plotRect();
    return {plot.right, m_chart.top, m_chart.right, m_chart.bottom};
}

ChartRect SignalChartView::bottomBox() const {
    const ChartRect plot = plotRect();
    // Cut at the chart's lower edge when less than s(20) remains under the plot.
    return {plot.left, plot.bottom, plot.right, std::min(plot.bottom + s(20), m_chart.bottom)};
}

// Two calls with the same point and plot leave m_screen as it was. Whoever changes m_cursor, the
// tab or the rectangles while the cross hair is showing must call this first with the old values,
// or render anew.
void SignalChartView::invertCrossHair(ChartPoint at) {
    const ChartRect plot = plotRect();
    // An empty plot would give std::clamp an upper bound below its lower one.
    if (plot.width() <= 0 || plot.height() <= 0) return;
    const int x = std::clamp(at.x, plot.left, plot.right - 1);
    const int y = std::clamp(at.y, plot.top, plot.bottom - 1);
    QPainter p(&m_screen);
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(colour(chartColour::grey), 1));
    p.drawLine(x, plot.top, x, plot.bottom - 1);
    p.drawLine(plot.left, y, plot.right - 1, y);
}

// Fills the strips left of, right of and below the plot with the values at the cursor. It draws on
// m_screen outside the plot, where the cross hair does not reach.
void SignalChartView::drawCursorBoxes() {
    const ChartRect plot = plotRect();
    const int x = std::clamp(m_cursor.x, plot.left, plot.right - 1);
    const int y = std::clamp(m_cursor.y, plot.top, plot.bottom - 1);
    const int lh = lineHeight();
    QPainter p(&m_screen);
    p.setFont(m_font);
    // Each box first shows what the chart drew there: its axis labels.
    auto restore = [&](const ChartRect& box) {
        // The clip stays in force after the restore, so what is drawn next cannot leave this
        // strip. That is why each section starts by restoring its own.
        p.setClipRect(qrect(box));
        p.drawImage(QPoint(0, 0), m_clean);
    };

    const ChartRect left = leftBox();
    restore(left);
    const int boxLeft = left.left + s(2), boxRight = left.right - s(2);
    if (m_tab == ChartTab::Capital) {
        // The result indexes m_bars as a whole, not the visible part; a negative one means no bar
        // and leaves the strip with its axis labels.
        const int bar = barUnder(m_barGeometry, x);
        if (bar >= 0) {
            const BarRecord& b = m_bars[static_cast<std::size_t>(bar)];
            // Room for 11 lines, but at least s(160): at scale 1 a line height of 14 gives 162,
            // and one of 12 gives 160 instead of 140.
            const int h = std::max(s(160), 11 * lh + s(8));
            const int top = std::clamp(y - h / 2, m_chart.top + s(2),
                                       std::max(m_chart.top + s(2), m_chart.bottom - h - s(2)));
            drawInfoBox(p, {boxLeft, top, boxRight, top + h},
                        chartDateText(b.stamp, m_period, DateLabel::Point), barInfoLines(b),
                        chartColour::grid, true);
        }
    } else if (m_tab == ChartTab::Floating) {
        const int record = floatUnder(m_floatGeometry, x);
        if (record >= 0) {
            const FloatRecord& r = m_float[static_cast<std::size_t>(record)];
            const InfoLines lines = floatInfoLines(r, m_initialCapital);
            // One title line and two lines for each pair, as drawInfoBox is called with twoLines.
            const int h = (2 * static_cast<int>(lines.size()) + 1) * lh + s(10);
            const int top = std::clamp(y - h / 2, m_chart.top + s(2),
                                       std::max(m_chart.top + s(2), m_chart.bottom - h - s(2)));
            drawInfoBox(p, {boxLeft, top, boxRight, top + h},
                        chartDateText(r.stamp, m_period, DateLabel::Point), lines,
                        chartColour::grid, true);
        }
    }

    // The axis value at the cursor's height.
    const ChartRect right = rightBox();
    restore(right);
    std::string value;
    // Converts the height back into the figure of the axis on show: a price, a profit or a monthly
    // value. Without data the text stays empty and no box is drawn.
    if (m_tab == ChartTab::Capital && !m_barGeometry.bars.empty())
        value = chartFigure("%.2f", m_barGeometry.scale.priceAt(y));
    else if (m_tab == ChartTab::Floating && m_floatGeometry.window.count() > 0)
        value = chartFigure("%.2f", m_floatGeometry.profitAt(y));
    else if (m_tab == ChartTab::Monthly && !m_monthGeometry.months.empty())
        value = chartFigure("%.2f", m_monthGeometry.valueAt(y));
    if (!value.empty()) {
        const ChartRect box{right.left + s(2), y - lh / 2 - s(2), right.right - s(2),
                            y + lh / 2 + s(2)};
        fill(p, box, chartColour::navy);
        frame(p, box, chartColour::grid);
        drawTexts(p, {{box, value, TextAlign::Centre, chartColour::white, true}});
    }

    // The date (or month) under the cursor.
    const ChartRect bottom = bottomBox();
    restore(bottom);
    std::string date;
    if (m_tab == ChartTab::Capital) {
        const int bar = barUnder(m_barGeometry, x);
        if (bar >= 0)
            date = chartDateText(m_bars[static_cast<std::size_t>(bar)].stamp, m_period,
                                 DateLabel::Point);
    } else if (m_tab == ChartTab::Floating) {
        const int record = floatUnder(m_floatGeometry, x);
        if (record >= 0)
            date = chartDateText(m_float[static_cast<std::size_t>(record)].stamp, m_period,
                                 DateLabel::Point);
    } else {
        const int month = monthUnder(m_monthGeometry, x);
        if (month >= 0)
            date = monthText(m_monthGeometry.months[static_cast<std::size_t>(month)].month);
    }
    if (!date.empty()) {
        const int w = QFontMetrics(m_font).horizontalAdvance(toQString(date)) + s(10);
        // Centred under the cursor but kept within the strip: with the plot from 100 to 600, a
        // width of 80 and x at 590, 550 is pulled back to 520.
        const int l = std::clamp(x - w / 2, bottom.left, std::max(bottom.left, bottom.right - w));
        const ChartRect box{l, bottom.top + s(2), l + w, bottom.bottom};
        fill(p, box, chartColour::navy);
        frame(p, box, chartColour::grid);
        drawTexts(p, {{box, date, TextAlign::Centre, chartColour::white, true}});
    }
}

void SignalChartView::leaveCursorMode() {
    if (!m_cursorMode) return;
    // If the image is stale, render() draws the cross hair once more because m_cursorMode is still
    // set. The inversion below then has one to remove; clearing the flag earlier would make it
    // draw one instead.
    ensureRendered();
    invertCrossHair(m_cursor);
    m_cursorMode = false;
    invalidate();
}

void SignalChartView::paintEvent(QPaintEvent*) {
    ensureRendered();
    QPainter p(this);
    p.drawImage(QPoint(0, 0), m_screen);
}

void SignalChartView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The cross hair need not be erased here, as the whole image is rendered anew.
    m_cursorMode = false;
    recompute();
    invalidate();
}

void SignalChartView::mousePressEvent(QMouseEvent* e) {
    // In cursor mode a press does nothing; a double click ends that mode.
    if (e->button() != Qt::LeftButton || m_cursorMode) return;
    const ChartPoint pt = pointOf(e);
    if (!m_chart.contains(pt.x, pt.y)) {
        // A press outside the chart clears the selections of both curves, whichever tab is
        // showing.
        m_selectedCapital = m_selectedFloat = -1;
        invalidate();
        return;
    }
    switch (m_tab) {
        case ChartTab::Capital:
            m_selectedCapital = pointAt(m_barGeometry.capitalPoints, pt.x, pt.y);
            break;
        case ChartTab::Floating:
            m_selectedFloat = pointAt(m_floatGeometry.points, pt.x, pt.y);
            break;
        case ChartTab::Monthly:
            m_monthHeld = true;
            m_monthPress = pt;
            break;
    }
    // On the two curve tabs the same press selects a point and starts a drag. The monthly chart
    // has no range to drag.
    if (m_tab != ChartTab::Monthly) {
        m_dragging = true;
        m_dragX = pt.x;
        setCursor(Qt::SizeHorCursor);
    }
    invalidate();
}

void SignalChartView::mouseMoveEvent(QMouseEvent* e) {
    const ChartPoint pt = pointOf(e);
    if (m_cursorMode) {
        // Outside the plot the cross hair stays at its last place.
        if (!plotRect().contains(pt.x, pt.y) || pt == m_cursor) return;
        // The order matters: bring the image up to date, erase at the old place, store the new
        // one, draw the boxes, then draw the cross hair. update() is enough at the end because the
        // chart in m_clean has not changed.
        ensureRendered();
        invertCrossHair(m_cursor);
        m_cursor = pt;
        drawCursorBoxes();
        invertCrossHair(m_cursor);
        update();
        return;
    }
    if (m_dragging && (e->buttons() & Qt::LeftButton)) {
        // Measured from the previous move, not from the press, because the range has already been
        // shifted for the earlier ones.
        const int dx = pt.x - m_dragX;
        m_dragX = pt.x;
        const bool bars = m_tab == ChartTab::Capital;
        VisibleRange& window = bars ? m_barWindow : m_floatWindow;
        const int count = static_cast<int>(bars ? m_bars.size() : m_float.size());
        const VisibleRange next = dragStep(window, count, dx);
        // No rendering when the step leaves the range as it was.
        if (next != window) {
            window = next;
            recompute();
            invalidate();
        }
    }
    if (m_monthHeld) {
        // While the button is held the selected month follows the pointer.
        m_monthPress = pt;
        invalidate();
    }
}

void SignalChartView::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    if (m_dragging) {
        m_dragging = false;
        unsetCursor();
    }
    if (m_monthHeld) {
        m_monthHeld = false;
        invalidate();
    }
}

// Switches cursor mode on and off. Qt sends this event in place of the second press, and the base
// class would pass it to mousePressEvent; this override does not, so no drag starts.
void SignalChartView::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const ChartPoint pt = pointOf(e);
    if (!m_chart.contains(pt.x, pt.y)) return;
    if (m_cursorMode) {
        leaveCursorMode();
        return;
    }
    // Rendered before the mode is set, so that render() does not draw the cross hair itself and
    // the inversion below draws it exactly once. The value boxes come with the next move to
    // another point of the plot.
    ensureRendered();
    m_cursorMode = true;
    // The point may lie in the chart but outside the plot; it is stored as it is, and
    // invertCrossHair clamps it on each use.
    m_cursor = pt;
    invertCrossHair(m_cursor);
    update();
}

}  // namespace kvt
