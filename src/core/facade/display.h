#pragma once
// Display scaling through the host.

#include <cstdint>

namespace kvt {

// The host's scaling level once asked; −1 until then.
extern std::int32_t displayScaleLevel;

// The host's scaling level, asked once and cached: service result below 10 gives 0, otherwise
// result − 10; −1 while there is no service callback.
int displayScaleLevelValue();
// 96 when scaling is off or unavailable, else the window's dpi (at least 96).
int screenDpiOf(void* window);
// A design pixel value at 96 dpi scaled for the window.
int scalePixels(void* window, int value);

}  // namespace kvt
