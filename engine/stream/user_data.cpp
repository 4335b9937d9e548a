/*
 * Pulls the time, text and targets out of a frame's video and keeps them in the player's
 * UserDataState. ReadFrameUserData parses the bytes behind the frame header into a local
 * UserDataItems, and ApplyUserDataItems copies over just the fields that were read, so older
 * values stay until a later unit replaces them. The times and the present flag are atomics, while
 * the text and the target record change under the lock. TargetsOf turns a stored record into box
 * centres.
 */
#include "engine/stream/user_data.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "engine/core/file_format.h"
#include "engine/core/player.h"
#include "engine/stream/frame_cipher.h"

namespace vireo {

namespace {

const uint8_t *FindMarker(const uint8_t *p, const uint8_t *end) {
    const auto it = std::search(p, end, std::begin(kUserDataMarker), std::end(kUserDataMarker));
    return it == end ? nullptr : it;
}

// Targets item: 16 bytes per target (left, top, right, bottom, direction, 0, id),
// at most 16 targets; anything else leaves the record as it was.
bool ReadTargets(const uint8_t *data, uint32_t n, uint8_t *record) {
    // An n of 0 passes and gives a cleared record with count 0, so an empty item still counts as
    // targets present.
    if (n % kVcaItemTargetSize != 0) return false;
    const size_t count = std::min<size_t>(n / kVcaItemTargetSize, kVcaMaxTargets);
    std::memset(record, 0, kVcaRecordSize);
    PutLe16(record + 4, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        const uint8_t *s = data + i * kVcaItemTargetSize;
        // Targets grow from 16 to 20 bytes here: target 1 moves from item byte 16 to record byte
        // 28, its id from 28 to 44.
        uint8_t *t = record + 8 + i * kVcaTargetSize;
        std::memcpy(t, s, 8);  // left, top, right, bottom
        std::memcpy(t + 12, s + 8, 2);
        std::memcpy(t + 16, s + 12, 4);
    }
    return true;
}

}  // namespace

bool ParseUserData(const uint8_t *payload, size_t size, UserDataItems *out) {
    const uint8_t *end = payload + size;
    const uint8_t *at = FindMarker(payload, end);
    if (!at) return false;
    at += sizeof kUserDataMarker;
    // The SEI payload size: bytes of 255 add up, the first one below ends it.
    uint32_t unitSize = 0;
    for (int i = 0;; ++i) {
        // Five size bytes can reach 1274, beyond kMaxUserDataSize; 255 then 45 means 300.
        if (at == end || i == 5) return false;
        const uint8_t b = *at++;
        unitSize += b;
        if (b < 255) break;
    }
    if (unitSize > kMaxUserDataSize || unitSize < 8) return false;
    uint8_t unit[kMaxUserDataSize];
    uint32_t got = 0;
    int zeros = 0;
    while (got < unitSize) {
        if (at == end) return false;  // cut short: the unit is not all there
        const uint8_t b = *at++;
        // The 3 of 00 00 03 is stuffing and does not count towards got, since unitSize is the size
        // without it.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        unit[got++] = b;
    }
    if (std::memcmp(unit, "KVST", 4) != 0) return false;
    const uint32_t count = Le16(unit + 4);
    const uint32_t itemsLength = Le16(unit + 6);
    if (itemsLength + 8 != unitSize) return false;
    uint32_t pos = 8;
    for (uint32_t i = 0; i < count; ++i) {
        if (pos + 4 > unitSize) break;
        const uint32_t head = Le32(unit + pos);
        // Types are signed: 0xFED3 reads as -301, kItemTime.
        const auto type = static_cast<int16_t>(head & 0xFFFF);
        const uint32_t n = head >> 16;
        if (pos + 4 + n > unitSize) break;
        const uint8_t *data = unit + pos + 4;
        if (type == kItemText) {
            if (n <= kMaxUserText) {
                std::memset(out->text, 0, sizeof out->text);
                std::memcpy(out->text, data, n);
                out->textLength = n;
                out->hasText = true;
            }
        } else if (type == kItemTime) {
            if (n == 4) {
                out->time = Le32(data);
                out->hasTime = true;
            }
        } else if (type == kItemTargets) {
            if (ReadTargets(data, n, out->targets)) out->hasTargets = true;
        } else if (type != kItemSkipped300 && type != kItemSkipped303) {
            break;
        }
        pos += 4 + n;
    }
    return true;
}

void ReadFrameUserData(CLS_Player *p, const uint8_t *frame, uint32_t length) {
    UserDataState &u = p->m_UserData;
    // Cleared ahead of the early returns, so a frame without a unit cannot pass off the last
    // frame's targets as its own.
    u.targetsPresent = false;
    if (!DecryptAllowsPlaying(p->m_iDecryptState)) return;
    const size_t header = FrameHeaderSize(p->m_iVideoMode);
    if (length <= header) return;
    UserDataItems items;
    if (!ParseUserData(frame + header, length - header, &items)) return;
    ApplyUserDataItems(p, items);
}

void ApplyUserDataItems(CLS_Player *p, const UserDataItems &items) {
    UserDataState &u = p->m_UserData;
    if (items.hasTime) {
        u.currentTime = items.time;
        // 0 stands for not set; UserDataFirstKeyFrame later overwrites the value without this
        // test.
        if (u.firstTime == 0) u.firstTime = items.time;
    }
    if (items.hasText || items.hasTargets) {
        ScopedLock g(u.lock);
        if (items.hasText) {
            std::memcpy(u.text, items.text, sizeof u.text);
            u.textLength = items.textLength;
        }
        if (items.hasTargets) std::memcpy(u.targets, items.targets, sizeof u.targets);
    }
    // Raised after the copy, so a reader that sees the flag finds this record already in place.
    if (items.hasTargets) u.targetsPresent = true;
}

void UserDataFirstKeyFrame(CLS_Player *p) {
    p->m_UserData.firstTime = p->m_UserData.currentTime.load();
}

VcaTargets TargetsOf(const uint8_t *record) {
    VcaTargets targets;
    // The cap keeps the loop inside the fixed array of VcaTargets, whatever count the record
    // holds.
    targets.count = std::min<size_t>(Le16(record + 4), kVcaMaxTargets);
    for (size_t i = 0; i < targets.count; ++i) {
        const uint8_t *t = record + 8 + i * kVcaTargetSize;
        // Integer centre: left 100 and right 201 give 150.
        targets.t[i].x = (Le16(t) + Le16(t + 4)) / 2;
        targets.t[i].y = (Le16(t + 2) + Le16(t + 6)) / 2;
        targets.t[i].direction = Le16(t + 12);
        targets.t[i].id = Le32(t + 16);
    }
    return targets;
}

}  // namespace vireo
