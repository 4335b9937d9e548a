/*
 * Decodes the audio blocks carried in a frame record to PCM, and encodes PCM for the two exported
 * calls. Both directions go through one table of codec functions, which CreateAudioCodecTable has
 * to set up first; without it decoding yields 0 bytes and encoding returns an error. The codec
 * code picks either the voice functions or the AMR ones.
 */
#include "engine/decode/h264/audio_codec_table.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/sync.h"
#include "vireo/h264module.h"

namespace vireo::h264 {

namespace {

constexpr int kAudioBlockLimit = 30;
constexpr int kAudioBlockBytes = 1280;
constexpr int kMaxSamplesPerFrame = 640;
constexpr int kAmrSamples = 160;
constexpr int kAmrEncodeMode = 7;

struct VoiceEntries {
    int32_t (*encReset)(HI_VOICE_STATE *, int32_t) = nullptr;
    int32_t (*decReset)(HI_VOICE_STATE *, int32_t) = nullptr;
    int32_t (*encode)(HI_VOICE_STATE *, const int16_t *, uint8_t *, int32_t) = nullptr;
    int32_t (*decode)(HI_VOICE_STATE *, const uint8_t *, int16_t *, int32_t *) = nullptr;
};

struct AudioCodecTable {
    bool ready = false;
    // Code 4 has an entry set of its own, bound to the same kit functions.
    VoiceEntries voice4;
    VoiceEntries voice;
    int32_t (*amrEncInit)(void **, int32_t) = nullptr;
    int32_t (*amrDecInit)(void **) = nullptr;
    int32_t (*amrEncExit)(void **) = nullptr;
    int32_t (*amrDecExit)(void **) = nullptr;
    int32_t (*amrEncode)(void *, const int16_t *, uint8_t *, int32_t, int32_t) = nullptr;
    int32_t (*amrDecode)(void *, const uint8_t *, int16_t *, int32_t) = nullptr;
    int32_t (*amrLength)(int32_t) = nullptr;
    const char *(*amrVersion)() = nullptr;

    HI_VOICE_STATE voiceEncoder{};
    void *amrEncoder = nullptr;
    void *amrDecoder = nullptr;
    // In both codes 0 means that no codec has been chosen yet; voice codes start at 1.
    int32_t encoderCode = 0;
    int32_t decoderCode = 0;

    ~AudioCodecTable() {
        // Each AMR state is one allocation of the kit's; the last one goes with the table.
        if (amrEncExit) amrEncExit(&amrEncoder);
        if (amrDecExit) amrDecExit(&amrDecoder);
    }
};

// ModuleLock: serialises the audio of every instance, and guards the table.
std::recursive_mutex g_ModuleLock;
std::unique_ptr<AudioCodecTable> g_Table;

bool IsVoiceCode(int32_t code) {
    return (code >= 1 && code <= 7) || (code >= 35 && code <= 39);
}

uint16_t Le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t *p) {
    // Each byte is widened before its shift, because a top byte of 128 or more moved up by 24
    // would overflow a signed int.
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

const VoiceEntries &EntriesFor(const AudioCodecTable &t, int32_t code) {
    return code == 4 ? t.voice4 : t.voice;
}

}  // namespace

int CreateAudioCodecTable() {
    std::lock_guard<std::recursive_mutex> g(g_ModuleLock);
    // A repeated call keeps the existing table, and with it the codec states in use.
    if (g_Table) return 0;
    std::unique_ptr<AudioCodecTable> t(new (std::nothrow) AudioCodecTable);
    if (!t) return -1;
    t->voice = VoiceEntries{HI_VOICE_EncReset, HI_VOICE_DecReset, HI_VOICE_EncodeFrame, HI_VOICE_DecodeFrame};
    t->voice4 = t->voice;
    t->amrEncInit = AMR_Encode_Init;
    t->amrDecInit = AMR_Decode_Init;
    t->amrEncExit = AMR_Encode_Exit;
    t->amrDecExit = AMR_Decode_Exit;
    t->amrEncode = AMR_Encode_Frame;
    t->amrDecode = AMR_Decode_Frame;
    t->amrLength = AMR_Get_Length;
    t->amrVersion = HI_AMRNB_GetVersion;
    t->ready = true;
    g_Table = std::move(t);
    return 0;
}

void DestroyAudioCodecTable() {
    std::lock_guard<std::recursive_mutex> g(g_ModuleLock);
    g_Table.reset();
}

// Returns the number of PCM bytes written, not samples: two AMR blocks of 160 samples give 640. No
// buffer size is passed, so pcm must have room for kMaxAudioPcmBytes.
int32_t DecodeFrameAudio(InstanceAudio &instance, const uint8_t *frame, int32_t length, int16_t *pcm) {
    if (!frame || length < 32 || !pcm) return 0;
    std::lock_guard<std::recursive_mutex> g(g_ModuleLock);
    AudioCodecTable *t = g_Table.get();
    if (!t || !t->ready) return 0;
    const int count = Le16(frame + 24);
    const int blockSize = Le16(frame + 26);
    const int32_t codec = frame[28];
    // A frame without audio blocks leaves the codec alone, so its codec byte cannot cause a reset.
    // While the codec stays the same, decoder state carries on from frame to frame.
    if (count != 0 && codec != instance.lastCodec) {
        instance.lastCodec = codec;
        if (IsVoiceCode(codec)) {
            if (const auto reset = EntriesFor(*t, codec).decReset) reset(&instance.voice, codec);
            t->decoderCode = codec;
        } else if (codec == HI_VOICE_AMRNB) {
            // A new AMR state replaces the old one, which would otherwise be lost.
            if (t->amrDecExit) t->amrDecExit(&t->amrDecoder);
            if (t->amrDecInit) t->amrDecInit(&t->amrDecoder);
            t->decoderCode = codec;
        }
    }
    if (count == 0 || count > kAudioBlockLimit) return 0;

    // The audio area: from the end of the video to the end of the record.
    const uint64_t frameLength = std::min<uint64_t>(Le32(frame + 4), static_cast<uint64_t>(length));
    // The sum is made in 64 bits because the length read from the record can be close to 4 GB and
    // would wrap in 32.
    const uint64_t audioStart = 32 + static_cast<uint64_t>(Le32(frame + 20));
    uint8_t work[kAudioBlockBytes];
    int16_t samples[HI_VOICE_MAX_SAMPLES];
    int32_t filled = 0;
    for (int i = 0; i < count; ++i) {
        const uint64_t at = audioStart + static_cast<uint64_t>(i) * static_cast<uint64_t>(blockSize);
        // Stops at the first block that does not fit whole. With a frame length of 400, audio from
        // 72 and blocks of 164 bytes, two blocks end at 236 and 400; a third would end at 564 and
        // is not read.
        if (blockSize > kAudioBlockBytes || at + static_cast<uint64_t>(blockSize) > frameLength) break;
        // The decode calls are not told the block's length, so the rest of the buffer is zeroed to
        // keep bytes of the previous block out.
        std::memset(work, 0, sizeof work);
        std::memcpy(work, frame + at, static_cast<size_t>(blockSize));
        if (blockSize < 4) break;
        // A voice block opens with four bytes: 0, 1, the payload length in 16-bit units, 0. A
        // block of 164 bytes has 160 of payload and must carry 80. As that length is one byte,
        // blocks of 516 bytes or more fail here.
        if (codec != HI_VOICE_AMRNB && (work[0] != 0 || work[1] != 1 || work[2] != (blockSize - 4) / 2 || work[3] != 0))
            break;
        int32_t n = 0;
        if (t->decoderCode == HI_VOICE_AMRNB) {
            if (!t->amrDecode || !t->amrDecoder || t->amrDecode(t->amrDecoder, work, samples, 0) != 0) break;
            n = kAmrSamples;
        } else if (t->decoderCode != 0) {
            const auto decode = EntriesFor(*t, t->decoderCode).decode;
            if (!decode) break;
            decode(&instance.voice, work, samples, &n);
        } else {
            break;
        }
        if (n <= 0) break;
        if (filled + 2 * n > kMaxAudioPcmBytes) break;
        // Only this block is left out and the loop goes on; the failures above end it but keep the
        // PCM gathered so far.
        if (n > kMaxSamplesPerFrame) continue;
        std::memcpy(reinterpret_cast<uint8_t *>(pcm) + filled, samples, static_cast<size_t>(2 * n));
        filled += 2 * n;
    }
    return filled;
}

}  // namespace vireo::h264

using namespace vireo::h264;

extern "C" {

VIREO_MODULE_API int32_t AudioEncReset(int32_t codec) {
    std::lock_guard<std::recursive_mutex> g(g_ModuleLock);
    AudioCodecTable *t = g_Table.get();
    if (!t || !t->ready) return -1;
    if (!IsVoiceCode(codec) && codec != HI_VOICE_AMRNB) return -3;
    // Choosing the current codec again does not restart it, so the encoder state runs on.
    if (codec == t->encoderCode) return 0;
    int32_t r;
    if (codec == HI_VOICE_AMRNB) {
        if (!t->amrEncInit) return -2;
        if (t->amrEncExit) t->amrEncExit(&t->amrEncoder);
        r = t->amrEncInit(&t->amrEncoder, 0);
    } else {
        const auto reset = EntriesFor(*t, codec).encReset;
        // Leaves before encoderCode is changed, so the earlier codec stays selected.
        if (!reset) return -2;
        r = reset(&t->voiceEncoder, codec);
    }
    t->encoderCode = codec;
    return r;
}

VIREO_MODULE_API int32_t AudioEncEncode(const int16_t *pcm, uint8_t *frame, int32_t samples) {
    std::lock_guard<std::recursive_mutex> g(g_ModuleLock);
    AudioCodecTable *t = g_Table.get();
    if (!t || !t->ready) return -1;
    // Encoding needs an AudioEncReset first to choose the codec.
    if (t->encoderCode == 0) return -3;
    if (t->encoderCode == HI_VOICE_AMRNB) {
        if (!t->amrEncode) return -2;
        // An AMR frame is always 160 samples: fewer would be read past the caller's PCM.
        if (samples < kAmrSamples) return -1;
        return t->amrEncode(t->amrEncoder, pcm, frame, kAmrEncodeMode, 0);
    }
    // The voice functions get the caller's sample count as it is, and their result is returned
    // unchanged.
    const auto encode = EntriesFor(*t, t->encoderCode).encode;
    if (!encode) return -2;
    return encode(&t->voiceEncoder, pcm, frame, samples);
}

}  // extern "C"
