// Finding frames in a recording. Files carry no index, so every position the
// player needs is found by scanning windows of the file for frame headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "engine/core/file_format.h"
#include "platform/file.h"

namespace vireo {

constexpr size_t kScanWindow = 32768;
constexpr int64_t kScanStep = 32736;  // windows overlap by one frame header
constexpr size_t kLocateWindow = 1048576;
constexpr int64_t kLocateStep = 1048544;

struct ScanHit {
    uint32_t number = 0;
    size_t position = 0;  // within the window
    uint8_t header[kFrameHeaderSize] = {};
};

struct ScanRule {
    int headerMode = 21;
    bool keyOnly = false;       // frame types 0 and 5
    bool typeZeroOnly = false;  // frame type exactly 0 (backward search)
    uint32_t numberBelow = 0;   // when non-zero, only frames numbered below it
    bool keepGoing = false;     // the last qualifying frame of the window wins
    int64_t bytesToEnd = 0;     // from the window's start to the end of the file; 0 = not checked
};

// Scans one window. A frame numbered 0 ends the scan with what was found so far;
// so does a frame cut by the end of the file when bytesToEnd is given.
bool ScanWindow(const uint8_t *window, size_t length, const ScanRule &rule, ScanHit *hit);

// Where a scan reads from, and how long the data is now.
struct ScanSource {
    SharedFile *file = nullptr;  // the handle whose position the searches use
    int headerMode = 21;
    std::function<int64_t()> dataLength;
};

struct FramePos {
    uint32_t number = 0;
    int64_t offset = -1;
    uint8_t header[kFrameHeaderSize] = {};
};

// The first key frame, reading windows from the front (88, then k x 32736).
bool GetFirstIFrameInfo(const SharedFile &file, int headerMode, FramePos *out);
// The last complete frame numbered at least firstKeyNumber, reading windows from the back.
bool GetLastFrameInfo(const SharedFile &file, int headerMode, int64_t fileLength, uint32_t firstKeyNumber,
                      FramePos *out);
// The nearest key frame (type 0) before the source's position numbered below `bound`.
bool GetPrevIFramePos(const ScanSource &src, uint32_t bound, FramePos *out);
// The next key frame at or after the source's position: its offset, or -2 (no
// key frame yet, more data may come) or -3 (end of data). The position is left
// where the last read ended.
int64_t FindNextIFramePos(const ScanSource &src);
// The offset of frame `target`, or -1 (out of range) or -2 (not found).
int64_t LocateFrame(const ScanSource &src, uint32_t target, uint32_t firstKeyNumber, uint32_t lastNumber,
                    uint32_t frameCount);

}  // namespace vireo
