// Microphone capture for the application: raw 640-byte PCM blocks to the voice
// callback, and code-3 voice frames (four per block) to the capture callback.
// Both run on Audex's capture thread.
#include <atomic>
#include <cstring>

#include "engine/decode/decoder_manager.h"
#include "vireo/audex.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

constexpr int kCaptureCodec = 3;
constexpr int kQuarterSamples = 80;
constexpr int kFrameBufferBytes = 640;
// The module's audio entries live at this decoder index.
constexpr int kAudioEncoderIndex = 3;

// Atomic because the application sets these from its own threads while the capture thread reads
// them.
std::atomic<VQ_VOICE_CALLBACK> g_VoiceCallback{nullptr};
std::atomic<VQ_AUDIO_CAPTURE_CALLBACK> g_CaptureCallback{nullptr};
std::atomic<void *> g_CaptureUser{nullptr};

const DecoderModuleEntries *AudioEntries() {
    CLS_Decoder *m = DecoderManager();
    if (!m) return nullptr;
    const DecoderBinding &b = m->Binding(kAudioEncoderIndex);
    return b.loaded ? &b.entries : nullptr;
}

// The voice callback gets the block whole, whatever its length. The capture callback gets it in
// quarters of 160 bytes, and an incomplete last quarter is dropped: 640 bytes make four frames,
// 500 bytes make three and leave 20 unused.
void CaptureRoutine(unsigned char *data, int32_t length, void *) {
    if (!data || length <= 0) return;
    if (VQ_VOICE_CALLBACK voice = g_VoiceCallback.load()) voice(data, length);
    VQ_AUDIO_CAPTURE_CALLBACK capture = g_CaptureCallback.load();
    if (!capture) return;
    const DecoderModuleEntries *e = AudioEntries();
    // The encoder is reset once per block, not per quarter, so the frames of one block are coded
    // in sequence.
    if (e && e->AudioEncReset) e->AudioEncReset(kCaptureCodec);
    int16_t quarter[kQuarterSamples];
    for (int q = 0; q < 4 && (q + 1) * kQuarterSamples * 2 <= length; ++q) {
        // Zeroed for each quarter: with no encoder loaded, frame[2] stays 0 and the callback still
        // gets a frame, of four zero bytes.
        uint8_t frame[kFrameBufferBytes] = {};
        std::memcpy(quarter, data + q * kQuarterSamples * 2, sizeof quarter);
        if (e && e->AudioEncEncode) e->AudioEncEncode(quarter, frame, kQuarterSamples);
        // The length to hand over follows from the frame's third byte: 10 there gives 24 bytes.
        // Even 255 gives 514, which stays inside the 640-byte buffer.
        capture(frame, 2 * frame[2] + 4, g_CaptureUser.load());
    }
}

}  // namespace

}  // namespace vireo

using namespace vireo;

extern "C" {

// Mode 0 succeeds without starting anything, and only mode 1 records. The routine is installed
// only once recording has started.
VQ_API int32_t VQ_StartAudioCapture(int32_t, int32_t mode, int32_t) {
    if (mode == 0) return 0;
    if (mode != 1) return -1;
    if (AudexStartRecord(0, 1, 8000, 16) != 0) return -1;
    AudexSetAudioCapCallback(0, CaptureRoutine, nullptr);
    return 0;
}

VQ_API int32_t VQ_StopAudioCapture(int32_t) {
    return AudexStopRecord(0) == 0 ? 0 : -1;
}

VQ_API int32_t VQ_RecordAudio(int32_t start) {
    return start ? VQ_StartAudioCapture(0, 1, 0) : VQ_StopAudioCapture(0);
}

VQ_API int32_t VQ_RegisterNotifyAudioCapture(VQ_AUDIO_CAPTURE_CALLBACK callback, void *user) {
    // The user pointer goes in before the callback, so a capture thread that sees a first
    // registration also finds its pointer.
    g_CaptureUser = user;
    g_CaptureCallback = callback;
    return 0;
}

VQ_API int32_t VQ_RegisterNotifyGetVoice(VQ_VOICE_CALLBACK callback) {
    g_VoiceCallback = callback;
    AudexSetAudioCapCallback(0, CaptureRoutine, nullptr);
    return 0;
}

}  // extern "C"
