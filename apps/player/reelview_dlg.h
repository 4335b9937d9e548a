// The main window: up to 16 video panels laid out as 1, 4, 9 or 16 screens over
// the transport panel, the menus and every command, the engine's events, drag
// and drop, full screen, window zoom, snapshots and dumps, the stream and YUV
// file feeding, and the synchronised panels. Every command acts on the focused
// panel's player (or, while the panels are synchronised, on all of them).
//
// Everything runs on the window's thread. The engine's callbacks only post to
// it; the dump callbacks append to files under DumpFiles' lock.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QSize>
#include <QTimer>
#include <QTranslator>
#include <array>
#include <functional>
#include <map>

#include "apps/player/dlg_decrypt_key.h"
#include "apps/player/dump_files.h"
#include "apps/player/panel_slot.h"
#include "apps/player/stream_feed.h"

class CDlgPlayControl;
class PanelSync;
class QActionGroup;
class QMenu;

enum class Language { English, Chinese };

// The start language from the system's locale: Simplified Chinese stays, any
// other becomes English.
Language SystemLanguage();

class CReelviewDlg : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        Language language = Language::English;
        // Starts the engine; VQ_CreateSystem unless a test replaces it.
        std::function<int()> startEngine;
        // Timer periods (ms): the transport refresh, the stream and YUV feeding.
        int refreshMs = 200;
    };
    static constexpr int kPanels = 16;

    explicit CReelviewDlg(Options options, QWidget *parent = nullptr);
    ~CReelviewDlg() override;

    // Starts the engine (a message box on failure), then opens the command
    // line's file, if any.
    void Start(const QString &commandLineFile = QString());

    // Carries out a command (see commands.h), as its menu item does.
    void Command(int id);
    // Opens a file in the focused panel and plays it (command line, another
    // instance, a drop); false when it could not be opened or played.
    bool OpenAndPlay(const QString &path);

    // State, for the transport panel and for tests.
    bool EngineUp() const { return m_engineUp; }
    int FocusedSlot() const { return m_focused; }
    const PanelSlot &Slot(int i) const { return m_slots[static_cast<size_t>(i)]; }
    int LayoutN() const { return m_layout; }
    bool IsFullScreen() const { return m_fullScreen; }
    int FeedInterval() const { return m_feedTimer.interval(); }
    const YuvFeed &YuvSource() const { return m_yuv; }
    Language CurrentLanguage() const { return m_language; }
    CDlgPlayControl *Control() const { return m_control; }
    QAction *Action(int command) const;
    QMenu *PopupMenu() const { return m_popup; }
    CDlgDecryptKey *DecryptDialog() const { return m_keyDialog; }
    PanelSync *Sync() const { return m_sync; }
    bool Synchronised() const { return m_synchronised; }
    QString SnapshotFolder() const { return m_snapshotFolder; }
    QString DumpFolder() const { return m_dumpFolder; }
    QString CaptureFolder() const { return m_captureFolder; }
    QWidget *ClientArea() const { return m_client; }
    // The panel under a point of the client area (-1: none).
    int PanelAt(QPoint clientPoint) const;
    void FocusPanel(int slot);

    // Folder choice, file choice and the YUV size question: the platform's
    // dialogs unless a caller replaces them.
    std::function<QString(const QString &title, const QString &start)> chooseFolder;
    std::function<QString(const QString &filter)> chooseFile;
    std::function<QString(const QString &name, const QString &filter)> chooseSaveFile;
    // The frame size of a YUV file (the size dialog); false when cancelled.
    std::function<bool(QSize *size)> askYuvSize;

    // The file the last snapshot went to (empty when it failed).
    QString LastSnapshot() const { return m_lastSnapshot; }

    // Space's play/pause rule and Escape, as the application's key filter uses them.
    void SpaceToggle();
    void LeaveFullScreen();

signals:
    // A panel's state changed (tests and the synchronised panels listen).
    void StateChanged();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    friend class ClientAreaWidget;
    friend class ReelviewTest;

    // Set-up and menus (reelview_menus.cpp).
    void BuildMenus();
    void RetranslateMenus();
    void SetLanguage(Language language);
    QAction *AddCommand(QMenu *menu, int command, int text, bool checkable = false);
    void EnableEngineCommands();

    // Layout, focus, full screen and window zoom (reelview_dlg.cpp).
    void LayoutPanels();
    void SetLayoutN(int n);
    void PaintFrames(QPainter &painter);
    void EnterFullScreen();
    void WindowZoom(QSize video);
    void ZoomCommand(int command);
    void OnMouseMoved(QPoint global);
    void OnDoubleClick();
    int TransportHeight() const;

    // Playback commands and the transport panel (reelview_play.cpp).
    void OnControl(int control);
    void PlayPauseToggle();
    void PlayButton();
    void PauseButton();
    void StopButton();
    void Step(bool forward);
    void ChangeSpeed(int delta);
    void FastBackward();
    void LocateEnd();
    void BackToStart();
    void SoundButton();
    void SeekPercent(int percent);
    void OnSliderDown(QPoint global);
    void OnSliderDragged(int percent);
    void OnSliderUp(QPoint global);
    void OnVolume(int value);
    void ApplyVolume(PanelSlot &s);
    void OnRefreshTimer();
    void ShowPanelState();
    void RefreshStatus();
    void SetButtonsFromState(const PanelSlot &s);
    bool StartPlay(PanelSlot &s, bool withAudio);
    bool ClosePlayer(int slot);
    void ResetPanelAfterEnd(PanelSlot &s);
    PanelSlot &Focused() { return m_slots[static_cast<size_t>(m_focused)]; }

    // Electronic zoom (reelview_play.cpp).
    void ToggleEZoom();
    void ClearZoom(PanelSlot &s);
    void OnWheel(int slot, int amount);
    void OnDrag(int slot, int dx, int dy);

    // Sources (reelview_sources.cpp).
    void OpenFileCommand();
    bool OpenRecording(const QString &path);
    void FinishOpening(PanelSlot &s);
    void OpenStreamFile(bool vod);
    void OpenYuvFile();
    bool ReleaseFocusedForSource();
    void OnFeedTimer();
    void OnYuvTimer();

    // Snapshots, dumps, drawing (reelview_capture.cpp).
    void Snapshot();
    void RawSnapshot();
    void CaptureToFile();
    void StopCapture();
    void ToggleDraw();
    void ToggleVsync();
    void DrawPolygon();
    void ToggleRecYuvPcm();
    void ToggleAudioCapture();
    void CloseDecodedDumps();
    void ChooseFolder(QString *folder, int title);

    // Engine events (reelview_events.cpp).
    void RegisterEngineEvents();
    void UnregisterEngineEvents();
    void OnDecryptEvent(int id, int kind);
    void OnPlayToEnd(int id);
    void OnStreamDry(int id);
    void ShowDecryptDialog();
    void OnDecryptConfirmed(const QByteArray &password);
    static void PlayToEndCallback(int32_t id);
    static int32_t CommonEventCallback(int32_t id, uint32_t code, void *user);

    // Synchronised panels (reelview_sync.cpp).
    void ToggleSynchronise();
    void JoinSync(int slot);
    void SyncStatesChanged();
    void RefreshTimeline();

    Options m_options;
    std::array<PanelSlot, kPanels> m_slots;
    int m_focused = 0;
    int m_layout = 2;
    bool m_engineUp = false;
    bool m_fullScreen = false;
    bool m_transportHover = false;
    QRect m_savedGeometry;
    QSize m_zoomArea;  // the video area of the last window zoom, while layout 1 keeps it
    bool m_sliderDrag = false;
    int m_lastPosition = -1;
    QString m_snapshotFolder, m_dumpFolder, m_captureFolder;
    StreamFeed m_stream;
    YuvFeed m_yuv;
    DumpFiles m_dumps;
    int m_dumpPlayerId = -1;  // the player whose decoded frames are dumped
    QString m_lastSnapshot;
    Language m_language;
    Language m_startLanguage;
    QTranslator m_translator;
    bool m_translatorInstalled = false;
    bool m_synchronised = false;

    QWidget *m_client = nullptr;
    CDlgPlayControl *m_control = nullptr;
    QPointer<CDlgDecryptKey> m_keyDialog;
    PanelSync *m_sync = nullptr;
    std::map<int, QAction *> m_actions;
    std::map<QMenu *, int> m_menuTexts;
    QMenu *m_popup = nullptr;
    QActionGroup *m_layoutGroup = nullptr;
    QTimer m_refreshTimer, m_feedTimer, m_yuvTimer;
};
