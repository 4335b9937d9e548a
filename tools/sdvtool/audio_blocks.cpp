/*
 * Turns a WAV file into encoded voice frames that can be interleaved with video. ReadWav extracts
 * the samples, Init takes them over and settles the codec and the frame size, and TakeUntil
 * encodes block after block up to a given sample position, going on where the last call stopped.
 * Init must succeed before TakeUntil, which relies on its block sizes and encoder state. AMR-NB
 * has an encoder of its own, while the other codecs share the HI_VOICE one.
 */
#include "tools/sdvtool/audio_blocks.h"

#include <cstring>

#include "platform/file.h"
#include "vireo/voice.h"

namespace sdvtool {

namespace {

uint16_t Le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t *p) {
    // The top byte is widened to unsigned before the shift, because a value of 128 or more shifted
    // by 24 does not fit an int.
    return static_cast<uint32_t>(p[0] | (p[1] << 8) | (p[2] << 16)) | (static_cast<uint32_t>(p[3]) << 24);
}

// 20 ms per block (the first-sample layout carries one sample more).
int BlockSamples(int codec) {
    return codec == HI_VOICE_IMA ? 161 : 160;
}

}  // namespace

bool ReadWav(const std::string &path, std::vector<int16_t> *samples, std::string *error) {
    vireo::SharedFile f;
    if (!f.Open(path)) {
        *error = "cannot open " + path;
        return false;
    }
    const int64_t size = f.Size();
    std::vector<uint8_t> b(static_cast<size_t>(size > 0 ? size : 0));
    if (size < 12 || f.ReadAt(0, b.data(), b.size()) != size || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
        *error = path + " is not a WAV file";
        return false;
    }
    bool haveFormat = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const uint32_t len = Le32(b.data() + at + 4);
        const uint8_t *body = b.data() + at + 8;
        // Cannot wrap below zero, since the loop condition guarantees the eight header bytes.
        const size_t room = b.size() - at - 8;
        if (std::memcmp(b.data() + at, "fmt ", 4) == 0 && len >= 16 && room >= 16) {
            if (Le16(body) != 1 || Le16(body + 2) != 1 || Le32(body + 4) != 8000 || Le16(body + 14) != 16) {
                *error = path + ": the audio must be 16-bit PCM, one channel, 8000 samples per second";
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(b.data() + at, "data", 4) == 0 && haveFormat) {
            // The stated length is capped by the bytes that are really left, and an odd last byte
            // is dropped: 101 bytes give 50 samples.
            const size_t n = std::min<size_t>(len, room) / 2;
            samples->resize(n);
            std::memcpy(samples->data(), body, n * 2);
            return true;
        }
        // RIFF chunks are padded to an even length, so a chunk of 5 bytes moves on by 8 + 5 + 1 =
        // 14.
        at += 8 + static_cast<size_t>(len) + (len & 1);
    }
    *error = path + " has no PCM data";
    return false;
}

AudioBlocks::~AudioBlocks() {
    AMR_Encode_Exit(&amr_);
}

bool AudioBlocks::Init(int codec, std::vector<int16_t> samples, std::string *error) {
    codec_ = codec;
    samples_ = std::move(samples);
    blockSamples_ = BlockSamples(codec);
    if (codec == HI_VOICE_AMRNB) {
        blockBytes_ = AMR_Get_Length(AMR_MODE_MR122);
        if (AMR_Encode_Init(&amr_, 0) != 0) {
            *error = "the AMR-NB encoder did not start";
            return false;
        }
        return true;
    }
    if (HI_VOICE_EncReset(&voice_, codec) != 0) {
        *error = "audio codec " + std::to_string(codec) + " is not one of 1-7, 21, 35-39";
        return false;
    }
    // The frame size follows from encoding one block.
    std::vector<int16_t> silence(static_cast<size_t>(blockSamples_), 0);
    uint8_t frame[HI_VOICE_MAX_FRAME_BYTES];
    // A separate state encodes the trial block, so that voice_ is still freshly reset when the
    // real audio starts.
    HI_VOICE_STATE probe;
    HI_VOICE_EncReset(&probe, codec);
    if (HI_VOICE_EncodeFrame(&probe, silence.data(), frame, blockSamples_) != 0) {
        *error = "audio codec " + std::to_string(codec) + " cannot frame the audio";
        return false;
    }
    // Byte 2 of a frame counts the 16-bit words after its 4-byte header, so a value of 80 means
    // 164 bytes.
    blockBytes_ = 4 + 2 * frame[2];
    return true;
}

bool AudioBlocks::TakeUntil(int64_t endSample, std::vector<uint8_t> *out, int *count, std::string *error) {
    out->clear();
    *count = 0;
    // The start of a block decides, not its end: with 160-sample blocks and endSample 400, the
    // blocks at 0, 160 and 320 are taken and next_ becomes 480.
    while (next_ < samples_.size() && static_cast<int64_t>(next_) < endSample) {
        // The last block is padded with silence.
        std::vector<int16_t> block(static_cast<size_t>(blockSamples_), 0);
        const size_t n = std::min(block.size(), samples_.size() - next_);
        std::memcpy(block.data(), samples_.data() + next_, n * 2);
        // May pass the end of the samples after a padded block, which is why the loop and Done()
        // compare with the size and do not test for equality.
        next_ += block.size();
        const size_t at = out->size();
        out->resize(at + static_cast<size_t>(blockBytes_));
        int r;
        if (codec_ == HI_VOICE_AMRNB)
            r = AMR_Encode_Frame(amr_, block.data(), out->data() + at, AMR_MODE_MR122, 0);
        else
            r = HI_VOICE_EncodeFrame(&voice_, block.data(), out->data() + at, blockSamples_);
        if (r != 0) {
            *error = "encoding the audio failed";
            return false;
        }
        ++*count;
    }
    return true;
}

}  // namespace sdvtool
