#pragma once
// The extended data manager's windows for the screenshots: the manager with a few definitions,
// one of them refreshed, the properties dialog of a ranking definition, and the progress window
// of a running batch.

#include <functional>

#include "host/data/market_data.h"

class QWidget;

namespace kvt {

using ScreenGrab = std::function<void(QWidget& window, const char* name)>;

// Needs the host installed with the formula library; uses a temporary user directory.
void grabExtDataWindows(const hostdata::MarketData& data, const ScreenGrab& grab);

}  // namespace kvt
