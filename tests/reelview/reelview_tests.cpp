// Reelview in a real X server, driven as a user drives it: recordings opened
// from the command line, the file dialog and a drop; play, pause, step, every
// speed step, seeks with the slider, zoom, snapshots, layouts, languages, full
// screen; the synchronised panels; sixteen panels playing at once; and the
// failures a user meets. The engine's state and the widgets are compared at
// every step. Screenshots of what the user sees go to the screenshot folder.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QtEndian>
#include <QtTest>
#include <memory>

#include "apps/player/about_dialog.h"
#include "apps/player/command_line.h"
#include "apps/player/commands.h"
#include "apps/player/dlg_decrypt_key.h"
#include "apps/player/dlg_draw_polygon.h"
#include "apps/player/dlg_yuv_size.h"
#include "apps/player/geometry.h"
#include "apps/player/image_button.h"
#include "apps/player/instance_channel.h"
#include "apps/player/kv_slider.h"
#include "apps/player/panel_sync.h"
#include "apps/player/play_control.h"
#include "apps/player/playback_panel.h"
#include "apps/player/polygon_points.h"
#include "apps/player/reelview_dlg.h"
#include "apps/player/stream_feed.h"
#include "apps/player/texts.h"
#include "vireo/vireo.h"

// Built with AddressSanitizer (clang says so through __has_feature, gcc by a macro).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define REELVIEW_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define REELVIEW_TEST_ASAN 1
#endif
#ifdef REELVIEW_TEST_ASAN
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

namespace {

QString Fixture(const QString &name) {
    return QString(REELVIEW_FIXTURES) + "/" + name;
}

void Shot(const QString &name) {
    QDir().mkpath(REELVIEW_SCREENSHOTS);
    QTest::qWait(300);  // let the panels draw a few pictures
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(REELVIEW_SCREENSHOTS) + "/" + name + ".png");
}

// Closes every message box that comes up and keeps its title and text.
class BoxWatcher : public QObject {
public:
    BoxWatcher() {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            seen << box->windowTitle() + ": " + box->text();
            box->accept();
        });
        m_timer.start(20);
    }
    QStringList seen;

private:
    QTimer m_timer;
};

}  // namespace

class ReelviewTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<CReelviewDlg> Make(Language language = Language::English,
                                       std::function<int()> startEngine = nullptr) {
        CReelviewDlg::Options options;
        options.language = language;
        options.startEngine = std::move(startEngine);
        auto w = std::make_unique<CReelviewDlg>(options);
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get())) return nullptr;
        return w;
    }
    static int Id(CReelviewDlg &w, int slot = -1) { return w.Slot(slot < 0 ? w.FocusedSlot() : slot).playerId; }
    static CDlgPlayControl *Control(CReelviewDlg &w) { return w.Control(); }
    static QString Status(CReelviewDlg &w) { return w.Control()->StatusLabel()->text(); }
    static void Click(CReelviewDlg &w, int control) { QTest::mouseClick(w.Control()->Button(control), Qt::LeftButton); }
    static bool Pressed(CReelviewDlg &w, int control) { return w.Control()->Button(control)->Pressed(); }
    // The engine's player advances (or not) over a short wait.
    static bool Advancing(int id) {
        const int before = VQ_GetPlayingFrameNum(id);
        QTest::qWait(400);
        return VQ_GetPlayingFrameNum(id) > before;
    }
    // Panels' X11 windows are what the engine draws into; they are the panels' own.
    static void CheckPanelWindows(CReelviewDlg &w) {
        for (int i = 0; i < CReelviewDlg::kPanels; ++i) {
            CDlgPlaybackPanel *p = w.Slot(i).panel;
            QVERIFY(p->testAttribute(Qt::WA_NativeWindow));
            QVERIFY(p->Window() != 0);
        }
    }

    // What the user sees in a panel: more than a black (or blank) window.
    static bool ShowsPicture(CDlgPlaybackPanel *panel) {
        const QPoint at = panel->mapToGlobal(QPoint(0, 0));
        const QImage image =
            QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), panel->width(), panel->height()).toImage();
        int lit = 0;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) lit += qGray(image.pixel(x, y)) > 40;
        return lit > image.width() * image.height() / 16 / 4;  // a quarter of the samples
    }
    // Opens a menu of the menu bar where a click on its title opens it.
    static void PopUnderTitle(CReelviewDlg &w, int index) {
        QMenuBar *bar = w.menuBar();
        QAction *title = bar->actions().at(index);
        title->menu()->popup(bar->mapToGlobal(bar->actionGeometry(title).bottomLeft()));
    }
    static QByteArray ReadAll(const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static quint32 Le32(const QByteArray &bytes, int at) { return qFromLittleEndian<quint32>(bytes.constData() + at); }

    BoxWatcher *m_boxes = nullptr;
    QTemporaryDir m_out;

private slots:
    void initTestCase() {
        QVERIFY(QFile::exists(Fixture("sync0.sdv")));
        QVERIFY(m_out.isValid());
        m_boxes = new BoxWatcher;
    }
    void cleanupTestCase() { delete m_boxes; }

    // --- the rules on their own ---------------------------------------------------

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("path");
        QTest::newRow("quoted") << QStringList{"\"/tmp/a b.sdv\""} << "/tmp/a b.sdv";
        QTest::newRow("plain keeps every character") << QStringList{"/tmp/a.sdv"} << "/tmp/a.sdv";
        QTest::newRow("split by a launcher") << QStringList{"/tmp/a", "b.sdv"} << "/tmp/a b.sdv";
        QTest::newRow("blanks only") << QStringList{"  "} << "";
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, path);
        QCOMPARE(PathFromArguments(arguments), path);
    }

    void transportArithmetic() {
        // One wheel notch over a 704 x 576 full-picture zoom: 12 rows, 14 columns each side.
        const geometry::ZoomRect z = geometry::WheelZoom({0, 0, 704, 576}, 12, 704, 576);
        QCOMPARE(z, (geometry::ZoomRect{14, 12, 690, 564}));
        geometry::ZoomRect moved;
        QVERIFY(!geometry::DragZoom({0, 0, 352, 288}, -1, 0, 704, 576, &moved));  // past the left edge
        QVERIFY(geometry::DragZoom({10, 10, 362, 298}, -10, 5, 704, 576, &moved));
        QCOMPARE(moved, (geometry::ZoomRect{0, 15, 352, 303}));
        QCOMPARE(geometry::SeekTarget(0, 1000), 1);  // never frame 0
        QCOMPARE(geometry::SeekTarget(50, 1000), 500);
        QCOMPARE(geometry::TimeLabel(3725, 1000 / 25), QString("01:02:05/00:00:40"));
        QCOMPARE(geometry::FrameLabel(0, 1000), QString("1/1000"));
        QCOMPARE(geometry::RawSnapshotSize({704, 288}), QSize(704, 576));
        QCOMPARE(geometry::RawSnapshotSize({288, 704}), QSize(576, 704));
        QCOMPARE(geometry::ZoomVideoArea({352, 288}, {2000, 2000}), QSize(692, 566));
        QCOMPARE(geometry::ZoomVideoArea({1920, 1080}, {1272, 800}), QSize(1272, 800));
        QCOMPARE(geometry::GridPanelRect(2, 1, 1, {704, 600}), QRect(353, 252, 349, 248));
        // Fill codes pace the stream feeding, except at the extreme speeds.
        QCOMPARE(StreamFeed::IntervalFor(VQ_STREAM_FILL_HIGH, 5), 1000);
        QCOMPARE(StreamFeed::IntervalFor(VQ_STREAM_FILL_HIGH, 9), 0);
        QCOMPARE(StreamFeed::IntervalFor(VQ_STREAM_FILL_LOW, 5), 500);
        QCOMPARE(StreamFeed::IntervalFor(VQ_STREAM_FILL_LOW, 1), 0);
        QCOMPARE(StreamFeed::IntervalFor(VQ_STREAM_FILL_NORMAL, 5), 0);
    }

    void polygonPoints() {
        PolygonPoints p;
        QVERIFY(p.Add(10, 10));
        QCOMPARE(p.Count(), 2);   // a degenerate polygon of two equal points
        QVERIFY(!p.Add(16, 17));  // 13 away
        QVERIFY(p.Add(100, 10));
        QVERIFY(p.Add(100, 100));
        QCOMPARE(p.Count(), 4);  // a closed triangle
        QCOMPARE(p.Data()[3].x, 10);
        for (int i = 0; p.Count() < 32; ++i) QVERIFY(p.Add(200 + 20 * i, 200));
        QVERIFY(!p.Add(700, 500));
        QCOMPARE(p.Count(), 32);
        const VQ_POINT scaled = AreaToPicture(350, 400, 352, 288, 704, 576);  // clamped to the area first
        QCOMPARE(scaled.x, 700);
        QCOMPARE(scaled.y, 576);
    }

    void instanceMessage() {
        QCOMPARE(InstanceChannel::PathFromMessage(QByteArray("/a/b.sdv\0", 9)), QString("/a/b.sdv"));
        QCOMPARE(InstanceChannel::PathFromMessage(QByteArray("/a/b.sdv")), QString());  // no end inside
        InstanceChannel server;
        QVERIFY(server.Listen());
        QSignalSpy received(&server, &InstanceChannel::PathReceived);
        QString sent;
        // The sender blocks; it runs while the event loop serves the receiver.
        QTimer::singleShot(0, [&] { InstanceChannel::SendToRunning("/x/y z.sdv"); });
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toString(), QString("/x/y z.sdv"));
    }

    // --- the application ----------------------------------------------------------

    void engineStartFailure() {
        m_boxes->seen.clear();
        auto w = Make(Language::English, [] { return -1; });
        QVERIFY(w);
        w->Start(Fixture("sync0.sdv"));
        QTRY_VERIFY(!m_boxes->seen.isEmpty());
        QCOMPARE(m_boxes->seen.value(0), QString("ZivoZavi: Initial failed!"));
        QVERIFY(!w->EngineUp());
        QCOMPARE(Id(*w), -1);
        // Every command finds no player and does nothing.
        for (int c : {cmd::kPlayPause, cmd::kStop, cmd::kStepForward, cmd::kLocateEnd, cmd::kSnapshot, cmd::kDraw})
            w->Command(c);
        Click(*w, CDlgPlayControl::kFaster);
        QCOMPARE(Status(*w), QString());
        QCOMPARE(Id(*w), -1);
    }

    void openPlayPauseStepSpeedSeek() {
        auto w = Make();
        QVERIFY(w);
        CheckPanelWindows(*w);
        QCOMPARE(w->LayoutN(), 2);
        QCOMPARE(w->windowTitle(), QString("Player"));
        w->Start(Fixture("sync0.sdv"));  // the command line's file
        const int id = Id(*w);
        QVERIFY(id >= 0);
        QCOMPARE(w->Slot(0).playState, int(kPlaying));
        QVERIFY(Pressed(*w, CDlgPlayControl::kPlay));
        QVERIFY(!Pressed(*w, CDlgPlayControl::kPause));
        QCOMPARE(Status(*w), QString("Normal Play"));
        QVERIFY(Advancing(id));
        // The labels follow the engine on the refresh timer.
        const int count = VQ_GetFrameCount(id);
        QCOMPARE(count, 510);
        // sdvtool stamps the frames from 0 ms, 40 ms apart; the wall-clock start is the header's.
        uint32_t begin = 1, end = 0;
        QCOMPARE(VQ_GetBeginEndTimeStamp(id, &begin, &end), 0);
        QCOMPARE(begin, 0u);
        QCOMPARE(end, 509u * 40);
        QTRY_VERIFY(Control(*w)->FrameLabel()->text().endsWith(QString("/%1").arg(count)));
        QVERIFY(Control(*w)->TimeLabel()->text().endsWith(geometry::TimeLabel(0, count / 25).mid(9)));
        Shot("play_four_screens");

        Click(*w, CDlgPlayControl::kPause);
        QCOMPARE(w->Slot(0).playState, int(kPaused));
        QVERIFY(Pressed(*w, CDlgPlayControl::kPause));
        QVERIFY(!Pressed(*w, CDlgPlayControl::kPlay));
        QCOMPARE(Status(*w), QString("Pause"));
        QTest::qWait(200);
        QVERIFY(!Advancing(id));

        const int before = VQ_GetPlayingFrameNum(id);
        Click(*w, CDlgPlayControl::kStep);
        QCOMPARE(Status(*w), QString("Frame Play"));
        QTRY_COMPARE(VQ_GetPlayingFrameNum(id), before + 1);
        w->Command(cmd::kStepBackward);
        QTRY_COMPARE(VQ_GetPlayingFrameNum(id), before);

        // Space plays again (the key filter of the whole program, or the window's own key).
        QTest::keyClick(w.get(), Qt::Key_Space);
        QCOMPARE(Status(*w), QString("Frame Play"));  // from frame play Space only releases Pause
        w->Command(cmd::kPlayPause);
        QCOMPARE(Status(*w), QString("Normal Play"));
        QVERIFY(Advancing(id));

        // Every speed step up and down; the last press at each end stays there.
        const char *up[] = {"Increase Speed X2", "Increase Speed X4", "Increase Speed X8", "Increase Speed X16",
                            "Increase Speed X16"};
        for (const char *text : up) {
            Click(*w, CDlgPlayControl::kFaster);
            QCOMPARE(Status(*w), QString(text));
            QVERIFY(Pressed(*w, CDlgPlayControl::kPlay));
        }
        QCOMPARE(w->Slot(0).speedStep, 9);
        const char *down[] = {"Increase Speed X8", "Increase Speed X4",  "Increase Speed X2",
                              "Normal Play",       "Decrease Speed /2",  "Decrease Speed /4",
                              "Decrease Speed /8", "Decrease Speed /16", "Decrease Speed /16"};
        for (const char *text : down) {
            Click(*w, CDlgPlayControl::kSlower);
            QCOMPARE(Status(*w), QString(text));
        }
        QCOMPARE(w->Slot(0).speedStep, 1);
        // Slower on a paused player plays it at normal speed first, then one step down.
        Click(*w, CDlgPlayControl::kPause);
        Click(*w, CDlgPlayControl::kSlower);
        QCOMPARE(Status(*w), QString("Decrease Speed /2"));
        Click(*w, CDlgPlayControl::kFastBackward);
        QCOMPARE(Status(*w), QString("Fast Backward"));
        QVERIFY(Pressed(*w, CDlgPlayControl::kPlay));
        w->Command(cmd::kPlayPause);  // fast backward goes on
        QCOMPARE(Status(*w), QString("Fast Backward"));

        // Seek with the slider: press, drag and release at the middle.
        CLS_KVSliderCtrl *slider = Control(*w)->PositionSlider();
        const int y = slider->height() / 2;
        const int middle = 9 + (slider->width() - 18) / 2;
        QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(20, y));
        QTest::mouseMove(slider, QPoint(middle, y));
        QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(middle, y));
        QCOMPARE(slider->value(), 50);
        QCOMPARE(Status(*w), QString("Normal Play"));
        QTRY_VERIFY(std::abs(VQ_GetPlayingFrameNum(id) - count / 2) < 40);
        // Back to start seeks to frame 1; locate end pauses at the end.
        w->Command(cmd::kBackToStart);
        QTRY_VERIFY(VQ_GetPlayingFrameNum(id) < 40);
        w->Command(cmd::kLocateEnd);
        QCOMPARE(Status(*w), QString("Pause"));
        QTRY_VERIFY(VQ_GetPlayingFrameNum(id) > count - 5);

        // The volume slider reaches the engine without disturbing the player.
        Control(*w)->VolumeSlider()->setValue(100);
        QCOMPARE(w->Slot(0).playState, int(kPaused));

        // Stop returns the panel to idle and resets the transport panel.
        Click(*w, CDlgPlayControl::kStop);
        QCOMPARE(Id(*w), -1);
        QCOMPARE(Status(*w), QString());
        QCOMPARE(Control(*w)->FrameLabel()->text(), QString("0/0"));
        QCOMPARE(Control(*w)->TimeLabel()->text(), QString("00:00:00/00:00:00"));
        QVERIFY(!Pressed(*w, CDlgPlayControl::kPlay));
    }

    void openDialogDropAndLayouts() {
        auto w = Make();
        QVERIFY(w);
        w->Start();
        w->chooseFile = [](const QString &) { return Fixture("sync1.sdv"); };
        w->Command(cmd::kOpenFile);
        QVERIFY(Id(*w) >= 0);
        char name[256] = {};
        QCOMPARE(VQ_GetFileName(Id(*w), name), 0);
        QVERIFY(QString(name).endsWith("sync1.sdv"));

        // Three files dropped over panel 5 of nine: panel 5 takes the focus and plays the last.
        w->Command(cmd::kLayout9);
        QCOMPARE(w->LayoutN(), 3);
        QVERIFY(w->Action(cmd::kLayout9)->isChecked());
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(Fixture("sync0.sdv")), QUrl::fromLocalFile(Fixture("sync1.sdv")),
                      QUrl::fromLocalFile(Fixture("sync2.sdv"))});
        const QPoint over = w->Slot(5).panel->geometry().center();
        const QPoint inWindow = w->ClientArea()->mapTo(w.get(), over);
        QDragEnterEvent enter(inWindow, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(inWindow), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.get(), &drop);
        QCOMPARE(w->FocusedSlot(), 5);
        QVERIFY(Id(*w, 5) >= 0);
        QCOMPARE(VQ_GetFileName(Id(*w, 5), name), 0);
        QVERIFY(QString(name).endsWith("sync2.sdv"));
        QVERIFY(Id(*w, 0) >= 0);  // the first panel plays on
        Shot("layout_nine_screens");

        // Sixteen screens with panel 6 focused, then four: the focus moves to panel 0.
        w->Command(cmd::kLayout16);
        QTest::mouseClick(w->Slot(6).panel, Qt::LeftButton);
        QCOMPARE(w->FocusedSlot(), 6);
        Shot("layout_sixteen_screens");
        w->Command(cmd::kLayout4);
        QCOMPARE(w->FocusedSlot(), 0);
        for (int i = 0; i < 16; ++i) QCOMPARE(w->Slot(i).panel->isVisible(), i < 4);
        // One screen keeps the focused panel and shows it alone, window zoomed to the video.
        QTest::mouseClick(w->Slot(1).panel, Qt::LeftButton);
        w->Command(cmd::kLayout1);
        QCOMPARE(w->FocusedSlot(), 1);
        for (int i = 0; i < 16; ++i) QCOMPARE(w->Slot(i).panel->isVisible(), i == 1);
        QTest::mouseClick(w->Slot(1).panel, Qt::LeftButton);
        w->Command(cmd::kLayout1);
        w->Command(cmd::kZoomFull);
        QTRY_COMPARE(w->Slot(1).panel->size(), QSize(692, 566));  // 176 x 144 grown to the smallest area
        QCOMPARE(Control(*w)->geometry().bottom(), w->ClientArea()->height() - 1);  // on the bottom edge
        QVERIFY(w->OpenAndPlay(Fixture("sync3.sdv")));
        QTRY_VERIFY(ShowsPicture(w->Slot(1).panel));
        Shot("layout_single_screen");

        // Full screen by double click: the window takes the whole screen (with or
        // without a window manager); the transport panel only under the mouse; Escape leaves.
        const QRect windowed = w->geometry();
        QTest::mouseDClick(w->Slot(1).panel, Qt::LeftButton);
        QVERIFY(w->IsFullScreen());
        QTRY_COMPARE(w->geometry(), w->screen()->geometry());
        QTRY_COMPARE(w->Slot(1).panel->size(), w->ClientArea()->size());
        QCOMPARE(w->Slot(1).panel->mapToGlobal(QPoint(0, 0)), w->screen()->geometry().topLeft());
        QTRY_VERIFY(ShowsPicture(w->Slot(1).panel));
        QVERIFY(!Control(*w)->isVisible());
        Shot("full_screen");
        const QPoint bottom = w->ClientArea()->mapToGlobal(QPoint(20, w->ClientArea()->height() - 20));
        QMouseEvent move(QEvent::MouseMove, w->Slot(1).panel->mapFromGlobal(bottom), bottom, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w->Slot(1).panel, &move);
        QVERIFY(Control(*w)->isVisible());
        Shot("full_screen_transport");
        const QRect bar = Control(*w)->geometry();
        QCOMPARE(bar.bottom(), w->ClientArea()->height() - 1);
        QCOMPARE(bar.width(), w->screen()->geometry().width());
        // Away from it, it hides again.
        const QPoint top = w->ClientArea()->mapToGlobal(QPoint(20, 20));
        QMouseEvent away(QEvent::MouseMove, w->Slot(1).panel->mapFromGlobal(top), top, Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(w->Slot(1).panel, &away);
        QVERIFY(!Control(*w)->isVisible());
        QTest::keyClick(w->Slot(1).panel, Qt::Key_Escape);
        QVERIFY(!w->IsFullScreen());
        QTRY_COMPARE(w->geometry(), windowed);
        QVERIFY(w->menuBar()->isVisible());
        QVERIFY(Control(*w)->isVisible());
    }

    // Drops land on the panel under the cursor, in every layout, and play the
    // last file of the drop; a drop between panels plays in the focused one.
    void dropOnPanel_data() {
        QTest::addColumn<int>("layout");
        QTest::addColumn<int>("slot");
        QTest::newRow("sixteen, first") << int(cmd::kLayout16) << 0;
        QTest::newRow("sixteen, inner") << int(cmd::kLayout16) << 9;
        QTest::newRow("sixteen, last") << int(cmd::kLayout16) << 15;
        QTest::newRow("sixteen, between panels") << int(cmd::kLayout16) << -1;
        QTest::newRow("four, last") << int(cmd::kLayout4) << 3;
    }
    void dropOnPanel() {
        QFETCH(int, layout);
        QFETCH(int, slot);
        auto w = Make();
        QVERIFY(w);
        w->Start(Fixture("sync0.sdv"));
        w->Command(layout);
        w->FocusPanel(2);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(Fixture("sync1.sdv")), QUrl("https://example.com/x.sdv"),
                      QUrl::fromLocalFile(Fixture("sync3.sdv")), QUrl("https://example.com/y.sdv")});
        // Between panels: the gap right of panel 2, in the frame that surrounds it.
        const QRect two = w->Slot(2).panel->geometry();
        const QPoint over =
            slot >= 0 ? w->Slot(slot).panel->geometry().center() : QPoint(two.right() + 2, two.center().y());
        QVERIFY(slot >= 0 || w->PanelAt(over) < 0);
        const QPoint inWindow = w->ClientArea()->mapTo(w.get(), over);
        QDragEnterEvent enter(inWindow, Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(inWindow), Qt::CopyAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(w.get(), &drop);
        const int target = slot >= 0 ? slot : 2;
        QCOMPARE(w->FocusedSlot(), target);
        QVERIFY(Id(*w, target) >= 0);
        char name[256] = {};
        QCOMPARE(VQ_GetFileName(Id(*w, target), name), 0);
        QVERIFY2(QString(name).endsWith("/sync3.sdv"), name);
        QCOMPARE(w->Slot(target).playState, int(kPlaying));
        QCOMPARE(Status(*w), QString("Normal Play"));
        QVERIFY(Pressed(*w, CDlgPlayControl::kPlay));
        // Only that panel took the drop.
        for (int i = 0; i < CReelviewDlg::kPanels; ++i)
            if (i != target) QCOMPARE(Id(*w, i) >= 0, i == 0);
        QTRY_VERIFY(ShowsPicture(w->Slot(target).panel));
        if (layout == cmd::kLayout16 && slot == 9) Shot("layout_sixteen_drop");
    }

    void zoomSnapshotAndMenus() {
        auto w = Make();
        QVERIFY(w);
        w->Start(Fixture("sync0.sdv"));
        const int id = Id(*w);
        QVERIFY(id >= 0);
        Click(*w, CDlgPlayControl::kEZoom);
        QVERIFY(w->Slot(0).zoomId >= 0);
        QVERIFY(Pressed(*w, CDlgPlayControl::kEZoom));
        QCOMPARE(w->Slot(0).zoom, (geometry::ZoomRect{0, 0, 176, 144}));
        CDlgPlaybackPanel *panel = w->Slot(0).panel;
        QCOMPARE(panel->cursor().shape(), Qt::OpenHandCursor);
        QWheelEvent wheel(QPointF(10, 10), panel->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(panel, &wheel);
        QCOMPARE(w->Slot(0).zoom, (geometry::ZoomRect{14, 12, 162, 132}));
        // Dragging right by 5 shows the picture 5 pixels further left.
        QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(50, 50));
        QMouseEvent drag(QEvent::MouseMove, QPointF(55, 50), panel->mapToGlobal(QPointF(55, 50)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &drag);
        QCOMPARE(w->Slot(0).zoom, (geometry::ZoomRect{9, 12, 157, 132}));
        Shot("electronic_zoom");
        Click(*w, CDlgPlayControl::kEZoom);
        QCOMPARE(w->Slot(0).zoomId, -1);
        QVERIFY(!Pressed(*w, CDlgPlayControl::kEZoom));

        // Snapshot into the chosen folder, named by the time stamp.
        const QString folder = m_out.path() + "/shots";
        QDir().mkpath(folder);
        w->chooseFolder = [&](const QString &, const QString &) { return folder; };
        w->Command(cmd::kSetSnapshotPath);
        QCOMPARE(w->SnapshotFolder(), folder + "/");
        QTest::qWait(200);
        Click(*w, CDlgPlayControl::kSnapshot);
        const QString shot = w->LastSnapshot();
        QVERIFY(QRegularExpression(".*/shots/playback-\\d{17}\\.bmp").match(shot).hasMatch());
        QFile bmp(shot);
        QVERIFY(bmp.open(QIODevice::ReadOnly));
        QCOMPARE(bmp.read(2), QByteArray("BM"));
        w->Command(cmd::kRawSnapshot);
        QVERIFY(w->LastSnapshot().endsWith(".yuv"));
        QCOMPARE(QFileInfo(w->LastSnapshot()).size(), qint64(176 * 144 * 2));

        // Toggles check only on the engine's success; sound off and on again.
        QVERIFY(!w->Action(cmd::kDraw)->isChecked());
        w->Action(cmd::kDraw)->trigger();
        QVERIFY(w->Action(cmd::kDraw)->isChecked());
        w->Action(cmd::kVsync)->trigger();
        QVERIFY(w->Action(cmd::kVsync)->isChecked());
        Click(*w, CDlgPlayControl::kSound);
        QVERIFY(!w->Slot(0).audioOn);
        Click(*w, CDlgPlayControl::kSound);
        QVERIFY(w->Slot(0).audioOn);
        // Decoded-frame dumps into the chosen folder.
        w->Command(cmd::kSetRecYuvPcmPath);
        w->Action(cmd::kRecYuvPcm)->trigger();
        QVERIFY(w->Action(cmd::kRecYuvPcm)->isChecked());
        QTRY_VERIFY(QFileInfo(folder + "/DecVideo.yuv").size() >= 176 * 144 * 3 / 2 * 3);
        w->Action(cmd::kRecYuvPcm)->trigger();
        QVERIFY(!w->Action(cmd::kRecYuvPcm)->isChecked());
        QCOMPARE(QFileInfo(folder + "/DecVideo.yuv").size() % (176 * 144 * 3 / 2), 0);
        // Always on top follows its check.
        w->Action(cmd::kAlwaysOnTop)->trigger();
        QVERIFY(w->Action(cmd::kAlwaysOnTop)->isChecked());
        w->Action(cmd::kAlwaysOnTop)->trigger();
        QVERIFY(!w->Action(cmd::kAlwaysOnTop)->isChecked());
    }

    void languages() {
        // An English start offers no Language menu; a Chinese one does, and switches at run time.
        auto english = Make(Language::English);
        QVERIFY(english);
        QVERIFY(!english->Action(cmd::kLanguageChinese));
        english.reset();

        auto w = Make(Language::Chinese);
        QVERIFY(w);
        w->Start(Fixture("sync0.sdv"));
        QVERIFY(w->Action(cmd::kLanguageChinese)->isChecked());
        QCOMPARE(w->windowTitle(), QString("播放器"));
        QCOMPARE(Status(*w), QString("正常播放"));
        QCOMPARE(w->Action(cmd::kLayout4)->text(), QString("四画面"));
        QCOMPARE(Control(*w)->Button(CDlgPlayControl::kPlay)->toolTip(), QString("播放"));
        PopUnderTitle(*w, 2);
        Shot("chinese_play_menu");
        w->menuBar()->actions().at(2)->menu()->hide();
        w->Command(cmd::kLanguageEnglish);
        QVERIFY(w->Action(cmd::kLanguageEnglish)->isChecked());
        QCOMPARE(w->windowTitle(), QString("Player"));
        QCOMPARE(Status(*w), QString("Normal Play"));
        QCOMPARE(w->Action(cmd::kLayout4)->text(), QString("Four Screens"));
        QVERIFY(w->Action(cmd::kLayout4)->isChecked());  // the radio check stays
        QCOMPARE(Control(*w)->Button(CDlgPlayControl::kPlay)->toolTip(), QString("Play"));
        PopUnderTitle(*w, 2);
        Shot("english_play_menu");
        w->menuBar()->actions().at(2)->menu()->hide();
        w->Command(cmd::kLanguageChinese);
        QCOMPARE(w->menuBar()->actions().at(0)->text(), QString("文件"));
    }

    void dialogs() {
        auto w = Make(Language::Chinese);
        QVERIFY(w);
        w->Start(Fixture("sync0.sdv"));
        // The password dialog: masked, modeless, shown again after a wrong key.
        w->OnDecryptEvent(Id(*w), 1);
        CDlgDecryptKey *key = w->DecryptDialog();
        QVERIFY(key && key->isVisible());
        QVERIFY(!key->isModal());
        QCOMPARE(key->Edit()->echoMode(), QLineEdit::Password);
        QCOMPARE(key->windowTitle(), QString("解密"));
        QCOMPARE(w->Slot(0).playState, int(kPaused));  // the playing player paused
        QTest::keyClicks(key->Edit(), "secret");
        Shot("dialog_password");
        QTest::mouseClick(key->ConfirmButton(), Qt::LeftButton);
        QVERIFY(!key->isVisible());
        QVERIFY(key->Edit()->text().isEmpty());
        w->OnDecryptEvent(Id(*w), 2);  // the engine says the key was wrong
        QVERIFY(key->isVisible());
        QTest::mouseClick(key->CancelButton(), Qt::LeftButton);
        QVERIFY(!key->isVisible());

        CDlgYUVSize yuv(QSize(704, 576), w.get());
        yuv.show();
        QVERIFY(QTest::qWaitForWindowExposed(&yuv));
        QCOMPARE(yuv.FrameSize(), QSize(704, 576));
        yuv.WidthEdit()->setText("177");  // odd: no 4:2:0 picture has it
        QVERIFY(!yuv.OkButton()->isEnabled());
        yuv.WidthEdit()->setText("176");
        QVERIFY(yuv.OkButton()->isEnabled());
        Shot("dialog_yuv_size");
        yuv.close();

        CAboutDlg about(w.get());
        about.show();
        QVERIFY(QTest::qWaitForWindowExposed(&about));
        Shot("dialog_about");
        about.close();

        // The polygon dialog shows the player and draws the clicked points.
        CLS_DlgDrawPolygon polygon(Id(*w), w.get());
        polygon.resize(552, 288);
        polygon.show();
        QVERIFY(QTest::qWaitForWindowExposed(&polygon));
        auto *area = polygon.VideoArea();
        for (QPoint p : {QPoint(40, 40), QPoint(300, 60), QPoint(200, 250)})
            QTest::mouseClick(area, Qt::LeftButton, {}, p);
        QCOMPARE(polygon.Points().Count(), 4);
        Shot("dialog_polygon");
        polygon.close();
        VQ_ResetPlayWnd(Id(*w), w->Slot(0).panel->Window());
    }

    void failuresAreClear() {
        auto w = Make();
        QVERIFY(w);
        w->Start();
        QVERIFY(!w->OpenAndPlay(Fixture("notrec.sdv")));
        QCOMPARE(Id(*w), -1);
        QCOMPARE(Status(*w), QString("Not a playable recording: notrec.sdv"));
        QVERIFY(!w->OpenAndPlay(Fixture("truncated.sdv")));
        QCOMPARE(Id(*w), -1);
        QVERIFY(!w->OpenAndPlay(m_out.path() + "/gone.sdv"));
        QCOMPARE(Status(*w), QString("File not found: gone.sdv"));
        // A recording that plays to its end returns its panel to idle.
        QVERIFY(w->OpenAndPlay(Fixture("short.sdv")));
        QTRY_COMPARE_WITH_TIMEOUT(Id(*w), -1, 10000);
        QCOMPARE(Status(*w), QString());
        QVERIFY(!Pressed(*w, CDlgPlayControl::kPlay));
        // Closing the window while players run.
        w->Command(cmd::kLayout9);
        for (int i = 0; i < 9; ++i) {
            w->FocusPanel(i);
            QVERIFY(w->OpenAndPlay(Fixture(QString("panel%1.sdv").arg(i))));
        }
        QTest::qWait(300);
        w->close();
        w.reset();
    }

    // A YUV file of 17 pictures is pushed one picture per 40 ms tick, all of it,
    // and then nothing more; the panel shows them.
    void yuvFile() {
        auto w = Make();
        QVERIFY(w);
        w->Start();
        w->chooseFile = [](const QString &) { return Fixture("pictures.yuv"); };
        QSize asked;
        w->askYuvSize = [&asked](QSize *size) {
            asked = *size;
            *size = QSize(176, 144);
            return true;
        };
        QElapsedTimer clock;
        clock.start();
        w->Command(cmd::kOpenYuvFile);
        QCOMPARE(asked, QSize(704, 576));  // the dialog starts from the last size
        const int id = Id(*w);
        QVERIFY(id >= 0);
        QCOMPARE(w->Slot(0).sourceKind, int(kYuvFile));
        QCOMPARE(w->Slot(0).playState, int(kPlaying));
        QVERIFY(Pressed(*w, CDlgPlayControl::kPlay));
        int32_t width = 0, height = 0;
        QCOMPARE(VQ_GetVideoParam(id, &width, &height, nullptr), 0);
        QCOMPARE(QSize(width, height), QSize(176, 144));
        QTRY_VERIFY_WITH_TIMEOUT(!w->YuvSource().IsOpen(), 5000);
        QCOMPARE(w->YuvSource().Pushed(), 17);
        // The labels count the file's pictures, 25 a second.
        QTRY_COMPARE(Control(*w)->FrameLabel()->text(), QString("17/17"));
        QCOMPARE(Control(*w)->TimeLabel()->text(), QString("00:00:00/00:00:00"));
        // One picture a tick: 17 pictures take 16 periods at the least (timers run a little early at most).
        QVERIFY2(clock.elapsed() >= 16 * 40 * 9 / 10, qPrintable(QString::number(clock.elapsed())));
        QTRY_VERIFY(ShowsPicture(w->Slot(0).panel));
        Shot("yuv_file");
        QTest::qWait(200);
        QCOMPARE(w->YuvSource().Pushed(), 17);
        // A size that leaves part of a picture at the end pushes only whole ones.
        w->chooseFile = [](const QString &) { return Fixture("three.yuv"); };
        w->askYuvSize = [](QSize *size) {
            *size = QSize(176, 288);
            return true;
        };
        w->Command(cmd::kOpenYuvFile);
        QVERIFY(Id(*w) >= 0);
        QTRY_VERIFY(!w->YuvSource().IsOpen());
        QCOMPARE(w->YuvSource().Pushed(), 1);
        QTRY_COMPARE(Control(*w)->FrameLabel()->text(), QString("1/1"));
        w->Command(cmd::kCloseFile);
        QCOMPARE(Id(*w), -1);
        QCOMPARE(Status(*w), QString());
    }

    // Stream files go into live and VOD players on the feeding timer: pictures
    // appear, the feeding slows to one push a second once the player's queue is
    // three quarters full, and the widgets follow the engine.
    void streamFiles_data() {
        QTest::addColumn<int>("command");
        QTest::newRow("live") << int(cmd::kOpenStream);
        QTest::newRow("vod") << int(cmd::kOpenVodStream);
    }
    void streamFiles() {
        QFETCH(int, command);
        auto w = Make();
        QVERIFY(w);
        w->Start();
        w->chooseFile = [](const QString &) { return Fixture("big.sdv"); };
        w->Command(command);
        const int id = Id(*w);
        QVERIFY(id >= 0);
        QCOMPARE(w->Slot(0).sourceKind, int(kStreamFile));
        QCOMPARE(w->Slot(0).playState, int(kPlaying));
        QCOMPARE(Status(*w), QString("Normal Play"));
        QVERIFY(Pressed(*w, CDlgPlayControl::kPlay));
        QCOMPARE(w->FeedInterval(), 500);
        QTRY_VERIFY_WITH_TIMEOUT(VQ_GetPlayingFrameNum(id) > 10, 5000);
        QTRY_VERIFY(ShowsPicture(w->Slot(0).panel));
        // Four pushes of 2 MiB: past three quarters of the 10 MB queue.
        QTRY_COMPARE_WITH_TIMEOUT(w->FeedInterval(), 1000, 8000);
        Shot(command == cmd::kOpenStream ? "stream_file_live" : "stream_file_vod");
        QVERIFY(Advancing(id));
        Click(*w, CDlgPlayControl::kPause);
        QCOMPARE(w->Slot(0).playState, int(kPaused));
        QCOMPARE(Status(*w), QString("Pause"));
        QTest::qWait(200);
        QVERIFY(!Advancing(id));
        Click(*w, CDlgPlayControl::kPlay);
        QCOMPARE(Status(*w), QString("Normal Play"));
        QVERIFY(Advancing(id));
        w->Command(cmd::kCloseFile);
        QCOMPARE(Id(*w), -1);
        QCOMPARE(Status(*w), QString());
    }

    // A short stream file: one push holds it, the next pushes nothing and closes
    // the file, and when the player's queue has run dry the panel is idle again.
    void streamFileRunsDry() {
        auto w = Make();
        QVERIFY(w);
        w->Start();
        w->chooseFile = [](const QString &) { return Fixture("short.sdv"); };
        w->Command(cmd::kOpenStream);
        QVERIFY(Id(*w) >= 0);
        QTRY_COMPARE_WITH_TIMEOUT(Id(*w), -1, 10000);
        QCOMPARE(w->Slot(0).playState, int(kIdle));
        QCOMPARE(Status(*w), QString());
        QVERIFY(!Pressed(*w, CDlgPlayControl::kPlay));
        QCOMPARE(w->FeedInterval(), 500);  // nearly empty all along: the normal pace
        // The panel takes a recording again.
        QVERIFY(w->OpenAndPlay(Fixture("sync0.sdv")));
    }

    // Capture to file from the menu, in the three formats the save dialog offers:
    // a recording whose header holds its length and frame count, and WAV and
    // MP3 files of the played sound.
    void captureToFile_data() {
        QTest::addColumn<QString>("extension");
        QTest::newRow("recording") << "sdv";
        QTest::newRow("wav") << "wav";
        QTest::newRow("mp3") << "mp3";
    }
    void captureToFile() {
        QFETCH(QString, extension);
        auto w = Make();
        QVERIFY(w);
        w->Start(Fixture("sync0.sdv"));
        const int id = Id(*w);
        QVERIFY(id >= 0);
        QVERIFY(w->Action(cmd::kCaptureToFile));
        QVERIFY(w->Action(cmd::kStopCapture));
        const QString path = m_out.path() + "/capture." + extension;
        QString offered;
        w->chooseSaveFile = [&](const QString &name, const QString &) {
            offered = name;
            return path;
        };
        QTRY_VERIFY(VQ_GetPlayingFrameNum(id) > 5);
        w->Action(cmd::kCaptureToFile)->trigger();
        QVERIFY(QRegularExpression("\\d{17}").match(offered).hasMatch());  // named by the time stamp
        const int from = VQ_GetPlayingFrameNum(id);
        QTest::qWait(1500);
        w->Action(cmd::kStopCapture)->trigger();
        const int played = VQ_GetPlayingFrameNum(id) - from;
        const QByteArray bytes = ReadAll(path);
        if (extension == "sdv") {
            QVERIFY(bytes.size() > 88);
            QCOMPARE(Le32(bytes, 80), quint32(bytes.size()));
            const quint32 frames = Le32(bytes, 84);
            QVERIFY2(std::abs(int(frames) - played) <= 20, qPrintable(QString("%1 / %2").arg(frames).arg(played)));
            // The engine opens it as a recording of exactly those frames.
            const int again =
                VQ_CreatePlayerFromFile(w->Slot(1).panel->Window(), QFile::encodeName(path).constData(), 0, 0, 0, 0, 0);
            QVERIFY(again >= 0);
            QCOMPARE(VQ_GetFrameCount(again), int(frames));
            QCOMPARE(VQ_DeletePlayer(again), 0);
        } else if (extension == "wav") {
            QVERIFY(bytes.size() > 44);
            QCOMPARE(bytes.left(4), QByteArray("RIFF"));
            QCOMPARE(Le32(bytes, 4), quint32(bytes.size() - 8));
            QCOMPARE(bytes.mid(8, 8), QByteArray("WAVEfmt "));
            QCOMPARE(Le32(bytes, 24), 8000u);
            QCOMPARE(Le32(bytes, 40), quint32(bytes.size() - 44));
            // 8000 two-byte samples a second of played sound, near enough.
            const double seconds = (bytes.size() - 44) / 16000.0;
            QVERIFY2(seconds > played / 25.0 - 0.8 && seconds < played / 25.0 + 0.8,
                     qPrintable(QString::number(seconds)));
        } else {
            // Layer III frames from the first byte on.
            QVERIFY(bytes.size() > 1000);
            QCOMPARE(quint8(bytes[0]), quint8(0xFF));
            QCOMPARE(quint8(bytes[1]) & 0xE0, 0xE0);
        }
        // Capture stops with the player too: a second capture closed by Close File is complete.
        if (extension == "sdv") {
            const QString second = m_out.path() + "/closed.sdv";
            w->chooseSaveFile = [&](const QString &, const QString &) { return second; };
            w->Action(cmd::kCaptureToFile)->trigger();
            QTest::qWait(500);
            w->Command(cmd::kCloseFile);
            const QByteArray closed = ReadAll(second);
            QVERIFY(closed.size() > 88);
            QCOMPARE(Le32(closed, 80), quint32(closed.size()));
        }
    }

    void synchronisedPanels() {
        auto w = Make();
        QVERIFY(w);
        w->Start();
        for (int i = 0; i < 4; ++i) {
            w->FocusPanel(i);
            QVERIFY(w->OpenAndPlay(Fixture(QString("sync%1.sdv").arg(i))));
        }
        w->Command(cmd::kSynchronise);
        QVERIFY(w->Synchronised());
        QVERIFY(Control(*w)->TimelineSlider()->isVisible());
        PanelSync *sync = w->Sync();
        // The recordings start 5 s apart: the timeline runs from the first start to the last end.
        const int64_t begin = sync->Begin();
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(begin, Qt::UTC).toString("hh:mm:ss"), QString("12:00:00"));

        // All panels covering the clock show the same recorded instant (within two frames).
        auto agree = [&](double tolerance) {
            const int64_t now = sync->Now();
            for (int i = 0; i < 4; ++i) {
                if (!sync->Covering(i)) continue;
                const std::optional<int64_t> shown = sync->ShownInstant(i);
                if (!shown || std::abs(double(*shown - now)) > tolerance) return false;
            }
            return true;
        };
        // Paused at an instant all four cover: exact to the frame.
        sync->Pause();
        sync->SeekTo(begin + 17000);
        QTRY_VERIFY_WITH_TIMEOUT(sync->Settled(), 10000);
        for (int i = 0; i < 4; ++i) QVERIFY(sync->Covering(i));
        QVERIFY(agree(40));
        QCOMPARE(w->Slot(2).playState, int(kPaused));
        Shot("synchronised_paused");
        // Playing, the panels follow the clock.
        w->Command(cmd::kPlayPause);
        QVERIFY(sync->Running());
        QTest::qWait(1500);
        QTRY_VERIFY_WITH_TIMEOUT(agree(400), 5000);
        // Faster: all at X2.
        Click(*w, CDlgPlayControl::kFaster);
        QCOMPARE(Status(*w), QString("Increase Speed X2"));
        QCOMPARE(w->Slot(3).speedStep, 6);
        QTest::qWait(1500);
        QTRY_VERIFY_WITH_TIMEOUT(agree(800), 5000);
        // A step moves every panel by one picture.
        w->Command(cmd::kStepForward);
        QTRY_VERIFY_WITH_TIMEOUT(sync->Settled(), 10000);
        QVERIFY(agree(40));
        // Before the last recording starts, its panel is black and paused.
        sync->SeekTo(begin + 2000);
        QTRY_VERIFY_WITH_TIMEOUT(sync->Settled(), 10000);
        QVERIFY(!sync->Covering(3));
        QVERIFY(sync->Covering(0));
        QVERIFY(agree(40));
        Shot("synchronised_before_last_start");
        w->Command(cmd::kSynchronise);
        QVERIFY(!w->Synchronised());
        QVERIFY(!Control(*w)->TimelineSlider()->isVisible());
    }

    void sixteenPanelsStayResponsive() {
        auto w = Make();
        QVERIFY(w);
        w->Start();
        w->Command(cmd::kLayout16);
        for (int i = 0; i < 16; ++i) {
            w->FocusPanel(i);
            QVERIFY(w->OpenAndPlay(Fixture(QString("panel%1.sdv").arg(i))));
        }
        for (int i = 0; i < 16; ++i) QCOMPARE(w->Slot(i).playState, int(kPlaying));
        // The event loop's latency while all sixteen play: a 10 ms timer's worst lateness.
        QElapsedTimer clock;
        clock.start();
        qint64 last = clock.elapsed(), worst = 0;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            worst = std::max(worst, now - last - 10);
            last = now;
        });
        probe.start(10);
        QTest::qWait(3000);
        probe.stop();
        qInfo("event-loop latency with 16 panels playing: worst %lld ms", static_cast<long long>(worst));
        Shot("sixteen_panels_playing");
        // Generous: a window that waits on the engine stalls for whole frame periods or worse.
        // The release build is held to it (1 to 4 ms seen); under AddressSanitizer sixteen
        // players slow everything several times over and now and then hold the loop for
        // a few hundred ms whatever the engine does, so only a stall of seconds counts there.
        const qint64 limit = kAddressSanitizer ? 1000 : 250;
        QVERIFY2(worst < limit, qPrintable(QString("worst latency %1 ms").arg(worst)));
        for (int i = 0; i < 16; ++i) QVERIFY(VQ_GetPlayingFrameNum(Id(*w, i)) > 1);
    }
};

QTEST_MAIN(ReelviewTest)
#include "reelview_tests.moc"
