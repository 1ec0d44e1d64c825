/*
 * Supplies the id, title and starting size; other behaviour comes from ToolWindow.
 */
#include "ui/setup/backtor_sys.h"

#include "core/platform/gbk.h"
#include "ui/controls/qt_text.h"

namespace kvt {

CBacktorSys::CBacktorSys(QWidget* parent)
    : ToolWindow(templateId, toQString(gbk("程序交易评测系统")), parent) {
    resize(960, 640);
}

}  // namespace kvt
