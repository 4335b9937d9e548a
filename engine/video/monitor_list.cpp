/*
 * Keeps one process-wide table of display devices, which Rebuild fills and the lookups read by
 * index or monitor value. They share one lock, so a reader waits out a rebuild rather than seeing
 * a partial table. Entries are copied out, but an index may mean another device after the next
 * Rebuild.
 */
#include "engine/video/monitor_list.h"

#include <cstring>

namespace vireo {

MonitorList &MonitorList::Instance() {
    static MonitorList list;
    return list;
}

int MonitorList::Rebuild() {
    ScopedLock lock(lock_);
    // Cleared before the display is queried, so a failed enumeration returns -1 with an empty
    // table.
    entries_.clear();
    entries_.reserve(20);
    auto display = display::GetDisplay();
    std::vector<display::DeviceDesc> devices;
    if (!display || display->EnumerateDevices(&devices) != display::kOk) return -1;
    for (const auto &d : devices) {
        display::ObjectId device = 0;
        // Skipped devices leave no gap: if the second of three fails here, the third gets index 1.
        if (display->CreateDevice(&d.guid, &device) != display::kOk) continue;
        display::Handle owner(display, device);
        if (display->GetCaps(device) != display::kOk) continue;
        Entry e;
        e.guid = d.guid;
        e.monitor = d.monitor;
        e.description = d.description.substr(0, 511);
        e.driver = d.driver.substr(0, 511);
        display->GetMonitorInfo(d.monitor, &e.info);
        entries_.push_back(std::move(e));
    }
    return 0;
}

int MonitorList::Count() {
    ScopedLock lock(lock_);
    return int(entries_.size());
}

int MonitorList::GetInfo(int index, MonitorInfoRecord *out) {
    ScopedLock lock(lock_);
    if (!out || index < 0 || index >= int(entries_.size())) return -1;
    const Entry &e = entries_[size_t(index)];
    // The copies below bring no terminator; the zeroed record supplies it.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->description, e.description.data(), e.description.size());
    std::memcpy(out->driverName, e.driver.data(), e.driver.size());
    out->monitor = e.info.monitor;
    return 0;
}

bool MonitorList::Get(int index, Entry *out) {
    ScopedLock lock(lock_);
    if (index < 0 || index >= int(entries_.size())) return false;
    *out = entries_[size_t(index)];
    return true;
}

bool MonitorList::GetRect(int index, display::Rect *out) {
    ScopedLock lock(lock_);
    if (index < 0 || index >= int(entries_.size())) return false;
    *out = entries_[size_t(index)].info.monitor;
    return true;
}

int MonitorList::Find(uintptr_t monitor) {
    ScopedLock lock(lock_);
    // Searches from the end, so with equal monitors at 0 and 2 the result is 2.
    for (int i = int(entries_.size()) - 1; i >= 0; --i)
        if (entries_[size_t(i)].monitor == monitor) return i;
    return -1;
}

}  // namespace vireo
