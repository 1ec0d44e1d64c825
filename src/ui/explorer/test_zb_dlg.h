#pragma once

#include "core/scheme/scheme_types.h"
#include "ui/controls/tool_window.h"

namespace kvt {

// The indicator explorer for one instrument.
class CTestZBDlg : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int templateId = 4075;
    explicit CTestZBDlg(QWidget* parent = nullptr);

    // Takes the host's instrument: market (low byte), 22 bytes of code, 44 bytes of name, the
    // record's last byte cleared. Called before the window is shown, new or existing.
    void setInstrument(std::uint16_t market, const char* code, const char* name);
    const InstrumentRef& instrument() const { return m_instrument; }

private:
    InstrumentRef m_instrument = zeroed<InstrumentRef>();
};

}  // namespace kvt
