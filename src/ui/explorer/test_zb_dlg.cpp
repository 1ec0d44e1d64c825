/*
 * Sets up the explorer window and copies the host's instrument into a fixed-size record that the
 * window keeps.
 */
#include "ui/explorer/test_zb_dlg.h"

#include <cstring>

#include "core/platform/gbk.h"
#include "ui/controls/qt_text.h"

namespace kvt {

CTestZBDlg::CTestZBDlg(QWidget* parent)
    : ToolWindow(templateId, toQString(gbk("探索最佳专家系统")), parent) {
    resize(820, 560);
}

void CTestZBDlg::setInstrument(std::uint16_t market, const char* code, const char* name) {
    // Zeroing first means that a null or shorter text leaves zeros, not remains of the previous
    // instrument.
    m_instrument = zeroed<InstrumentRef>();
    m_instrument.market = static_cast<std::uint8_t>(market & 0xFF);
    // The host's texts are NUL-terminated; nothing past the terminator is read.
    if (code) std::memcpy(m_instrument.code, code, strnlen(code, 22));
    if (name) std::memcpy(m_instrument.name, name, strnlen(name, 43));
    reinterpret_cast<std::uint8_t*>(&m_instrument)[sizeof m_instrument - 1] = 0;
}

}  // namespace kvt
