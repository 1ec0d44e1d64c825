#include "ui/controls/painted_icon.h"

#include <QPainterPath>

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
        default:
            return {};
    }
}

}  // namespace kvt
