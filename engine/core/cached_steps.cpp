#include "engine/core/cached_steps.h"

#include <cstring>

#include "engine/core/file_player.h"
#include "engine/core/play_thread.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/capture.h"
#include "engine/stream/frame_cipher.h"
#include "engine/video/display_pipeline.h"

namespace vireo {

namespace {

const DecoderBinding *LoadedBinding(const CLS_Player *p) {
    CLS_Decoder *m = DecoderManager();
    if (!m || static_cast<unsigned>(p->m_Dec.m_iDecoderIndex) >= kDecoderIndexCount) return nullptr;
    const DecoderBinding &b = m->Binding(p->m_Dec.m_iDecoderIndex);
    return b.loaded ? &b : nullptr;
}

// Whether pictures kept now can stand for decoding later. Frames captured as read
// must be read again, so a running capture turns the cache off; so does a decoder
// whose output after a key frame may still depend on what it was given before.
bool CacheUsable(CLS_Player *p) {
    if (!p->m_pStepBack || (p->m_iPlayMode != 0 && p->m_iPlayMode != 1)) return false;
    if (PictureCacheBudget() == 0) return false;
    if (p->m_pCapture && p->m_pCapture->Mode() == kCaptureFrames && p->m_pCapture->IsOpen()) return false;
    CLS_Decoder *m = DecoderManager();
    return m && DecoderOutputsInDecodingOrder(*m, p->m_Dec);
}

bool HasOverlayText(const DecOut &out) {
    return out.text1[0] || out.text2[0] || out.text3[0];
}

// What reading and decoding the frame did to the player, its picture aside.
void Replay(CLS_Player *p, const CachedFrame &f) {
    p->m_UserData.targetsPresent = false;
    if (f.hasUserData) ApplyUserDataItems(p, f.userData);
    if (f.number == p->m_FirstKey.number) {
        p->m_uFirstTimestamp = f.out.timestamp;
        UserDataFirstKeyFrame(p);
    }
    p->m_uCurTimestamp = f.out.timestamp;
}

void StopRecording(CLS_StepBackCache *c) {
    c->m_bRecording = false;
    c->m_pPass.reset();
    c->m_PassFrames.clear();
}

}  // namespace

bool StepBackFromCache(CLS_Player *p, const FramePos &key, int64_t target) {
    CLS_StepBackCache *c = p->m_pStepBack.get();
    if (!CacheUsable(p)) return false;
    std::shared_ptr<const PictureGroup> g = c->m_Groups.Find(key.offset);
    if (!g || g->keyNumber != key.number || g->width != p->m_iWidth || g->height != p->m_iHeight) return false;
    if (g->keyGeneration != p->m_DecryptKey.Generation()) {
        c->m_Groups.Clear();
        return false;
    }
    // A pending report of the deciphering result belongs to the key frame's reading.
    if (g->enciphered && p->m_lResume.load() != 0) return false;

    // The passes the decoding step would make: from the key frame to the target,
    // again to the frame before while a target yields no picture.
    const uint32_t last = p->m_uLastFrameNum;
    std::vector<size_t> passEnds;
    for (int64_t t = target;;) {
        size_t i = 0;
        while (i < g->frames.size() && g->frames[i]->number != t) {
            if (g->frames[i]->number >= last) return false;
            ++i;
        }
        // Beyond the record; or the key frame itself, whose output depends on what
        // the decoder held before.
        if (i == g->frames.size() || i == 0) return false;
        const CachedFrame &f = *g->frames[i];
        if (f.type == 0 || f.type == 5 || f.number >= last) return false;
        passEnds.push_back(i);
        if (f.out.pictureSize > 0) {
            if (f.picture.empty()) return false;  // decoded, but not kept
            break;
        }
        if (--t < key.number) return false;
    }

    for (size_t pass = 0; pass < passEnds.size(); ++pass) {
        const bool lastPass = pass + 1 == passEnds.size();
        for (size_t i = 0; i <= passEnds[pass] - (lastPass ? 1 : 0); ++i) Replay(p, *g->frames[i]);
    }
    // The shown frame is read for real: the read position, the frame in hand, its
    // deciphering and user data are then those of the decoding step.
    const std::shared_ptr<const CachedFrame> shown = g->frames[passEnds.back()];
    SetPosition(p, shown->offset, kPosMain);
    p->m_uPrevFrameNum = 0;
    const uint8_t *frame;
    uint32_t len = 0, num = 0;
    if (GetOneFrame(p, &frame, &len, &num) != kFrameOk || num != shown->number || len != shown->length ||
        !GateOpen(p)) {
        // The file no longer holds what was recorded.
        c->m_Groups.Clear();
        return false;
    }
    c->m_pShown = shown;
    p->m_Dec.m_DecOut = shown->out;
    p->m_Dec.m_DecOut.picture = const_cast<uint8_t *>(shown->picture.data());
    p->m_iCurFrameNum = num;
    NoteDecodedFrame(p);
    ShowDecodedFrame(p);
    c->m_pBehind = g;
    c->m_iBehindIndex = passEnds.back();
    return true;
}

void BeginStepBackPass(CLS_Player *p, const FramePos &key) {
    CLS_StepBackCache *c = p->m_pStepBack.get();
    if (!c) return;
    StopRecording(c);
    if (!CacheUsable(p)) return;
    auto pass = std::make_shared<PictureGroup>();
    pass->keyOffset = key.offset;
    pass->keyNumber = key.number;
    pass->width = p->m_iWidth;
    pass->height = p->m_iHeight;
    pass->keyGeneration = p->m_DecryptKey.Generation();
    c->m_pPass = std::move(pass);
    c->m_bRecording = true;
}

void NoteStepBackFrame(CLS_Player *p) {
    CLS_StepBackCache *c = p->m_pStepBack.get();
    if (!c || !c->m_bRecording) return;
    const DecOut &out = p->m_Dec.m_DecOut;
    const int state = p->m_iDecryptState;
    const bool first = c->m_PassFrames.empty();
    if (!DecryptAllowsPlaying(state) || HasOverlayText(out) || !p->m_pCurFrame ||
        (first && p->m_i64CurFrameOffset != c->m_pPass->keyOffset)) {
        StopRecording(c);
        return;
    }
    auto f = std::make_shared<CachedFrame>();
    f->number = p->m_uCurFrameNo;
    f->type = FrameType(p->m_pCurFrame, p->m_iVideoMode);
    f->offset = p->m_i64CurFrameOffset;
    f->length = p->m_uCurFrameLen;
    f->record.assign(p->m_pCurFrame, p->m_pCurFrame + p->m_uCurFrameLen);
    f->out = out;
    f->out.pcm = nullptr;
    f->out.pcmLength = 0;
    const bool hasPicture = out.picture && out.pictureSize > 0;
    if (!hasPicture) f->out.pictureSize = 0;
    // The key frame's output is whatever the decoder held before it: not kept.
    if (hasPicture && !first) {
        f->picture.assign(out.picture, out.picture + out.pictureSize);
        f->out.picture = f->picture.data();
    } else {
        f->out.picture = nullptr;
    }
    const size_t header = FrameHeaderSize(p->m_iVideoMode);
    if (f->length > header) f->hasUserData = ParseUserData(f->record.data() + header, f->length - header, &f->userData);
    if (state == kDecryptOk) c->m_pPass->enciphered = true;
    c->m_PassFrames.push_back(std::move(f));
    TrimGroupToBudget(&c->m_PassFrames, PictureCacheBudget());
}

void EndStepBackPass(CLS_Player *p) {
    CLS_StepBackCache *c = p->m_pStepBack.get();
    if (!c || !c->m_bRecording) return;
    std::shared_ptr<PictureGroup> pass = std::move(c->m_pPass);
    std::vector<std::shared_ptr<CachedFrame>> frames = std::move(c->m_PassFrames);
    StopRecording(c);
    // The stream's order is known once its parameter sets have been decoded.
    if (frames.size() < 2 || !CacheUsable(p)) return;
    pass->frames.assign(frames.begin(), frames.end());
    c->m_Groups.Keep(std::move(pass));
}

void CatchUpDecoder(CLS_Player *p) {
    CLS_StepBackCache *c = p->m_pStepBack.get();
    if (!c || !c->m_pBehind) return;
    const std::shared_ptr<const PictureGroup> g = std::move(c->m_pBehind);
    c->m_pBehind.reset();
    const DecoderBinding *b = LoadedBinding(p);
    if (!b) return;
    const int32_t handle = p->m_Dec.m_iDecoderHandle;
    b->entries.ClearBuf(handle);
    for (size_t i = 0; i <= c->m_iBehindIndex && i < g->frames.size(); ++i) {
        const CachedFrame &f = *g->frames[i];
        b->entries.Decode(handle, f.record.data(), static_cast<int32_t>(f.record.size()), &p->m_Dec.m_DecOut);
    }
    c->m_pShown.reset();
}

void ForgetDecoderLag(CLS_Player *p) {
    if (CLS_StepBackCache *c = p->m_pStepBack.get()) c->m_pBehind.reset();
}

void DropPictureCache(CLS_Player *p) {
    if (CLS_StepBackCache *c = p->m_pStepBack.get()) {
        StopRecording(c);
        c->m_Groups.Clear();
    }
}

void DecoderReplaced(CLS_Player *p) {
    if (CLS_StepBackCache *c = p->m_pStepBack.get()) {
        c->m_pBehind.reset();
        DropPictureCache(p);
    }
}

}  // namespace vireo
