// Locks, events and one-shot timers with the semantics the engine was built on:
// re-entrant locks, auto/manual-reset events that can be waited on together,
// and waitable timers that are events signalled at a due time.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vireo {

// A lock its owner may take again.
using CriticalSection = std::recursive_mutex;
using ScopedLock = std::lock_guard<std::recursive_mutex>;

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

struct EventWaiter;

// An event, auto-reset (one waiter consumes the signal) or manual-reset (stays
// signalled until Reset). A due time, when armed, signals it at that moment:
// that is how WaitableTimer works.
class Event {
public:
    explicit Event(bool manualReset = false, bool initialState = false);
    virtual ~Event();
    Event(const Event &) = delete;
    Event &operator=(const Event &) = delete;

    void Set();
    void Reset();
    // Returns 0 when signalled, kWaitTimeout when the time ran out.
    int Wait(uint32_t timeoutMs = kInfinite);
    // Waits until any of the events is signalled; returns its index (the lowest
    // signalled one) or kWaitTimeout. A signalled auto-reset event is consumed.
    static int WaitAny(Event *const *events, int count, uint32_t timeoutMs = kInfinite);
    bool IsSignalled() const;

protected:
    using Clock = std::chrono::steady_clock;
    void ArmLocked(Clock::time_point due);
    void DisarmLocked();

private:
    friend struct EventWaiter;
    bool SignalledLocked(Clock::time_point now) const;
    void ConsumeLocked();
    void WakeLocked();

    bool manual_;
    bool state_;
    bool armed_ = false;
    Clock::time_point due_{};
    std::vector<EventWaiter *> waiters_;
};

// One-shot, auto-reset timer: SetDue arms it for a time in ms from now; it then
// behaves as a signalled auto-reset event. Waitable from any thread.
class WaitableTimer : public Event {
public:
    WaitableTimer() : Event(false, false) {}
    void SetDue(uint32_t dueMs);
    void Cancel();
};

}  // namespace vireo
