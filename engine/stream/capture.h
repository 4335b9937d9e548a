// Capture of what a player plays: the frames as they were read, into a new
// recording (mode 0), or the decoded audio into a WAV (mode 4) or MP3 (mode 5)
// file. Modes 1 to 3 (and any other) are accepted and record nothing: they open
// no file, so nothing is left open or behind by them.
//
// The play thread hands every frame (Record) and the PCM of every played frame
// (RecordAudio) over; the caller's thread starts and stops. The capture lock
// (re-entrant) serialises both, and every write to the file takes it.
//
// A file that cannot be written ends the capture with a log line, complete up to
// the last whole frame or block written; a capture that stops having recorded
// nothing removes the file it created.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/sync.h"

namespace vireo {

class CLS_Player;
class Mp3Encoder;

enum : int { kCaptureFrames = 0, kCaptureWav = 4, kCaptureMp3 = 5 };

// A recording stays below 2 GB by this margin: the frame that would reach
// 2^31 - 10 MB is not written, and the capture stops.
constexpr int64_t kCaptureSizeLimit = int64_t{1} << 31;
constexpr int64_t kCaptureReserve = 10485760;

class CLS_NVSChannelCtrl {
public:
    explicit CLS_NVSChannelCtrl(CLS_Player *player);
    // Stops a running capture (the player is going away).
    virtual ~CLS_NVSChannelCtrl();
    CLS_NVSChannelCtrl(const CLS_NVSChannelCtrl &) = delete;
    CLS_NVSChannelCtrl &operator=(const CLS_NVSChannelCtrl &) = delete;

    // Stops a running capture, then starts one in `mode` into `path`. Always 0:
    // a file that cannot be created is logged and nothing is recorded.
    int Start(const char *path, int mode);
    // 0; -1 in modes 1 and 2, which change nothing.
    int Stop();

    // Mode 0: one whole frame as read (header and payload), of the given type.
    void Record(const uint8_t *frame, uint32_t length, int frameType);
    // Modes 4 and 5: the decoded PCM of a played frame.
    void RecordAudio(const int16_t *pcm, int32_t bytes);

    int Mode();
    bool IsOpen();
    uint32_t FramesWritten();
    // Tests: the file counts as this many bytes longer than it is, so the size
    // limit can be met without writing gigabytes.
    void SetExtraLengthForTest(int64_t bytes);

private:
    void InitializeRecord(const char *path);
    int StopLocked();
    bool Append(const void *data, size_t n);
    void WriteFailed(const char *where);
    void Discard();
    bool LimitReached(int64_t more) const;

    CLS_Player *player_;
    CriticalSection m_csCapture;
    int m_iMode = kCaptureFrames;
    SharedFile m_File;
    std::string m_Path;
    int64_t m_i64Length = 0;  // bytes written, all of them whole frames or blocks
    int64_t m_i64ExtraLength = 0;
    bool m_bStarted = false;
    uint32_t m_uFramesWritten = 0;
    std::unique_ptr<Mp3Encoder> m_pMp3;
    std::vector<uint8_t> m_Mp3Out;
};

}  // namespace vireo
