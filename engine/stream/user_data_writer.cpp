// Building KVST units, as a recorder writes them into a frame's video.
#include <algorithm>
#include <cstring>

#include "engine/core/file_format.h"
#include "engine/stream/user_data.h"

namespace vireo {

UserDataItem TimeItem(uint32_t time) {
    UserDataItem item{kItemTime, std::vector<uint8_t>(4)};
    PutLe32(item.data.data(), time);
    return item;
}

UserDataItem TextItem(const void *text, size_t length) {
    const auto *b = static_cast<const uint8_t *>(text);
    // A text over kMaxUserText is still packed, but ParseUserData does not take it.
    return UserDataItem{kItemText, std::vector<uint8_t>(b, b + length)};
}

UserDataItem TargetsItem(const std::vector<TargetBox> &targets) {
    // Sized up front and zero-filled, so the two bytes between direction and id, which the loop
    // does not write, stay 0.
    UserDataItem item{kItemTargets, std::vector<uint8_t>(targets.size() * kVcaItemTargetSize)};
    for (size_t i = 0; i < targets.size(); ++i) {
        uint8_t *t = item.data.data() + i * kVcaItemTargetSize;
        PutLe16(t, targets[i].left);
        PutLe16(t + 2, targets[i].top);
        PutLe16(t + 4, targets[i].right);
        PutLe16(t + 6, targets[i].bottom);
        PutLe16(t + 8, targets[i].direction);
        PutLe32(t + 12, targets[i].id);
    }
    return item;
}

std::vector<uint8_t> BuildUserDataUnit(const std::vector<UserDataItem> &items) {
    // Room for tag, item count and items length; the last two are filled in once the items are in
    // place.
    std::vector<uint8_t> payload(8);
    std::memcpy(payload.data(), "KVST", 4);
    for (const UserDataItem &item : items) {
        const size_t at = payload.size();
        payload.resize(at + 4 + item.data.size());
        // The cast keeps the bits of negative types: -301 is stored as 0xFED3.
        PutLe16(payload.data() + at, static_cast<uint16_t>(item.type));
        PutLe16(payload.data() + at + 2, static_cast<uint16_t>(item.data.size()));
        std::copy(item.data.begin(), item.data.end(), payload.begin() + static_cast<long>(at) + 4);
    }
    PutLe16(payload.data() + 4, static_cast<uint16_t>(items.size()));
    PutLe16(payload.data() + 6, static_cast<uint16_t>(payload.size() - 8));

    std::vector<uint8_t> unit(std::begin(kUserDataMarker), std::end(kUserDataMarker));
    size_t size = payload.size();
    // This is the size before emulation bytes, as ParseUserData counts it. 300 becomes 255, 45;
    // exactly 255 becomes 255, 0, because a byte below 255 must end the run.
    for (; size >= 255; size -= 255) unit.push_back(255);
    unit.push_back(static_cast<uint8_t>(size));
    // Emulation prevention: no start code may appear inside the unit.
    int zeros = 0;
    for (uint8_t b : payload) {
        // Payload 00 00 01 goes out as 00 00 03 01. A plain 3 after two zeros is escaped as well,
        // or ParseUserData would drop it as stuffing.
        if (zeros >= 2 && b <= 3) {
            unit.push_back(3);
            zeros = 0;
        }
        unit.push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
    unit.push_back(0x80);  // rbsp trailing bits
    return unit;
}

}  // namespace vireo
