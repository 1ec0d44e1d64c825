/*
 * Converts by way of UTF-8 in both directions. If a whole string fails to convert to GBK, it is
 * retried one QChar at a time, so the convertible characters survive.
 */
#include "ui/controls/qt_text.h"

#include "core/platform/gbk.h"

namespace kvt {

QString toQString(std::string_view gbkText) {
    return QString::fromStdString(gbkToUtf8Lossy(gbkText));
}

std::string fromQString(const QString& text) {
    TextConversion c = utf8ToGbk(text.toStdString());
    if (c.ok) return c.text;
    std::string out;
    for (QChar ch : text) {
        TextConversion one = utf8ToGbk(QString(ch).toStdString());
        out += one.ok ? one.text : std::string("?");
    }
    return out;
}

}  // namespace kvt
