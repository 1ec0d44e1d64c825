#include "host/app/host_services.h"

#include <QApplication>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <climits>

#include "core/platform/gbk.h"
#include "host/app/formula_overlay.h"
#include "host/app/instrument_picker.h"
#include "host/app/main_window.h"

namespace kvt::hostapp {
namespace {

QString instrumentText(int market, const std::string& code) {
    return QString::fromUtf8("%1 (市场 %2)")
        .arg(QString::fromStdString(gbkToUtf8Lossy(code)))
        .arg(market);
}

}  // namespace

void HostServices::install(hostdata::HostServer& server) {
    server.showInstrument = [this](int market, const std::string& code) {
        showInstrument(market, code);
    };
    server.hostCommand = [this](int market, const std::string& code, const std::string& command) {
        hostCommand(market, code, command);
    };
    server.pickInstruments = [this](void* buffer, std::int32_t* bytes, bool single) {
        return pickInstruments(buffer, bytes, single);
    };
    server.displayScaling = &HostServices::displayScaling;
}

void HostServices::showInstrument(int market, const std::string& code) {
    if (!m_window.selectInstrument(market, code))
        m_window.showStatus(QString::fromUtf8("数据中没有品种 ") + instrumentText(market, code));
}

void HostServices::hostCommand(int market, const std::string& code, const std::string& command) {
    QString text = QString::fromStdString(gbkToUtf8Lossy(command));
    FormulaCommand formula = parseFormulaCommand(command);
    if (formula.kind == FormulaCommand::Kind::Malformed) {
        m_window.showStatus(QString::fromUtf8("无法执行终端命令 %1: %2")
                                .arg(text, QString::fromStdString(formula.problem)));
        return;
    }
    if (formula.kind == FormulaCommand::Kind::Show) {
        bool named = market >= 0 && !code.empty();
        if (named && !m_window.selectInstrument(market, code)) {
            m_window.showStatus(QString::fromUtf8("数据中没有品种 ") +
                                instrumentText(market, code));
            return;
        }
        m_window.showFormula(formula.formula);
        return;
    }
    if (text.startsWith("ID_DOWNLOAD"))
        m_window.alert(QString::fromUtf8(hostdata::HostServer::downloadExplanation()));
    else
        m_window.statusBar()->showMessage(QString::fromUtf8("终端命令: ") + text, 5000);
}

int HostServices::pickInstruments(void* buffer, std::int32_t* bytes, bool single) {
    InstrumentPicker picker(m_data, single, QApplication::activeWindow());
    // Cancelling leaves buffer and bytes untouched. Accepting with no row selected also ends in 0,
    // from fillRecords.
    if (picker.exec() != QDialog::Accepted) return 0;
    return InstrumentPicker::fillRecords(m_data, picker.chosen(), buffer, bytes);
}

int HostServices::displayScaling(int sub, void* window, long long value) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (auto* w = static_cast<QWidget*>(window)) screen = w->screen();
    double dpi = screen ? screen->logicalDotsPerInch() : 96.0;
    // 0 stands for about 96 dpi or less; above that it is 10 plus one per 25% of enlargement,
    // rounded: 120 dpi gives 11, 144 gives 12, 192 gives 14.
    if (sub == 4) return dpi > 96.5 ? 10 + static_cast<int>((dpi / 96.0 - 1) * 4 + 0.5) : 0;
    if (sub == 2) return static_cast<int>(dpi + 0.5);
    // The plug-in may pass any 64-bit value; the answer is an int.
    double scaled = static_cast<double>(value) * dpi / 96.0 + 0.5;
    // 100 at 144 dpi makes 150.5, cut to 150. The clamp works on the double, because casting one
    // outside int's range is undefined.
    return static_cast<int>(std::clamp(scaled, double{INT_MIN}, double{INT_MAX}));
}

}  // namespace kvt::hostapp
