/*
 * Gives each player an Audex player and feeds it decoded PCM. A player gets its output on the
 * first VQ_PlayAudio or when a new file header arrives, and a negative m_iAudioOutId means it has
 * none. AudioStep then passes each decoded block to the output, the callbacks, the capture and the
 * packer in turn. The m_iAudioOn switch governs only what is heard, so the other consumers work
 * with the sound off.
 */
#include "engine/audio/audio_output.h"

#include <atomic>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/stream/capture.h"
#include "engine/stream/muxel_binding.h"
#include "platform/log.h"
#include "vireo/audex.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

constexpr int kBlockUnit = 320;
std::atomic<int> g_EngineAudexStarts{0};

}  // namespace

void StartEngineAudio() {
    AudexStartup();
    ++g_EngineAudexStarts;
}

// The exchange takes the count and zeroes it in one step, so a second stop finds nothing left to
// clean up.
void StopEngineAudio() {
    // Every start-up the engine made is matched, so capture and players end with it.
    for (int n = g_EngineAudexStarts.exchange(0); n > 0; --n) AudexCleanup();
}

// A sample rate of -1, 0 or above 128000 is replaced by 8000, and the player keeps the
// replacement: 200000 becomes 8000, while 44100 stands.
void InitialAShowParam(CLS_Player *p) {
    ReleaseAudioOutput(p);
    if (p->m_iSampleRate == -1 || p->m_iSampleRate == 0 || p->m_iSampleRate > 128000) p->m_iSampleRate = 8000;
    p->m_iAudioOutId = AudexCreatePlayer(kBlockUnit, p->m_iChannels, p->m_iSampleRate, 16);
    EngineLog("[CLS_Player::InitialAShowParam] AudexCreatePlayer return ID(%d)\n", p->m_iAudioOutId);
}

void ReleaseAudioOutput(CLS_Player *p) {
    if (p->m_iAudioOutId < 0) return;
    // Deleting stops the player and drops its queue; a stop first would only set
    // up a device that is released at once.
    AudexDeletePlayer(p->m_iAudioOutId);
    // Marks the output as gone, so a repeated release does nothing and the next VQ_PlayAudio
    // creates a new one.
    p->m_iAudioOutId = -1;
}

void StopAudioOutput(CLS_Player *p) {
    if (p->m_iAudioOutId >= 0) AudexStopAudio(p->m_iAudioOutId);
}

void PauseAudioOutput(CLS_Player *p) {
    if (!p->m_iAudioOn) return;
    AudexPauseAudio(p->m_iAudioOutId);
    p->m_bAudioPaused = true;
}

// Tests the pause mark rather than m_iAudioOn, so a pause is undone even if the sound was switched
// off in between.
void ResumeAudioOutput(CLS_Player *p) {
    if (!p->m_bAudioPaused) return;
    AudexResumeAudio(p->m_iAudioOutId);
    p->m_bAudioPaused = false;
}

void AudioStep(CLS_Player *p) {
    const DecOut &out = p->m_Dec.m_DecOut;
    if (out.pcmLength <= 0 || !out.pcm) return;
    // Only deciphering states 0 and -3 let the sound through. In any other state the block reaches
    // neither the output nor the callbacks, the capture or the packer.
    const int state = p->m_iDecryptState;
    if (state != 0 && state != -3) return;
    if (p->m_iAudioOn)
        AudexPlayAudio(p->m_iAudioOutId, reinterpret_cast<unsigned char *>(out.pcm), out.pcmLength, nullptr);
    DeliverAudioCallbacks(p);
    // Capture and the program-stream packer take the sound whether or not it is heard.
    p->m_pCapture->RecordAudio(out.pcm, out.pcmLength);
    PackAudio(p);
}

void AudioHeaderChanged(CLS_Player *p) {
    const HeaderInfo info = ApplyReaderRules(ParseFileHeader(p->m_RawHeader));
    p->m_iSampleRate = info.header.audioSampleRate;
    p->m_iChannels = info.header.audioChannels;
    p->m_iBitsPerSample = info.header.audioBits;
    int32_t volume = 0;
    // The volume must be read before InitialAShowParam deletes the old output, and set again after
    // the new one exists. It is kept only when audio is on and Audex can report it.
    const bool keepVolume = p->m_iAudioOn && AudexGetVolume(0, &volume) == 0;
    InitialAShowParam(p);
    if (keepVolume) AudexSetVolume(0, volume);
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_PlayAudio(int32_t id) {
    if (!IsValidId(id)) return -1;
    // The engine's Audex start-up is made once, by VQ_CreateSystem: starting
    // Audex again here would end a microphone capture that is running.
    if (g_EngineAudexStarts.load() == 0) StartEngineAudio();
    // The id was checked first because it selects the lock. The player is looked up under that
    // lock, so two calls for one slot cannot both create an output.
    ScopedLock g(Engine().slotLock[SlotOf(id)]);
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (p->m_iAudioOutId < 0) InitialAShowParam(p);
    p->m_iAudioOn = 1;
    return 0;
}

// The Audex player is stopped but kept, so a later VQ_PlayAudio reuses it.
VQ_API int32_t VQ_StopAudio(int32_t id) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    p->m_iAudioOn = 0;
    StopAudioOutput(p);
    return 0;
}

VQ_API int32_t VQ_SetAudioVolume(int32_t volume) {
    // Only the low 16 bits count: 0x12345 sets 0x2345.
    AudexSetVolume(0, volume & 0xFFFF);
    return 0;
}

VQ_API int32_t VQ_SetAudioVolumn(int32_t volume) {
    return VQ_SetAudioVolume(volume);
}

VQ_API int32_t VQ_SetAudioVolumeEx(int32_t id, int32_t volume) {
    CLS_Player *p = PlayerOf(id);
    if (!p || p->m_iAudioOutId < 0) return -1;
    return AudexSetVolume(p->m_iAudioOutId, volume & 0xFFFF);
}

// The caller's variable is written only when Audex returns 0; on failure it keeps its old value.
VQ_API int32_t VQ_GetAudioVolumeEx(int32_t id, uint16_t *volume) {
    CLS_Player *p = PlayerOf(id);
    if (!p || p->m_iAudioOutId < 0 || !volume) return -1;
    int32_t v = 0;
    const int32_t r = AudexGetVolume(p->m_iAudioOutId, &v);
    if (r == 0) *volume = static_cast<uint16_t>(v & 0xFFFF);
    return r;
}

// The player's own format fields stay as they are, so the next InitialAShowParam, for example
// after a new header, goes back to them.
VQ_API int32_t VQ_SetAudioPlayParam(int32_t id, int32_t channels, int32_t samplesPerSec, int32_t bitsPerSample) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    ReleaseAudioOutput(p);
    p->m_iAudioOutId = AudexCreatePlayer(320, channels, samplesPerSec, bitsPerSample);
    return 0;
}

}  // extern "C"
