// Snapshots, capture to file, the drawing and vertical-sync toggles, the
// polygon dialog and the dumps of decoded frames and captured voice.
#include <cairo.h>

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include "apps/player/commands.h"
#include "apps/player/dlg_draw_polygon.h"
#include "apps/player/folders.h"
#include "apps/player/geometry.h"
#include "apps/player/play_control.h"
#include "apps/player/playback_panel.h"
#include "apps/player/player_log.h"
#include "apps/player/reelview_dlg.h"
#include "apps/player/texts.h"
#include "vireo/vireo.h"

namespace {

// A grid of 16 x 16 squares over the 352 x 288 corner, in magenta, one pixel wide.
int32_t DrawGrid(int32_t, struct _cairo *context, void *) {
    auto *cr = reinterpret_cast<cairo_t *>(context);
    if (!cr) return 0;
    // Saved here and restored below, so the colour and line width do not leak into whatever the
    // engine draws next with this context.
    cairo_save(cr);
    cairo_set_source_rgb(cr, 1.0, 0.0, 1.0);
    cairo_set_line_width(cr, 1.0);
    for (int y = 0; y < 288; y += 16) {
        // The half pixel centres a one pixel line on a pixel row or column; on whole coordinates
        // it would straddle two and blur.
        for (int x = 0; x < 352; x += 16) cairo_rectangle(cr, x + 0.5, y + 0.5, 16, 16);
    }
    cairo_stroke(cr);
    cairo_restore(cr);
    return 0;
}

}  // namespace

void CReelviewDlg::Snapshot() {
    const PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    const QString path = m_snapshotFolder + QStringLiteral("playback-") + folders::TimeStamp() + QStringLiteral(".bmp");
    // The path is kept only when the engine reports success; a failed snapshot empties
    // m_lastSnapshot.
    m_lastSnapshot = VQ_CaptureBmpPic(s.playerId, QFile::encodeName(path).constData()) > 0 ? path : QString();
}

// Writes the picture buffer the engine hands back to a .yuv file as it is, without any header.
// Unlike Snapshot, a failure leaves m_lastSnapshot at its former value.
void CReelviewDlg::RawSnapshot() {
    const PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    uint8_t *picture = nullptr;
    const int size = VQ_CapturePic(s.playerId, &picture);
    if (size <= 0 || !picture) return;
    const QString path = m_snapshotFolder + folders::TimeStamp() + QStringLiteral(".yuv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(reinterpret_cast<const char *>(picture), size);
    m_lastSnapshot = path;
}

void CReelviewDlg::CaptureToFile() {
    const PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    const QString path = chooseSaveFile(folders::TimeStamp(), texts::kCaptureFilter);
    if (path.isEmpty()) return;
    const QString ext = path.right(3).toLower();
    // The last three letters of the chosen name pick the mode: "clip.WAV" gives 4, "clip.mp3"
    // gives 5, and any other ending, such as the dialog's default "sdv", gives 0.
    const int mode = ext == QLatin1String("wav") ? 4 : ext == QLatin1String("mp3") ? 5 : 0;
    VQ_StartCaptureFile(s.playerId, QFile::encodeName(path).constData(), mode);
}

void CReelviewDlg::StopCapture() {
    const PanelSlot &s = Focused();
    if (s.playerId >= 0) VQ_StopCaptureFile(s.playerId);
}

void CReelviewDlg::ToggleDraw() {
    QAction *a = Action(cmd::kDraw);
    const PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    // The engine answers 1 when it took the callback.
    if (a->isChecked()) {
        // The check mark follows the engine's answer, so it changes only when the call was
        // accepted.
        if (VQ_RegisterDrawFun(s.playerId, nullptr, nullptr) >= 0) a->setChecked(false);
    } else if (VQ_RegisterDrawFun(s.playerId, DrawGrid, nullptr) >= 0) {
        a->setChecked(true);
    }
}

void CReelviewDlg::ToggleVsync() {
    QAction *a = Action(cmd::kVsync);
    const PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    const bool on = !a->isChecked();
    if (VQ_SetVerticalSync(s.playerId, on ? 1 : 0) == 0) a->setChecked(on);
}

void CReelviewDlg::DrawPolygon() {
    const PanelSlot &s = Focused();
    CLS_DlgDrawPolygon dialog(s.playerId, this);
    dialog.exec();
    // The picture goes back to the panel's own window once the dialog is closed. The id is read
    // again through the slot reference, since the dialog runs its own event loop and the player
    // may have changed meanwhile.
    if (s.playerId >= 0) VQ_ResetPlayWnd(s.playerId, s.panel->Window());
}

void CReelviewDlg::ToggleRecYuvPcm() {
    QAction *a = Action(cmd::kRecYuvPcm);
    // Switching off goes to m_dumpPlayerId, not to the focused player, because the focus may have
    // moved since the dump began. If the engine refuses, the files stay open and the item stays
    // checked.
    if (a->isChecked()) {
        // The callback goes before the files close: it writes into them.
        if (m_dumpPlayerId < 0 || VQ_SetDecCallBack(m_dumpPlayerId, nullptr, nullptr) == 0) {
            m_dumps.CloseDecoded();
            m_dumpPlayerId = -1;
            a->setChecked(false);
        }
        return;
    }
    const PanelSlot &s = Focused();
    if (s.playerId < 0) return;
    m_dumps.CloseDecoded();
    if (VQ_SetDecCallBack(s.playerId, &DumpFiles::OnDecodedFrame, &m_dumps) == 0) {
        m_dumpPlayerId = s.playerId;
        a->setChecked(true);
    }
}

// Ends the dump whatever the engine answers, in the same order as the toggle: callback first, then
// the files.
void CReelviewDlg::CloseDecodedDumps() {
    if (m_dumpPlayerId >= 0) VQ_SetDecCallBack(m_dumpPlayerId, nullptr, nullptr);
    m_dumpPlayerId = -1;
    m_dumps.CloseDecoded();
    if (QAction *a = Action(cmd::kRecYuvPcm)) a->setChecked(false);
}

// Needs the engine but no player, as the voice comes from the capture device and not from a panel.
void CReelviewDlg::ToggleAudioCapture() {
    QAction *a = Action(cmd::kRecAudioCapture);
    if (!m_engineUp) return;
    if (a->isChecked()) {
        // Capture stops first, then the callback goes, and the file closes last, so nothing is
        // still being delivered to it.
        if (VQ_StopAudioCapture(0) == 0) {
            VQ_RegisterNotifyAudioCapture(nullptr, nullptr);
            m_dumps.CloseCapture();
            a->setChecked(false);
        }
        return;
    }
    m_dumps.CloseCapture();
    // Registered before the start, so capture never runs without a receiver; a failed start takes
    // it back below.
    VQ_RegisterNotifyAudioCapture(&DumpFiles::OnCapturedFrame, &m_dumps);
    if (VQ_StartAudioCapture(0, 1, 0) == 0) {
        // A file that cannot be opened is not written; capture still runs.
        m_dumps.OpenCapture();
        a->setChecked(true);
    } else {
        VQ_RegisterNotifyAudioCapture(nullptr, nullptr);
    }
}

void CReelviewDlg::ChooseFolder(QString *folder, int title) {
    const QString chosen = chooseFolder(texts::Text(title), *folder);
    // A cancelled dialog leaves the folder alone. The slash matters because file names are
    // appended to the folder by plain concatenation.
    if (!chosen.isEmpty()) *folder = folders::WithSlash(chosen);
}
