/*
 * Chooses fonts by what is installed and how it measures. reportFont() takes the first candidate
 * that passes alignsGbkColumns(), while designListFont() keeps the designed name and has it
 * substituted by the family systemCjkFamily() finds. Both lookups keep their first result for the
 * life of the process, so a font installed later is not noticed.
 */
#include "ui/controls/report_font.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <cmath>

namespace kvt {
namespace {

// Measured at a size where one pixel of difference between the advances shows.
constexpr int measuringPixels = 16;

double advance(const QFontMetricsF& m, const QString& text) {
    return m.horizontalAdvance(text);
}

bool isInstalled(const QString& family) {
    return QFontDatabase::hasFamily(family);
}

}  // namespace

// In a font that aligns, "0" might advance 8 pixels and the Chinese glyph 16, giving 2. A font
// without a usable Latin advance gives 0 instead of a division by zero.
double cjkAdvanceRatio(const QFont& font) {
    QFont f = font;
    f.setPixelSize(measuringPixels);
    QFontMetricsF m(f);
    double latin = advance(m, QStringLiteral("0"));
    return latin > 0 ? advance(m, QString::fromUtf8("评")) / latin : 0;
}

bool alignsGbkColumns(const QFont& font) {
    QFont f = font;
    f.setPixelSize(measuringPixels);
    // Qt silently replaces a family it cannot supply, and the measurements below would then
    // describe the substitute.
    if (QFontInfo(f).family().compare(font.family(), Qt::CaseInsensitive) != 0) return false;
    QFontMetricsF m(f);
    double latin = advance(m, QStringLiteral("0"));
    if (latin <= 0) return false;
    // Narrow and wide glyphs are mixed on purpose: in a proportional font "i" and "W" differ from
    // "0" and fail here.
    for (const char* s : {"i", "W", " ", "-", "%", "."})
        if (std::abs(advance(m, QString::fromLatin1(s)) - latin) > 0.01) return false;
    for (const char* s : {"评", "测", "品", "种", "率"})
        if (std::abs(advance(m, QString::fromUtf8(s)) - 2 * latin) > 0.01) return false;
    return true;
}

QStringList reportFontCandidates() {
    return {QStringLiteral("WenQuanYi Zen Hei Mono"), QStringLiteral("Noto Sans Mono CJK SC"),
            QStringLiteral("Sarasa Mono SC"),         QStringLiteral("AR PL SungtiL GB"),
            QStringLiteral("AR PL UMing CN"),         QStringLiteral("Unifont")};
}

QString reportFontFamily() {
    static const QString family = [] {
        for (const QString& candidate : reportFontCandidates())
            if (isInstalled(candidate) && alignsGbkColumns(QFont(candidate))) return candidate;
        return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    }();
    return family;
}

QFont reportFont() {
    QFont base = QApplication::font();
    QFont f(reportFontFamily());
    f.setStyleHint(QFont::TypeWriter);
    // The columns rely on whole glyph advances: no kerning between them.
    f.setKerning(false);
    // A font sized in pixels reports a point size of -1, so its pixel size is carried over
    // instead.
    if (base.pointSizeF() > 0)
        f.setPointSizeF(base.pointSizeF());
    else
        f.setPixelSize(base.pixelSize());
    return f;
}

QFont designListFont(int pixelSize) {
    // The substitution has to be registered before the font is resolved, or the designed name
    // could end at an arbitrary fallback.
    installFontSubstitutions();
    QFont f(QString::fromUtf8("宋体"));
    f.setPixelSize(pixelSize);
    return f;
}

QString systemCjkFamily() {
    static const QString family = [] {
        for (const char* preferred :
             {"Noto Sans CJK SC", "Source Han Sans SC", "WenQuanYi Micro Hei", "WenQuanYi Zen Hei",
              "Droid Sans Fallback", "AR PL UMing CN", "AR PL SungtiL GB"})
            if (isInstalled(QString::fromUtf8(preferred))) return QString::fromUtf8(preferred);
        const QStringList any = QFontDatabase::families(QFontDatabase::SimplifiedChinese);
        return any.isEmpty() ? QString() : any.front();
    }();
    return family;
}

void installFontSubstitutions() {
    static bool installed = false;
    // A call made before the application object exists leaves the flag unset, so a later call can
    // still do the work.
    if (installed || !QCoreApplication::instance()) return;
    installed = true;
    QString cjk = systemCjkFamily();
    if (cjk.isEmpty()) return;
    for (const char* designed : {"宋体", "SimSun"})
        QFont::insertSubstitution(QString::fromUtf8(designed), cjk);
}

}  // namespace kvt
