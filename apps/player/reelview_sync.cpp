// The synchronised panels: every open recording on one wall clock, with the
// common timeline in the transport panel.
#include <QAction>
#include <QDateTime>
#include <QSlider>

#include "apps/player/commands.h"
#include "apps/player/panel_sync.h"
#include "apps/player/play_control.h"
#include "apps/player/reelview_dlg.h"
#include "vireo/vireo.h"

// Switches between separate panels and one common clock. Switching on needs at least one open
// recording; switching off leaves the panels paused where they are.
void CReelviewDlg::ToggleSynchronise() {
    QAction *a = Action(cmd::kSynchronise);
    if (m_synchronised) {
        // Cleared first: while it is false, SyncStatesChanged and RefreshTimeline return at once
        // and cannot overwrite the states set below.
        m_synchronised = false;
        m_sync->Pause();
        m_sync->LeaveAll();
        // Each panel carries on alone from where the common clock left it: paused.
        for (PanelSlot &s : m_slots) {
            if (s.playerId >= 0 && s.sourceKind == kRecordingFile && VQ_Pause(s.playerId) == 0) {
                s.playState = kPaused;
                s.speedStep = 5;
            }
        }
        m_control->ShowTimeline(false);
        if (a) a->setChecked(false);
        LayoutPanels();
        ShowPanelState();
        emit StateChanged();
        return;
    }
    for (int i = 0; i < kPanels; ++i) JoinSync(i);
    if (m_sync->Empty()) {
        // A checkable action flips its own mark when clicked, so the mark is taken back when no
        // recording could join.
        if (a) a->setChecked(false);
        return;
    }
    // Must be set before SyncStatesChanged, which does nothing otherwise.
    m_synchronised = true;
    if (a) a->setChecked(true);
    m_control->ShowTimeline(true);
    LayoutPanels();
    m_sync->SeekToPermille(0);
    m_sync->Play();
    SyncStatesChanged();
}

// May be called for any slot: empty panels, stream and YUV files and existing members are skipped,
// so no panel joins twice.
void CReelviewDlg::JoinSync(int slot) {
    PanelSlot &s = m_slots[static_cast<size_t>(slot)];
    if (s.playerId < 0 || s.sourceKind != kRecordingFile || m_sync->IsMember(slot)) return;
    m_sync->Join(slot, s.playerId, s.path);
}

// Copies the clock's state and speed step into every member panel; panels outside the clock keep
// their own.
void CReelviewDlg::SyncStatesChanged() {
    if (!m_synchronised) return;
    for (int i = 0; i < kPanels; ++i) {
        if (!m_sync->IsMember(i)) continue;
        PanelSlot &s = m_slots[static_cast<size_t>(i)];
        s.playState = m_sync->Running() ? kPlaying : kPaused;
        s.speedStep = m_sync->SpeedStep();
    }
    SetButtonsFromState(Focused());
    RefreshStatus();
    RefreshTimeline();
    emit StateChanged();
}

void CReelviewDlg::RefreshTimeline() {
    if (!m_synchronised) return;
    QSlider *timeline = m_control->TimelineSlider();
    // While the user drags the handle the slider is left alone, but the time text below still
    // moves on.
    if (!timeline->isSliderDown()) timeline->setValue(m_sync->NowPermille());
    // The instant is shown in UTC without conversion to local time: 1500 gives 1970-01-01
    // 00:00:01.500.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_sync->Now(), Qt::UTC);
    m_control->SetTimelineText(now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}
