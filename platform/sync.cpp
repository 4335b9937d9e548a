#include "platform/sync.h"

#include <algorithm>
#include <condition_variable>

namespace vireo {

namespace {
// One lock for every event: waiting on several events at once then needs no
// lock ordering, and the engine has only a handful of events per player.
std::mutex &EventMutex() {
    static std::mutex m;
    return m;
}
}  // namespace

struct EventWaiter {
    std::condition_variable cv;
};

Event::Event(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

Event::~Event() = default;

bool Event::SignalledLocked(Clock::time_point now) const {
    return state_ || (armed_ && now >= due_);
}

void Event::ConsumeLocked() {
    if (armed_ && Clock::now() >= due_) {
        armed_ = false;
        state_ = true;
    }
    if (!manual_) state_ = false;
}

void Event::WakeLocked() {
    for (EventWaiter *w : waiters_) w->cv.notify_all();
}

void Event::Set() {
    std::lock_guard<std::mutex> g(EventMutex());
    state_ = true;
    WakeLocked();
}

void Event::Reset() {
    std::lock_guard<std::mutex> g(EventMutex());
    state_ = false;
}

bool Event::IsSignalled() const {
    std::lock_guard<std::mutex> g(EventMutex());
    return SignalledLocked(Clock::now());
}

void Event::ArmLocked(Clock::time_point due) {
    // A kernel timer releases the thread waiting on it the moment it fires. Here a
    // waiter wakes by itself and checks later, so a timer armed again in between
    // (the play thread re-arms both pacing timers as soon as its own fired) would
    // take that wake-up away from a thread that was waiting all along, and the
    // display thread would miss its draw: keep it for the waiter.
    const bool fired = armed_ && Clock::now() >= due_ && !waiters_.empty();
    armed_ = true;
    due_ = due;
    state_ = fired;
    WakeLocked();  // waiters recompute their deadline
}

void Event::DisarmLocked() {
    armed_ = false;
    state_ = false;
}

int Event::Wait(uint32_t timeoutMs) {
    Event *self = this;
    return WaitAny(&self, 1, timeoutMs) == 0 ? 0 : kWaitTimeout;
}

int Event::WaitAny(Event *const *events, int count, uint32_t timeoutMs) {
    if (count <= 0) return kWaitTimeout;
    std::unique_lock<std::mutex> lk(EventMutex());
    const bool forever = timeoutMs == kInfinite;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : timeoutMs);
    EventWaiter waiter;
    bool registered = false;
    int result = kWaitTimeout;
    for (;;) {
        const Clock::time_point now = Clock::now();
        for (int i = 0; i < count; ++i) {
            if (events[i]->SignalledLocked(now)) {
                events[i]->ConsumeLocked();
                result = i;
                break;
            }
        }
        if (result != kWaitTimeout) break;
        if (!forever && now >= deadline) break;
        if (!registered) {
            for (int i = 0; i < count; ++i) events[i]->waiters_.push_back(&waiter);
            registered = true;
        }
        // Sleep until the earliest of the caller's deadline and any armed due time.
        bool bounded = !forever;
        Clock::time_point until = deadline;
        for (int i = 0; i < count; ++i) {
            if (events[i]->armed_ && (!bounded || events[i]->due_ < until)) {
                until = events[i]->due_;
                bounded = true;
            }
        }
        if (bounded)
            waiter.cv.wait_until(lk, until);
        else
            waiter.cv.wait(lk);
    }
    if (registered) {
        for (int i = 0; i < count; ++i) {
            auto &w = events[i]->waiters_;
            w.erase(std::remove(w.begin(), w.end(), &waiter), w.end());
        }
    }
    return result;
}

void WaitableTimer::SetDue(uint32_t dueMs) {
    std::lock_guard<std::mutex> g(EventMutex());
    ArmLocked(Clock::now() + std::chrono::milliseconds(dueMs));
}

void WaitableTimer::Cancel() {
    std::lock_guard<std::mutex> g(EventMutex());
    DisarmLocked();
}

}  // namespace vireo
