/*
 * Gives the tool window its id, title and starting size.
 */
#include "ui/extdata/exdata_mng.h"

#include "core/platform/gbk.h"
#include "ui/controls/qt_text.h"

namespace kvt {

CExdataMng::CExdataMng(QWidget* parent)
    : ToolWindow(templateId, toQString(gbk("扩展数据管理器")), parent) {
    resize(760, 600);
}

}  // namespace kvt
