#pragma once

#include "ui/controls/tool_window.h"

namespace kvt {

// The main evaluation window.
class CBacktorSys : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int templateId = 4053;
    explicit CBacktorSys(QWidget* parent = nullptr);
};

}  // namespace kvt
