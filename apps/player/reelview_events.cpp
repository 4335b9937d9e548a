// The engine's events. Its callbacks run on engine threads and only post to
// the window; everything they lead to happens on the window's thread.
#include <QMetaObject>
#include <QPointer>
#include <atomic>

#include "apps/player/dlg_decrypt_key.h"
#include "apps/player/panel_sync.h"
#include "apps/player/play_control.h"
#include "apps/player/player_log.h"
#include "apps/player/reelview_dlg.h"
#include "vireo/vireo.h"

namespace {

// The window the play-to-end callback (which carries no user value) posts to.
std::atomic<CReelviewDlg *> g_window{nullptr};

}  // namespace

void CReelviewDlg::RegisterEngineEvents() {
    g_window = this;
    VQ_RegisterNotifyPlayToEnd(&CReelviewDlg::PlayToEndCallback);
    VQ_RegisterCommonEventCallBackEx(&CReelviewDlg::CommonEventCallback, this);
}

void CReelviewDlg::UnregisterEngineEvents() {
    VQ_RegisterNotifyPlayToEnd(nullptr);
    VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
    g_window = nullptr;
}

void CReelviewDlg::PlayToEndCallback(int32_t id) {
    CReelviewDlg *window = g_window.load();
    if (!window) return;
    // A queued call with the window as context is dropped if the window goes first.
    QMetaObject::invokeMethod(
        window, [window, id] { window->OnPlayToEnd(id); }, Qt::QueuedConnection);
}

int32_t CReelviewDlg::CommonEventCallback(int32_t id, uint32_t code, void *user) {
    auto *window = static_cast<CReelviewDlg *>(user);
    if (!window) return 0;
    int kind = -1;
    switch (code) {
        case 2:
            qCDebug(lcReelview) << "devsdk_KV:CommonEventNotify: LPARAM_NEED_DECRYPT_KEY .";
            kind = 1;
            break;
        case 3:
            qCDebug(lcReelview) << "devsdk_KV:CommonEventNotify: LPARAM_DECRYPT_KEY_FAILED .";
            kind = 2;
            break;
        case 4:
            qCDebug(lcReelview) << "devsdk_KV:CommonEventNotify: LPARAM_DECRYPT_SUCCESS .";
            kind = 3;
            break;
        case 5:
            if (window->m_stream.EndReached()) {
                qCDebug(lcReelview) << "devsdk_KV::CommonEventNotity: LPARAM_STREAM_SEARCH_END_流缓冲区中没有数据了 .";
                QMetaObject::invokeMethod(
                    window, [window, id] { window->OnStreamDry(id); }, Qt::QueuedConnection);
            }
            kind = 0;
            break;
        default: return 0;
    }
    QMetaObject::invokeMethod(
        window, [window, id, kind] { window->OnDecryptEvent(id, kind); }, Qt::QueuedConnection);
    return 0;
}

void CReelviewDlg::OnDecryptEvent(int, int kind) {
    if (kind != 1 && kind != 2) return;
    ShowDecryptDialog();
    SpaceToggle();
}

void CReelviewDlg::ShowDecryptDialog() {
    if (!m_keyDialog) {
        m_keyDialog = new CDlgDecryptKey(this);
        connect(m_keyDialog, &CDlgDecryptKey::Confirmed, this, &CReelviewDlg::OnDecryptConfirmed);
    }
    m_keyDialog->adjustSize();
    m_keyDialog->move(geometry().center() - m_keyDialog->rect().center());
    m_keyDialog->show();
    m_keyDialog->raise();
}

void CReelviewDlg::OnDecryptConfirmed(const QByteArray &password) {
    const PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    if (VQ_SetVideoDecryptKey(s.playerId, password.constData(), static_cast<int32_t>(password.size())) != 0) return;
    SpaceToggle();
    PlayButton();
    emit StateChanged();
}

void CReelviewDlg::OnPlayToEnd(int id) {
    for (int i = 0; i < kPanels; ++i) {
        PanelSlot &s = m_slots[static_cast<size_t>(i)];
        if (s.playerId >= 0 && s.playerId % 128 == id % 128) {
            // On the common timeline a recording's end is only a place: the clock
            // may come back to it, so its player stays.
            if (m_synchronised && m_sync->IsMember(i)) return;
            ResetPanelAfterEnd(s);
            return;
        }
    }
}

void CReelviewDlg::OnStreamDry(int id) {
    if (!m_stream.EndReached()) return;
    for (PanelSlot &s : m_slots) {
        if (s.playerId != id) continue;
        VQ_Stop(id);
        if (VQ_GoBegin(id) == 0) s.speedStep = 5;
        ResetPanelAfterEnd(s);
        m_stream.ClearEnd();
        return;
    }
}
