#pragma once
// The host's answers to the plug-in's callbacks: every data request, service and dialog, over
// a market data store. One server is active at a time; the three callback functions reach it.

#include <functional>
#include <string>
#include <vector>

#include "core/contract/host_callbacks.h"
#include "host/data/market_data.h"

namespace kvt::hostdata {

// Markets of the terminal.
namespace market {
inline constexpr int shenzhen = 0, shanghai = 1, beijing = 2, futures = 30, hongKong = 31, us = 74;
}

// The A-share rule: Shenzhen codes starting "00" or "30", Shanghai "6", Beijing "43", "83",
// "87" or "92".
bool isAShare(int market, const std::string& code);

class HostServer {
public:
    explicit HostServer(const MarketData& data) : m_data(data) {}
    const MarketData& data() const { return m_data; }

    // Settings a user (or a test) can change: refuse data preparation (services 54 and 67).
    bool refusePrepare = false;
    // Display scaling answers of service 119: sub 4 setting, sub 2 dpi of a window, sub 3 scale.
    std::function<int(int sub, void* window, long long value)> displayScaling;
    // Service 12: show an instrument. Service 15: a host command text, with the instrument it
    // concerns (market −1 and code "" for none).
    std::function<void(int market, const std::string& code)> showInstrument;
    std::function<void(int market, const std::string& code, const std::string& command)>
        hostCommand;
    // Dialog 10: fill picked instruments; returns 1 when the user chose.
    std::function<int(void* buffer, std::int32_t* bytes, bool single)> pickInstruments;

    // What the services were asked, newest last (tests and the host's status line read it).
    struct ServiceCall {
        int service, sub, arg;
        std::string code;
        int market;
    };
    std::vector<ServiceCall> serviceLog;

    std::int32_t data(const char* code, std::uint16_t market, std::uint16_t request, void* buffer,
                      std::int16_t count, const DateStamp* from, const DateStamp* to,
                      std::uint8_t adjust, std::int32_t extra);
    std::int32_t service(const char* code, std::int32_t market, const void* payload,
                         std::int64_t value, std::uint16_t service, std::uint16_t sub,
                         std::int32_t arg);
    std::int32_t dialog(std::int32_t dialog, void* buffer, std::int32_t* bytes,
                        std::int32_t single);

    // Makes this server the one the callback functions answer from (null: none).
    static void activate(HostServer* server);
    static std::int32_t dataCallback(const char* code, std::uint16_t market, std::uint16_t request,
                                     void* buffer, std::int16_t count, const DateStamp* from,
                                     const DateStamp* to, std::uint8_t adjust, std::int32_t extra);
    static std::int32_t serviceCallback(const char* code, std::int32_t market, const void* payload,
                                        std::int64_t value, std::uint16_t service,
                                        std::uint16_t sub, std::int32_t arg);
    static std::int32_t dialogCallback(std::int32_t dialog, std::int32_t, std::int32_t,
                                       void* buffer, std::int32_t* bytes, std::int32_t single);

    // The instruments of request 106 (selector 0 or 11) and 134 (a category).
    std::vector<int> listSelection(int selector) const;
    std::vector<int> categorySelection(int category) const;

    // The text the download command (service 15, "ID_DOWNLOAD") explains, UTF-8.
    static const char* downloadExplanation();

private:
    int barsRequest(const char* code, std::uint16_t market, int periodId, BarRecord* out, int count,
                    const DateStamp* from, const DateStamp* to, std::uint8_t adjust,
                    int extra) const;
    const MarketData& m_data;
};

}  // namespace kvt::hostdata
