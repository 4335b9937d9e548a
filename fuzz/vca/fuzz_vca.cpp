// The content searches as a caller drives them: a short recording whose frames
// carry user data made from the input (target boxes, or raw bytes behind the
// marker), then one search with a region or line record from the input. Whatever
// the records and the frames say, the search returns and the player goes cleanly.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/stream/user_data.h"
#include "tests/core/recording_builder.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

constexpr size_t kPolygon = 288, kLine = 40, kFrames = 8;

uint16_t Le16At(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Boxes of 11 bytes: left, top, right, bottom, direction (16 bits each), then an id.
std::vector<uint8_t> TargetUnit(const uint8_t *p, size_t n) {
    std::vector<TargetBox> boxes;
    for (size_t at = 0; at + 11 <= n && boxes.size() < 20; at += 11) {
        TargetBox t;
        t.left = Le16At(p + at);
        t.top = Le16At(p + at + 2);
        t.right = Le16At(p + at + 4);
        t.bottom = Le16At(p + at + 6);
        t.direction = Le16At(p + at + 8);
        t.id = p[at + 10] % 4;  // few ids, so that targets meet again in the next frame
        boxes.push_back(t);
    }
    return BuildUserDataUnit({TimeItem(1000), TargetsItem(boxes)});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 + kLine) return 0;
    static const bool ready = VQ_CreateSystem() == 0;
    if (!ready) return 0;
    const uint8_t knobs = data[0];
    const bool polygon = knobs & 1;
    // The record: what the input has of it, the rest zero.
    const size_t recordLength = polygon ? kPolygon : kLine;
    std::vector<uint8_t> record(recordLength, 0);
    const size_t taken = std::min(recordLength, size - 1);
    std::memcpy(record.data(), data + 1, taken);
    if (polygon && (knobs & 2)) PutLe32(record.data() + 28, 3 + data[1] % 6);  // a corner count that is used

    test::RecordingBuilder b;
    const uint8_t *rest = data + 1 + taken;
    const size_t restLength = size - 1 - taken;
    const size_t piece = std::max<size_t>(1, restLength / kFrames);
    for (size_t i = 0; i < kFrames; ++i) {
        const size_t at = std::min(restLength, i * piece);
        const size_t n = std::min(piece, restLength - at);
        std::vector<uint8_t> video;
        if (knobs & 4) {
            video.assign(kUserDataMarker, kUserDataMarker + sizeof kUserDataMarker);
            video.insert(video.end(), rest + at, rest + at + n);
        } else {
            video = TargetUnit(rest + at, n);
        }
        if (video.empty()) video.assign(16, 0x11);
        b.Frame(static_cast<uint32_t>(1 + i), i == 0 ? 0 : 1, static_cast<uint32_t>(1000 + 40 * i), 0, video);
    }
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/vireo_fuzz_vca_" + std::to_string(getpid()) + ".sdv";
    b.Write(path);
    const int id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
    unlink(path.c_str());
    if (id < 0) return 0;
    int32_t result = 0;
    const int32_t start = (knobs >> 3) % 4, continueValue = (knobs >> 5) & 1;
    (void)VQ_SearchVCAInfo(id, polygon ? 1 : 2, start, record.data(), static_cast<int32_t>(record.size()),
                           continueValue, &result);
    if (result < 0 || result > static_cast<int32_t>(kFrames)) __builtin_trap();
    VQ_DeletePlayer(id);
    return 0;
}
