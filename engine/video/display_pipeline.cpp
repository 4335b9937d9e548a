#include "engine/video/display_pipeline.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/slots.h"
#include "engine/stream/muxel_binding.h"
#include "engine/video/display/memory_display.h"
#include "engine/video/draw.h"
#include "platform/log.h"

namespace vireo {

namespace {

// The window of a player made without one, on its own memory display.
constexpr VQ_HWND kOffscreenWindow = 1;

size_t PictureBytes(int width, int height) {
    return static_cast<size_t>(std::max(width, 0)) * static_cast<size_t>(std::max(height, 0)) * 3 / 2;
}
size_t PictureBytes(const CLS_Player *p) {
    return PictureBytes(p->m_iWidth, p->m_iHeight);
}

// Luma 0 and chroma 128 over a picture buffer of any size.
void FillBlack(std::vector<uint8_t> *picture) {
    const size_t luma = picture->size() - picture->size() / 3;
    std::fill(picture->begin(), picture->begin() + static_cast<long>(luma), 0);
    std::fill(picture->begin() + static_cast<long>(luma), picture->end(), 128);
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

// Re-initialises every view's renderer for a new picture size. Never under
// DisplayLock: a draw callback holds its renderer's lock and may take a snapshot,
// which takes DisplayLock.
void SizeChange(CLS_Player *p, int width, int height) {
    for (auto &draw : p->m_pDraw) {
        if (!draw) continue;
        ScopedLock g(p->m_csRendererReset);
        draw->ReleaseDisplayObjects();
        draw->InitDraw(width, height);
        if (draw->SetupDevice(draw->Window(), draw->MonitorIndex()) == 0) break;
    }
}

// The picture is width x height; never drawn under DisplayLock (see SizeChange).
void DrawViews(CLS_Player *p, const uint8_t *picture, int width, int height, int slot) {
    for (int v = 0; v < kMaxViews; ++v) {
        CLS_Draw *draw = p->m_pDraw[v].get();
        if (draw && draw->Enabled()) draw->DirectDrawYUV(picture, &p->m_Overlay, width, height, slot);
    }
}

// m_pLastPicture is written only here, on the display thread, so that it can be
// drawn outside the lock; its size is taken with it, under the lock, because the
// size probe may change the player's size at any moment.
int DisplayStep(CLS_Player *p) {
    if (!p->m_bNewPicture) return -1;
    int width, height;
    bool resized = false;
    {
        ScopedLock g(p->m_csDisplay);
        if (p->m_bBlackPending) {
            FillBlack(&p->m_pLastPicture);
            p->m_bBlackPending = false;
        }
        width = p->m_iWidth;
        height = p->m_iHeight;
        if (p->m_bPictureSizeChanged) {
            if (!AllocateLastPicture(p)) {
                EngineLog("[CLS_Player::ShowFrame] m_pLastPicture = NULL\n");
                return -1;
            }
            p->m_bNewPicture = false;
            p->m_bPictureSizeChanged = false;
            resized = true;
        } else {
            if (p->m_pYUVBuffer.empty() || p->m_pLastPicture.empty()) return 0;
            if (p->m_iRingRead != p->m_iRingWrite) {
                const size_t bytes = p->m_pLastPicture.size();
                std::memcpy(p->m_pLastPicture.data(),
                            p->m_pYUVBuffer.data() + bytes * static_cast<size_t>(p->m_iRingRead), bytes);
                p->m_iRingRead = (p->m_iRingRead + 1) % 3;
                p->m_bPictureShown = true;
            }
        }
    }
    if (resized) {
        SizeChange(p, width, height);
        return 0;
    }
    Event *events[] = {&p->m_StopEvent, &p->m_Timer[1]};
    Event::WaitAny(events, 2, 100);
    // Until a picture has come out of the ring (none does while the display flag is
    // off) there is nothing to show.
    if (p->m_bPictureShown) DrawViews(p, p->m_pLastPicture.data(), width, height, p->m_iIdBase % kMaxPlayers);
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
    if (!p->m_pDraw[0]) p->m_pDraw[0] = std::make_unique<CLS_Draw>();
    CLS_Draw &draw = *p->m_pDraw[0];
    VQ_HWND target = window;
    if (window == 0) {
        // Without a window the renderer draws off screen, on a memory display of its
        // own, so that snapshots and draw callbacks work and VQ_ResetPlayWnd can
        // give it a window later.
        auto screen = std::make_shared<display::MemoryDisplay>();
        const int w = std::max<int>(p->m_iWidth, 1), h = std::max<int>(p->m_iHeight, 1);
        screen->AddWindow(kOffscreenWindow, display::Rect{0, 0, w, h}, w, h);
        draw.PinDisplay(std::move(screen));
        target = kOffscreenWindow;
    }
    draw.InitDraw(p->m_iWidth, p->m_iHeight);
    draw.SetupDevice(target, draw.MonitorIndex());  // a failed set-up retries at the first draw
    draw.SetEnabled(true);
    p->m_View[0].window = window;
    return true;
}

int ShowFrame(CLS_Player *p) {
    const DecOut &out = p->m_Dec.m_DecOut;
    if (out.pictureSize <= 0 || !out.picture) return -1;
    // Setting up a packer starts an encoder: not under DisplayLock, which the display
    // thread needs. The size it reads changes only on this thread.
    EnsurePacker(p);
    {
        ScopedLock g(p->m_csDisplay);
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
    int width, height;
    bool resized;
    {
        ScopedLock g(p->m_csDisplay);
        if (p->m_pLastPicture.empty()) return;
        width = p->m_iWidth;
        height = p->m_iHeight;
        resized = p->m_bPictureSizeChanged;
        // The display thread blanks its own last picture, so that it redraws black.
        p->m_bBlackPending = true;
    }
    // Drawn from a picture of our own, outside the lock (see SizeChange); the
    // display thread still handles the size change for its own picture.
    std::vector<uint8_t> black;
    try {
        black.resize(PictureBytes(width, height));
    } catch (const std::bad_alloc &) {
        return;
    }
    FillBlack(&black);
    if (resized) SizeChange(p, width, height);
    DrawViews(p, black.data(), width, height, 0);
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
