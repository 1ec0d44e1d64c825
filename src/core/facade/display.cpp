/*
 * Asks the host for display scaling and, without a service callback, falls back to 96 dpi and
 * unscaled pixel values.
 */
#include "core/facade/display.h"

#include <algorithm>

#include "core/facade/host_facade.h"

namespace kvt {

std::int32_t displayScaleLevel = -1;

int displayScaleLevelValue() {
    if (displayScaleLevel < 0 && HostServiceCallback) {
        int setting = host::displayScalingSetting();
        // A setting of 12 gives level 2, and one of 5 gives level 0.
        displayScaleLevel = setting < 10 ? 0 : setting - 10;
    }
    return displayScaleLevel;
}

int screenDpiOf(void* window) {
    if (!HostServiceCallback || displayScaleLevelValue() < 1) return 96;
    return std::max(host::windowDpi(window), 96);
}

int scalePixels(void* window, int value) {
    if (!HostServiceCallback || screenDpiOf(window) <= 96) return value;
    return host::scaledPixels(window, value);
}

}  // namespace kvt
