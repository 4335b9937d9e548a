// User data that recorders carry in the H.264 video of a frame: a "KVST" unit
// inside an SEI NAL unit of payload type 240, with a wall-clock time, a short text
// and, from our own recorders, the video-analysis targets of the frame.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sync.h"

namespace vireo {

class CLS_Player;

constexpr uint8_t kUserDataMarker[6] = {0x00, 0x00, 0x00, 0x01, 0x06, 0xF0};
constexpr uint32_t kMaxUserDataSize = 1024;
constexpr size_t kMaxUserText = 64;
constexpr size_t kVcaRecordSize = 328;
constexpr size_t kVcaTargetSize = 20;
constexpr size_t kVcaMaxTargets = 16;
constexpr size_t kVcaItemTargetSize = 16;  // one target inside a -302 item

enum : int16_t {
    kItemText = 1,
    kItemSkipped300 = -300,
    kItemTime = -301,
    kItemTargets = -302,
    kItemSkipped303 = -303,
};

// A target as the searches see it: the centre of its box.
struct VcaTarget {
    int x = 0, y = 0;
    uint16_t direction = 0;
    uint32_t id = 0;
};
struct VcaTargets {
    size_t count = 0;
    VcaTarget t[kVcaMaxTargets];
};

// What one KVST unit said. Only the fields whose item was read are set.
struct UserDataItems {
    bool hasTime = false;
    uint32_t time = 0;
    bool hasText = false;
    uint8_t text[kMaxUserText] = {};
    uint32_t textLength = 0;
    bool hasTargets = false;
    uint8_t targets[kVcaRecordSize] = {};  // the 328-byte record
};

// Reads the unit behind the first marker of `payload` (size bytes, emulation
// prevention, tag, count, items). Never reads outside [payload, payload + size).
// False when there is no marker or the unit is malformed as a whole; items read
// before a bad one still count.
bool ParseUserData(const uint8_t *payload, size_t size, UserDataItems *out);

// The user data of one player. The play thread writes; the interface reads.
struct UserDataState {
    std::atomic<uint32_t> currentTime{0};
    std::atomic<uint32_t> firstTime{0};
    std::atomic<bool> targetsPresent{false};  // for the frame in hand
    mutable CriticalSection lock;             // guards the text and the target record
    uint8_t text[kMaxUserText] = {};
    uint32_t textLength = 0;
    uint8_t targets[kVcaRecordSize] = {};
};

// For every frame GetOneFrame returns: clears the present flag of the target
// record, then reads the frame's unit unless its decryption state forbids it.
void ReadFrameUserData(CLS_Player *p, const uint8_t *frame, uint32_t length);
// What ReadFrameUserData does with a unit it read (the present flag aside).
void ApplyUserDataItems(CLS_Player *p, const UserDataItems &items);
// The first key frame was decoded: its user-data time becomes the reference.
void UserDataFirstKeyFrame(CLS_Player *p);
// The targets of a 328-byte record (at most 16).
VcaTargets TargetsOf(const uint8_t *record);

// Building units (sdvtool make, tests).
struct UserDataItem {
    int16_t type = 0;
    std::vector<uint8_t> data;
};
UserDataItem TimeItem(uint32_t time);
UserDataItem TextItem(const void *text, size_t length);
struct TargetBox {
    uint16_t left = 0, top = 0, right = 0, bottom = 0, direction = 0;
    uint32_t id = 0;
};
UserDataItem TargetsItem(const std::vector<TargetBox> &targets);
// The whole SEI NAL unit: marker, size bytes, the KVST payload with emulation
// prevention, the trailing bits.
std::vector<uint8_t> BuildUserDataUnit(const std::vector<UserDataItem> &items);

}  // namespace vireo
