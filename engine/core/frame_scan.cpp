/*
 * Finds frames in a recording by looking for valid frame headers in windows of raw bytes.
 * ScanWindow does the matching for one window under a ScanRule; the searches around it choose
 * which windows to read and turn a hit's position in the window into a file offset. The first and
 * next key frames are sought forwards, the last frame and the previous key frame backwards, and
 * LocateFrame homes in on a number from an estimate. The file's read position matters to the
 * previous and next searches, which start from it, and the next search also moves it.
 */
#include "engine/core/frame_scan.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

namespace vireo {

// Tests each byte position, since frames have no fixed alignment. With keepGoing the last match in
// the window is returned, otherwise the first. On false, hit is left untouched. At least 32 bytes
// are required even in compact mode, because that many are copied into the hit.
bool ScanWindow(const uint8_t *w, size_t length, const ScanRule &rule, ScanHit *hit) {
    if (length < kFrameHeaderSize) return false;
    const int64_t sync = SyncWordForMode(rule.headerMode);
    if (sync < 0) return false;
    const bool compact = IsCompactMode(rule.headerMode);
    bool found = false;
    for (size_t pos = 0; pos + kFrameHeaderSize <= length; ++pos) {
        const uint8_t *p = w + pos;
        // The cheap sync test first: almost every position fails here.
        if (compact ? (Le32(p) & 0x00FCFFFFu) != 0x00800000u : Le32(p) != static_cast<uint32_t>(sync)) continue;
        if (!IsValidFrameHeader(p, length - pos, rule.headerMode)) continue;
        const int type = FrameType(p, rule.headerMode);
        if (rule.keyOnly && !IsKeyFrameType(type)) continue;
        if (rule.typeZeroOnly && type != 0) continue;
        const uint32_t number = FrameNumber(p, rule.headerMode);
        // Number 0 ends the scan of this window, but a match found earlier still counts.
        if (number == 0) break;
        if (rule.numberBelow != 0 && number >= rule.numberBelow) continue;
        // bytesToEnd is measured from the window's start. With 5000 left there and a header at
        // 4500, a frame of 800 bytes would overrun the remaining 500, so the scan stops and keeps
        // the earlier match.
        if (rule.bytesToEnd > 0 &&
            static_cast<int64_t>(FrameLength(p, rule.headerMode)) > rule.bytesToEnd - static_cast<int64_t>(pos))
            break;
        found = true;
        hit->number = number;
        hit->position = pos;
        std::memcpy(hit->header, p, std::min(kFrameHeaderSize, length - pos));
        if (!rule.keepGoing) break;
    }
    return found;
}

namespace {

void Take(const ScanHit &hit, int64_t windowStart, FramePos *out) {
    out->number = hit.number;
    out->offset = windowStart + static_cast<int64_t>(hit.position);
    std::memcpy(out->header, hit.header, kFrameHeaderSize);
}

}  // namespace

bool GetFirstIFrameInfo(const SharedFile &file, int headerMode, FramePos *out) {
    auto buf = std::make_unique<uint8_t[]>(kScanWindow);
    ScanRule rule;
    rule.headerMode = headerMode;
    rule.keyOnly = true;
    for (int64_t k = 0;; ++k) {
        // The first window skips the file header; later ones start at multiples of the step,
        // counted from the start of the file.
        const int64_t start = k == 0 ? static_cast<int64_t>(kFileHeaderSize) : k * kScanStep;
        const int64_t got = file.ReadAt(start, buf.get(), kScanWindow);
        ScanHit hit;
        if (got > 0 && ScanWindow(buf.get(), static_cast<size_t>(got), rule, &hit)) {
            Take(hit, start, out);
            return true;
        }
        if (got < kScanStep) return false;
    }
}

// Goes back one step at a time and takes the last complete frame of the first window that has one.
bool GetLastFrameInfo(const SharedFile &file, int headerMode, int64_t fileLength, uint32_t firstKeyNumber,
                      FramePos *out) {
    auto buf = std::make_unique<uint8_t[]>(kScanWindow);
    auto scan = [&](int64_t start) {
        ScanRule rule;
        rule.headerMode = headerMode;
        rule.keepGoing = true;
        rule.bytesToEnd = fileLength - start;
        const int64_t got = file.ReadAt(start, buf.get(), kScanWindow);
        ScanHit hit;
        if (got <= 0 || !ScanWindow(buf.get(), static_cast<size_t>(got), rule, &hit)) return false;
        // A last frame numbered below the first key frame is not accepted, and the search moves on
        // to an earlier window.
        if (hit.number < firstKeyNumber) return false;
        Take(hit, start, out);
        return true;
    };
    for (int64_t start = fileLength - kScanStep; start >= 0; start -= kScanStep)
        if (scan(start)) return true;
    // Covers the start of the file when the length is not a multiple of the step, or is less than
    // one step.
    return scan(0);
}

bool GetPrevIFramePos(const ScanSource &src, uint32_t bound, FramePos *out) {
    if (!src.file) return false;
    auto buf = std::make_unique<uint8_t[]>(kScanWindow);
    ScanRule rule;
    rule.headerMode = src.headerMode;
    rule.typeZeroOnly = true;
    // In a ScanRule 0 means no limit, so a bound of 0 must be turned away separately or unrelated
    // frames would match.
    rule.numberBelow = bound;
    rule.keepGoing = true;
    auto scan = [&](int64_t start) {
        const int64_t got = src.file->ReadAt(start, buf.get(), kScanWindow);
        ScanHit hit;
        if (got <= 0 || !ScanWindow(buf.get(), static_cast<size_t>(got), rule, &hit)) return false;
        Take(hit, start, out);
        return true;
    };
    if (bound == 0) return false;  // nothing is numbered below 0
    // Starts one step before the current position without moving it. The result is the last match
    // in the nearest window that has one.
    for (int64_t start = src.file->Tell() - kScanStep; start >= 0; start -= kScanStep)
        if (scan(start)) return true;
    return scan(0);
}

// A key frame exactly at the current position counts as the next one. Returns its offset, -2 when
// data remains beyond what was read, or -3 when there is none or no file.
int64_t FindNextIFramePos(const ScanSource &src) {
    if (!src.file) return -3;
    auto buf = std::make_unique<uint8_t[]>(kScanWindow);
    ScanRule rule;
    rule.headerMode = src.headerMode;
    rule.keyOnly = true;
    const int64_t base = src.file->Tell();
    for (int64_t k = 0;; ++k) {
        const int64_t start = base + k * kScanStep;
        const int64_t got = src.file->ReadAt(start, buf.get(), kScanWindow);
        // The handle is left at the end of the bytes read, even when a frame is found, so callers
        // must seek to the returned offset themselves.
        src.file->Seek(start + std::max<int64_t>(got, 0));
        ScanHit hit;
        if (got > 0 && ScanWindow(buf.get(), static_cast<size_t>(got), rule, &hit))
            return start + static_cast<int64_t>(hit.position);
        // A read shorter than one step means the next window would start past the data. If the
        // file has grown by now, the length exceeds the position and -2 tells the caller that
        // another try may succeed.
        if (got < kScanStep) {
            const int64_t length = src.dataLength ? src.dataLength() : 0;
            return src.file->Tell() < length ? -2 : -3;
        }
    }
}

int64_t LocateFrame(const ScanSource &src, uint32_t target, uint32_t firstKeyNumber, uint32_t lastNumber,
                    uint32_t frameCount) {
    // Returns -1 for arguments that cannot match; frameCount below 1 would also divide by zero in
    // the estimate.
    if (!src.file || frameCount < 1 || target < firstKeyNumber || target > lastNumber) return -1;
    const int64_t length = src.dataLength ? src.dataLength() : 0;
    int64_t lower = 0, upper = length;
    // Assumes frames of about equal size. For 1000000 bytes, 1000 frames, first number 1 and
    // target 251, the search starts at 250000.
    int64_t s = static_cast<int64_t>(static_cast<double>(length) * (target - firstKeyNumber) / frameCount);
    s = std::clamp<int64_t>(s, 0, std::max<int64_t>(length, 0));
    auto buf = std::make_unique<uint8_t[]>(kLocateWindow);
    ScanRule rule;
    rule.headerMode = src.headerMode;
    // Frame numbers that do not increase along the file can send the search back to
    // a start it has read before; from there it would only repeat itself.
    std::set<int64_t> visited;
    int64_t bufStart = -1, bufLength = 0;
    while (s >= lower && s <= upper) {
        if (!visited.insert(s).second) break;
        ScanHit hit;
        bool found = false;
        // A start inside the window already read (with a frame header's room left) finds
        // the same first frame a fresh read would, so stepping frame by frame reads little.
        if (bufStart >= 0 && s >= bufStart && s + static_cast<int64_t>(kFrameHeaderSize) <= bufStart + bufLength) {
            const size_t off = static_cast<size_t>(s - bufStart);
            found = ScanWindow(buf.get() + off, static_cast<size_t>(bufLength) - off, rule, &hit);
        }
        int64_t got = kLocateWindow;
        // A miss in the buffered part is not final, since the next frame may begin beyond the
        // buffer's end, so a full window is read from s.
        if (!found) {
            got = src.file->ReadAt(s, buf.get(), kLocateWindow);
            bufStart = got > 0 ? s : -1;
            bufLength = std::max<int64_t>(got, 0);
            found = got > 0 && ScanWindow(buf.get(), static_cast<size_t>(got), rule, &hit);
        }
        if (!found) {
            // A full window without a frame sends the search forwards; a short read means the end
            // of the data is near, so it goes back.
            s = got == static_cast<int64_t>(kLocateWindow) ? s + kLocateStep : std::max<int64_t>(s - kLocateStep, 0);
            continue;
        }
        const int64_t at = s + static_cast<int64_t>(hit.position);
        if (hit.number == target) return at;
        if (hit.number > target) {
            // The target must lie before this frame. Frames cannot be walked backwards by length,
            // so the search drops back a fixed step and relies on the forward walk.
            upper = std::min(upper, at);
            s = std::max<int64_t>(s - kLocateStep, 0);
        } else {
            lower = std::max(lower, at);
            // Jumps to where the next frame should start: a frame at 5000 of length 1200 leads to
            // 6200.
            s = at + FrameLength(hit.header, src.headerMode);
        }
    }
    return -2;
}

}  // namespace vireo
