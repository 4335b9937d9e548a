// The window `sdvtool play` shows a recording in: an X11 window the engine draws
// into, with keys for the transport.
#pragma once

#include <cstdint>
#include <string>

namespace sdvtool {

enum class Key {
    None,
    Quit,
    PlayPause,
    StepForward,
    StepBackward,
    Begin,
    End,
    Faster,
    Slower,
    Backward,
    Snapshot,
    Seek
};

struct KeyPress {
    Key key = Key::None;
    int seekTenths = 0;  // 1..9 for Key::Seek
};

class PlayWindow {
public:
    PlayWindow() = default;
    ~PlayWindow();
    PlayWindow(const PlayWindow &) = delete;
    PlayWindow &operator=(const PlayWindow &) = delete;

    // Opens a resizable window of the given client size; false without a display.
    bool Open(int width, int height, const std::string &title);
    uintptr_t Id() const { return window_; }
    void SetTitle(const std::string &title);
    // Handles pending window events; returns the next key the user pressed.
    KeyPress Poll();
    bool Closed() const { return closed_; }

private:
    struct Conn;
    Conn *conn_ = nullptr;
    uintptr_t window_ = 0;
    bool closed_ = false;
};

}  // namespace sdvtool
