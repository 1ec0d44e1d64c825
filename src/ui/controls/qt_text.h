#pragma once
// Conversion between the core's GBK text and Qt strings, at the windows' boundary.

#include <QString>
#include <string>
#include <string_view>

namespace kvt {

QString toQString(std::string_view gbkText);
// The GBK text of a string; characters GBK cannot hold become '?'.
std::string fromQString(const QString& text);

}  // namespace kvt
