/*
 * Draws a bar series as candles with volume, dates and optional overlays, and turns keys and mouse
 * into scrolling, zooming and a cross-hair. Setters and input handlers change the stored data or
 * m_view, which decides the bars shown, and paintEvent works the picture out again from that
 * state. It takes the rectangles from layout, fits a Scale to the values in view and hands both to
 * the drawing helpers, the cross-hair last. setBars drops the overlay and the extra line, so these
 * must be set after it. m_mouseY tells a cross-hair placed by the mouse from one placed otherwise.
 */
#include "host/app/candle_view.h"

#include <QAction>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace kvt::hostapp {
namespace {

// The canvas's fixed colours.
const QColor background(0, 0, 0);
const QColor frameColour(120, 30, 30);
const QColor gridColour(70, 70, 70);
const QColor textColour(200, 200, 200);
const QColor scaleColour(160, 160, 160);
const QColor upColour(255, 60, 60);
const QColor downColour(0, 200, 200);
const QColor buyColour(255, 70, 70);
const QColor sellColour(60, 220, 60);
const QColor crossColour(230, 230, 230);
const QColor crossLabelBack(40, 40, 110);
const QColor extraColour(255, 200, 60);

constexpr int markerSize = 7;  // a marker triangle's width and height

// Which bars are shown: the viewport's, one slot each from the area's left edge.
struct BarSlots {
    std::size_t first = 0, count = 0;
    int left = 0;
    double step = 1;
    // The centre of the bar's slot, hence the half step: with left 8 and step 8 the third bar
    // shown lies at 8 + 2.5 * 8 = 28. The subtraction is unsigned, so bar must not be below first.
    double x(std::size_t bar) const {
        return left + (static_cast<double>(bar - first) + 0.5) * step;
    }
};

// A value range mapped onto an area, top to bottom.
struct Scale {
    QRect area;
    double lo = 0, hi = 1;
    // NaN stands for a missing value and leaves the range as it is.
    void include(double v) {
        if (std::isnan(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    // Gives a flat range some height, since y divides by hi - lo: 10 to 10 becomes 9.9 to 10.1,
    // and 0 to 0 becomes -0.01 to 0.01. Call it after the last include and before the first y. A
    // scale that included nothing must be given finite ends first, because its infinities would
    // become NaN here.
    void settle() {
        if (!(hi > lo)) {
            double pad = std::max(std::fabs(hi) * 0.01, 0.01);
            lo -= pad;
            hi += pad;
        }
    }
    // Screen coordinates grow downwards, so lo falls on the area's bottom and larger values lie
    // above it. Values outside the range are not clamped.
    double y(double v) const { return area.bottom() - (v - lo) / (hi - lo) * area.height(); }
};

// The ends start crossed, lo above hi, so that the first value included sets both. If they are
// still crossed afterwards, no value was seen; paintEvent tests for this.
Scale emptyScale(const QRect& area) {
    Scale s;
    s.area = area;
    s.lo = HUGE_VAL;
    s.hi = -HUGE_VAL;
    return s;
}

// The marker of a signal: buys point up below the bar, sells down above it; an opening is
// filled, a closing hollow.
struct MarkerLook {
    bool up, filled;
    const char* glyph;
    const char* text;
};

// The default case takes ExitLong and whatever kind has no case of its own, so a kind added to
// SignalKind is shown as a closed long until it is listed here.
MarkerLook lookOf(SignalKind kind) {
    switch (kind) {
        case SignalKind::EnterLong:
        case SignalKind::ReverseToLong:
            return {true, true, "▲", "开多"};
        case SignalKind::ExitShort:
        case SignalKind::ExitShortMid:
            return {true, false, "△", "平空"};
        case SignalKind::EnterShort:
        case SignalKind::ReverseToShort:
            return {false, true, "▼", "开空"};
        default:
            return {false, false, "▽", "平多"};
    }
}

// The frame of an area, its scale's levels as dotted lines and their values beside it.
void drawScale(QPainter& p, const Scale& s, const QRect& frame, const std::vector<double>& levels,
               int decimals) {
    QPen grid(gridColour, 1, Qt::DotLine);
    int h = p.fontMetrics().height();
    for (double v : levels) {
        int y = static_cast<int>(std::lround(s.y(v)));
        p.setPen(grid);
        p.drawLine(s.area.left(), y, s.area.right(), y);
        p.setPen(scaleColour);
        QRect label(frame.right() + 4, y - h / 2, 200, h);
        p.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(overlayValueText(v, decimals)));
    }
    p.setPen(frameColour);
    p.drawRect(frame);
}

// Evenly spaced levels inside the scale.
std::vector<double> levelsOf(const Scale& s, int parts) {
    // Both ends count as levels, so 4 parts give five of them: 10, 11, 12, 13 and 14 for a range
    // of 10 to 14.
    std::vector<double> levels;
    for (int i = 0; i <= parts; ++i) levels.push_back(s.lo + (s.hi - s.lo) * i / parts);
    return levels;
}

// A pane's levels: its ends, and zero when the range crosses it (an oscillator's axis), else
// the middle.
std::vector<double> paneLevelsOf(const Scale& s) {
    // A range of -20 to 60 gives -20, 0 and 60; a range of 20 to 60 gives 20, 40 and 60.
    return {s.lo, s.lo < 0 && s.hi > 0 ? 0.0 : (s.lo + s.hi) / 2, s.hi};
}

// The width of a bar's body (a candle's, a volume bar's): odd, so that it centres on the wick,
// and one pixel apart at least from the next.
int bodyWidth(const BarSlots& view) {
    // A quarter of the slot, at least one pixel, stays free as the gap, and an even width then
    // loses one more: a step of 8 gives 8 - 2 = 6 and so 5. Steps of 1 to 3 all give 1.
    int w = std::max(1, static_cast<int>(view.step) - std::max(1, static_cast<int>(view.step) / 4));
    if (w % 2 == 0 && w > 1) --w;
    return w;
}

void drawCandles(QPainter& p, const std::vector<BarRecord>& bars, const BarSlots& view,
                 const Scale& s) {
    // The hint stays on the painter from one helper to the next, so it is set again here;
    // smoothing would blur the one-pixel wicks.
    p.setRenderHint(QPainter::Antialiasing, false);
    const int w = bodyWidth(view);
    for (std::size_t i = view.first; i < view.first + view.count; ++i) {
        const BarRecord& b = bars[i];
        int x = static_cast<int>(view.x(i));
        bool up = b.close >= b.open;
        QColor c = up ? upColour : downColour;
        p.setPen(c);
        // The wick is drawn first because the body then covers its middle, which is what makes a
        // rising candle look hollow.
        p.drawLine(x, static_cast<int>(s.y(b.high)), x, static_cast<int>(s.y(b.low)));
        // The larger price gives the upper edge, as y falls when the value rises. The unary plus
        // hands std::max a copy of each field instead of a reference to it.
        int top = static_cast<int>(s.y(std::max(+b.open, +b.close)));
        int bottom = static_cast<int>(s.y(std::min(+b.open, +b.close)));
        // At least one pixel high, so that a bar whose open equals its close still shows a body.
        QRect body(x - w / 2, top, w, std::max(1, bottom - top));
        if (up) {
            p.fillRect(body, background);
            p.drawRect(body);
        } else {
            p.fillRect(body, c);
        }
    }
}

// A line through its values at the shown bars, broken where it has none.
void drawLine(QPainter& p, const OverlayLine& line, const QColor& colour, const BarSlots& view,
              const Scale& s) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(colour, 1.2));
    // Holds the points of one unbroken stretch. flush draws it only from two points on, so a
    // single value between two gaps leaves no mark.
    QPolygonF run;
    auto flush = [&] {
        if (run.size() > 1) p.drawPolyline(run);
        run.clear();
    };
    // The second bound is needed because a line may hold fewer values than there are bars.
    for (std::size_t i = view.first; i < view.first + view.count && i < line.values.size(); ++i) {
        double v = line.values[i];
        if (std::isnan(v)) {
            flush();
            continue;
        }
        run << QPointF(view.x(i), s.y(v));
    }
    flush();
}

void drawMarkers(QPainter& p, const std::vector<OverlayMarker>& markers,
                 const std::vector<BarRecord>& bars, const BarSlots& view, const Scale& s) {
    p.setRenderHint(QPainter::Antialiasing, true);
    // Markers of one bar on one side stack outwards, so none hides another.
    std::size_t prevBar = SIZE_MAX;
    int stackUp = 0, stackDown = 0;
    for (const OverlayMarker& m : markers) {
        // A negative bar number becomes a huge unsigned one, so the range test drops it together
        // with the bars out of view.
        auto bar = static_cast<std::size_t>(m.bar);
        if (bar < view.first || bar >= view.first + view.count) continue;
        // The counters restart whenever the bar changes, so stacking relies on the markers of one
        // bar standing next to each other in the list.
        if (bar != prevBar) stackUp = stackDown = 0;
        prevBar = bar;
        MarkerLook look = lookOf(m.kind);
        double x = view.x(bar), h = markerSize, half = markerSize / 2.0;
        QPainterPath tri;
        if (look.up) {
            // The first marker starts 2 pixels under the low, and each further one 8 pixels lower:
            // its height of 7 and a gap of 1. Sells mirror this above the high.
            double top = s.y(bars[bar].low) + 2 + (stackUp++) * (h + 1);
            tri.moveTo(x, top);
            tri.lineTo(x + half, top + h);
            tri.lineTo(x - half, top + h);
        } else {
            double bottom = s.y(bars[bar].high) - 2 - (stackDown++) * (h + 1);
            tri.moveTo(x, bottom);
            tri.lineTo(x + half, bottom - h);
            tri.lineTo(x - half, bottom - h);
        }
        tri.closeSubpath();
        QColor c = look.up ? buyColour : sellColour;
        p.setPen(QPen(c, 1));
        // A hollow marker is filled with the background colour and not left open, so that grid and
        // candles do not show through it.
        p.setBrush(look.filled ? QBrush(c) : QBrush(background));
        p.drawPath(tri);
    }
    // Otherwise the rectangles drawn later with drawRect, such as a pane's frame, would be filled
    // with the last marker's brush.
    p.setBrush(Qt::NoBrush);
}

// One line of legend: pieces of text in their colours, left to right, clipped to the row.
struct LegendPiece {
    QString text;
    QColor colour;
};

void drawLegend(QPainter& p, const QRect& row, const std::vector<LegendPiece>& pieces) {
    // The clip must end with the row, or all later drawing would be cut to it; restore also brings
    // back the former pen.
    p.save();
    p.setClipRect(row);
    int x = row.left();
    for (const LegendPiece& piece : pieces) {
        p.setPen(piece.colour);
        QRect r(x, row.top(), row.right() - x, row.height());
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter, piece.text);
        x += p.fontMetrics().horizontalAdvance(piece.text) + p.fontMetrics().averageCharWidth() * 2;
        if (x >= row.right()) break;
    }
    p.restore();
}

// The key of the markers a formula gave: one piece per look present, in its colour.
void appendMarkerKey(std::vector<LegendPiece>& legend, const std::vector<OverlayMarker>& markers) {
    // These four kinds stand for the four looks. Looks are compared, not kinds, so a ReverseToLong
    // marker brings in the entry of EnterLong, and many markers of one look still give a single
    // entry.
    for (SignalKind kind : {SignalKind::EnterLong, SignalKind::ExitLong, SignalKind::EnterShort,
                            SignalKind::ExitShort}) {
        MarkerLook look = lookOf(kind);
        bool shown = std::any_of(markers.begin(), markers.end(), [&](const OverlayMarker& m) {
            MarkerLook l = lookOf(m.kind);
            return l.up == look.up && l.filled == look.filled;
        });
        if (shown)
            legend.push_back({QString::fromUtf8(look.glyph) + QString::fromUtf8(look.text),
                              look.up ? buyColour : sellColour});
    }
}

// Volume bars from the pane's bottom, in the candle's colour.
void drawVolume(QPainter& p, const std::vector<BarRecord>& bars, const BarSlots& view,
                const Scale& s) {
    p.setRenderHint(QPainter::Antialiasing, false);
    const int w = bodyWidth(view);
    for (std::size_t i = view.first; i < view.first + view.count; ++i) {
        const BarRecord& b = bars[i];
        int x = static_cast<int>(view.x(i));
        int top = static_cast<int>(s.y(b.volume));
        int bottom = s.area.bottom();
        bool up = b.close >= b.open;
        QColor c = up ? upColour : downColour;
        p.setPen(c);
        // Since bodyWidth gives odd numbers, this is the width of 1, where an outlined box has no
        // room for a hollow middle.
        if (w <= 2) {
            p.drawLine(x, top, x, bottom);
            continue;
        }
        QRect body(x - w / 2, top, w, std::max(1, bottom - top));
        if (up) {
            p.fillRect(body, background);
            p.drawRect(body);
        } else {
            p.fillRect(body, c);
        }
    }
}

// A label in a box at a place of an axis: the cross-hair's value or date.
void drawAxisLabel(QPainter& p, const QRect& box, const QString& text) {
    p.fillRect(box, crossLabelBack);
    p.setPen(crossColour);
    // A one-pixel pen draws the outline one pixel beyond the rectangle's width and height, so it
    // is shrunk to stay on the filled box.
    p.drawRect(box.adjusted(0, 0, -1, -1));
    p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

CandleView::CandleView(QWidget* parent) : QWidget(parent) {
    setObjectName("chart");
    setMinimumSize(320, 220);
    // Qt fills the widget with the palette's Window colour before paintEvent runs, which is why
    // paintEvent never clears the canvas itself.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, move events come only while a button is held, and the cross-hair would not
    // follow the mouse.
    setMouseTracking(true);
    // The action only raises removeOverlayRequested; the overlay stays until setOverlay is called
    // with nothing, which also disables the action again.
    m_removeOverlay = new QAction(QString::fromUtf8("移除叠加的指标"), this);
    m_removeOverlay->setObjectName("removeOverlay");
    m_removeOverlay->setEnabled(false);
    connect(m_removeOverlay, &QAction::triggered, this, &CandleView::removeOverlayRequested);
    addAction(m_removeOverlay);
    // Qt builds the right-click menu from the widget's own actions.
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QColor CandleView::lineColour(int k) {
    static const QColor colours[] = {
        QColor(240, 240, 240), QColor(255, 210, 0), QColor(255, 80, 255), QColor(0, 220, 0),
        QColor(80, 150, 255),  QColor(255, 140, 0), QColor(0, 230, 230),  QColor(180, 180, 180),
    };
    // The colours repeat after eight: index 8 gets the colour of index 0.
    return colours[static_cast<std::size_t>(k) % std::size(colours)];
}

void CandleView::setBars(std::vector<BarRecord> bars, const QString& title, int decimals,
                         bool intraday) {
    m_bars = std::move(bars);
    m_title = title;
    m_decimals = decimals;
    m_intraday = intraday;
    // Set together with m_bars, since paintEvent uses the viewport's bar numbers as indices into
    // that vector.
    m_view.setBarCount(m_bars.size());
    m_mouseY.reset();
    fitWidth();
    m_extra.reset();
    // Also disables the menu action and asks for the repaint, so setBars needs no update of its
    // own.
    setOverlay(std::nullopt);
}

void CandleView::setOverlay(std::optional<FormulaOverlay> overlay) {
    m_overlay = std::move(overlay);
    m_removeOverlay->setEnabled(m_overlay.has_value());
    update();
}

void CandleView::setExtraLine(std::optional<ChartExtraLine> line) {
    m_extra = std::move(line);
    fitWidth();
    update();
}

void CandleView::setCrossHair(std::optional<std::size_t> bar) {
    m_view.setCursor(bar);
    if (bar) {
        // Into view: moving by nothing scrolls to it.
        m_view.moveCursor(0);
    }
    // Without a mouse height the horizontal line sits at the bar's close, and leaveEvent leaves
    // this cross-hair alone.
    m_mouseY.reset();
    update();
}

ChartBarTexts CandleView::crossHairTexts() const {
    if (!m_view.cursor()) return {};
    return chartBarTexts(m_bars, *m_view.cursor(), m_decimals, m_intraday);
}

// Divides the widget from top to bottom into title, price, volume, extra line, overlay pane and
// dates. The rectangle of an absent pane keeps its default value, which is invalid, and paintEvent
// relies on isValid to tell whether the pane exists.
CandleView::Layout CandleView::layout() const {
    QFontMetrics fm = fontMetrics();
    int row = fm.height() + 4;
    Layout l;
    // The axis width depends on the font alone and not on the data, so fitWidth gets the same
    // answer whichever panes are present.
    l.axis = std::max(60, fm.horizontalAdvance("8888888.888") + 10);
    l.title = QRect(8, 2, width() - 16, row);
    int top = l.title.bottom() + 2;
    int bottom = height() - 2 - row;  // the date axis below
    int left = 8, right = width() - l.axis;
    int h = bottom - top;
    bool pane = m_overlay && m_overlay->hasPane();
    bool extra = m_extra.has_value();
    // The price area takes what the panes leave; each pane a share of the height.
    int volume = std::max(3 * row, h * (pane || extra ? 16 : 22) / 100);
    // With h = 600, rows of 20 and an overlay pane but no extra line, volume gets 96 and the pane
    // 132, which leaves 600 - 96 - 132 = 372 for the price. With neither pane, volume gets 132.
    // The row counts are lower limits for small windows.
    int paneH = pane ? std::max(4 * row, h * 22 / 100) : 0;
    int extraH = extra ? std::max(3 * row, h * 16 / 100) : 0;
    int priceH = h - volume - paneH - extraH;
    l.price = QRect(left, top, right - left, priceH);
    // QRect::bottom is the last pixel row inside the rectangle, so the next area begins one below
    // it.
    l.volume = QRect(left, l.price.bottom() + 1, right - left, volume);
    int y = l.volume.bottom() + 1;
    if (extra) {
        l.extra = QRect(left, y, right - left, extraH);
        y = l.extra.bottom() + 1;
    }
    if (pane) l.pane = QRect(left, y, right - left, paneH);
    l.dates = QRect(left, bottom + 1, right - left, row);
    return l;
}

void CandleView::fitWidth() {
    // Must equal the width of the price area in layout: 8 is its left margin and the axis lies to
    // its right. If the two differ, bars no longer fill the area or run past it.
    m_view.setWidth(std::max(0, width() - 8 - layout().axis));
}

void CandleView::resizeEvent(QResizeEvent*) {
    fitWidth();
}

void CandleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFontMetrics fm = p.fontMetrics();
    const int row = fm.height() + 4;
    const Layout l = layout();
    p.setPen(textColour);
    const bool hasCursor = m_view.cursor().has_value() && !m_bars.empty();
    // The title, or the cross-hair's bar in its place.
    if (hasCursor) {
        ChartBarTexts t = crossHairTexts();
        const BarRecord& b = m_bars[*m_view.cursor()];
        bool up = b.close >= b.open;
        QColor c = up ? upColour : downColour;
        // section keeps the first two parts of the title, split at double spaces. The rfind test
        // asks whether the change begins with a minus sign; any other text gets the rising colour.
        std::vector<std::pair<QString, QColor>> pieces = {
            {m_title.section("  ", 0, 1), textColour},
            {QString::fromStdString(t.date), textColour},
            {QString::fromUtf8("开 ") + QString::fromStdString(t.open), c},
            {QString::fromUtf8("高 ") + QString::fromStdString(t.high), c},
            {QString::fromUtf8("低 ") + QString::fromStdString(t.low), c},
            {QString::fromUtf8("收 ") + QString::fromStdString(t.close), c},
            {QString::fromUtf8("涨幅 ") + QString::fromStdString(t.change),
             t.change.rfind('-', 0) == 0 ? downColour : upColour},
            {QString::fromUtf8("量 ") + QString::fromStdString(t.volume), textColour},
            {QString::fromUtf8("额 ") + QString::fromStdString(t.amount), textColour},
        };
        p.save();
        p.setClipRect(l.title);
        int x = l.title.left();
        for (const auto& [text, colour] : pieces) {
            p.setPen(colour);
            p.drawText(QRect(x, l.title.top(), l.title.right() - x, l.title.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, text);
            x += fm.horizontalAdvance(text) + fm.averageCharWidth() * 2;
        }
        p.restore();
    } else {
        p.drawText(l.title, Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
    // The code below reads the bars at end - 1 and m_bars.size() - 1, so an empty series has to
    // leave here.
    if (m_bars.empty() || l.price.width() < 10 || l.price.height() < 3 * row) {
        p.setPen(textColour);
        p.drawText(l.price, Qt::AlignCenter, QString::fromUtf8("无数据"));
        return;
    }

    BarSlots view;
    view.first = m_view.first();
    view.count = m_view.shown();
    view.left = l.price.left();
    view.step = m_view.slot();
    const std::size_t end = view.first + view.count;

    const FormulaOverlay* overlay = m_overlay ? &*m_overlay : nullptr;
    auto onPrice = [](const OverlayLine& ol) { return ol.scale == OverlayScale::Price; };
    bool priceItems =
        overlay && (!overlay->markers.empty() ||
                    std::any_of(overlay->lines.begin(), overlay->lines.end(), onPrice));
    // The overlay's legend takes the first row of the price area and the candles start below it.
    // priceItems decides both this reservation and, further down, the drawing of the legend, so
    // the two must keep using the same test.
    QRect legendRow(l.price.left() + 2, l.price.top(), l.price.width() - 4, row);
    QRect priceArea = l.price.adjusted(0, priceItems ? row : 0, 0, 0);
    // Room above and below the candles for the signal markers.
    int pad = overlay && !overlay->markers.empty() ? 2 * markerSize + 4 : 4;
    // With markers the padding is 2 * 7 + 4 = 18 pixels. Two stacked at the highest or lowest
    // price reach 2 + 7 + 1 + 7 = 17 and so stay inside.
    Scale price = emptyScale(priceArea.adjusted(0, pad, 0, -pad));
    for (std::size_t i = view.first; i < end; ++i) {
        price.include(m_bars[i].low);
        price.include(m_bars[i].high);
    }
    // Lines on the price scale widen the range too; otherwise an average far from the candles
    // would be drawn outside the area.
    if (overlay)
        for (const OverlayLine& ol : overlay->lines)
            if (onPrice(ol))
                for (std::size_t i = view.first; i < end && i < ol.values.size(); ++i)
                    price.include(ol.values[i]);
    price.settle();
    drawScale(p, price, l.price, levelsOf(price, 4), m_decimals);
    drawCandles(p, m_bars, view, price);

    // The volume pane: from zero to the highest volume shown.
    QRect volumeArea = l.volume.adjusted(0, row, 0, 0);
    // The lower end is fixed at zero and not fitted to the smallest volume, so that bar heights
    // are in proportion to the volumes.
    Scale volume;
    volume.area = volumeArea.adjusted(0, 2, 0, 0);
    volume.lo = 0;
    volume.hi = 0;
    for (std::size_t i = view.first; i < end; ++i)
        volume.hi = std::max<double>(volume.hi, m_bars[i].volume);
    volume.settle();
    p.setPen(frameColour);
    p.drawRect(l.volume);
    p.setPen(QPen(gridColour, 1, Qt::DotLine));
    int mid = static_cast<int>(std::lround(volume.y(volume.hi / 2)));
    p.drawLine(volumeArea.left(), mid, volumeArea.right(), mid);
    p.setPen(scaleColour);
    p.drawText(QRect(l.volume.right() + 4, static_cast<int>(volume.y(volume.hi)) - fm.height() / 2,
                     l.axis, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromStdString(chartVolumeText(volume.hi)));
    drawVolume(p, m_bars, view, volume);
    {
        // The cross-hair's bar, or else the last one shown.
        const BarRecord& shown = m_bars[hasCursor ? *m_view.cursor() : end - 1];
        drawLegend(
            p, QRect(l.volume.left() + 2, l.volume.top(), l.volume.width() - 4, row),
            {{QString::fromUtf8("成交量 ") + QString::fromStdString(chartVolumeText(shown.volume)),
              textColour}});
    }

    // The extended data's line in its pane.
    if (m_extra) {
        QRect area = l.extra.adjusted(0, row, 0, 0);
        Scale s = emptyScale(area.adjusted(0, 3, 0, -3));
        for (std::size_t i = view.first; i < end && i < m_extra->values.size(); ++i)
            s.include(m_extra->values[i]);
        // No value in view leaves the ends infinite and crossed; zeros let settle produce the
        // range -0.01 to 0.01.
        if (s.lo > s.hi) s.lo = s.hi = 0;
        s.settle();
        drawScale(p, s, l.extra, paneLevelsOf(s), 2);
        // drawLine expects an OverlayLine, so the series is wrapped in one; it does not read the
        // scale given here.
        OverlayLine line{m_extra->name.toStdString(), m_extra->values, OverlayScale::Pane};
        drawLine(p, line, extraColour, view, s);
        std::size_t at = hasCursor ? *m_view.cursor() : end - 1;
        // A bar beyond the end of the series counts as having no value.
        double v = at < m_extra->values.size() ? m_extra->values[at] : std::nan("");
        drawLegend(
            p, QRect(l.extra.left() + 2, l.extra.top(), l.extra.width() - 4, row),
            {{m_extra->name + ": " + QString::fromStdString(overlayValueText(v, 2)), extraColour}});
    }

    // The date axis.
    {
        int labelWidth = fm.horizontalAdvance("2024-12-31") + fm.averageCharWidth() * 2;
        // The least distance between two labels, in bars: a label 90 pixels wide at 8 pixels a bar
        // gives 90 / 8 = 11. The inner limit prevents a division by zero, the outer one a gap of
        // zero.
        auto gap = static_cast<std::size_t>(std::max(1, labelWidth / std::max(1, m_view.slot())));
        p.setPen(scaleColour);
        for (const ChartDateTick& t : chartDateTicks(m_bars, view.first, end, m_intraday, gap)) {
            int x = static_cast<int>(view.x(t.bar));
            p.setPen(QPen(gridColour, 1, Qt::DotLine));
            p.drawLine(x, l.price.top() + 1, x, l.price.bottom() - 1);
            p.setPen(scaleColour);
            p.drawLine(x, l.dates.top(), x, l.dates.top() + 3);
            p.drawText(QRect(x + 2, l.dates.top(), labelWidth, l.dates.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(t.text));
        }
    }

    std::optional<int> crossY;
    if (hasCursor) {
        std::size_t at = *m_view.cursor();
        // The mouse's height if it placed the cross-hair, otherwise the height of the bar's close
        // on the price scale.
        crossY = m_mouseY ? *m_mouseY : static_cast<int>(std::lround(price.y(m_bars[at].close)));
    }
    // Kept as a lambda because painting ends in two places, with and without an overlay, and the
    // cross-hair has to lie over everything else in both.
    auto drawCross = [&] {
        if (!hasCursor) return;
        std::size_t at = *m_view.cursor();
        int x = static_cast<int>(view.x(at));
        // The overlay pane lies below the extra line, and that below the volume, so the first
        // valid one in this order is the lowest.
        int bottom = (l.pane.isValid() ? l.pane : l.extra.isValid() ? l.extra : l.volume).bottom();
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(crossColour, 1, Qt::DashLine));
        p.drawLine(x, l.price.top(), x, bottom);
        // The date under it, and the price at its height on the axis.
        QString date = QString::fromStdString(crossHairTexts().date);
        int w = fm.horizontalAdvance(date) + 8;
        // Near the edges the label stops following the bar, so that the whole date stays visible.
        int left = std::clamp(x - w / 2, l.dates.left(), width() - w - 1);
        drawAxisLabel(p, QRect(left, l.dates.top(), w, l.dates.height()), date);
        // With the mouse over the volume or another pane the height means no price, so only the
        // vertical line is drawn.
        if (crossY && *crossY >= l.price.top() && *crossY <= l.price.bottom()) {
            p.setPen(QPen(crossColour, 1, Qt::DashLine));
            p.drawLine(l.price.left(), *crossY, l.price.right(), *crossY);
            // The inverse of Scale::y: for a range of 10 to 14 over 200 pixels, a point 50 pixels
            // above the bottom gives 10 + 50 * 4 / 200 = 11.
            double v = price.lo + (price.area.bottom() - *crossY) * (price.hi - price.lo) /
                                      std::max(1, price.area.height());
            QString text = QString::fromStdString(chartPriceText(v, m_decimals));
            drawAxisLabel(p, QRect(l.price.right() + 1, *crossY - row / 2, l.axis - 2, row), text);
        }
    };
    if (!overlay) {
        drawCross();
        return;
    }

    // Without a cross-hair the legend reads the last bar of the whole series, even when that bar
    // is scrolled out of view.
    const std::size_t legendBar = hasCursor ? *m_view.cursor() : m_bars.size() - 1;
    auto valueText = [&](const OverlayLine& ol, int decimals) {
        double v = legendBar < ol.values.size() ? ol.values[legendBar] : std::nan("");
        return QString::fromStdString(ol.name) + ": " +
               QString::fromStdString(overlayValueText(v, decimals));
    };
    const LegendPiece title{QString::fromStdString(overlay->title), textColour};
    if (priceItems) {
        std::vector<LegendPiece> legend{title};
        // k also counts the lines that are skipped, so price and pane lines share one run of
        // colours, and a line and its legend entry match.
        for (std::size_t k = 0; k < overlay->lines.size(); ++k) {
            const OverlayLine& ol = overlay->lines[k];
            if (!onPrice(ol)) continue;
            drawLine(p, ol, lineColour(static_cast<int>(k)), view, price);
            legend.push_back({valueText(ol, m_decimals), lineColour(static_cast<int>(k))});
        }
        drawMarkers(p, overlay->markers, m_bars, view, price);
        appendMarkerKey(legend, overlay->markers);
        drawLegend(p, legendRow, legend);
    }
    if (l.pane.isValid()) {
        QRect paneRow(l.pane.left() + 2, l.pane.top(), l.pane.width() - 4, row);
        QRect paneArea = l.pane.adjusted(0, row, 0, 0);
        Scale scale = emptyScale(paneArea.adjusted(0, 3, 0, -3));
        for (const OverlayLine& ol : overlay->lines)
            if (!onPrice(ol))
                for (std::size_t i = view.first; i < end && i < ol.values.size(); ++i)
                    scale.include(ol.values[i]);
        if (scale.lo > scale.hi) scale.lo = scale.hi = 0;  // no values in view
        scale.settle();
        drawScale(p, scale, l.pane, paneLevelsOf(scale), 2);
        std::vector<LegendPiece> legend{title};
        for (std::size_t k = 0; k < overlay->lines.size(); ++k) {
            const OverlayLine& ol = overlay->lines[k];
            if (onPrice(ol)) continue;
            drawLine(p, ol, lineColour(static_cast<int>(k)), view, scale);
            legend.push_back({valueText(ol, 2), lineColour(static_cast<int>(k))});
        }
        drawLegend(p, paneRow, legend);
    }
    drawCross();
}

void CandleView::keyPressEvent(QKeyEvent* e) {
    // Signed, because paging up scrolls by its negative.
    long page = static_cast<long>(m_view.capacity());
    switch (e->key()) {
        case Qt::Key_Left:
            m_view.moveCursor(-1);
            break;
        case Qt::Key_Right:
            m_view.moveCursor(+1);
            break;
        case Qt::Key_Up:
            m_view.zoomIn();
            break;
        case Qt::Key_Down:
            m_view.zoomOut();
            break;
        case Qt::Key_Home:
            m_view.home();
            break;
        case Qt::Key_End:
            m_view.toEnd();
            break;
        case Qt::Key_PageUp:
            m_view.scroll(-page);
            break;
        case Qt::Key_PageDown:
            m_view.scroll(page);
            break;
        case Qt::Key_Escape:
            m_view.setCursor(std::nullopt);
            break;
        default:
            // Keys not used here go to the base class. Returning skips the code below, so the
            // mouse keeps its cross-hair.
            QWidget::keyPressEvent(e);
            return;
    }
    // A handled key takes the cross-hair over from the mouse: its line moves to the close, and it
    // stays when the mouse leaves.
    m_mouseY.reset();
    update();
}

void CandleView::wheelEvent(QWheelEvent* e) {
    if (e->angleDelta().y() > 0)
        m_view.zoomIn();
    else if (e->angleDelta().y() < 0)
        m_view.zoomOut();
    update();
    // Accepted even when nothing was zoomed, so that a surrounding widget does not scroll on the
    // same event.
    e->accept();
}

void CandleView::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        // A drag is measured from this point and from the viewport's end at this moment; both stay
        // fixed until the button is released.
        m_dragFrom = e->position().toPoint();
        m_dragEnd = m_view.end();
        setFocus(Qt::MouseFocusReason);
    }
    QWidget::mousePressEvent(e);
}

void CandleView::mouseMoveEvent(QMouseEvent* e) {
    const Layout l = layout();
    QPoint at = e->position().toPoint();
    if (m_dragFrom && (e->buttons() & Qt::LeftButton)) {
        // Dragging to the right brings older bars in.
        long bars = (at.x() - m_dragFrom->x()) / std::max(1, m_view.slot());
        // Pressed at x = 300 with the end at 500 and 8 pixels a bar, a move to x = 340 is 5 bars
        // and wants the end at 495.
        long wanted = static_cast<long>(m_dragEnd) - bars;
        // scroll takes a difference, so the current end is subtracted. Because the wanted end is
        // counted from the press, the fractions of a bar cut off in single moves do not add up.
        m_view.scroll(wanted - static_cast<long>(m_view.end()));
    }
    // Only the horizontal position is tested: over the panes below the cross-hair still follows,
    // while beside the plot it stays at its last bar.
    if (at.x() >= l.price.left() && at.x() <= l.price.right()) {
        m_view.setCursor(m_view.barAt(at.x() - l.price.left()));
        // Marks the cross-hair as the mouse's, which leaveEvent checks.
        m_mouseY = at.y();
    }
    update();
}

void CandleView::mouseReleaseEvent(QMouseEvent* e) {
    // Ends the drag; later moves only place the cross-hair.
    m_dragFrom.reset();
    QWidget::mouseReleaseEvent(e);
}

void CandleView::leaveEvent(QEvent*) {
    // The mouse's cross-hair goes with it; one placed by the keys stays.
    if (m_mouseY) {
        m_view.setCursor(std::nullopt);
        m_mouseY.reset();
        update();
    }
}

}  // namespace kvt::hostapp
