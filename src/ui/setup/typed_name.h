#pragma once
// A name typed for a combination or a composite, as the core's name rules read it.

#include <QString>
#include <string>

#include "core/platform/gbk.h"

namespace kvt {

// The GBK text of a typed name. A character GBK cannot hold is not replaced by a look-alike: the
// name becomes one byte that no GBK text holds, so that the name rules refuse it as unreadable
// instead of storing another name than the one typed.
inline std::string typedName(const QString& text) {
    TextConversion c = utf8ToGbk(text.toStdString());
    return c.ok ? c.text : std::string(1, '\xFF');
}

}  // namespace kvt
