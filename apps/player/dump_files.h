// The dump files: decoded pictures and sound ("DecVideo.yuv", "DevAudio.pcm")
// and the microphone's voice frames ("AudioCap.pcm"). The engine's callbacks
// append on its threads; the window opens the folders and closes the files,
// each under the one lock the callbacks take.
#pragma once

#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "vireo/vireo.h"

class DumpFiles {
public:
    DumpFiles() = default;
    DumpFiles(const DumpFiles &) = delete;
    DumpFiles &operator=(const DumpFiles &) = delete;

    void SetDecodedFolder(const QString &folder);
    void SetCaptureFolder(const QString &folder);
    // Decoded frames: opened on the first frame of each kind.
    void CloseDecoded();
    // The capture file is opened when capture starts; false when it cannot be.
    bool OpenCapture();
    void CloseCapture();
    bool CaptureOpen() const;

    // Callbacks for VQ_SetDecCallBack and VQ_RegisterNotifyAudioCapture (user = this).
    static int32_t OnDecodedFrame(int32_t slot, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info,
                                  void *user);
    static void OnCapturedFrame(const uint8_t *frame, int32_t length, void *user);

private:
    struct Closer {
        void operator()(std::FILE *f) const { std::fclose(f); }
    };
    using File = std::unique_ptr<std::FILE, Closer>;
    static void Append(File &file, const std::string &path, const uint8_t *data, int32_t size);

    mutable std::mutex m_lock;
    std::string m_decodedFolder, m_captureFolder;
    File m_video, m_audio, m_capture;
    bool m_videoFailed = false, m_audioFailed = false;
};
