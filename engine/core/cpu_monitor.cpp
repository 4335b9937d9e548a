/*
 * Measures the processor load on a detached thread and leaves the latest figure in the engine
 * state, where CpuLoad reads it. Starting and stopping are serialised by a mutex, while the thread
 * itself watches only two atomics. Nobody joins the thread, so its generation number decides
 * whether it may go on.
 */
#include "engine/core/cpu_monitor.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "engine/core/slots.h"
#include "platform/clock.h"
#include "platform/cpuload.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

struct Monitor {
    std::mutex lock;
    bool started = false;
    // A stopped thread ends at its next check; a restart must not revive it, so
    // each thread runs only while the generation it was started with is current.
    std::atomic<unsigned> generation{0};
    std::atomic<bool> running{false};
};

Monitor &TheMonitor() {
    static Monitor m;
    return m;
}

void MonitorThread(unsigned generation) {
    Monitor &m = TheMonitor();
    CpuTimes before{};
    if (!ReadCpuTimes(&before)) return;
    for (;;) {
        // Checked before and after the sleep, so a thread stopped while asleep does not store
        // another load. If a stop and a restart raise the generation from 1 to 3, the thread
        // started with 1 ends although running is true again.
        if (!m.running || m.generation != generation) return;
        SleepMs(500);
        CpuTimes now{};
        if (!ReadCpuTimes(&now)) return;
        if (!m.running || m.generation != generation) return;
        Engine().cpuLoad = LoadPercent(before, now);
        before = now;
    }
}

}  // namespace

int CpuLoad() {
    return Engine().cpuLoad;
}

int StartCpuMonitor() {
    Monitor &m = TheMonitor();
    std::lock_guard<std::mutex> g(m.lock);
    if (m.started) return -1;
    // A trial reading, so that a system without readable times is reported to the caller and no
    // thread is started.
    CpuTimes probe{};
    if (!ReadCpuTimes(&probe)) return -1;
    m.running = true;
    unsigned gen = ++m.generation;
    try {
        std::thread(MonitorThread, gen).detach();
    } catch (...) {
        // The thread could not be created; started is still false, so a later call can try again.
        m.running = false;
        return -1;
    }
    m.started = true;
    return 0;
}

void StopCpuMonitor() {
    Monitor &m = TheMonitor();
    std::lock_guard<std::mutex> g(m.lock);
    if (!m.started) return;
    m.running = false;
    ++m.generation;
    // Shorter than the thread's 500 ms sleep, so the thread may outlive this call. The lock is
    // held meanwhile, which makes a concurrent start wait.
    SleepMs(100);
    m.started = false;
}

}  // namespace vireo

extern "C" {

VQ_API int32_t VQ_StartMonitorCPU(void) {
    return vireo::StartCpuMonitor();
}

VQ_API int32_t VQ_StopMonitorCPU(void) {
    vireo::StopCpuMonitor();
    return 0;
}

}  // extern "C"
