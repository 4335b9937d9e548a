/*
 * Cuts the steady clock's milliseconds to 32 bits, wrapping after about 49.7 days, and sleeps the
 * calling thread.
 */
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace vireo {

uint32_t TickMs() {
    using namespace std::chrono;
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SleepMs(uint32_t ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace vireo
