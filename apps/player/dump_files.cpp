/*
 * Writes the engine's decoded and captured frames to raw files. The static callbacks get their
 * object back from the user pointer, take the lock and append. The decoded files are opened by
 * their first frame, while captured frames are dropped unless OpenCapture succeeded beforehand. A
 * changed folder takes effect at the next opening, not for a file already open.
 */
#include "apps/player/dump_files.h"

#include <QFile>

namespace {

std::string Native(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace

void DumpFiles::SetDecodedFolder(const QString &folder) {
    std::lock_guard g(m_lock);
    // File names are appended directly to the folder, so it must end with a slash.
    m_decodedFolder = Native(folder);
}

void DumpFiles::SetCaptureFolder(const QString &folder) {
    std::lock_guard g(m_lock);
    m_captureFolder = Native(folder);
}

void DumpFiles::CloseDecoded() {
    std::lock_guard g(m_lock);
    m_video.reset();
    m_audio.reset();
    // Clearing the flags lets the next frame try to open its file again, even after an earlier
    // failure.
    m_videoFailed = m_audioFailed = false;
}

bool DumpFiles::OpenCapture() {
    std::lock_guard g(m_lock);
    m_capture.reset(std::fopen((m_captureFolder + "AudioCap.pcm").c_str(), "wb"));
    return m_capture != nullptr;
}

void DumpFiles::CloseCapture() {
    std::lock_guard g(m_lock);
    m_capture.reset();
}

bool DumpFiles::CaptureOpen() const {
    std::lock_guard g(m_lock);
    return m_capture != nullptr;
}

void DumpFiles::Append(File &file, const std::string &path, const uint8_t *data, int32_t size) {
    // The caller holds the lock. Mode "wb" empties an existing file, but only on the first frame
    // after a close, as later frames find the file open.
    if (!file) file.reset(std::fopen(path.c_str(), "wb"));
    if (file && data && size > 0) std::fwrite(data, 1, static_cast<size_t>(size), file.get());
}

int32_t DumpFiles::OnDecodedFrame(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info,
                                  void *user) {
    auto *self = static_cast<DumpFiles *>(user);
    if (!self || !info) return 0;
    std::lock_guard g(self->m_lock);
    // A file that cannot be opened is tried once until the dumps are closed.
    if (info->kind == 1 && !self->m_videoFailed) {
        Append(self->m_video, self->m_decodedFolder + "DecVideo.yuv", data, size);
        // The handle stays null only when the opening failed, so a short write does not set this
        // flag.
        self->m_videoFailed = !self->m_video;
    } else if (info->kind == 0 && !self->m_audioFailed) {
        Append(self->m_audio, self->m_decodedFolder + "DevAudio.pcm", data, size);
        self->m_audioFailed = !self->m_audio;
    }
    return 0;
}

void DumpFiles::OnCapturedFrame(const uint8_t *frame, int32_t length, void *user) {
    auto *self = static_cast<DumpFiles *>(user);
    if (!self) return;
    std::lock_guard g(self->m_lock);
    if (self->m_capture && frame && length > 0)
        std::fwrite(frame, 1, static_cast<size_t>(length), self->m_capture.get());
}
