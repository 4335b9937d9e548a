/*
 * Turns mono PCM into MP3 frames with Shine, which takes samples in blocks of a fixed size. Create
 * settles rate and bit rate and opens the encoder; Encode gathers samples in pending_ and encodes
 * each full block; Finish pads the remainder and flushes Shine. Output is appended to the caller's
 * vector, and Finish belongs after the last Encode.
 */
#include "engine/stream/mp3_encoder.h"

#include <cstddef>
#include <new>

extern "C" {
#include <shine/layer3.h>
}

namespace vireo {

int Mp3Encoder::EffectiveRate(int sampleRate) {
    return sampleRate == -1 || sampleRate == 0 || sampleRate > 128000 ? 8000 : sampleRate;
}

int Mp3Encoder::BitRateFor(int sampleRate) {
    return EffectiveRate(sampleRate) == 8000 ? 40 : kBitRate;
}

std::unique_ptr<Mp3Encoder> Mp3Encoder::Create(int sampleRate) {
    const int rate = EffectiveRate(sampleRate);
    // The rate is already effective here; BitRateFor maps it again, which changes nothing.
    const int bitRate = BitRateFor(rate);
    if (shine_check_config(rate, bitRate) < 0) return nullptr;
    shine_config_t config{};
    shine_set_config_mpeg_defaults(&config.mpeg);
    config.wave.channels = PCM_MONO;
    config.wave.samplerate = rate;
    config.mpeg.mode = MONO;
    config.mpeg.bitr = bitRate;
    shine_t s = shine_initialise(&config);
    if (!s) return nullptr;
    const int block = shine_samples_per_pass(s);
    if (block <= 0 || block > SHINE_MAX_SAMPLES) {
        shine_close(s);
        return nullptr;
    }
    std::unique_ptr<Mp3Encoder> e(new (std::nothrow) Mp3Encoder(s, block));
    // No Mp3Encoder took ownership, so the Shine handle has to be closed here.
    if (!e) shine_close(s);
    return e;
}

void Mp3Encoder::Closer::operator()(shine_global_flags *s) const {
    shine_close(s);
}

Mp3Encoder::Mp3Encoder(shine_global_flags *s, int block) : shine_(s), block_(block) {
    pending_.reserve(static_cast<size_t>(block) * 2);
}

Mp3Encoder::~Mp3Encoder() = default;

void Mp3Encoder::EncodeBlock(int16_t *block, std::vector<uint8_t> *out) {
    int written = 0;
    int16_t *channels[1] = {block};
    const unsigned char *data = shine_encode_buffer(shine_.get(), channels, &written);
    // The bytes lie in Shine's own buffer, which the next call reuses, so they are copied at once.
    if (data && written > 0) out->insert(out->end(), data, data + written);
}

void Mp3Encoder::Encode(const int16_t *pcm, size_t samples, std::vector<uint8_t> *out) {
    // Accumulate, encode whole blocks from the front, keep the rest for the next call.
    pending_.insert(pending_.end(), pcm, pcm + samples);
    const size_t block = static_cast<size_t>(block_);
    size_t at = 0;
    // With blocks of 1152, 500 waiting samples and 2000 new ones give two blocks and leave 196.
    for (; pending_.size() - at >= block; at += block) EncodeBlock(pending_.data() + at, out);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
}

void Mp3Encoder::Finish(std::vector<uint8_t> *out) {
    // With nothing waiting, no block of pure silence is added.
    if (!pending_.empty()) {
        pending_.resize(static_cast<size_t>(block_), 0);
        EncodeBlock(pending_.data(), out);
        pending_.clear();
    }
    int written = 0;
    const unsigned char *data = shine_flush(shine_.get(), &written);
    if (data && written > 0) out->insert(out->end(), data, data + written);
}

}  // namespace vireo
