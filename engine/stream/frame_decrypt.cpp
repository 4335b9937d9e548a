#include "engine/stream/frame_decrypt.h"

#include "engine/core/events.h"
#include "engine/core/file_player.h"
#include "engine/core/play_thread.h"
#include "engine/core/slots.h"
#include "engine/stream/frame_cipher.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

int Decipher(CLS_Player *p, uint8_t *frame, uint32_t length) {
    return DecipherFrame(frame, length, p->m_iVideoMode, p->m_Dec.m_iDecoderIndex, p->m_DecryptKey);
}

// Bytes of video the frame declares (compact headers declare none apart from the length).
uint32_t VideoLength(const CLS_Player *p, const uint8_t *frame, uint32_t length) {
    const size_t header = FrameHeaderSize(p->m_iVideoMode);
    if (length < header) return 0;
    if (IsCompactMode(p->m_iVideoMode)) return length - static_cast<uint32_t>(header);
    return Le32(frame + 20);
}

}  // namespace

DecryptReport CA_DecryptStreamFrame(CLS_Player *p, uint8_t *frame, uint32_t length) {
    const int r = Decipher(p, frame, length);
    const int previous = p->m_iPrevDecryptState;
    DecryptReport out;
    if (r != kDecryptNotEnciphered) {
        // The resume flag asks for one report after a new key or a play request.
        const bool resume = p->m_lResume.exchange(0) != 0;
        out.report = (resume || r != previous) && !(previous == kDecryptNotEnciphered && r == kDecryptOk);
    }
    // A short frame says too little about the key: the state stands as it was.
    out.state = VideoLength(p, frame, length) < kEncipheredBytes ? previous : r;
    p->m_iDecryptState = out.state;
    p->m_iPrevDecryptState = out.state;
    return out;
}

void CA_DecryptFileFrame(CLS_Player *p, uint8_t *frame, uint32_t length, uint32_t number) {
    const int r = Decipher(p, frame, length);
    p->m_iDecryptState = r;
    bool report = false;
    if (r != kDecryptNotEnciphered) {
        const bool resume = p->m_lResume.exchange(0) != 0;
        report = resume || r != p->m_iPrevDecryptState;
        p->m_iPrevDecryptState = r;
    }
    if (report) EngineTrace(" FrameNo(%d), -----------------------------  Notify -------------------------\n", number);
    if (!DecryptAllowsPlaying(r)) {
        ResetDecoder(p);
        // The key frame at or before this one: play with a new key starts there.
        SetPosition(p, p->m_i64CurFrameOffset, kPosSearch);
        FramePos key;
        const uint32_t bound = number == UINT32_MAX ? number : number + 1;
        if (GetPrevIFramePos(SearchSource(p), bound, &key)) {
            SetPosition(p, key.offset, kPosMain);
            EngineTrace("[CA_DecryptFileFrame] Decrypt Failed, GetPrevIFramePos (%d, %d)\n",
                        static_cast<int>(key.offset), key.number);
        }
        PostIdle(p);
    }
    if (report) RaiseDecryptEvent(p, r);
}

DeferredDecryptEvent::~DeferredDecryptEvent() {
    if (m_Report.report) RaiseDecryptEvent(m_pPlayer, m_Report.state);
}

void RaiseDecryptEvent(CLS_Player *p, int state) {
    switch (state) {
        case kDecryptOk: RaiseEvent(p, LPARAM_DECRYPT_SUCCESS); break;
        case kDecryptNoKey: RaiseEvent(p, LPARAM_NEED_DECRYPT_KEY); break;
        case kDecryptKeyWrong: RaiseEvent(p, LPARAM_DECRYPT_KEY_FAILED); break;
        default: break;
    }
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_SetVideoDecryptKey(int32_t id, const char *key, int32_t length) {
    try {
        CLS_Player *p = PlayerOf(id);
        if (!p) return -1;
        p->m_DecryptKey.Set(reinterpret_cast<const uint8_t *>(key), length);
        // The play thread reports its next deciphering result and lets the
        // gated actions run again.
        p->m_lResume.exchange(1);
        EngineTrace("[CLS_Player::CA_SetDecryptKey] Set Decrypt Key\n");
        return 0;
    } catch (...) {
        return -1;
    }
}

VQ_API int32_t VQ_GetVideoDecryptKey(int32_t id, char *buffer, int32_t size) {
    try {
        CLS_Player *p = PlayerOf(id);
        if (!p || !buffer || size <= 0) return -1;
        return p->m_DecryptKey.Get(reinterpret_cast<uint8_t *>(buffer), size);
    } catch (...) {
        return -1;
    }
}

}  // extern "C"
