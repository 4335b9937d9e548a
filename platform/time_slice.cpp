#include "platform/time_slice.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vireo {

namespace {

// The kernel's sched_attr (include/uapi/linux/sched/types.h); glibc does not wrap
// sched_setattr.
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;  // for the normal policy: the requested slice
    uint64_t deadline;
    uint64_t period;
};

}  // namespace

bool RequestTimeSlice(uint32_t ms) {
#ifdef SYS_sched_setattr
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = SCHED_OTHER;
    attr.nice = 0;
    attr.runtime = uint64_t(ms) * 1000000u;
    // Keeps the thread's nice value: only the slice changes.
    SchedAttr now{};
    if (syscall(SYS_sched_getattr, 0, &now, sizeof now, 0) == 0 && now.policy == SCHED_OTHER) attr.nice = now.nice;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
#else
    (void)ms;
    return false;
#endif
}

uint64_t CurrentTimeSliceNs() {
#ifdef SYS_sched_getattr
    SchedAttr attr{};
    if (syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0) != 0) return 0;
    return attr.runtime;
#else
    return 0;
#endif
}

}  // namespace vireo
