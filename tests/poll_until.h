// Waits for a condition another thread makes true, looking every few milliseconds.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace vireo::test {

inline bool PollUntil(const std::function<bool()> &done, int ms, int stepMs = 2) {
    for (int waited = 0; waited < ms; waited += stepMs) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(stepMs));
    }
    return done();
}

}  // namespace vireo::test
