/*
 * Builds the main window and decides what is shown where: panels, transport panel, frames, focus,
 * full screen and window size. The constructor creates the widgets and wires their signals, Start
 * brings up the engine and the timers, and the destructor takes it all down in a fixed order.
 * LayoutPanels is the one place that positions panels; it works from m_layout, m_focused,
 * m_fullScreen, m_transportHover and m_zoomArea, so these are set before it is called. Resizing
 * the window calls it too, which is why state changes come ahead of any resize. Mouse, key and
 * drop events end up in the same focus, layout and play methods.
 */
#include "apps/player/reelview_dlg.h"

#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLocale>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QWindow>

#include "apps/player/commands.h"
#include "apps/player/dlg_yuv_size.h"
#include "apps/player/folders.h"
#include "apps/player/geometry.h"
#include "apps/player/panel_sync.h"
#include "apps/player/play_control.h"
#include "apps/player/playback_panel.h"
#include "apps/player/texts.h"
#include "vireo/vireo.h"

// The client area: the panels and the transport panel sit on it, and it draws
// the frames around the panels.
class ClientAreaWidget : public QWidget {
public:
    explicit ClientAreaWidget(CReelviewDlg *window) : QWidget(window), m_window(window) {
        setAutoFillBackground(true);
        // Without tracking, moves arrive only while a button is held, and the hover test for the
        // full-screen transport panel would miss them.
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        m_window->PaintFrames(painter);
    }
    void mouseMoveEvent(QMouseEvent *event) override { m_window->OnMouseMoved(event->globalPosition().toPoint()); }

private:
    CReelviewDlg *m_window;
};

// The icons are built into the window's static library, which nothing else
// would make the linker keep.
static void InitResources() {
    Q_INIT_RESOURCE(reelview);
}

Language SystemLanguage() {
    const QLocale locale = QLocale::system();
    if (locale.language() != QLocale::Chinese) return Language::English;
    // Traditional scripts and their territories are not Simplified Chinese.
    if (locale.script() == QLocale::TraditionalChineseScript) return Language::English;
    const QLocale::Territory t = locale.territory();
    // The territory counts only when the locale names no script: zh with Hong Kong alone gives
    // English, while an explicitly Simplified script with Hong Kong gives Chinese.
    if (locale.script() == QLocale::AnyScript &&
        (t == QLocale::Taiwan || t == QLocale::HongKong || t == QLocale::Macao))
        return Language::English;
    return Language::Chinese;
}

// The order matters: the dialog functions and folders come first, then the language, the panels,
// the transport panel and the menus, and the first layout last, because it needs the transport
// panel's height and the menu actions.
CReelviewDlg::CReelviewDlg(Options options, QWidget *parent)
    : QMainWindow(parent),
      m_options(std::move(options)),
      m_language(m_options.language),
      m_startLanguage(m_options.language) {
    InitResources();
    // A caller's own start function is kept; the default is filled in only when none was given.
    if (!m_options.startEngine) m_options.startEngine = [] { return static_cast<int>(VQ_CreateSystem()); };
    chooseFolder = [this](const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(this, title, start,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    };
    chooseFile = [this](const QString &filter) {
        return QFileDialog::getOpenFileName(this, QString(), QString(), filter, nullptr,
                                            QFileDialog::DontUseNativeDialog);
    };
    chooseSaveFile = [this](const QString &name, const QString &filter) {
        // The suggested name is put behind the capture folder, so the dialog opens there. A name
        // typed without an ending gets "sdv", and CaptureToFile later picks its mode from that
        // ending.
        QFileDialog dialog(this, QString(), m_captureFolder + name, filter);
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("sdv"));
        return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
    };
    // The size goes in as the dialog's starting value and comes out as the answer; on cancel it is
    // left as it was.
    askYuvSize = [this](QSize *size) {
        CDlgYUVSize dialog(*size, this);
        if (dialog.exec() != QDialog::Accepted) return false;
        *size = dialog.FrameSize();
        return true;
    };

    setWindowIcon(QIcon(QStringLiteral(":/icons/reelview.svg")));
    setAcceptDrops(true);
    m_snapshotFolder = folders::DefaultSnapshotFolder();
    m_dumpFolder = folders::DefaultDumpFolder();
    m_captureFolder = folders::DefaultDumpFolder();
    m_dumps.SetDecodedFolder(m_dumpFolder);
    m_dumps.SetCaptureFolder(m_captureFolder);
    // Set before the menus and the window title fetch their texts.
    SetLanguage(m_language);

    m_client = new ClientAreaWidget(this);
    setCentralWidget(m_client);
    for (int i = 0; i < kPanels; ++i) {
        // The client area is the Qt parent and deletes the panels; the slot keeps a plain pointer.
        auto *panel = new CDlgPlaybackPanel(i, m_client);
        m_slots[static_cast<size_t>(i)].panel = panel;
        connect(panel, &CDlgPlaybackPanel::Clicked, this, [this](int slot, QPoint) { FocusPanel(slot); });
        connect(panel, &CDlgPlaybackPanel::Dragged, this, &CReelviewDlg::OnDrag);
        connect(panel, &CDlgPlaybackPanel::Wheel, this, &CReelviewDlg::OnWheel);
        connect(panel, &CDlgPlaybackPanel::MouseMoved, this, &CReelviewDlg::OnMouseMoved);
        connect(panel, &CDlgPlaybackPanel::DoubleClicked, this, [this](QPoint) { OnDoubleClick(); });
        connect(panel, &CDlgPlaybackPanel::EscapePressed, this, &CReelviewDlg::LeaveFullScreen);
        connect(panel, &CDlgPlaybackPanel::ContextRequested, this, [this](int slot, QPoint global) {
            // The focus moves first, because the menu's commands act on the focused panel.
            FocusPanel(slot);
            m_popup->popup(global);
        });
        connect(panel, &CDlgPlaybackPanel::WindowChanged, this, [this](int slot) {
            // A new native window (the top level was made anew): the engine must follow it.
            PanelSlot &s = m_slots[static_cast<size_t>(slot)];
            if (s.playerId >= 0) VQ_ResetPlayWnd(s.playerId, s.panel->Window());
        });
    }

    m_control = new CDlgPlayControl(m_client);
    // Its own window, so that in full screen it can lie over the focused panel's.
    m_control->setAttribute(Qt::WA_DontCreateNativeAncestors);
    m_control->setAttribute(Qt::WA_NativeWindow);
    connect(m_control, &CDlgPlayControl::Clicked, this, &CReelviewDlg::OnControl);
    connect(m_control, &CDlgPlayControl::PositionButtonDown, this, &CReelviewDlg::OnSliderDown);
    connect(m_control, &CDlgPlayControl::PositionButtonUp, this, &CReelviewDlg::OnSliderUp);
    connect(m_control, &CDlgPlayControl::PositionDragged, this, &CReelviewDlg::OnSliderDragged);
    connect(m_control, &CDlgPlayControl::VolumeMoved, this, &CReelviewDlg::OnVolume);
    connect(m_control, &CDlgPlayControl::MouseMoved, this, &CReelviewDlg::OnMouseMoved);

    m_sync = new PanelSync(this);
    connect(m_sync, &PanelSync::ClockChanged, this, &CReelviewDlg::SyncStatesChanged);
    // The timeline seeks both while it is moved and when it is let go, and does nothing unless the
    // panels are synchronised.
    connect(m_control, &CDlgPlayControl::TimelineMoved, this, [this](int permille) {
        if (m_synchronised) m_sync->SeekToPermille(permille);
    });
    connect(m_control, &CDlgPlayControl::TimelineReleased, this, [this](int permille) {
        if (m_synchronised) m_sync->SeekToPermille(permille);
    });

    BuildMenus();
    setWindowTitle(texts::Text(texts::kPlayer));
    resize(704, 600);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Half of 704 x 600, so the window is centred on the available part of the screen.
        move(area.center() - QPoint(352, 300));
    }
    SetLayoutN(2);

    // The timers are only connected here; they do not run until Start.
    connect(&m_refreshTimer, &QTimer::timeout, this, &CReelviewDlg::OnRefreshTimer);
    connect(&m_feedTimer, &QTimer::timeout, this, &CReelviewDlg::OnFeedTimer);
    connect(&m_yuvTimer, &QTimer::timeout, this, &CReelviewDlg::OnYuvTimer);
}

CReelviewDlg::~CReelviewDlg() {
    // The panels and the transport panel outlive this part of the object while
    // QWidget closes their windows, and their signals would then reach a
    // half-destroyed dialog.
    for (PanelSlot &s : m_slots)
        if (s.panel) s.panel->disconnect(this);
    if (m_control) m_control->disconnect(this);
    // No tick may reach the engine or the feeds while they are being taken down.
    m_refreshTimer.stop();
    m_feedTimer.stop();
    m_yuvTimer.stop();
    m_sync->LeaveAll();
    if (m_engineUp) {
        // The events are unregistered while the engine still exists, ahead of VQ_DeleteSystem.
        UnregisterEngineEvents();
        if (m_actions.at(cmd::kRecAudioCapture)->isChecked()) {
            VQ_StopAudioCapture(0);
            VQ_RegisterNotifyAudioCapture(nullptr, nullptr);
        }
        // Every player goes with the engine; their callbacks end before the dump files close.
        VQ_DeleteSystem();
        m_engineUp = false;
    }
    // From here on no engine callback can arrive, so the dump files and the feeds can be closed.
    m_dumps.CloseDecoded();
    m_dumps.CloseCapture();
    m_stream.Close();
    m_yuv.Close();
    if (m_translatorInstalled) QCoreApplication::removeTranslator(&m_translator);
}

void CReelviewDlg::Start(const QString &commandLineFile) {
    // Zero means the engine is up. On failure the window still opens and the timers still run,
    // with m_engineUp left false.
    m_engineUp = m_options.startEngine() == 0;
    if (m_engineUp) {
        RegisterEngineEvents();
    } else {
        QMessageBox::critical(this, texts::kInitialFailedTitle, texts::kInitialFailed);
    }
    m_refreshTimer.start(m_options.refreshMs);
    m_feedTimer.start(StreamFeed::kNormalInterval);
    if (!commandLineFile.isEmpty()) OpenAndPlay(commandLineFile);
    // One tick each 40 ms, 25 a second.
    m_yuvTimer.start(40);
}

// Gives null for a command without an action, hence the checks at the callers that may run without
// one.
QAction *CReelviewDlg::Action(int command) const {
    auto it = m_actions.find(command);
    return it == m_actions.end() ? nullptr : it->second;
}

int CReelviewDlg::TransportHeight() const {
    return m_control->PreferredHeight();
}

// Places the panels and the transport panel for the current state. In full screen the focused
// panel fills the client area; with one screen it takes the area above the transport strip;
// otherwise the first m_layout squared slots form a grid. Panels that are not shown are hidden,
// not destroyed, so their players keep a window.
void CReelviewDlg::LayoutPanels() {
    const QSize client = m_client->size();
    const int th = TransportHeight();
    // The two extra pixels leave a gap between the video area and the transport panel.
    const int strip = th + 2;
    const QRect transport(0, client.height() - th, client.width(), th);
    if (m_fullScreen) {
        for (int i = 0; i < kPanels; ++i) {
            CDlgPlaybackPanel *panel = m_slots[static_cast<size_t>(i)].panel;
            panel->setVisible(i == m_focused);
            if (i == m_focused) panel->setGeometry(QRect(QPoint(0, 0), client));
        }
        m_control->setGeometry(transport);
        // In full screen the transport panel lies over the picture and shows only while the mouse
        // is on its strip; raising it keeps it above the panel.
        m_control->setVisible(m_transportHover);
        m_control->raise();
        m_client->update();
        return;
    }
    if (m_layout == 1) {
        QRect panelRect = geometry::SinglePanelRect(client, strip);
        QRect controlRect = transport;
        // Right after a window zoom the video area has exactly the zoomed size.
        if (m_zoomArea.isValid() && client == QSize(m_zoomArea.width() + 8, m_zoomArea.height() + 6 + strip)) {
            panelRect = QRect(QPoint(4, 4), m_zoomArea);
            // On the bottom edge: the window's background shows as a light line under it otherwise.
            controlRect = QRect(0, client.height() - th, m_zoomArea.width() + 8, th);
        }
        for (int i = 0; i < kPanels; ++i) {
            CDlgPlaybackPanel *panel = m_slots[static_cast<size_t>(i)].panel;
            panel->setVisible(i == m_focused);
            if (i == m_focused) panel->setGeometry(panelRect);
        }
        m_control->setGeometry(controlRect);
    } else {
        for (int i = 0; i < kPanels; ++i) {
            CDlgPlaybackPanel *panel = m_slots[static_cast<size_t>(i)].panel;
            // With m_layout 3, slots 0 to 8 are shown, and slot 5 lands in row 1, column 2.
            const bool shown = i < m_layout * m_layout;
            if (shown) panel->setGeometry(geometry::GridPanelRect(m_layout, i / m_layout, i % m_layout, client, strip));
            panel->setVisible(shown);
        }
        m_control->setGeometry(transport);
    }
    // It may still be hidden from full screen, where hovering decides.
    m_control->show();
    m_control->raise();
    m_client->update();
}

void CReelviewDlg::SetLayoutN(int n) {
    // A grid that no longer holds the focused panel hands the focus to the first;
    // one screen shows the focused panel itself.
    if (n > 1 && n * n <= m_focused) FocusPanel(0);
    m_layout = n;
    const int command = n == 1 ? cmd::kLayout1 : n == 2 ? cmd::kLayout4 : n == 3 ? cmd::kLayout9 : cmd::kLayout16;
    if (QAction *a = Action(command)) a->setChecked(true);
    // The remembered zoom belongs to an earlier picture and must not shape this layout; for one
    // screen WindowZoom sets a new one below.
    m_zoomArea = QSize();
    LayoutPanels();
    if (n == 1) {
        int32_t w = 0, h = 0;
        const PanelSlot &s = Focused();
        // Without a player, or before it knows its picture size, the window is sized for 352 x
        // 288.
        if (s.playerId < 0 || VQ_GetVideoParam(s.playerId, &w, &h, nullptr) != 0 || w <= 0 || h <= 0) {
            w = 352;
            h = 288;
        }
        WindowZoom(QSize(w, h));
    }
    // Giving the focus to the slot that has it already touches no sound; it only restores the
    // keyboard focus and refreshes the buttons and frames.
    FocusPanel(m_focused);
}

void CReelviewDlg::PaintFrames(QPainter &painter) {
    painter.fillRect(m_client->rect(), palette().window());
    if (m_fullScreen) return;
    auto frame = [&painter](const QRect &r, const QColor &colour) {
        // The frame lies in the two pixels around the panel, since the panel's own native window
        // covers everything inside its rectangle.
        const QRect o = r.adjusted(-2, -2, 2, 2);
        painter.fillRect(QRect(o.left(), o.top(), o.width(), 2), colour);
        // QRect's bottom() is the last row inside the rectangle, so a bar two pixels high starts
        // one above it: for top 8 and height 10, bottom() is 17 and the bar takes rows 16 and 17.
        painter.fillRect(QRect(o.left(), o.bottom() - 1, o.width(), 2), colour);
        painter.fillRect(QRect(o.left(), o.top(), 2, o.height()), colour);
        painter.fillRect(QRect(o.right() - 1, o.top(), 2, o.height()), colour);
    };
    for (int i = 0; i < kPanels; ++i) {
        const CDlgPlaybackPanel *panel = m_slots[static_cast<size_t>(i)].panel;
        if (panel->isVisible() && i != m_focused) frame(panel->geometry(), QColor(220, 220, 220));
    }
    // The focused panel is drawn last, so that its red wins where it meets a neighbour's frame.
    const CDlgPlaybackPanel *focused = m_slots[static_cast<size_t>(m_focused)].panel;
    if (focused->isVisible()) frame(focused->geometry(), Qt::red);
}

int CReelviewDlg::PanelAt(QPoint clientPoint) const {
    for (int i = 0; i < kPanels; ++i) {
        const CDlgPlaybackPanel *panel = m_slots[static_cast<size_t>(i)].panel;
        // Hidden panels keep the geometry of an earlier layout, so without the visibility test one
        // of them could be found here.
        if (panel->isVisible() && panel->geometry().contains(clientPoint)) return i;
    }
    return -1;
}

// Moves the focus and the sound with it. The panel left behind is silenced but keeps its audioOn
// mark, so its sound returns when it is focused again. An index out of range is ignored.
void CReelviewDlg::FocusPanel(int slot) {
    if (slot < 0 || slot >= kPanels) return;
    const int old = m_focused;
    PanelSlot &from = m_slots[static_cast<size_t>(old)];
    PanelSlot &to = m_slots[static_cast<size_t>(slot)];
    if (slot != old && from.audioOn && from.playerId >= 0) VQ_StopAudio(from.playerId);
    m_focused = slot;
    if (slot != old && to.audioOn && to.playerId >= 0) {
        if (VQ_PlayAudio(to.playerId) != 0)
            to.audioOn = false;
        else
            ApplyVolume(to);
    }
    // With one screen or in full screen the visible panel is the focused one, so a new focus means
    // a new layout; in a grid only the frames change.
    if (slot != old && (m_layout == 1 || m_fullScreen)) LayoutPanels();
    m_client->update();
    to.panel->setFocus();
    ShowPanelState();
}

void CReelviewDlg::EnterFullScreen() {
    if (m_fullScreen) return;
    // Taken before the menu bar goes and the window grows; LeaveFullScreen puts the window back to
    // it.
    m_savedGeometry = geometry();
    // Set before showFullScreen, because the resize it causes runs LayoutPanels, which has to see
    // the new state.
    m_fullScreen = true;
    m_transportHover = false;
    menuBar()->hide();
    showFullScreen();
    // The full-screen state is only a request to a window manager; without one
    // (a bare X server, a kiosk) the window would keep its size. The screen's
    // own rectangle holds in both cases.
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) setGeometry(screen->geometry());
    LayoutPanels();
}

void CReelviewDlg::LeaveFullScreen() {
    // Escape arrives here in normal view as well and then does nothing.
    if (!m_fullScreen) return;
    // Cleared first for the same reason as on entering: the resizes below already lay out the
    // normal view.
    m_fullScreen = false;
    m_transportHover = false;
    showNormal();
    menuBar()->show();
    setGeometry(m_savedGeometry);
    LayoutPanels();
}

// Sizes the window around a picture and centres it, for one screen outside full screen; in other
// states it does nothing.
void CReelviewDlg::WindowZoom(QSize video) {
    if (m_layout != 1 || m_fullScreen) return;
    QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->availableGeometry();
    const int menu = menuBar()->sizeHint().height();
    // The height of the window manager's title bar and borders; 0 when there are none.
    const int decoration = std::max(0, frameGeometry().height() - geometry().height());
    const int th = TransportHeight();
    const QSize limit(area.width() - 8, area.height() - (decoration + menu + th + 10));
    // Stored before the resize, so that the resize event's LayoutPanels can recognise the zoomed
    // size.
    m_zoomArea = geometry::ZoomVideoArea(video, limit);
    // With a video area of 352 x 288, a transport height of 60 and a menu of 22, the window
    // becomes 360 x 378: 4 pixels on each side, and 288 + 6 + 60 + 2 + 22 in height.
    const QSize windowSize(m_zoomArea.width() + 8, m_zoomArea.height() + 6 + th + 2 + menu);
    resize(windowSize);
    int x = area.x() + (area.width() - windowSize.width()) / 2;
    int y = area.y() + (area.height() - windowSize.height() - decoration) / 2;
    // A negative position becomes -4, the width of the margin left of the panel.
    move(x < 0 ? -4 : x, y < 0 ? -4 : y);
    // Called directly as well, because a resize to the size the window already has sends no resize
    // event.
    LayoutPanels();
}

void CReelviewDlg::ZoomCommand(int command) {
    int32_t w = 0, h = 0;
    const PanelSlot &s = Focused();
    const bool known = s.playerId >= 0 && VQ_GetVideoParam(s.playerId, &w, &h, nullptr) == 0 && w > 0 && h > 0;
    const QSize base = known ? QSize(w, h) : QSize(352, 288);
    // A known 704 x 576 picture gives 352 x 288 here; the fixed sizes are half and double the 352
    // x 288 fallback.
    if (command == cmd::kZoomHalf) WindowZoom(known ? base / 2 : QSize(176, 144));
    if (command == cmd::kZoomFull) WindowZoom(base);
    if (command == cmd::kZoomDouble) WindowZoom(known ? base * 2 : QSize(704, 576));
}

void CReelviewDlg::OnMouseMoved(QPoint global) {
    if (!m_fullScreen) return;
    // The same strip LayoutPanels gives the transport panel in full screen.
    const QRect transport(0, m_client->height() - TransportHeight(), m_client->width(), TransportHeight());
    // The panels, the client area and the transport panel all report here, so the point comes in
    // screen coordinates and is mapped to the client area first.
    const bool inside = transport.contains(m_client->mapFromGlobal(global));
    // Acts only when the mouse crosses the strip's edge, not on each move.
    if (inside == m_transportHover) return;
    m_transportHover = inside;
    m_control->setVisible(inside);
    if (inside) m_control->raise();
}

// From a grid, the first double click shows the focused panel alone, the second goes to full
// screen and the third returns to the single panel.
void CReelviewDlg::OnDoubleClick() {
    if (m_fullScreen)
        LeaveFullScreen();
    else if (m_layout == 1)
        EnterFullScreen();
    else
        SetLayoutN(1);
}

void CReelviewDlg::resizeEvent(QResizeEvent *event) {
    QMainWindow::resizeEvent(event);
    LayoutPanels();
}

void CReelviewDlg::closeEvent(QCloseEvent *event) {
    // Closing asks nothing; players and files are dealt with in the destructor.
    event->accept();
}

void CReelviewDlg::changeEvent(QEvent *event) {
    QMainWindow::changeEvent(event);
    // Qt sends this event when a translator is installed or removed, so the menus change language
    // without being rebuilt.
    if (event->type() == QEvent::LanguageChange) RetranslateMenus();
}

void CReelviewDlg::keyPressEvent(QKeyEvent *event) {
    switch (event->key()) {
        case Qt::Key_Return:
        // Returning without the base class leaves the key accepted, so it ends here.
        case Qt::Key_Enter: return;
        case Qt::Key_Escape: LeaveFullScreen(); return;
        case Qt::Key_Space:
            // A held space bar repeats; without this test playback would flicker between play and
            // pause.
            if (!event->isAutoRepeat()) SpaceToggle();
            return;
        default: break;
    }
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
            case Qt::Key_F:
            case Qt::Key_P:
            case Qt::Key_S:
            // Control with F, P, S or V is swallowed; other keys go on to the base class.
            case Qt::Key_V: return;
            default: break;
        }
    }
    QMainWindow::keyPressEvent(event);
}

void CReelviewDlg::mouseDoubleClickEvent(QMouseEvent *event) {
    if (event->button() == Qt::LeftButton) OnDoubleClick();
}

void CReelviewDlg::dragEnterEvent(QDragEnterEvent *event) {
    const QMimeData *mime = event->mimeData();
    if (mime && mime->hasUrls()) {
        for (const QUrl &url : mime->urls()) {
            // One local file among the URLs is enough. A drag without any is not accepted, so Qt
            // delivers no drop for it.
            if (url.isLocalFile()) {
                event->acceptProposedAction();
                return;
            }
        }
    }
}

void CReelviewDlg::dropEvent(QDropEvent *event) {
    QString path;
    for (const QUrl &url : event->mimeData()->urls()) {
        if (url.isLocalFile()) path = url.toLocalFile();  // of several files only the last is played
    }
    if (path.isEmpty()) return;
    event->acceptProposedAction();
    // The drop position is relative to the main window, menu bar included, while PanelAt expects
    // client coordinates.
    const QPoint clientPoint = m_client->mapFrom(this, event->position().toPoint());
    const int slot = PanelAt(clientPoint);
    // A drop between the panels or on the transport panel keeps the current focus, and the file
    // opens there.
    if (slot >= 0) FocusPanel(slot);
    OpenAndPlay(path);
}
