// Playback commands, the transport panel's buttons and sliders, and the
// electronic zoom. Each acts on the focused panel's player; a failing engine
// call leaves the panel and the buttons as they were.
#include <QAction>
#include <QLabel>
#include <algorithm>

#include "apps/player/commands.h"
#include "apps/player/dlg_decrypt_key.h"
#include "apps/player/image_button.h"
#include "apps/player/kv_slider.h"
#include "apps/player/panel_sync.h"
#include "apps/player/play_control.h"
#include "apps/player/playback_panel.h"
#include "apps/player/player_log.h"
#include "apps/player/reelview_dlg.h"
#include "apps/player/texts.h"
#include "vireo/vireo.h"

// Drives playback by pairing engine calls with a record in the panel's slot: player id, play
// state, speed step, sound and zoom. Button handlers call the engine, change the slot when it
// answers 0, then redraw buttons and status from the slot. In synchronised mode most of them hand
// the request to m_sync instead. OnRefreshTimer polls the engine for position and times, and
// m_sliderDrag keeps it from moving a slider the user holds. Slots that lose their player leave
// m_sync first, and a playerId below 0 means the slot is empty.
void CReelviewDlg::OnControl(int control) {
    setFocus();
    switch (control) {
        case CDlgPlayControl::kPlay: PlayButton(); break;
        case CDlgPlayControl::kPause: PauseButton(); break;
        case CDlgPlayControl::kStop: StopButton(); break;
        case CDlgPlayControl::kBackToStart: BackToStart(); break;
        case CDlgPlayControl::kSlower: ChangeSpeed(-1); break;
        case CDlgPlayControl::kFaster: ChangeSpeed(+1); break;
        case CDlgPlayControl::kFastBackward: FastBackward(); break;
        case CDlgPlayControl::kLocateEnd: LocateEnd(); break;
        case CDlgPlayControl::kStepBack: Step(false); break;
        case CDlgPlayControl::kStep: Step(true); break;
        case CDlgPlayControl::kSnapshot: Snapshot(); break;
        case CDlgPlayControl::kSound: SoundButton(); break;
        case CDlgPlayControl::kEZoom: ToggleEZoom(); break;
        case CDlgPlayControl::kOpenFile:
            // The button shows as active for as long as OpenFileCommand runs, and is released once
            // it returns.
            m_control->SetOpenFileActive(true);
            OpenFileCommand();
            m_control->SetOpenFileActive(false);
            break;
        default: break;
    }
    // Sent after every control, even when the handler has sent it already, so receivers must
    // accept repeats.
    emit StateChanged();
}

// Starts or resumes at normal speed, which is step 5. withAudio is set when coming from idle or
// single-frame play; a resume from pause leaves the sound alone. If the engine refuses the sound,
// audioOn is cleared but the start still counts as a success.
bool CReelviewDlg::StartPlay(PanelSlot &s, bool withAudio) {
    if (VQ_Play(s.playerId) != 0) return false;
    s.playState = kPlaying;
    s.speedStep = 5;
    if (withAudio && s.audioOn && VQ_PlayAudio(s.playerId) != 0) s.audioOn = false;
    // The control panel shows the focused slot only, so a start in another slot must not touch it.
    if (&s == &Focused()) m_control->SetSoundOn(s.audioOn);
    return true;
}

// Fast backward counts as playing and a single-frame step as paused. Idle releases both buttons.
void CReelviewDlg::SetButtonsFromState(const PanelSlot &s) {
    m_control->SetPlayPressed(s.playState == kPlaying || s.playState == kFastBackward);
    m_control->SetPausePressed(s.playState == kFramePlay || s.playState == kPaused);
}

void CReelviewDlg::PlayPauseToggle() {
    if (m_synchronised) {
        m_sync->Running() ? m_sync->Pause() : m_sync->Play();
        return;
    }
    PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    bool changed = false;
    switch (s.playState) {
        case kIdle:
        // Both states ask for the sound again, while the resume from pause below does not.
        case kFramePlay: changed = StartPlay(s, true); break;
        case kPlaying:
            if (VQ_Pause(s.playerId) == 0) {
                s.playState = kPaused;
                changed = true;
            }
            break;
        case kPaused: changed = StartPlay(s, false); break;
        default: break;  // fast backward goes on
    }
    // Nothing is redrawn if the engine refused or the panel was in fast backward.
    if (!changed) return;
    SetButtonsFromState(s);
    ApplyVolume(s);
    RefreshStatus();
    emit StateChanged();
}

// A toggle, not a plain pause. OnDecryptConfirmed follows it with PlayButton: a paused panel
// resumes here and PlayButton finds it playing, while a playing one pauses here and PlayButton
// resumes it. Both end up playing.
void CReelviewDlg::SpaceToggle() {
    PauseButton();
    emit StateChanged();
}

void CReelviewDlg::PauseButton() {
    if (m_synchronised) {
        m_sync->Running() ? m_sync->Pause() : m_sync->Play();
        return;
    }
    PanelSlot &s = Focused();
    if (s.playerId < 0) {
        // Without a player there is nothing to pause, so the button is released again.
        m_control->SetPausePressed(false);
        return;
    }
    bool changed = false;
    if (s.playState == kPlaying || s.playState == kFastBackward) {
        if (VQ_Pause(s.playerId) == 0) {
            s.playState = kPaused;
            changed = true;
        }
    } else if (s.playState == kPaused) {
        changed = StartPlay(s, false);
    }
    // Done before the test for a change, so that pressing Pause on an idle panel puts the button
    // back to match the state.
    SetButtonsFromState(s);
    if (!changed) return;
    ApplyVolume(s);
    RefreshStatus();
}

void CReelviewDlg::PlayButton() {
    if (m_synchronised) {
        m_sync->Play();
        return;
    }
    PanelSlot &s = Focused();
    if (s.playerId < 0) {
        m_control->SetPlayPressed(false);
        return;
    }
    // Stays true when the panel already plays or runs backward: no engine call is made and the
    // buttons are just redrawn.
    bool ok = true;
    if (s.playState == kPaused)
        ok = StartPlay(s, false);
    else if (s.playState == kIdle || s.playState == kFramePlay)
        ok = StartPlay(s, true);
    if (ok)
        SetButtonsFromState(s);
    else
        m_control->SetPlayPressed(false);
    ApplyVolume(s);
    RefreshStatus();
}

// Deletes the player rather than halting it, so PlayButton does nothing afterwards until the slot
// gets a new one. Synchronised mode is ended first.
void CReelviewDlg::StopButton() {
    if (m_synchronised) ToggleSynchronise();
    PanelSlot &s = Focused();
    if (s.playerId >= 0) {
        m_sync->Leave(m_focused);
        if (VQ_DeletePlayer(s.playerId) != 0) {
            qCDebug(lcReelview) << "DeletePlayer failed!";
        } else {
            s.playerId = -1;
            s.playState = kIdle;
            // The zoom belonged to the deleted player, so its id must not be used with the next
            // one.
            s.zoomId = -1;
        }
    }
    ShowPanelState();
    if (m_keyDialog) m_keyDialog->hide();
    s.panel->ClearToBlack();
    emit StateChanged();
}

// Works on any slot, which must be a valid index as it is not checked. Returns true only if a
// player was deleted; an empty slot gives false, and so does a refused delete, which keeps the
// player id.
bool CReelviewDlg::ClosePlayer(int slot) {
    PanelSlot &s = m_slots[static_cast<size_t>(slot)];
    if (s.playerId < 0) return false;
    // Leaves before the delete, so that the synchroniser is not left with a player that is gone.
    m_sync->Leave(slot);
    if (VQ_DeletePlayer(s.playerId) != 0) {
        qCDebug(lcReelview) << "DeletePlayer failed!";
        return false;
    }
    s.playerId = -1;
    s.playState = kIdle;
    s.zoomId = -1;
    s.panel->ClearToBlack();
    if (slot == m_focused) ShowPanelState();
    emit StateChanged();
    return true;
}

void CReelviewDlg::Step(bool forward) {
    if (m_synchronised) {
        // The synchroniser takes the direction as a sign: 1 forward, -1 back.
        m_sync->Step(forward ? 1 : -1);
        return;
    }
    PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    if ((forward ? VQ_StepForward(s.playerId) : VQ_StepBackward(s.playerId)) != 0) return;
    // A step leaves the panel in single-frame play, from which PlayButton starts again with sound.
    s.playState = kFramePlay;
    m_control->SetPlayPressed(false);
    m_control->SetPausePressed(true);
    RefreshStatus();
    emit StateChanged();
}

// Moves the speed by delta within steps 1 to 9. The state changes only if the engine accepts, and
// at step 9 a further +1 repeats the call for 9.
void CReelviewDlg::ChangeSpeed(int delta) {
    if (m_synchronised) {
        m_sync->SetSpeed(m_sync->SpeedStep() + delta);
        return;
    }
    PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    // StartPlay resets the step to 5, so a paused panel counts from normal speed: paused at step
    // 8, +1 gives 6 and not 9.
    if ((s.playState == kFramePlay || s.playState == kPaused) && !StartPlay(s, false)) return;
    const int step = std::clamp(s.speedStep + delta, 1, 9);
    const geometry::SpeedCall call = geometry::SpeedCallFor(step);
    int result = 0;
    // The sign of kind picks the engine call: above 0 fast, below 0 slow, and 0 plain play at
    // normal speed.
    if (call.kind > 0)
        result = VQ_FastForward(s.playerId, call.argument);
    else if (call.kind < 0)
        result = VQ_SlowForward(s.playerId, call.argument);
    else
        result = VQ_Play(s.playerId);
    if (result == 0) {
        s.speedStep = step;
        s.playState = kPlaying;
    }
    SetButtonsFromState(s);
    ApplyVolume(s);
    RefreshStatus();
}

void CReelviewDlg::FastBackward() {
    PanelSlot &s = Focused();
    if (m_synchronised || s.playerId < 0) return;
    // A halted panel is set playing first. If the engine then refuses to run backward, the panel
    // stays in kPlaying and the buttons show that.
    if ((s.playState == kFramePlay || s.playState == kPaused) && !StartPlay(s, false)) return;
    if (VQ_FastBackward(s.playerId) == 0) s.playState = kFastBackward;
    SetButtonsFromState(s);
    ApplyVolume(s);
    RefreshStatus();
}

void CReelviewDlg::LocateEnd() {
    if (m_synchronised) {
        // The clock is paused before it is sent to the end, 1000 permille, matching the single
        // player, which is marked paused there too.
        m_sync->Pause();
        m_sync->SeekToPermille(1000);
        return;
    }
    PanelSlot &s = Focused();
    if (s.playerId < 0 || VQ_GoEnd(s.playerId) != 0) return;
    s.playState = kPaused;
    s.speedStep = 5;
    SetButtonsFromState(s);
    RefreshStatus();
    emit StateChanged();
}

void CReelviewDlg::BackToStart() {
    if (m_synchronised) {
        m_sync->SeekToPermille(0);
        return;
    }
    SeekPercent(0);
    // Without a player SeekPercent does nothing, and this resets the control panel.
    ShowPanelState();
    emit StateChanged();
}

// A seek that succeeds marks the panel as playing at normal speed, even if it was paused. There is
// no return value, so callers redraw the buttons from the slot, which a failed seek leaves alone.
void CReelviewDlg::SeekPercent(int percent) {
    PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    const int target = geometry::SeekTarget(percent, VQ_GetFrameCount(s.playerId));
    if (VQ_SeekEx(s.playerId, target) != 0) return;
    s.playState = kPlaying;
    s.speedStep = 5;
}

// audioOn changes only when the engine agrees, and the button is then set from it, so a refused
// call puts the button back.
void CReelviewDlg::SoundButton() {
    PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    if (s.audioOn) {
        if (VQ_StopAudio(s.playerId) == 0) s.audioOn = false;
    } else if (VQ_PlayAudio(s.playerId) == 0) {
        s.audioOn = true;
        ApplyVolume(s);
    }
    m_control->SetSoundOn(s.audioOn);
}

void CReelviewDlg::OnSliderDown(QPoint global) {
    // From here until OnSliderUp the refresh timer leaves the slider where the user holds it.
    m_sliderDrag = true;
    CLS_KVSliderCtrl *slider = m_control->PositionSlider();
    const int percent = slider->PercentAt(slider->mapFromGlobal(global).x());
    qCDebug(lcReelview, "OnSliderLBtnDown--->iPos = %d", percent);
    // A press outside the track is ignored here, whereas OnSliderUp clamps it: 104 moves nothing
    // on the press but seeks to 100 on release.
    if (percent >= 0 && percent <= 100) slider->setValue(percent);
}

void CReelviewDlg::OnSliderDragged(int percent) {
    PanelSlot &s = Focused();
    // Seeks only while the button is held, so a call that does not stem from a drag has no effect.
    if (!m_sliderDrag || s.playerId < 0 || m_synchronised) return;
    qCDebug(lcReelview, "CPlaybackDlg::OnSldVideoChanged()--->iPos = %d", percent);
    // One seek per move: the window never waits on the engine, and the next move
    // seeks again anyway.
    SeekPercent(percent);
    SetButtonsFromState(s);
    ApplyVolume(s);
    RefreshStatus();
}

void CReelviewDlg::OnSliderUp(QPoint global) {
    // The flag goes with the button even without a player, or a later open
    // would find the slider still "held".
    m_sliderDrag = false;
    PanelSlot &s = Focused();
    if (s.playerId < 0 || m_synchronised) return;
    CLS_KVSliderCtrl *slider = m_control->PositionSlider();
    const int percent = std::clamp(slider->PercentAt(slider->mapFromGlobal(global).x()), 0, 100);
    qCDebug(lcReelview, "OnSliderLBtnUp--->iPos = %d", percent);
    slider->setValue(percent);
    SeekPercent(percent);
    SetButtonsFromState(s);
    RefreshStatus();
    emit StateChanged();
}

void CReelviewDlg::OnVolume(int) {
    ApplyVolume(Focused());
}

void CReelviewDlg::ApplyVolume(PanelSlot &s) {
    // Scales the control's volume for the engine: 100 becomes 65500.
    if (s.playerId >= 0) VQ_SetAudioVolumeEx(s.playerId, m_control->Volume() * 655);
}

void CReelviewDlg::OnRefreshTimer() {
    if (m_synchronised) RefreshTimeline();
    PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    int count = VQ_GetFrameCount(s.playerId);
    int playing = VQ_GetPlayingFrameNum(s.playerId);
    int rate = VQ_GetFrameRate(s.playerId);
    int playTime = VQ_GetPlayTime(s.playerId);
    if (s.sourceKind == kYuvFile) {
        // A raw picture player counts nothing: the file's pictures, one each 40 ms, are the measure.
        count = m_yuv.Total();
        playing = m_yuv.Pushed();
        rate = 25;
        // With 50 of 100 pictures pushed this gives 2000 ms. The total below is 100 / 25 = 4
        // seconds, so the label reads 2 of 4.
        playTime = playing * 40;
    }
    const int position = geometry::PositionPercent(playing, count);
    qCDebug(lcReelview, "OnRefreshTimer--->iPos = %d,m_iCurPos = %d", position, m_lastPosition);
    // The slider is written only when the percent changes, not on every tick. The position is
    // remembered during a drag too, though the slider is not moved then.
    if (position != m_lastPosition) {
        m_lastPosition = position;
        if (!m_sliderDrag) m_control->PositionSlider()->setValue(position);
    }
    // Guards the division: an unknown rate or count gives a total of 0, and played is then cut to
    // 0 as well. With 1000 frames at 25 the total is 40, so a play time of 41200 ms shows as 40.
    const int total = rate > 0 && count > 0 ? count / rate : 0;
    const int played = std::min(playTime / 1000, total);
    m_control->SetLabels(geometry::FrameLabel(playing, std::max(0, count)), geometry::TimeLabel(played, total));
    // Brings the buttons into line within one tick if the slot is paused but the pause button does
    // not show it.
    if (s.playState == kPaused && !m_control->Button(CDlgPlayControl::kPause)->Pressed()) {
        m_control->SetPausePressed(true);
        m_control->SetPlayPressed(false);
        RefreshStatus();
    }
}

// Redraws the control panel from the focused slot, or resets it if the slot is empty.
void CReelviewDlg::ShowPanelState() {
    const PanelSlot &s = Focused();
    if (s.playerId < 0) {
        m_control->ResetView();
        // No real percent equals -1, so the next player's first position counts as a change and is
        // written to the slider.
        m_lastPosition = -1;
        return;
    }
    const int position = geometry::PositionPercent(VQ_GetPlayingFrameNum(s.playerId), VQ_GetFrameCount(s.playerId));
    m_control->PositionSlider()->setValue(position);
    SetButtonsFromState(s);
    m_control->SetZoomOn(s.zoomId >= 0);
    m_control->SetSoundOn(s.audioOn);
    RefreshStatus();
}

void CReelviewDlg::RefreshStatus() {
    const PanelSlot &s = Focused();
    // A member of the synchronised group shows the common clock's state and speed, not its own
    // slot's.
    if (m_synchronised && m_sync->IsMember(m_focused)) {
        m_control->SetStatus(texts::StatusText(m_sync->Running() ? kPlaying : kPaused, m_sync->SpeedStep()));
        return;
    }
    m_control->SetStatus(s.playerId < 0 ? QString() : texts::StatusText(s.playState, s.speedStep));
}

// Empties a slot whose recording has ended. It may not be the focused one, so the control panel is
// changed only after a check.
void CReelviewDlg::ResetPanelAfterEnd(PanelSlot &s) {
    // The slot number comes from the address, so s must be an element of m_slots: for m_slots[3]
    // the difference is 3.
    m_sync->Leave(static_cast<int>(&s - m_slots.data()));
    // If the delete is refused the player is at least stopped. Unlike in ClosePlayer, the slot
    // gives up the id in both cases.
    if (VQ_DeletePlayer(s.playerId) != 0) VQ_Stop(s.playerId);
    s.playState = kIdle;
    s.playerId = -1;
    s.zoomId = -1;
    CloseDecodedDumps();
    s.panel->ClearToBlack();
    if (&s == &Focused()) {
        RefreshStatus();
        m_control->SetPlayPressed(false);
        m_control->SetPausePressed(false);
        m_control->SetZoomOn(false);
    }
    if (QAction *a = Action(cmd::kDraw)) a->setChecked(false);
    if (QAction *a = Action(cmd::kVsync)) a->setChecked(false);
    emit StateChanged();
}

// Clears only the window's side of the zoom. A zoom still held by the engine must be removed by
// the caller first, as its id is lost here.
void CReelviewDlg::ClearZoom(PanelSlot &s) {
    s.zoomId = -1;
    s.zoom = {};
    s.panel->unsetCursor();
    if (&s == &Focused()) m_control->SetZoomOn(false);
}

void CReelviewDlg::ToggleEZoom() {
    PanelSlot &s = Focused();
    if (s.playerId < 0) {
        m_control->SetZoomOn(false);
        return;
    }
    if (s.zoomId >= 0) {
        VQ_RemoveEZoom(s.playerId, s.zoomId);
        // The all-zero rectangle gives the main view its whole panel back, undoing the one set
        // when the zoom went on.
        const VQ_RECT whole{0, 0, 0, 0};
        VQ_SetPlayRect(s.playerId, &whole);
        ClearZoom(s);
        return;
    }
    const VQ_RECT empty{0, 0, 0, 0};
    const int zoom = VQ_AddEZoom(s.playerId, s.panel->Window(), &empty, 1);
    int32_t w = 0, h = 0;
    if (zoom < 0 || VQ_GetVideoParam(s.playerId, &w, &h, nullptr) != 0 || w <= 0 || h <= 0) {
        // If the zoom was added but the picture size is unknown, it is removed again, so no zoom
        // stays in the engine without an id in the slot.
        if (zoom >= 0) VQ_RemoveEZoom(s.playerId, zoom);
        ClearZoom(s);
        return;
    }
    VQ_SetEZoom(s.playerId, zoom, 0, 0, w, h);
    // The zoom starts on the whole picture, for example 0, 0, 1920, 1080. OnWheel and OnDrag work
    // out the next rectangle from this copy.
    s.zoom = {0, 0, w, h};
    s.zoomId = zoom;
    // The main view gives way to the zoom window on the same panel.
    const VQ_RECT none{-1, -1, 0, 0};
    VQ_SetPlayRect(s.playerId, &none);
    m_control->SetZoomOn(true);
    // The picture follows the hand while the zoom is on.
    s.panel->setCursor(Qt::OpenHandCursor);
    s.panel->setFocus();
}

// Acts on the slot under the event, not the focused one. An empty result from WheelZoom leaves the
// zoom as it is.
void CReelviewDlg::OnWheel(int slot, int amount) {
    PanelSlot &s = m_slots[static_cast<size_t>(slot)];
    int32_t w = 0, h = 0;
    if (s.playerId < 0 || s.zoomId < 0 || VQ_GetVideoParam(s.playerId, &w, &h, nullptr) != 0) return;
    const geometry::ZoomRect r = geometry::WheelZoom(s.zoom, amount, w, h);
    if (r.Empty()) return;
    if (VQ_SetEZoom(s.playerId, s.zoomId, r.left, r.top, r.right, r.bottom) == 0) s.zoom = r;
}

void CReelviewDlg::OnDrag(int slot, int dx, int dy) {
    PanelSlot &s = m_slots[static_cast<size_t>(slot)];
    int32_t w = 0, h = 0;
    if (s.playerId < 0 || s.zoomId < 0 || VQ_GetVideoParam(s.playerId, &w, &h, nullptr) != 0) return;
    geometry::ZoomRect moved;
    if (!geometry::DragZoom(s.zoom, dx, dy, w, h, &moved)) return;
    // The copy follows only when the engine accepts the move; otherwise the next drag would start
    // from a rectangle that is not on screen.
    if (VQ_SetEZoom(s.playerId, s.zoomId, moved.left, moved.top, moved.right, moved.bottom) == 0) s.zoom = moved;
}
