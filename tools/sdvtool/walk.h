// A front-to-back walk over every frame of a recording, for the tool's reports.
// Bytes between frames that are not a frame header are reported as damaged regions.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/core/file_format.h"

namespace sdvtool {

struct WalkedFrame {
    int64_t offset;
    const uint8_t *data;  // the whole frame record, valid during the callback
    uint32_t length;
    int mode;  // the file's Header Mode
};

struct WalkResult {
    bool ok = false;  // header read
    std::string error;
    vireo::FileHeader header;
    int64_t fileLength = 0;
    int64_t trailerLength = 0;  // bytes of the mark trailer at the end, 0 if none
};

// Calls onFrame for every frame and onDamage for every run of bytes that is not a
// frame (offset, length); a frame cut by the end of the file is a damaged run.
WalkResult WalkRecording(const std::string &path, const std::function<void(const WalkedFrame &)> &onFrame,
                         const std::function<void(int64_t, int64_t)> &onDamage);

}  // namespace sdvtool
