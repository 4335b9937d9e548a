// Posted window messages: an X11 ClientMessage (format 32, type atom
// "VIREO_EVENT", data = message number, wParam, lParam) sent to a window.
#pragma once

#include <cstdint>

namespace vireo {

// Posts without waiting for the receiver. False when no display can be opened
// or the window is 0.
bool PostWindowMessage(uintptr_t window, uint32_t message, intptr_t wParam, intptr_t lParam);

}  // namespace vireo
