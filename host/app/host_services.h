#pragma once
// The terminal's answers to the plug-in's requests that need its windows: show an instrument,
// run a terminal command, pick instruments, and scale for the screen a window is on.

#include <cstdint>
#include <string>

#include "host/data/host_server.h"
#include "host/data/market_data.h"

namespace kvt::hostapp {

class MainWindow;

class HostServices {
public:
    // Both must outlive the services and every server they are installed on.
    HostServices(const hostdata::MarketData& data, MainWindow& window)
        : m_data(data), m_window(window) {}

    // Points the server's four window requests at these services.
    void install(hostdata::HostServer& server);

    // Service 12: selects the instrument in the main window and brings its chart to the front.
    void showInstrument(int market, const std::string& code);
    // Service 15: the formula command shows the instrument (market −1 or no code: the one shown)
    // with the formula laid over its chart; a download command is explained in a box; any other
    // is shown on the status line.
    void hostCommand(int market, const std::string& code, const std::string& command);
    // Dialog 10: the instrument picker, modal over the active window; 1 when the user chose.
    int pickInstruments(void* buffer, std::int32_t* bytes, bool single);
    // Service 119: sub 4 the scaling setting, sub 2 the dpi, else value scaled to the dpi of the
    // window's screen (the primary screen without a window).
    static int displayScaling(int sub, void* window, long long value);

private:
    const hostdata::MarketData& m_data;
    MainWindow& m_window;
};

}  // namespace kvt::hostapp
