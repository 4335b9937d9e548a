// The process's list of display devices, one per monitor, in enumeration order.
// Every draw reads it and VQ_UpdateMonitor rewrites it, so each access holds its lock.
#pragma once

#include <string>
#include <vector>

#include "engine/video/display/display.h"
#include "platform/sync.h"
#include "vireo/vireo_video.h"

namespace vireo {

class MonitorList {
public:
    struct Entry {
        display::DeviceGuid guid{};
        uintptr_t monitor = 0;
        std::string description;  // at most 511 characters
        std::string driver;       // at most 511 characters
        display::MonitorDesc info;
    };

    static MonitorList &Instance();

    // Empties the list and enumerates the devices again; 0, or -1 when the
    // enumeration fails. Devices whose capabilities cannot be read are skipped.
    int Rebuild();
    int Count();
    // 0; -1 for an index outside the list or a null record.
    int GetInfo(int index, MonitorInfoRecord *out);
    bool Get(int index, Entry *out);
    // The monitor's rectangle alone, for the draw paths: copies no strings.
    bool GetRect(int index, display::Rect *out);
    // Index of the entry with that monitor handle (the last one wins), or -1.
    int Find(uintptr_t monitor);

private:
    CriticalSection lock_;
    std::vector<Entry> entries_;
};

}  // namespace vireo
