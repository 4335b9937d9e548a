/*
 * Sets up and tears down a player, counts its views in use, and copies the format fields of a
 * parsed header to where playback reads them.
 */
#include "engine/core/player.h"

#include "engine/core/cached_steps.h"
#include "engine/core/file_player.h"
#include "engine/stream/capture.h"
#include "engine/stream/stream_state.h"
#include "engine/video/draw.h"

namespace vireo {

CLS_Player::CLS_Player(int slot)
    : m_iIdBase(slot),
      m_pCapture(std::make_unique<CLS_NVSChannelCtrl>(this)),
      m_pStepBack(std::make_unique<CLS_StepBackCache>()) {
    m_View[0].exists = true;
    m_View[0].active = true;
}

CLS_Player::~CLS_Player() {
    // Done in the destructor body, while the members are all still alive; they are destroyed only
    // after it returns.
    TeardownPlayer(this);
}

int CLS_Player::ActiveViewCount() const {
    int n = 0;
    for (const PlayerView &v : m_View) n += (v.exists && v.active) ? 1 : 0;
    return n;
}

void CLS_Player::TakeHeader(const HeaderInfo &info) {
    // Stored first, because h below refers to this copy.
    m_Header = info;
    const FileHeader &h = m_Header.header;
    m_iFrameRate = h.frameRate;
    m_iWidth = h.width;
    m_iHeight = h.height;
    m_iVideoMode = h.headerMode;
    m_uFrameCount = m_Header.frameCount;
    m_iSampleRate = h.audioSampleRate;
    m_iChannels = h.audioChannels;
    m_iBitsPerSample = h.audioBits;
}

}  // namespace vireo
