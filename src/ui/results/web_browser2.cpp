#include "ui/results/web_browser2.h"

#include "core/platform/files.h"
#include "ui/controls/qt_text.h"

namespace kvt {

CWebBrowser2::CWebBrowser2(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    setOpenLinks(false);
}

void CWebBrowser2::Navigate(const std::string& gbkPath) {
    std::optional<Bytes> bytes = readWholeFile(gbkPath);
    if (!bytes) {
        clear();
        return;
    }
    setHtml(QString::fromUtf8(reinterpret_cast<const char*>(bytes->data()),
                              static_cast<qsizetype>(bytes->size())));
}

}  // namespace kvt
