// The decoded-audio callbacks: the PCM of every played frame reaches the
// application with a level record. They run on the play thread without the
// callback lock.
#include "engine/audio/audio_level.h"
#include "engine/audio/audio_output.h"
#include "engine/core/slots.h"

namespace vireo {

// Both extremes start at zero, so a block that never goes above zero reports 0 in level1[0], and
// one that never goes below reports 0 in level1[1]. With no samples the whole record stays at zero
// apart from channels.
VQ_AUDIO_LEVEL AudioLevelOf(const int16_t *pcm, int samples) {
    VQ_AUDIO_LEVEL level{};
    level.channels = 1;
    int peak = 0, trough = 0;
    for (int i = 0; i < samples; ++i) {
        peak = std::max<int>(peak, pcm[i]);
        trough = std::min<int>(trough, pcm[i]);
    }
    // Integer division rounds down: a peak of 16384 gives 150 and 32767 gives 299, while a trough
    // of -32768 gives the full 300.
    level.level1[0] = peak * 300 / 32768;
    level.level1[1] = -trough * 300 / 32768;
    level.flag1 = samples >= 2 && pcm[samples - 1] > pcm[samples - 2] ? 1 : 0;
    return level;
}

void DeliverAudioCallbacks(CLS_Player *p) {
    const VQ_DECAV_CALLBACK av = p->m_pDecAVCallback.load();
    const VQ_DEC_CALLBACK frame = p->m_pDecCallback;
    if (!av && !frame) return;
    const DecOut &out = p->m_Dec.m_DecOut;
    // pcmLength counts bytes and the samples are 16 bits wide, hence the halving.
    const VQ_AUDIO_LEVEL level = AudioLevelOf(out.pcm, out.pcmLength / 2);
    const int32_t slot = p->m_iIdBase % kMaxPlayers;
    const auto *data = reinterpret_cast<const uint8_t *>(out.pcm);
    if (av) {
        // These records and the level are locals, so the pointers in them hold only until the
        // callback returns.
        VQ_DECAV_EXTRA extra{out.timestamp, p->m_iFrameRate, &level};
        VQ_DECAV_INFO info{1, 0, 0, 0, data, out.pcmLength, static_cast<int32_t>(sizeof extra), &extra};
        av(slot, &info);
    }
    if (frame) {
        VQ_AUDIO_LEVEL_REF ref{static_cast<int32_t>(sizeof level), &level};
        VQ_DEC_FRAME_INFO info{0, 0, out.timestamp, 0, p->m_iFrameRate, 0, &ref};
        frame(slot, data, out.pcmLength, &info, p->m_pDecUser);
    }
}

}  // namespace vireo
