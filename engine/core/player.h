// CLS_Player: one player of the engine. This holds the state the engine frame
// needs (identity, kind, views, event callback); playback state joins it as the
// file, stream, decode and display code lands.
#pragma once

#include <cstdint>

#include "platform/sync.h"
#include "vireo/vireo.h"

namespace vireo {

constexpr int kMaxPlayers = 128;
constexpr int kMaxViews = 2;

struct PlayerView {
    bool exists = false;
    bool active = false;
    VQ_HWND window = 0;
};

class CLS_Player {
public:
    explicit CLS_Player(int slot);
    virtual ~CLS_Player();
    CLS_Player(const CLS_Player &) = delete;
    CLS_Player &operator=(const CLS_Player &) = delete;

    int ActiveViewCount() const;

    int m_iIdBase;             // the slot number
    int m_iPlayMode = 0;       // 0 complete file, 1 file of known or growing length, 2 stream
    int m_iSpecialKind = -1;   // -1 ordinary, 0 decode-only file, 1 decode-only stream, 2 raw pictures
    int m_iKeepLastPicture = 1;
    int m_iWidth = 0;
    int m_iHeight = 0;
    PlayerView m_View[kMaxViews];

    VQ_EVENT_CALLBACK m_pEventCallBack = nullptr;
    void *m_pEventUser = nullptr;

    CriticalSection m_csPlayer;  // the player's own lock
};

}  // namespace vireo
