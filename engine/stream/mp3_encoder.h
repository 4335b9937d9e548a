// Mono MPEG audio Layer III through Shine, 64 kbit/s. PCM arrives in blocks of
// any length; whole encoder blocks (576 samples at the rates of MPEG-2 and 2.5,
// 1152 at those of MPEG-1) are encoded as soon as they are complete, and the rest
// waits for the next call.
//
// At 8000 Hz a 64 kbit/s frame holds 576 bytes for a single granule, more than
// Shine's bit reservoir handling copes with: its frames come out with lengths
// that no decoder can follow. There the rate drops to 40 kbit/s, the highest at
// which Shine's frames stay whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct shine_global_flags;

namespace vireo {

class Mp3Encoder {
public:
    static constexpr int kBitRate = 64;
    // The rate used at a sample rate: kBitRate where Shine's frames are sound.
    static int BitRateFor(int sampleRate);

    // The player's rate, with -1, 0 and anything above 128000 meaning 8000.
    static int EffectiveRate(int sampleRate);
    // Null when Shine cannot encode at that rate (or has no memory).
    static std::unique_ptr<Mp3Encoder> Create(int sampleRate);

    virtual ~Mp3Encoder();
    Mp3Encoder(const Mp3Encoder &) = delete;
    Mp3Encoder &operator=(const Mp3Encoder &) = delete;

    int SamplesPerBlock() const { return block_; }
    // Appends the MP3 frames of every block the samples complete to `out`.
    void Encode(const int16_t *pcm, size_t samples, std::vector<uint8_t> *out);
    // Encodes what is left (padded with silence to a whole block, so that no
    // sound is lost) and the encoder's last frame.
    void Finish(std::vector<uint8_t> *out);

private:
    struct Closer {
        void operator()(shine_global_flags *s) const;
    };
    Mp3Encoder(shine_global_flags *s, int block);
    void EncodeBlock(int16_t *block, std::vector<uint8_t> *out);

    std::unique_ptr<shine_global_flags, Closer> shine_;
    int block_;
    std::vector<int16_t> pending_;
};

}  // namespace vireo
