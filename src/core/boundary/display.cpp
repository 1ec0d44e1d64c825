/*
 * Answers scaling questions through the host and falls back to unscaled values without one: the
 * level gates the DPI lookup, and the DPI gates pixel scaling.
 */
#include "core/boundary/display.h"

#include <algorithm>

#include "core/boundary/global_state.h"
#include "core/boundary/host_facade.h"

namespace kvt {

int displayScaleLevelValue() {
    if (displayScaleLevel < 0 && HostServiceCallback) {
        int setting = host::displayScalingSetting();
        // A negative level means not yet determined; the result is kept. A setting of 12 gives
        // level 2.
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

Button ShowMessage(void* owner, const std::string& text, unsigned flags) {
    return prompter().message(owner, "KvtW", text + "\r\n", flags);
}

}  // namespace kvt
