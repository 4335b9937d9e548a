// What the test process holds, counted from /proc, and the engine's live players:
// tests take them before and after to show that nothing was left behind.
#pragma once

#include <dirent.h>

#include "engine/core/slots.h"

namespace vireo::test {

inline int EntriesIn(const char *folder) {
    int n = 0;
    if (DIR *d = opendir(folder)) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

inline int OpenDescriptors() {
    return EntriesIn("/proc/self/fd");
}
inline int ThreadCount() {
    return EntriesIn("/proc/self/task");
}

inline int LivePlayers() {
    int n = 0;
    for (CLS_Player *p : Engine().players) n += p != nullptr;
    return n;
}

}  // namespace vireo::test
