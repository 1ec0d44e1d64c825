#include "host/app/candle_view.h"

#include <QAction>
#include <QPainter>
#include <QPainterPath>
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

constexpr int slotWidth = 5;   // logical pixels per bar
constexpr int markerSize = 7;  // a marker triangle's width and height

// Which bars are shown: the latest that fit, one slot each.
struct BarSlots {
    std::size_t first = 0, count = 0;
    int left = 0;
    double step = 1;
    double x(std::size_t bar) const {
        return left + (static_cast<double>(bar - first) + 0.5) * step;
    }
};

// A value range mapped onto an area, top to bottom.
struct Scale {
    QRect area;
    double lo = 0, hi = 1;
    void include(double v) {
        if (std::isnan(v)) return;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    void settle() {
        if (!(hi > lo)) {
            double pad = std::max(std::fabs(hi) * 0.01, 0.01);
            lo -= pad;
            hi += pad;
        }
    }
    double y(double v) const { return area.bottom() - (v - lo) / (hi - lo) * area.height(); }
};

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
    std::vector<double> levels;
    for (int i = 0; i <= parts; ++i) levels.push_back(s.lo + (s.hi - s.lo) * i / parts);
    return levels;
}

// A pane's levels: its ends, and zero when the range crosses it (an oscillator's axis), else
// the middle.
std::vector<double> paneLevelsOf(const Scale& s) {
    return {s.lo, s.lo < 0 && s.hi > 0 ? 0.0 : (s.lo + s.hi) / 2, s.hi};
}

void drawCandles(QPainter& p, const std::vector<BarRecord>& bars, const BarSlots& view,
                 const Scale& s) {
    p.setRenderHint(QPainter::Antialiasing, false);
    int w = std::max(1, static_cast<int>(view.step * 0.7));
    for (std::size_t i = view.first; i < view.first + view.count; ++i) {
        const BarRecord& b = bars[i];
        int x = static_cast<int>(view.x(i));
        bool up = b.close >= b.open;
        QColor c = up ? upColour : downColour;
        p.setPen(c);
        p.drawLine(x, static_cast<int>(s.y(b.high)), x, static_cast<int>(s.y(b.low)));
        int top = static_cast<int>(s.y(std::max(+b.open, +b.close)));
        int bottom = static_cast<int>(s.y(std::min(+b.open, +b.close)));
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
    QPolygonF run;
    auto flush = [&] {
        if (run.size() > 1) p.drawPolyline(run);
        run.clear();
    };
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
        auto bar = static_cast<std::size_t>(m.bar);
        if (bar < view.first || bar >= view.first + view.count) continue;
        if (bar != prevBar) stackUp = stackDown = 0;
        prevBar = bar;
        MarkerLook look = lookOf(m.kind);
        double x = view.x(bar), h = markerSize, half = markerSize / 2.0;
        QPainterPath tri;
        if (look.up) {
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
        p.setBrush(look.filled ? QBrush(c) : QBrush(background));
        p.drawPath(tri);
    }
    p.setBrush(Qt::NoBrush);
}

// One line of legend: pieces of text in their colours, left to right, clipped to the row.
struct LegendPiece {
    QString text;
    QColor colour;
};

void drawLegend(QPainter& p, const QRect& row, const std::vector<LegendPiece>& pieces) {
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

QString lastValueText(const OverlayLine& line, int decimals) {
    double last = line.values.empty() ? std::nan("") : line.values.back();
    return QString::fromStdString(line.name) + ": " +
           QString::fromStdString(overlayValueText(last, decimals));
}

}  // namespace

CandleView::CandleView(QWidget* parent) : QWidget(parent) {
    setObjectName("chart");
    setMinimumSize(320, 220);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    setPalette(p);
    m_removeOverlay = new QAction(QString::fromUtf8("移除叠加的指标"), this);
    m_removeOverlay->setObjectName("removeOverlay");
    m_removeOverlay->setEnabled(false);
    connect(m_removeOverlay, &QAction::triggered, this, &CandleView::removeOverlayRequested);
    addAction(m_removeOverlay);
    setContextMenuPolicy(Qt::ActionsContextMenu);
}

QColor CandleView::lineColour(int k) {
    static const QColor colours[] = {
        QColor(240, 240, 240), QColor(255, 210, 0), QColor(255, 80, 255), QColor(0, 220, 0),
        QColor(80, 150, 255),  QColor(255, 140, 0), QColor(0, 230, 230),  QColor(180, 180, 180),
    };
    return colours[static_cast<std::size_t>(k) % std::size(colours)];
}

void CandleView::setBars(std::vector<BarRecord> bars, const QString& title, int decimals) {
    m_bars = std::move(bars);
    m_title = title;
    m_decimals = decimals;
    setOverlay(std::nullopt);
}

void CandleView::setOverlay(std::optional<FormulaOverlay> overlay) {
    m_overlay = std::move(overlay);
    m_removeOverlay->setEnabled(m_overlay.has_value());
    update();
}

void CandleView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QFontMetrics fm = p.fontMetrics();
    int row = fm.height() + 4;
    int axis = std::max(60, fm.horizontalAdvance("8888888.88") + 8);
    p.setPen(textColour);
    p.drawText(QRect(8, 4, width() - 16, row), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    int top = 4 + row + 2;
    QRect chart(8, top, width() - 8 - axis, height() - top - 8);
    if (m_bars.empty() || chart.width() < 10 || chart.height() < 4 * row) {
        p.drawText(chart, Qt::AlignCenter, QString::fromUtf8("无数据"));
        return;
    }

    BarSlots view;
    view.count =
        std::min<std::size_t>(m_bars.size(), static_cast<std::size_t>(chart.width() / slotWidth));
    view.first = m_bars.size() - view.count;
    view.left = chart.left();
    view.step = static_cast<double>(chart.width()) / static_cast<double>(view.count);

    const FormulaOverlay* overlay = m_overlay ? &*m_overlay : nullptr;
    auto onPrice = [](const OverlayLine& l) { return l.scale == OverlayScale::Price; };
    bool pane = overlay && overlay->hasPane();
    bool priceItems =
        overlay && (!overlay->markers.empty() ||
                    std::any_of(overlay->lines.begin(), overlay->lines.end(), onPrice));
    int paneHeight = pane ? std::max(4 * row, chart.height() * 3 / 10) : 0;
    int priceTop = chart.top() + (priceItems ? row : 0);
    QRect legendRow(chart.left() + 2, chart.top(), chart.width() - 4, row);
    QRect priceArea(chart.left(), priceTop, chart.width(),
                    chart.bottom() - priceTop - (pane ? paneHeight + 6 : 0));
    // Room above and below the candles for the signal markers.
    int pad = overlay && !overlay->markers.empty() ? 2 * markerSize + 4 : 4;
    Scale price = emptyScale(priceArea.adjusted(0, pad, 0, -pad));
    for (std::size_t i = view.first; i < m_bars.size(); ++i) {
        price.include(m_bars[i].low);
        price.include(m_bars[i].high);
    }
    if (overlay)
        for (const OverlayLine& l : overlay->lines)
            if (onPrice(l))
                for (std::size_t i = view.first; i < l.values.size(); ++i)
                    price.include(l.values[i]);
    price.settle();
    drawScale(p, price, priceArea, levelsOf(price, 4), m_decimals);
    drawCandles(p, m_bars, view, price);
    if (!overlay) return;

    const LegendPiece title{QString::fromStdString(overlay->title), textColour};
    if (priceItems) {
        std::vector<LegendPiece> legend{title};
        for (std::size_t k = 0; k < overlay->lines.size(); ++k) {
            const OverlayLine& l = overlay->lines[k];
            if (!onPrice(l)) continue;
            drawLine(p, l, lineColour(static_cast<int>(k)), view, price);
            legend.push_back({lastValueText(l, m_decimals), lineColour(static_cast<int>(k))});
        }
        drawMarkers(p, overlay->markers, m_bars, view, price);
        appendMarkerKey(legend, overlay->markers);
        drawLegend(p, legendRow, legend);
    }
    if (!pane) return;

    int paneTop = priceArea.bottom() + 6;
    QRect paneRow(chart.left() + 2, paneTop, chart.width() - 4, row);
    QRect paneArea(chart.left(), paneTop + row, chart.width(), chart.bottom() - paneTop - row);
    Scale scale = emptyScale(paneArea.adjusted(0, 3, 0, -3));
    for (const OverlayLine& l : overlay->lines)
        if (!onPrice(l))
            for (std::size_t i = view.first; i < l.values.size(); ++i) scale.include(l.values[i]);
    if (scale.lo > scale.hi) scale.lo = scale.hi = 0;  // no values in view
    scale.settle();
    drawScale(p, scale, paneArea, paneLevelsOf(scale), 2);
    std::vector<LegendPiece> legend{title};
    for (std::size_t k = 0; k < overlay->lines.size(); ++k) {
        const OverlayLine& l = overlay->lines[k];
        if (onPrice(l)) continue;
        drawLine(p, l, lineColour(static_cast<int>(k)), view, scale);
        legend.push_back({lastValueText(l, 2), lineColour(static_cast<int>(k))});
    }
    drawLegend(p, paneRow, legend);
}

}  // namespace kvt::hostapp
