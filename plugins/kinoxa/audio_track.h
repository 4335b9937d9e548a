// The output's audio stream: G.711 bytes as they are (AVI), 16-bit PCM (AVI,
// Matroska) or AAC (MP4). Samples are gathered per source frame and written as
// one packet, or in the encoder's frame size.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "plugins/kinoxa/audio_codec.h"
#include "plugins/kinoxa/media_writer.h"

namespace kinoxa {

enum class AudioForm { ALaw, ULaw, Pcm16, Aac };

class AudioTrack {
public:
    // Adds the stream to the writer (before its header is written).
    bool Open(MediaWriter *writer, AudioForm form, int rate, int channels);
    AudioForm form() const { return form_; }
    bool copies() const { return form_ == AudioForm::ALaw || form_ == AudioForm::ULaw; }

    // Coded bytes of the stream's own law (copy forms only).
    void AddCoded(std::span<const uint8_t> bytes);
    // Interleaved samples at the stream's rate and channels.
    bool AddPcm(const int16_t *samples, size_t frames);
    // Writes what has gathered; at the end also what the encoder still holds.
    bool Flush(bool end);

    // Samples per channel written so far.
    int64_t samples() const { return written_; }

private:
    bool WritePending();
    // Writes a packet the encoder finished (AAC form).
    bool WriteEncoded(AVPacket *pkt);

    MediaWriter *writer_ = nullptr;
    int stream_ = -1;
    AudioForm form_ = AudioForm::Pcm16;
    int rate_ = 8000, channels_ = 1;
    std::vector<uint8_t> pending_;  // copy and PCM forms
    AudioEncoder encoder_;          // AAC, and the law of a copy form for samples of other codecs
    bool encoderOpen_ = false;
    int64_t written_ = 0;
    int64_t pendingSamples_ = 0;
};

}  // namespace kinoxa
