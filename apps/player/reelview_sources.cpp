// What the panels play: recording files, stream files pushed through stream or
// VOD players on the feeding timer, and YUV files pushed picture by picture.
#include <QFile>
#include <QFileInfo>

#include "apps/player/commands.h"
#include "apps/player/dlg_yuv_size.h"
#include "apps/player/panel_sync.h"
#include "apps/player/play_control.h"
#include "apps/player/playback_panel.h"
#include "apps/player/player_log.h"
#include "apps/player/recording_header.h"
#include "apps/player/reelview_dlg.h"
#include "apps/player/texts.h"
#include "vireo/vireo.h"

namespace {

// The engine takes paths as 8-bit strings, so the Unicode path is encoded the way the file system
// names files. The caller must keep the returned array alive while it uses constData() of it.
QByteArray NativePath(const QString &path) {
    return QFile::encodeName(path);
}

}  // namespace

// A cancelled dialog gives an empty path and ends the command silently. A directory would pass the
// exists() test here, but OpenRecording turns it down with its isFile() check.
void CReelviewDlg::OpenFileCommand() {
    const QString path = chooseFile(texts::kAllFilesFilter);
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    if (!OpenRecording(path)) qCDebug(lcReelview) << "[Reelview]:MnuOpenFile PlayFile failed";
}

// Opens a path that is already known, without a dialog. A missing file still gets its status text,
// because OpenRecording does the check.
bool CReelviewDlg::OpenAndPlay(const QString &path) {
    if (path.isEmpty()) return false;
    return OpenRecording(path);
}

// Replaces whatever the focused panel plays with a recording. The checks that can fail cheaply
// come first, so the old player is closed only once the file is known to exist and the engine is
// up.
bool CReelviewDlg::OpenRecording(const QString &path) {
    PanelSlot &s = Focused();
    if (!QFileInfo(path).isFile()) {
        // A path that vanished (or never was) leaves the panel as it is.
        m_control->SetStatus(texts::Text(texts::kFileMissing).arg(QFileInfo(path).fileName()));
        return false;
    }
    if (!m_engineUp) return false;
    // The old player has to go before a new one is created on the same window. If it cannot be
    // closed, the panel keeps it and the open fails.
    if (s.playerId >= 0 && !ClosePlayer(m_focused)) return false;
    ClearZoom(s);
    const QByteArray native = NativePath(path);
    const int id = VQ_CreatePlayerFromFile(s.panel->Window(), native.constData(), 0, 0, 0, 0, 0);
    if (id < 0) {
        qCDebug(lcReelview) << "[Reelview]:MnuOpenFile OpenFile failed";
        m_control->SetStatus(texts::Text(texts::kNotRecording).arg(QFileInfo(path).fileName()));
        return false;
    }
    s.playerId = id;
    s.sourceKind = kRecordingFile;
    s.path = path;
    // Provisional: FinishOpening replaces it with what VQ_PlayAudio really answered.
    s.audioOn = true;
    if (!StartPlay(s, false)) {
        qCDebug(lcReelview) << "[Reelview]:MnuOpenFile Play failed";
        // A player that cannot play is of no use to the panel, which stays idle.
        VQ_DeletePlayer(id);
        s.playerId = -1;
        s.playState = kIdle;
        ShowPanelState();
        return false;
    }
    FinishOpening(s);
    // The recording joins the common clock only now, since JoinSync needs the player id, source
    // kind and path set above.
    if (m_synchronised) JoinSync(m_focused);
    return true;
}

// Shared last step for recordings and stream files, run after StartPlay has succeeded. Sound
// counts as on only if VQ_PlayAudio returned 0, and the button follows that result.
void CReelviewDlg::FinishOpening(PanelSlot &s) {
    s.audioOn = VQ_PlayAudio(s.playerId) == 0;
    m_control->SetSoundOn(s.audioOn);
    ApplyVolume(s);
    RefreshStatus();
    m_control->SetPlayPressed(true);
    m_control->SetPausePressed(false);
    m_lastPosition = -1;
    ZoomCommand(cmd::kZoomFull);
    emit StateChanged();
}

// Empties the focused panel before a stream or YUV file is opened in it. False means the old
// player could not be stopped or closed, and the caller must then give up.
bool CReelviewDlg::ReleaseFocusedForSource() {
    PanelSlot &s = Focused();
    if (s.playerId < 0) return true;
    if (VQ_Stop(s.playerId) != 0) return false;
    // Step 5 is normal speed. It is restored only if the rewind succeeded.
    if (VQ_GoBegin(s.playerId) == 0) s.speedStep = 5;
    s.playState = kIdle;
    return ClosePlayer(m_focused);
}

void CReelviewDlg::OpenStreamFile(bool vod) {
    if (!m_engineUp) return;
    const QString path = chooseFile(texts::kAllFilesFilter);
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    if (!ReleaseFocusedForSource()) return;
    PanelSlot &s = Focused();
    QByteArray header;
    m_stream.ClearEnd();
    // Open consumes the header, so the file now stands at the first byte after it. The player gets
    // the header at creation and the feeding timer delivers the rest.
    if (!m_stream.Open(path, &header)) {
        m_control->SetStatus(texts::Text(texts::kNotRecording).arg(QFileInfo(path).fileName()));
        return;
    }
    s.sourceKind = kStreamFile;
    const auto *bytes = reinterpret_cast<const uint8_t *>(header.constData());
    const int id = vod ? VQ_CreatePlayerFromVoD(s.panel->Window(), bytes, kRecordingHeaderSize)
                       : VQ_CreatePlayerFromStream(s.panel->Window(), bytes, kRecordingHeaderSize);
    if (id < 0) {
        qCDebug(lcReelview) << "[Reelview]:ReelviewDlg PlayStreamFile failed";
        qCDebug(lcReelview) << "[Reelview]:ReelviewDlg MnuStreamOpenFile failed";
        m_stream.Close();
        return;
    }
    s.playerId = id;
    s.path = path;
    // The mode rules go to stream players only, in this order and before play starts. Their
    // results are not checked.
    if (!vod) {
        for (int rule : {16, 33, 1}) VQ_SetModeRule(id, rule);
    }
    s.audioOn = true;
    if (!StartPlay(s, false)) {
        qCDebug(lcReelview) << "[Reelview]:PlayStreamFile Play failed";
        ClosePlayer(m_focused);
        m_stream.Close();
        return;
    }
    // Feeding starts at the 500 ms period; OnFeedTimer changes it later as the fill codes ask.
    m_feedTimer.start(StreamFeed::kNormalInterval);
    FinishOpening(s);
}

void CReelviewDlg::OnFeedTimer() {
    PanelSlot &s = Focused();
    if (s.sourceKind != kStreamFile || s.playerId < 0 || !m_stream.IsOpen()) return;
    const int interval = m_stream.Feed(s.playerId, s.speedStep);
    // Feed answers 0 to keep the period. An equal period is skipped too, because start() would
    // begin the running countdown again.
    if (interval > 0 && interval != m_feedTimer.interval()) m_feedTimer.start(interval);
}

void CReelviewDlg::OpenYuvFile() {
    if (!m_engineUp) return;
    const QString path = chooseFile(texts::kAllFilesFilter);
    if (path.isEmpty() || !QFileInfo::exists(path)) return;
    if (!ReleaseFocusedForSource()) return;
    if (!m_yuv.Open(path)) return;
    // The size used for the previous YUV file, 704 by 576 at first, goes into the question. It is
    // replaced only if the user confirms.
    QSize size = m_yuv.FrameSize();
    if (!askYuvSize(&size)) {
        m_yuv.Close();
        return;
    }
    m_yuv.SetFrameSize(size);
    PanelSlot &s = Focused();
    s.sourceKind = kYuvFile;
    const VQ_RAW_PICTURE_PLAYER record{16, static_cast<uint32_t>(s.panel->Window()), size.width(), size.height()};
    const int id = VQ_CreatePlayer(2, &record, static_cast<int32_t>(sizeof record), 0);
    if (id < 0) {
        m_yuv.Close();
        return;
    }
    s.playerId = id;
    s.path = path;
    // YUV playback goes through neither StartPlay nor FinishOpening, so state, speed and sound are
    // set by hand here.
    s.playState = kPlaying;
    s.speedStep = 5;
    s.audioOn = false;
    ShowPanelState();
    ZoomCommand(cmd::kZoomFull);
    emit StateChanged();
}

void CReelviewDlg::OnYuvTimer() {
    const PanelSlot &s = Focused();
    if (s.sourceKind != kYuvFile || s.playerId < 0 || !m_yuv.IsOpen()) return;
    // Feed fails at the end of the file or on a partial last picture. Closing the file makes the
    // following ticks return at the check above.
    if (!m_yuv.Feed(s.playerId)) m_yuv.Close();
}
