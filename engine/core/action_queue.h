// The action queue: the only channel from the interface's threads to a play thread.
#pragma once

#include <deque>

#include "platform/sync.h"

namespace vireo {

// Action codes.
enum : int {
    ACT_IDLE = 0,
    ACT_PLAY = 1,
    ACT_STOP = 2,
    ACT_GO_BEGIN = 3,
    ACT_GO_END = 4,
    ACT_STEP_FORE = 5,
    ACT_STEP_BACK = 6,
    ACT_FAST_FORE = 7,
    ACT_CLEAR_PACING = 8,
    ACT_STEP_FORE_BY_IFRAME = 9,
    ACT_STEP_BACK_BY_IFRAME = 10,
    ACT_SEEK = 11,
    ACT_SEEK_EX = 12,
    ACT_LOCATE = 13,
    ACT_PAUSE = 14,
    ACT_LAST_POSTABLE = 19,
    ACT_BEGIN_STEP = 24,
    ACT_BEGIN_AGAIN = 25,
    ACT_END_STEP_BACK = 26,
    ACT_END_AGAIN = 27,
};

class ActionQueue {
public:
    // Drops an equal queued code, empties the queue for seeks, keeps at most ten
    // older entries, then appends.
    void Post(int code) {
        ScopedLock g(lock_);
        DropQueued(code);
        if (code == ACT_SEEK || code == ACT_SEEK_EX) queue_.clear();
        if (queue_.size() > 10) queue_.pop_front();
        queue_.push_back(code);
    }
    // The continuation of an action the play thread is performing: it goes ahead of
    // whatever the caller queued meanwhile, which was asked for after that action.
    void PostNext(int code) {
        ScopedLock g(lock_);
        DropQueued(code);
        queue_.push_front(code);
    }
    // The oldest entry becomes the current action; with none queued, the current stays.
    void Take(int *current) {
        ScopedLock g(lock_);
        if (queue_.empty()) return;
        *current = queue_.front();
        queue_.pop_front();
    }
    bool Contains(int code) const {
        ScopedLock g(lock_);
        for (int queued : queue_)
            if (queued == code) return true;
        return false;
    }
    size_t Size() const {
        ScopedLock g(lock_);
        return queue_.size();
    }
    void Clear() {
        ScopedLock g(lock_);
        queue_.clear();
    }

private:
    // Removes a queued entry equal to code; called under lock_.
    void DropQueued(int code) {
        for (auto it = queue_.begin(); it != queue_.end(); ++it) {
            if (*it == code) {
                queue_.erase(it);
                return;
            }
        }
    }
    mutable CriticalSection lock_;
    std::deque<int> queue_;
};

}  // namespace vireo
