#pragma once

#include "ui/controls/tool_window.h"

namespace kvt {

// The extended data manager.
class CExdataMng : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int templateId = 4177;
    explicit CExdataMng(QWidget* parent = nullptr);
};

}  // namespace kvt
