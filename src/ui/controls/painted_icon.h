#pragma once
// Icons drawn in code instead of image files: each is painted once per device pixel ratio the
// screens use, so that it stays sharp at 100, 150 and 200 % scaling.

#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <functional>

namespace kvt {

// Paints an icon into box, a square of the icon's logical size; the painter is antialiased and
// already scaled to the device pixel ratio.
using IconPainter = std::function<void(QPainter& p, const QRectF& box)>;

// One pixmap of size × size logical pixels at ratio dpr.
QPixmap paintedPixmap(int size, qreal dpr, const IconPainter& paint);
// An icon holding the pixmaps at 1, 1.5, 2 and 3 times its logical size.
QIcon paintedIcon(int size, const IconPainter& paint);

// The system's icons by resource id: the results lists' images (4150 an instrument row, 4117
// a summary or parameter-set row; 4122 an entry, 4120 a gain, 4119 a loss), the trade signal
// markers 4151 to 4158 and the signal window's icon 4182. An unknown id gives a null icon.
QIcon resourceIcon(int id);

}  // namespace kvt
