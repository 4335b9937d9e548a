#include "engine/video/display_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/slots.h"
#include "engine/stream/muxel_binding.h"
#include "engine/video/draw.h"
#include "platform/log.h"

namespace vireo {

namespace {

size_t PictureBytes(const CLS_Player *p) {
    return static_cast<size_t>(std::max(p->m_iWidth, 0)) * static_cast<size_t>(std::max(p->m_iHeight, 0)) * 3 / 2;
}

bool AllocateRing(CLS_Player *p) {
    try {
        p->m_pYUVBuffer.assign(PictureBytes(p) * 3, 0);
    } catch (const std::bad_alloc &) {
        p->m_pYUVBuffer.clear();
        return false;
    }
    p->m_iRingRead = p->m_iRingWrite = 0;
    return true;
}

bool AllocateLastPicture(CLS_Player *p) {
    try {
        p->m_pLastPicture.assign(PictureBytes(p), 0);
    } catch (const std::bad_alloc &) {
        p->m_pLastPicture.clear();
        return false;
    }
    return true;
}

// Re-initialises every view's renderer for the player's present size.
void SizeChange(CLS_Player *p) {
    for (auto &draw : p->m_pDraw) {
        if (!draw) continue;
        ScopedLock g(p->m_csRendererReset);
        draw->ReleaseDisplayObjects();
        draw->InitDraw(p->m_iWidth, p->m_iHeight);
        if (draw->SetupDevice(draw->Window(), draw->MonitorIndex()) == 0) break;
    }
}

// Under DisplayLock: a pending size change rebuilds the renderers and the last picture.
bool HandleSizeChange(CLS_Player *p) {
    SizeChange(p);
    if (!AllocateLastPicture(p)) {
        EngineLog("[CLS_Player::ShowFrame] m_pLastPicture = NULL\n");
        return false;
    }
    return true;
}

void DrawViews(CLS_Player *p, const uint8_t *picture, int slot) {
    for (int v = 0; v < kMaxViews; ++v) {
        CLS_Draw *draw = p->m_pDraw[v].get();
        if (draw && draw->Enabled()) draw->DirectDrawYUV(picture, &p->m_Overlay, p->m_iWidth, p->m_iHeight, slot);
    }
}

int DisplayStep(CLS_Player *p) {
    if (!p->m_bNewPicture) return -1;
    {
        ScopedLock g(p->m_csDisplay);
        if (p->m_bPictureSizeChanged) {
            if (!HandleSizeChange(p)) return -1;
            p->m_bNewPicture = false;
            p->m_bPictureSizeChanged = false;
            return 0;
        }
        if (p->m_pYUVBuffer.empty() || p->m_pLastPicture.empty()) return 0;
        if (p->m_iRingRead != p->m_iRingWrite) {
            const size_t bytes = p->m_pLastPicture.size();
            std::memcpy(p->m_pLastPicture.data(), p->m_pYUVBuffer.data() + bytes * static_cast<size_t>(p->m_iRingRead),
                        bytes);
            p->m_iRingRead = (p->m_iRingRead + 1) % 3;
            p->m_bPictureShown = true;
        }
    }
    Event *events[] = {&p->m_StopEvent, &p->m_Timer[1]};
    Event::WaitAny(events, 2, 100);
    // Until a picture has come out of the ring (none does while the display flag is
    // off) there is nothing to show.
    if (p->m_bPictureShown) DrawViews(p, p->m_pLastPicture.data(), p->m_iIdBase % kMaxPlayers);
    return 0;
}

}  // namespace

bool InitialVShowParam(CLS_Player *p, VQ_HWND window, bool withRing) {
    bool ok = AllocateLastPicture(p);
    if (!ok) EngineLog("[CLS_Player::InitialVShowParam] [malloc] failed - 2\n");
    if (ok && withRing && !AllocateRing(p)) {
        EngineLog("[CLS_Player::InitialVShowParam] [malloc2] failed - 2\n");
        ok = false;
    }
    if (!ok) {
        std::vector<uint8_t>().swap(p->m_ReadBuffer);
        return false;
    }
    p->m_Overlay.playRectMask = 1;
    // Without a window there is nothing to draw into: pictures still pass the ring.
    if (window == 0) return true;
    if (!p->m_pDraw[0]) p->m_pDraw[0] = std::make_unique<CLS_Draw>();
    CLS_Draw &draw = *p->m_pDraw[0];
    draw.InitDraw(p->m_iWidth, p->m_iHeight);
    draw.SetupDevice(window, draw.MonitorIndex());  // a failed set-up retries at the first draw
    draw.SetEnabled(true);
    p->m_View[0].window = window;
    return true;
}

int ShowFrame(CLS_Player *p) {
    const DecOut &out = p->m_Dec.m_DecOut;
    if (out.pictureSize <= 0 || !out.picture) return -1;
    {
        ScopedLock g(p->m_csDisplay);
        EnsurePacker(p);
        TakeOverlayTexts(&p->m_Overlay, out);
        if (p->m_pYUVBuffer.empty() && !AllocateRing(p)) {
            EngineLog("[CLS_Player::ShowFrame] m_pYUVBuffer = NULL , return -1\n");
            return -1;
        }
        const int waiting = (p->m_iRingWrite - p->m_iRingRead + 3) % 3;
        if (p->m_iDisplay && waiting < 2) {
            const size_t bytes = PictureBytes(p);
            // A picture smaller than the player's size (a stream that lied in its
            // header) is copied as far as it goes.
            const size_t n = std::min(bytes, static_cast<size_t>(out.pictureSize));
            std::memcpy(p->m_pYUVBuffer.data() + bytes * static_cast<size_t>(p->m_iRingWrite), out.picture, n);
            p->m_iRingWrite = (p->m_iRingWrite + 1) % 3;
        }
        p->m_bNewPicture = true;
    }
    DeliverVideoCallbacks(p);
    return 0;
}

void DisplayThread(CLS_Player *p) {
    while (!p->m_bStop) {
        if (DisplayStep(p) != 0) p->m_StopEvent.Wait(1);
    }
    if (p->m_iKeepLastPicture & 1) BlackPicture(p);
}

void BlackPicture(CLS_Player *p) {
    HideOverlayTexts(&p->m_Overlay);
    ScopedLock g(p->m_csDisplay);
    if (p->m_pLastPicture.empty()) return;
    if (p->m_bPictureSizeChanged) {
        if (!HandleSizeChange(p)) return;
        p->m_bPictureSizeChanged = false;
    }
    const size_t luma = static_cast<size_t>(p->m_iWidth) * static_cast<size_t>(p->m_iHeight);
    std::fill(p->m_pLastPicture.begin(), p->m_pLastPicture.begin() + static_cast<long>(luma), 0);
    std::fill(p->m_pLastPicture.begin() + static_cast<long>(luma), p->m_pLastPicture.end(), 128);
    DrawViews(p, p->m_pLastPicture.data(), 0);
}

void PictureSizeChanged(CLS_Player *p, int width, int height) {
    ScopedLock g(p->m_csDisplay);
    p->m_iWidth = width;
    p->m_iHeight = height;
    if (!AllocateRing(p)) std::vector<uint8_t>().swap(p->m_pYUVBuffer);
    p->m_bPictureSizeChanged = true;
    p->m_bNewPicture = false;
    p->m_bPictureShown = false;
    // The next shown picture makes a packer of the new size.
    DestroyPacker(p->m_iIdBase % kMaxPlayers);
}

void ReleaseRenderers(CLS_Player *p) {
    ScopedLock g(p->m_csRendererReset);
    for (auto &draw : p->m_pDraw) draw.reset();
}

}  // namespace vireo

using namespace vireo;

extern "C" VQ_API int32_t VQ_RefreshPlay(int32_t id, int32_t flag, int32_t, int32_t) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    if (flag != 0) return -3;
    BlackPicture(p);
    return 0;
}
