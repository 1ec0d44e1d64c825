#pragma once
// Fonts of the plug-in's windows on a desktop that has none of the fonts the windows were
// designed with.
//
// The report text is laid out in GBK bytes: a Chinese character takes two bytes of a column, a
// Latin one byte. Its columns line up only in a font whose Chinese glyphs advance exactly twice
// as far as its Latin ones, all Latin glyphs alike. Which installed font does is measured, not
// assumed, so that a machine without the preferred one falls back to the next that measures
// right, and at last to the system's fixed-pitch font.

#include <QFont>
#include <QString>
#include <QStringList>

namespace kvt {

// The advance of a Chinese character over that of a Latin one in the font.
double cjkAdvanceRatio(const QFont& font);
// True when the font lines up GBK byte columns: it is the family asked for (not a substitute),
// its Latin glyphs have one advance, and its Chinese glyphs exactly twice that.
bool alignsGbkColumns(const QFont& font);

// The families tried for the report, in order of preference.
QStringList reportFontCandidates();
// The first candidate installed that aligns GBK columns, else the system's fixed-pitch family.
// Measured once.
QString reportFontFamily();
// The report's font: that family at the size of the application's font.
QFont reportFont();

// The lists' font as the windows were designed with it: "宋体" at 12 pixels, the size given
// in design pixels at 96 dpi, for the caller to scale.
QFont designListFont(int pixelSize);

// The system's font for Chinese text: a preferred family when installed, else any family that
// writes Simplified Chinese; empty when there is none.
QString systemCjkFamily();
// Makes the family names the windows were designed with ("宋体") stand for the system's
// Chinese font. Once per process; needs the application object.
void installFontSubstitutions();

}  // namespace kvt
