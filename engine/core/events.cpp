/*
 * Reports player events to the application by up to four routes: a window message, the play-to-end
 * callback, the common callback and the player's own callback. The first three are registered once
 * for all players, the last is stored in the player. RaiseEvent calls the callbacks directly on
 * the thread that raises the event, so a slow one holds that thread up.
 */
#include "engine/core/events.h"

#include <atomic>

#include "engine/core/slots.h"
#include "platform/window_message.h"

namespace vireo {

namespace {
// Registration stores plain values meant to be set before players raise events;
// atomics keep a late registration from tearing.
std::atomic<VQ_HWND> g_eventWindow{0};
std::atomic<uint32_t> g_eventMessage{VQ_DEFAULT_EVENT_MSG};
std::atomic<VQ_PLAY_TO_END_CALLBACK> g_playToEnd{nullptr};
std::atomic<VQ_EVENT_CALLBACK> g_commonCallback{nullptr};
std::atomic<void *> g_commonUser{nullptr};
}  // namespace

void RaiseEvent(CLS_Player *player, unsigned code) {
    if (!player) return;
    for (int view = 0; view < kMaxViews; ++view) {
        // An event is reported once for each view that exists and is active, so a player with two
        // such views reports it twice, under different ids.
        const PlayerView &v = player->m_View[view];
        if (!v.exists || !v.active) continue;
        // Views of one player lie kMaxPlayers apart: view 0 has the base id itself, view 1 the
        // base plus kMaxPlayers.
        const int id = player->m_iIdBase + kMaxPlayers * view;
        if (VQ_HWND w = g_eventWindow.load()) PostWindowMessage(w, g_eventMessage.load(), id, code);
        if (code == LPARAM_PLAY_END) {
            if (VQ_PLAY_TO_END_CALLBACK cb = g_playToEnd.load()) cb(id);
        }
        if (VQ_EVENT_CALLBACK cb = g_commonCallback.load()) cb(id, code, g_commonUser.load());
        if (player->m_pEventCallBack) player->m_pEventCallBack(id, code, player->m_pEventUser);
    }
}

}  // namespace vireo

using namespace vireo;

extern "C" {

// A window of 0 turns the messages off.
VQ_API void VQ_RegisterEventMsg(VQ_HWND window, uint32_t message) {
    g_eventWindow = window;
    g_eventMessage = message;
}

VQ_API int32_t VQ_RegisterNotifyPlayToEnd(VQ_PLAY_TO_END_CALLBACK callback) {
    g_playToEnd = callback;
    return 0;
}

VQ_API int32_t VQ_RegisterCommonEventCallBackEx(VQ_EVENT_CALLBACK callback, void *user) {
    // Stored before the callback, so that an event raised in between does not call a newly set
    // callback without its user pointer.
    g_commonUser = user;
    g_commonCallback = callback;
    return 0;
}

VQ_API int32_t VQ_RegisterCommonEventCallBack_V4(int32_t id, VQ_EVENT_CALLBACK callback, void *user) {
    CLS_Player *p = PlayerOf(id);
    if (!p) return -1;
    p->m_pEventUser = user;
    p->m_pEventCallBack = callback;
    return 0;
}

}  // extern "C"
