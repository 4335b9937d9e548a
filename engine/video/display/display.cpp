/*
 * Holds the one display shared by the process and opens it on first use, under a lock so that
 * concurrent callers get the same object. Callers share ownership, so a display replaced here
 * lives on until its last holder lets go.
 */
#include "engine/video/display/display.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "engine/video/display/memory_display.h"
#include "engine/video/display/x11_display.h"
#include "platform/log.h"

namespace vireo::display {

namespace {

std::mutex g_lock;
std::shared_ptr<Display> g_display;

std::shared_ptr<Display> OpenDefault() {
    const char *choice = std::getenv("VIREO_DISPLAY");
    if (choice && std::strcmp(choice, "memory") == 0) return std::make_shared<MemoryDisplay>();
    if (auto x11 = X11Display::Open(nullptr)) return x11;
    if (choice && std::strcmp(choice, "x11") == 0) EngineLog("[vireo]display: no X display, drawing into memory\n");
    return std::make_shared<MemoryDisplay>();
}

}  // namespace

std::shared_ptr<Display> GetDisplay() {
    std::lock_guard lock(g_lock);
    // A lost X connection (server restart) is replaced at the next set-up.
    auto *x11 = dynamic_cast<X11Display *>(g_display.get());
    // Only an X11 display is ever replaced here; after SetDisplay(nullptr) the next call opens the
    // default again.
    if (!g_display || (x11 && x11->Broken())) g_display = OpenDefault();
    return g_display;
}

void SetDisplay(std::shared_ptr<Display> display) {
    std::lock_guard lock(g_lock);
    g_display = std::move(display);
}

}  // namespace vireo::display
