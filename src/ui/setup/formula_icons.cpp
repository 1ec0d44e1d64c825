/*
 * Paints the small pictures of the formula tree with vector paths instead of loading them.
 * formulaTreeIcon picks one painter for the image and hands it to paintedIcon with the size 16.
 * The painters ignore the rectangle they receive and draw at fixed coordinates inside a 16 by 16
 * square, so a different size needs new coordinates.
 */
#include "ui/setup/formula_icons.h"

#include <QPainterPath>

#include "ui/controls/painted_icon.h"

namespace kvt {

namespace {

const QColor folderEdge(176, 128, 32);
const QColor folderBack(232, 184, 74);
const QColor folderFront(248, 210, 110);

void drawFolder(QPainter& p, const QRectF&) {
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setPen(QPen(folderEdge, 1));
    p.setBrush(folderBack);
    p.drawPath(back);
    p.setBrush(folderFront);
    // Drawn last, the front covers the back from y 6.5 down to 13.5; only the strip from 3.5 to
    // 6.5 with the tab stays visible.
    p.drawRect(QRectF(1.5, 6.5, 13, 7));
}

void drawOpenFolder(QPainter& p, const QRectF&) {
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(13.5, 5);
    back.lineTo(13.5, 7);
    // The back is cut off diagonally here: a full corner at (13.5, 13.5) would stick out past the
    // front flap, whose slanted right edge ends at x 13.
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.setPen(QPen(folderEdge, 1));
    p.setBrush(folderBack);
    p.drawPath(back);
    QPainterPath front;
    front.moveTo(4, 7.5);
    front.lineTo(15.5, 7.5);
    front.lineTo(13, 13.5);
    front.lineTo(1.5, 13.5);
    front.closeSubpath();
    p.setBrush(folderFront);
    p.drawPath(front);
}

// A chart tile with a rising line: a formula that draws on the price chart.
void drawChartFormula(QPainter& p, const QRectF&) {
    p.setPen(QPen(QColor(40, 80, 150), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    QPainterPath line;
    line.moveTo(3, 11.5);
    line.lineTo(6, 8);
    line.lineTo(8.5, 9.5);
    line.lineTo(13, 4);
    p.setPen(QPen(QColor(220, 40, 40), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The path is open, and a brush would fill the area between the line and the chord joining its
    // ends.
    p.setBrush(Qt::NoBrush);
    p.drawPath(line);
    p.setPen(QPen(QColor(40, 120, 220), 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(3, 9.5), QPointF(13, 7.5));
}

// A sheet with a folded corner and lines of text: a formula of its own window.
void drawSheetFormula(QPainter& p, const QRectF&) {
    QPainterPath sheet;
    sheet.moveTo(2.5, 1.5);
    sheet.lineTo(10, 1.5);
    sheet.lineTo(13.5, 5);
    sheet.lineTo(13.5, 14.5);
    sheet.lineTo(2.5, 14.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 100, 120), 1));
    p.setBrush(QColor(250, 250, 252));
    p.drawPath(sheet);
    p.setBrush(QColor(210, 215, 225));
    QPainterPath corner;
    // Only two legs are stroked; the fill closes the triangle along the diagonal, where the
    // sheet's own edge already runs.
    corner.moveTo(10, 1.5);
    corner.lineTo(10, 5);
    corner.lineTo(13.5, 5);
    p.drawPath(corner);
    p.setPen(QPen(QColor(40, 110, 60), 1.2, Qt::SolidLine, Qt::RoundCap));
    // The row at y 7.5 ends at x 8.5, the two below it at 11.5.
    for (qreal y : {7.5, 10.0, 12.5}) p.drawLine(QPointF(4.5, y), QPointF(y < 8 ? 8.5 : 11.5, y));
}

}  // namespace

QIcon formulaTreeIcon(TreeImage image) {
    switch (image) {
        case TreeImage::Folder:
            return paintedIcon(16, drawFolder);
        case TreeImage::OpenFolder:
            return paintedIcon(16, drawOpenFolder);
        case TreeImage::Marked:
            return paintedIcon(16, drawChartFormula);
        case TreeImage::Plain:
            return paintedIcon(16, drawSheetFormula);
    }
    // Reached only by a value outside the four cases; the icon is then empty.
    return {};
}

}  // namespace kvt
