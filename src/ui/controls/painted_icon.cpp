#include "ui/controls/painted_icon.h"

#include <QPainterPath>
#include <cmath>

namespace kvt {

QPixmap paintedPixmap(int size, qreal dpr, const IconPainter& paint) {
    int device = qRound(size * dpr);
    QPixmap pixmap(device, device);
    pixmap.fill(Qt::transparent);
    pixmap.setDevicePixelRatio(dpr);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, QRectF(0, 0, size, size));
    return pixmap;
}

QIcon paintedIcon(int size, const IconPainter& paint) {
    QIcon icon;
    for (qreal dpr : {1.0, 1.5, 2.0, 3.0}) icon.addPixmap(paintedPixmap(size, dpr, paint));
    return icon;
}

namespace {

// A triangle pointing up (gain, drawn red as the market draws rising prices) or down (loss,
// green).
void drawTriangle(QPainter& p, const QRectF& box, bool up) {
    QRectF r = box.adjusted(2.5, 3.5, -2.5, -3.5);
    QPainterPath path;
    if (up) {
        path.moveTo(r.center().x(), r.top());
        path.lineTo(r.right(), r.bottom());
        path.lineTo(r.left(), r.bottom());
    } else {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right(), r.top());
        path.lineTo(r.center().x(), r.bottom());
    }
    path.closeSubpath();
    QColor fill = up ? QColor(220, 30, 30) : QColor(0, 150, 60);
    p.setPen(QPen(fill.darker(130), 1));
    p.setBrush(fill);
    p.drawPath(path);
}

// A small candle chart: an instrument's own row.
void drawInstrument(QPainter& p, const QRectF& box) {
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(box.left() + 1.5, box.bottom() - 1.5),
               QPointF(box.right() - 1, box.bottom() - 1.5));
    struct Candle {
        qreal x, top, bottom;
        bool rising;
    };
    for (Candle c :
         {Candle{4.5, 6, 11, true}, Candle{8, 4, 9, false}, Candle{11.5, 2.5, 7, true}}) {
        QColor colour = c.rising ? QColor(220, 30, 30) : QColor(0, 150, 60);
        p.setPen(QPen(colour, 1));
        p.drawLine(QPointF(c.x, c.top - 1.5), QPointF(c.x, c.bottom + 1.5));
        p.setBrush(c.rising ? QBrush(Qt::white) : QBrush(colour));
        p.drawRect(QRectF(c.x - 1.5, c.top, 3, c.bottom - c.top));
    }
}

// A summing sign on a blue tile: a row that adds other rows together.
void drawSummary(QPainter& p, const QRectF& box) {
    QRectF tile = box.adjusted(1, 1, -1, -1);
    p.setPen(QPen(QColor(30, 70, 150), 1));
    p.setBrush(QColor(60, 110, 200));
    p.drawRoundedRect(tile, 2.5, 2.5);
    QPainterPath sigma;
    sigma.moveTo(11, 4.5);
    sigma.lineTo(5, 4.5);
    sigma.lineTo(8.5, 8);
    sigma.lineTo(5, 11.5);
    sigma.lineTo(11, 11.5);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(sigma);
}

// A blue dot: an entry, neither gain nor loss yet.
void drawEntry(QPainter& p, const QRectF& box) {
    p.setPen(QPen(QColor(30, 70, 150), 1));
    p.setBrush(QColor(70, 130, 220));
    p.drawEllipse(box.center(), 4, 4);
}

// The trade signal markers stand left of their bar, the icon's right edge on the bar's
// middle, so each is an arrow pointing diagonally at the bar: upwards at the low for buying
// signals and stops under the bar, downwards at the high for the others.
enum class MarkerTail { None, Bar, Cross, Double };

void drawMarker(QPainter& p, bool up, QColor colour, bool hollow, MarkerTail tail) {
    const QPointF tip = up ? QPointF(15, 1) : QPointF(15, 15);
    const QPointF from = up ? QPointF(3, 13) : QPointF(3, 3);
    const QPointF d = (tip - from) / std::hypot(tip.x() - from.x(), tip.y() - from.y());
    const QPointF n(-d.y(), d.x());
    auto head = [&](QPointF at) {
        QPainterPath path;
        path.moveTo(at);
        path.lineTo(at - d * 7 + n * 3.6);
        path.lineTo(at - d * 5);
        path.lineTo(at - d * 7 - n * 3.6);
        path.closeSubpath();
        return path;
    };
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, tip - d * 5);
    p.setBrush(hollow ? QBrush(Qt::black) : QBrush(colour));
    p.setPen(QPen(colour, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(head(tip));
    switch (tail) {
        case MarkerTail::None:
            break;
        case MarkerTail::Bar:  // a closing trade: a stroke across the tail
            p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(from + n * 3, from - n * 3);
            break;
        case MarkerTail::Cross:  // a stop
            p.setPen(QPen(colour, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(from + QPointF(-2.5, -2.5), from + QPointF(2.5, 2.5));
            p.drawLine(from + QPointF(-2.5, 2.5), from + QPointF(2.5, -2.5));
            break;
        case MarkerTail::Double:  // a reversal: a second head half way
            p.setBrush(colour);
            p.drawPath(head(from + (tip - from) * 0.62));
            break;
    }
}

QIcon markerIcon(bool up, QColor colour, bool hollow, MarkerTail tail) {
    return paintedIcon(
        16, [=](QPainter& p, const QRectF&) { drawMarker(p, up, colour, hollow, tail); });
}

// The trade signal window: candles and a capital curve on a dark chart.
void drawSignalWindow(QPainter& p, const QRectF& box) {
    QRectF tile = box.adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(QColor(10, 10, 10));
    p.drawRoundedRect(tile, 2.5, 2.5);
    struct Candle {
        qreal x, top, bottom;
        bool rising;
    };
    for (Candle c : {Candle{4, 8, 12, true}, Candle{8, 5, 10, false}, Candle{12, 3, 7, true}}) {
        QColor colour = c.rising ? QColor(255, 40, 40) : QColor(0, 230, 230);
        p.setPen(QPen(colour, 1));
        p.drawLine(QPointF(c.x, c.top - 1.5), QPointF(c.x, c.bottom + 1.5));
        p.setBrush(c.rising ? QBrush(QColor(10, 10, 10)) : QBrush(colour));
        p.drawRect(QRectF(c.x - 1.25, c.top, 2.5, c.bottom - c.top));
    }
    QPainterPath curve;
    curve.moveTo(2, 13.5);
    curve.cubicTo(6, 12.5, 8, 9, 14, 6.5);
    p.setPen(QPen(Qt::white, 1.1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(curve);
}

}  // namespace

QIcon resourceIcon(int id) {
    switch (id) {
        case 4150:
            return paintedIcon(16, drawInstrument);
        case 4117:
            return paintedIcon(16, drawSummary);
        case 4122:
            return paintedIcon(16, drawEntry);
        case 4120:
            return paintedIcon(16, [](QPainter& p, const QRectF& b) { drawTriangle(p, b, true); });
        case 4119:
            return paintedIcon(16, [](QPainter& p, const QRectF& b) { drawTriangle(p, b, false); });
        // The trade signal markers, by the kinds they mark.
        case 4151:  // buy to open
            return markerIcon(true, QColor(255, 50, 50), false, MarkerTail::None);
        case 4153:  // buy to close
            return markerIcon(true, QColor(255, 215, 0), true, MarkerTail::Bar);
        case 4154:  // reverse to long
            return markerIcon(true, QColor(255, 60, 255), false, MarkerTail::Double);
        case 4156:  // stop loss, clear the short position
            return markerIcon(true, QColor(255, 140, 0), true, MarkerTail::Cross);
        case 4157:  // sell to open
            return markerIcon(false, QColor(0, 220, 90), false, MarkerTail::None);
        case 4158:  // sell to close
            return markerIcon(false, QColor(255, 215, 0), true, MarkerTail::Bar);
        case 4152:  // reverse to short
            return markerIcon(false, QColor(255, 60, 255), false, MarkerTail::Double);
        case 4155:  // take profit, target period, clear the long position
            return markerIcon(false, QColor(255, 140, 0), true, MarkerTail::Cross);
        case 4182:
            return paintedIcon(16, drawSignalWindow);
        default:
            return {};
    }
}

}  // namespace kvt
