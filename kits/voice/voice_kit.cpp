// The framed speech codecs over spandsp: G.711, G.726 in both packings, and
// IMA ADPCM in its DVI4 and first-sample-in-header layouts. The codec state
// lives in the caller's HI_VOICE_STATE, so the kit never allocates.
#define SPANDSP_EXPOSE_INTERNAL_STRUCTURES
#include <spandsp.h>

#include <cstring>
#include <new>

#include "vireo/voice.h"

namespace {

constexpr uint32_t kMagic = 0x43494F56;  // marks a state that went through a reset
constexpr int kHeaderBytes = 4;
// The word count travels in one header byte, frame[2], which sets this ceiling.
constexpr int kMaxWords = 255;

enum class Family { G711A, G711U, Dvi4, G726, Ima };

// What a codec code stands for, worked out once at reset. Only the G.726 branches read bits and
// packing.
struct Codec {
    Family family;
    int bits;     // G.726 code word size
    int packing;  // G.726 packing
};

// Fills *c and returns true for a known code; for an unknown one *c is left unset and must not be
// read.
bool Describe(int32_t code, Codec *c) {
    switch (code) {
        case HI_VOICE_G711A: *c = {Family::G711A, 8, 0}; return true;
        case HI_VOICE_G711U: *c = {Family::G711U, 8, 0}; return true;
        case HI_VOICE_DVI4: *c = {Family::Dvi4, 4, 0}; return true;
        case HI_VOICE_IMA: *c = {Family::Ima, 4, 0}; return true;
        default: break;
    }
    // The G.726 codes must stay consecutive and ordered by rate, because the offset from the first
    // gives the word size: offset 1 is 3 bits, which at 8000 samples a second makes 24000 bit/s.
    if (code >= HI_VOICE_G726_16K && code <= HI_VOICE_G726_40K) {
        *c = {Family::G726, code - HI_VOICE_G726_16K + 2, G726_PACKING_RIGHT};
        return true;
    }
    if (code >= HI_VOICE_G726_16K_MSB && code <= HI_VOICE_G726_40K_MSB) {
        *c = {Family::G726, code - HI_VOICE_G726_16K_MSB + 2, G726_PACKING_LEFT};
        return true;
    }
    return false;
}

struct VoiceState {
    uint32_t magic;
    int32_t code;
    Codec codec;
    union {
        g726_state_t g726;
        ima_adpcm_state_t ima;
    } u;
};
static_assert(sizeof(VoiceState) <= sizeof(HI_VOICE_STATE), "voice state must fit the caller's storage");
static_assert(alignof(VoiceState) <= alignof(HI_VOICE_STATE), "voice state alignment");

VoiceState *StateOf(HI_VOICE_STATE *s) {
    return reinterpret_cast<VoiceState *>(s);
}

// Shared by both directions. A null state or unknown code returns before the storage is touched,
// so an earlier state survives it.
int32_t Reset(HI_VOICE_STATE *state, int32_t code) {
    Codec c;
    if (!state) return HI_VOICE_ERR_PARAM;
    if (!Describe(code, &c)) return HI_VOICE_ERR_CODEC;
    std::memset(state, 0, sizeof *state);
    VoiceState *s = new (state) VoiceState{};
    s->code = code;
    s->codec = c;
    if (c.family == Family::G726) {
        if (!g726_init(&s->u.g726, c.bits * 8000, G726_ENCODING_LINEAR, c.packing)) return HI_VOICE_ERR_CODEC;
    } else if (c.family == Family::Dvi4 || c.family == Family::Ima) {
        if (!ima_adpcm_init(&s->u.ima, IMA_ADPCM_DVI4, 0)) return HI_VOICE_ERR_CODEC;
    }
    // Written last: if a codec init fails, the magic stays 0 and the frame calls refuse the state.
    s->magic = kMagic;
    return HI_VOICE_OK;
}

// Payload words for a sample count, or -1 when the codec cannot frame that many.
int WordsFor(const Codec &c, int32_t samples) {
    if (samples <= 0) return -1;
    int words = -1;
    switch (c.family) {
        case Family::G711A:
        case Family::G711U:
            // Two 8-bit codes fill a 16-bit word: 160 samples make 80 words.
            if (samples % 2 == 0) words = samples / 2;
            break;
        case Family::Dvi4:
            // Four 4-bit codes to a word, and the 8 extra samples stand for the 4-byte header: 160
            // samples make 42 words.
            if (samples % 4 == 0) words = (samples + 8) / 4;
            break;
        case Family::Ima:
            // The first sample sits in the two header words, so counts run 1, 5, 9 and so on: 161
            // samples make 40 + 2 = 42 words.
            if ((samples - 1) % 4 == 0) words = (samples - 1) / 4 + 2;
            break;
        case Family::G726:
            // The codes must end on a word boundary: 160 samples of 3 bits are 480 bits, 30 words.
            if ((samples * c.bits) % 16 == 0) words = samples * c.bits / 16;
            break;
    }
    // For G.711 the longest frame is 510 samples; 512 would need 256 words.
    return words > kMaxWords ? -1 : words;
}

// Samples a payload of `words` words carries, or -1 when it does not suit the codec.
int SamplesFor(const Codec &c, int words) {
    switch (c.family) {
        case Family::G711A:
        case Family::G711U: return words > 0 ? 2 * words : -1;
        // Two words would be the header alone, with no samples. In the IMA case below two words
        // are valid, since that header carries one sample.
        case Family::Dvi4: return words > 2 ? 4 * words - 8 : -1;
        case Family::Ima: return words >= 2 ? 4 * (words - 2) + 1 : -1;
        // Inverse of WordsFor: 30 words at 3 bits give 160 samples, while 31 words leave one bit
        // over and are refused.
        case Family::G726: return words > 0 && (16 * words) % c.bits == 0 ? 16 * words / c.bits : -1;
    }
    return -1;
}

// IMA ADPCM packs the earlier sample of a byte in its low nibble, DVI4 in its high one.
void SwapNibbles(uint8_t *p, int n) {
    for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>((p[i] << 4) | (p[i] >> 4));
}

// Lets spandsp code a DVI4 block, then rewrites it: the header gets the first sample low byte
// first, and the code bytes get their nibbles swapped. With one sample only the header is left,
// and the copy and swap handle zero bytes.
void EncodeIma(VoiceState *s, const int16_t *pcm, int32_t samples, uint8_t *payload) {
    ima_adpcm_state_t &st = s->u.ima;
    // The first sample travels whole; the rest are coded from it.
    st.last = pcm[0];
    uint8_t dvi[HI_VOICE_MAX_FRAME_BYTES];
    const int bytes = ima_adpcm_encode(&st, dvi, pcm + 1, samples - 1);
    payload[0] = static_cast<uint8_t>(pcm[0] & 0xFF);
    payload[1] = static_cast<uint8_t>((pcm[0] >> 8) & 0xFF);
    payload[2] = dvi[2];
    payload[3] = 0;
    std::memcpy(payload + 4, dvi + 4, static_cast<size_t>(bytes - 4));
    SwapNibbles(payload + 4, bytes - 4);
}

// Undoes EncodeIma by rebuilding a DVI4 block for spandsp. The header holds the predictor and step
// index, so a fresh local state is enough and a lost frame does not disturb the next.
int DecodeIma(const uint8_t *payload, int bytes, int16_t *pcm) {
    if (payload[2] > 88) return -1;  // no such step index
    // Low byte first: 0x34, 0x12 is 0x1234. The DVI4 header below wants the high byte first.
    const int16_t first = static_cast<int16_t>(payload[0] | (payload[1] << 8));
    uint8_t dvi[HI_VOICE_MAX_FRAME_BYTES];
    dvi[0] = static_cast<uint8_t>((first >> 8) & 0xFF);
    dvi[1] = static_cast<uint8_t>(first & 0xFF);
    dvi[2] = payload[2];
    dvi[3] = 0;
    std::memcpy(dvi + 4, payload + 4, static_cast<size_t>(bytes - 4));
    SwapNibbles(dvi + 4, bytes - 4);
    ima_adpcm_state_t st;
    ima_adpcm_init(&st, IMA_ADPCM_DVI4, 0);
    pcm[0] = first;
    return 1 + ima_adpcm_decode(&st, pcm + 1, dvi, bytes);
}

int DecodeDvi4(const uint8_t *payload, int bytes, int16_t *pcm) {
    // The step table has 89 entries, so a larger index would read past its end.
    if (payload[2] > 88) return -1;
    ima_adpcm_state_t st;
    ima_adpcm_init(&st, IMA_ADPCM_DVI4, 0);
    return ima_adpcm_decode(&st, pcm, payload, bytes);
}

}  // namespace

extern "C" {

HI_VOICE_API int32_t HI_VOICE_EncReset(HI_VOICE_STATE *state, int32_t codec) {
    return Reset(state, codec);
}

HI_VOICE_API int32_t HI_VOICE_DecReset(HI_VOICE_STATE *state, int32_t codec) {
    return Reset(state, codec);
}

// The frame buffer must hold 4 + 2 * words bytes, 164 for 160 samples of G.711. The length is not
// returned; it follows from frame[2]. A rejected sample count leaves the frame unwritten.
HI_VOICE_API int32_t HI_VOICE_EncodeFrame(HI_VOICE_STATE *state, const int16_t *pcm, uint8_t *frame, int32_t samples) {
    if (!state || !pcm || !frame) return HI_VOICE_ERR_PARAM;
    VoiceState *s = StateOf(state);
    if (s->magic != kMagic) return HI_VOICE_ERR_CODEC;
    const int words = WordsFor(s->codec, samples);
    if (words < 0) return HI_VOICE_ERR_PARAM;
    uint8_t *payload = frame + kHeaderBytes;
    switch (s->codec.family) {
        case Family::G711A:
            for (int i = 0; i < samples; ++i) payload[i] = linear_to_alaw(pcm[i]);
            break;
        case Family::G711U:
            for (int i = 0; i < samples; ++i) payload[i] = linear_to_ulaw(pcm[i]);
            break;
        case Family::Dvi4: ima_adpcm_encode(&s->u.ima, payload, pcm, samples); break;
        case Family::Ima: EncodeIma(s, pcm, samples, payload); break;
        case Family::G726: g726_encode(&s->u.g726, payload, pcm, samples); break;
    }
    frame[0] = 0;
    frame[1] = 1;
    // Fits a byte because WordsFor refuses more than kMaxWords.
    frame[2] = static_cast<uint8_t>(words);
    frame[3] = 0;
    return HI_VOICE_OK;
}

// The input length is not passed, so the caller must supply 4 + 2 * frame[2] readable bytes, and
// room in pcm for the decoded samples: up to 2040, from 255 words of 2-bit G.726.
HI_VOICE_API int32_t HI_VOICE_DecodeFrame(HI_VOICE_STATE *state, const uint8_t *frame, int16_t *pcm, int32_t *samples) {
    // Cleared before the checks, so *samples is 0 after any failure.
    if (samples) *samples = 0;
    if (!state || !frame || !pcm || !samples) return HI_VOICE_ERR_PARAM;
    VoiceState *s = StateOf(state);
    if (s->magic != kMagic) return HI_VOICE_ERR_CODEC;
    if (frame[0] != 0 || frame[1] != 1 || frame[3] != 0) return HI_VOICE_ERR_FRAME;
    const int words = frame[2];
    const int expected = SamplesFor(s->codec, words);
    if (expected < 0) return HI_VOICE_ERR_FRAME;
    const uint8_t *payload = frame + kHeaderBytes;
    const int bytes = 2 * words;
    int got = 0;
    switch (s->codec.family) {
        case Family::G711A:
            for (int i = 0; i < bytes; ++i) pcm[i] = alaw_to_linear(payload[i]);
            got = bytes;
            break;
        case Family::G711U:
            for (int i = 0; i < bytes; ++i) pcm[i] = ulaw_to_linear(payload[i]);
            got = bytes;
            break;
        case Family::Dvi4: got = DecodeDvi4(payload, bytes, pcm); break;
        case Family::Ima: got = DecodeIma(payload, bytes, pcm); break;
        case Family::G726: got = g726_decode(&s->u.g726, pcm, payload, bytes); break;
    }
    // Also catches the -1 of a bad step index. pcm may already be partly written here, so use it
    // only on HI_VOICE_OK.
    if (got != expected) return HI_VOICE_ERR_FRAME;
    *samples = got;
    return HI_VOICE_OK;
}

HI_VOICE_API const char *HI_VOICE_GetVersion(void) {
    return "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.0";
}

}  // extern "C"
