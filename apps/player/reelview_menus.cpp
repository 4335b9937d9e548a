// The main window's menus, built in code in the language in force, the command
// router, and the language switch.
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include "apps/player/about_dialog.h"
#include "apps/player/commands.h"
#include "apps/player/dlg_decrypt_key.h"
#include "apps/player/folders.h"
#include "apps/player/panel_sync.h"
#include "apps/player/play_control.h"
#include "apps/player/reelview_dlg.h"
#include "apps/player/texts.h"

namespace {

// The text number of each action, for the language switch.
const char *const kTextProperty = "reelviewText";

}  // namespace

// Turns menu picks into calls on the window and keeps the menu texts in step with the language.
// AddCommand ties an action to two numbers: the command number is captured for the click and keys
// m_actions, while the text number is stored as a property on the action. A click runs Command,
// which dispatches on the command number. SetLanguage swaps the translator, then RetranslateMenus
// reads the stored text numbers back. BuildMenus fills both maps, so it must run before code that
// looks an action up there.
QAction *CReelviewDlg::AddCommand(QMenu *menu, int command, int text, bool checkable) {
    auto *action = new QAction(texts::Text(text), this);
    action->setProperty(kTextProperty, text);
    action->setCheckable(checkable);
    connect(action, &QAction::triggered, this, [this, action, command](bool checked) {
        // Toggles set their check themselves when the engine agreed: undo Qt's own toggle first.
        if (action->isCheckable() && !action->actionGroup()) action->setChecked(!checked);
        // A toggle outside a group arrives here with its old check restored, so handlers read the
        // state before the click. With always-on-top off, Qt's click sets it on, the line above
        // puts it off again, and Command computes on = true.
        Command(command);
    });
    // The window is the action's parent, not the menu, so the same action can be put into a second
    // menu as well.
    menu->addAction(action);
    m_actions[command] = action;
    return action;
}

// Run this once: a second run would append another set of menus and replace the entries in
// m_actions. The order of the blocks is the order on the menu bar.
void CReelviewDlg::BuildMenus() {
    QMenuBar *bar = menuBar();
    auto addMenu = [this, bar](int text) {
        QMenu *menu = bar->addMenu(texts::Text(text));
        // Kept by menu pointer for RetranslateMenus. The popup menu has no title and so is not
        // entered.
        m_menuTexts[menu] = text;
        return menu;
    };

    QMenu *file = addMenu(texts::kMenuFile);
    AddCommand(file, cmd::kOpenFile, texts::kMenuOpenFile);
    AddCommand(file, cmd::kOpenStream, texts::kOpenStreamFile);
    AddCommand(file, cmd::kOpenVodStream, texts::kOpenVodStreamFile);
    AddCommand(file, cmd::kOpenYuvFile, texts::kOpenYuvFile);
    AddCommand(file, cmd::kCloseFile, texts::kMenuCloseFile);
    file->addSeparator();
    AddCommand(file, cmd::kExit, texts::kMenuExit);

    QMenu *view = addMenu(texts::kMenuView);
    AddCommand(view, cmd::kFullScreen, texts::kMenuFullScreen);
    view->addSeparator();
    // An action group is exclusive by default, so Qt moves the check mark between the layouts
    // itself. Actions join the group after AddCommand has connected them, which works because the
    // lambda asks for the group at click time.
    m_layoutGroup = new QActionGroup(this);
    const int layouts[][2] = {{cmd::kLayout1, texts::kSingleScreen},
                              {cmd::kLayout4, texts::kFourScreens},
                              {cmd::kLayout9, texts::kNineScreens},
                              {cmd::kLayout16, texts::kSixteenScreens}};
    for (const auto &l : layouts) m_layoutGroup->addAction(AddCommand(view, l[0], l[1], true));
    // setChecked does not emit triggered, so this only marks the entry and no layout is applied by
    // it.
    m_actions[cmd::kLayout4]->setChecked(true);
    view->addSeparator();
    AddCommand(view, cmd::kZoomHalf, texts::kZoomHalf);
    AddCommand(view, cmd::kZoomFull, texts::kZoomFull);
    AddCommand(view, cmd::kZoomDouble, texts::kZoomDouble);
    view->addSeparator();
    AddCommand(view, cmd::kAlwaysOnTop, texts::kMenuAlwaysFirst, true);

    QMenu *play = addMenu(texts::kMenuPlay);
    AddCommand(play, cmd::kPlayPause, texts::kMenuPlayPause);
    AddCommand(play, cmd::kStop, texts::kMenuStop);
    AddCommand(play, cmd::kStepForward, texts::kMenuStep);
    AddCommand(play, cmd::kStepBackward, texts::kMenuFrameStepBack);
    AddCommand(play, cmd::kBackToStart, texts::kMenuBackToStart);
    AddCommand(play, cmd::kLocateEnd, texts::kMenuLocateEnd);
    play->addSeparator();
    QAction *sync = AddCommand(play, cmd::kSynchronise, texts::kSynchronise, true);
    sync->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    // The shortcut works from any window of the application, not just while this one is active.
    sync->setShortcutContext(Qt::ApplicationShortcut);
    addAction(sync);
    play->addSeparator();
    AddCommand(play, cmd::kSnapshot, texts::kSnapshot);
    AddCommand(play, cmd::kRawSnapshot, texts::kRawSnapshot);
    AddCommand(play, cmd::kCaptureToFile, texts::kCaptureToFile);
    AddCommand(play, cmd::kStopCapture, texts::kStopCapture);

    // The popup menu: drawing, vertical sync and the dumps. It opens on a panel's
    // right button; the same items stand in the View and Play menus.
    m_popup = new QMenu(this);
    // These actions must be made before the View and Play menus pick them out of m_actions below.
    AddCommand(m_popup, cmd::kDraw, texts::kDraw, true);
    AddCommand(m_popup, cmd::kDrawPolygon, texts::kDrawPolygon);
    AddCommand(m_popup, cmd::kVsync, texts::kVsync, true);
    AddCommand(m_popup, cmd::kRecYuvPcm, texts::kRecYuvPcm, true);
    AddCommand(m_popup, cmd::kRecAudioCapture, texts::kRecAudioCapture, true);
    view->addSeparator();
    // The same action object goes into both menus, so its check mark and text are shared and need
    // no syncing.
    view->addAction(m_actions[cmd::kDraw]);
    view->addAction(m_actions[cmd::kDrawPolygon]);
    view->addAction(m_actions[cmd::kVsync]);
    play->addSeparator();
    play->addAction(m_actions[cmd::kRecYuvPcm]);
    play->addAction(m_actions[cmd::kRecAudioCapture]);

    QMenu *setting = addMenu(texts::kMenuSetting);
    AddCommand(setting, cmd::kSetSnapshotPath, texts::kMenuSetSnapshotPath);
    AddCommand(setting, cmd::kOpenSnapshotFolder, texts::kMenuOpenSnapshotFolder);
    setting->addSeparator();
    AddCommand(setting, cmd::kSetRecYuvPcmPath, texts::kSetRecYuvPcmPath);
    AddCommand(setting, cmd::kOpenRecYuvPcmFolder, texts::kOpenRecYuvPcmFolder);
    AddCommand(setting, cmd::kSetAudioCapturePath, texts::kSetAudioCapturePath);
    AddCommand(setting, cmd::kOpenAudioCaptureFolder, texts::kOpenAudioCaptureFolder);

    QMenu *help = addMenu(texts::kHelp);
    // Only a window that started in Chinese offers the switch. Otherwise the two language commands
    // have no entry in m_actions, and SetLanguage has to cope with that.
    if (m_startLanguage == Language::Chinese) {
        QMenu *language = help->addMenu(texts::Text(texts::kLanguage));
        m_menuTexts[language] = texts::kLanguage;
        auto *group = new QActionGroup(this);
        group->addAction(AddCommand(language, cmd::kLanguageChinese, texts::kChinese, true));
        group->addAction(AddCommand(language, cmd::kLanguageEnglish, texts::kEnglish, true));
        m_actions[cmd::kLanguageChinese]->setChecked(true);
    }
    AddCommand(help, cmd::kAbout, texts::kAbout);
}

void CReelviewDlg::RetranslateMenus() {
    // An entry holding a null action would crash here, so look commands up with care: indexing a
    // map with an unknown number inserts one.
    for (auto &[command, action] : m_actions) action->setText(texts::Text(action->property(kTextProperty).toInt()));
    for (auto &[menu, text] : m_menuTexts) menu->setTitle(texts::Text(text));
    setWindowTitle(texts::Text(texts::kPlayer));
    // RefreshStatus writes to m_control without a test of its own, so it stays inside this check.
    if (m_control) {
        m_control->Retranslate();
        RefreshStatus();
    }
    // The key dialog is made at its first use, so it may well be null here.
    if (m_keyDialog) m_keyDialog->Retranslate();
}

void CReelviewDlg::SetLanguage(Language language) {
    m_language = language;
    // One translator object serves both languages, so it is taken out of the application before it
    // loads the other file.
    if (m_translatorInstalled) QCoreApplication::removeTranslator(&m_translator);
    const QString file = language == Language::Chinese ? QStringLiteral(":/i18n/reelview_zh_CN.qm")
                                                       : QStringLiteral(":/i18n/reelview_en.qm");
    // The flag is true only if both steps succeed. After a failed load nothing is installed, and
    // the next switch skips the removal.
    m_translatorInstalled = m_translator.load(file) && QCoreApplication::installTranslator(&m_translator);
    // Qt's change event comes later (or not at all without a translator): the texts follow now.
    RetranslateMenus();
    const int command = language == Language::Chinese ? cmd::kLanguageChinese : cmd::kLanguageEnglish;
    // This checks the entry without emitting triggered, so Command is not run again. Its group
    // unchecks the other language.
    if (QAction *a = Action(command)) a->setChecked(true);
}

// The single way in for menu commands. A number with no case is ignored.
void CReelviewDlg::Command(int id) {
    switch (id) {
        case cmd::kAbout: {
            CAboutDlg about(this);
            about.exec();
            break;
        }
        case cmd::kOpenFile: OpenFileCommand(); break;
        // Unlike Stop, closing a file leaves synchronised mode on and only takes the focused slot
        // out of it.
        case cmd::kCloseFile: ClosePlayer(m_focused); break;
        case cmd::kExit: close(); break;
        case cmd::kFullScreen: EnterFullScreen(); break;
        case cmd::kZoomHalf:
        case cmd::kZoomFull:
        case cmd::kZoomDouble: ZoomCommand(id); break;
        case cmd::kAlwaysOnTop: {
            // AddCommand has undone Qt's toggle by now, so the new state is the opposite of the
            // current check.
            const bool on = !m_actions[cmd::kAlwaysOnTop]->isChecked();
            m_actions[cmd::kAlwaysOnTop]->setChecked(on);
            // Set on the platform window itself: changing the widget's flags would
            // make the window, and the panels' windows with it, anew.
            if (windowHandle()) windowHandle()->setFlag(Qt::WindowStaysOnTopHint, on);
            break;
        }
        case cmd::kPlayPause: PlayPauseToggle(); break;
        case cmd::kStop: StopButton(); break;
        case cmd::kStepForward: Step(true); break;
        case cmd::kStepBackward: Step(false); break;
        case cmd::kBackToStart: BackToStart(); break;
        case cmd::kLocateEnd: LocateEnd(); break;
        case cmd::kSetSnapshotPath: ChooseFolder(&m_snapshotFolder, texts::kChooseSnapshotPath); break;
        case cmd::kOpenSnapshotFolder: folders::OpenInFileManager(m_snapshotFolder); break;
        case cmd::kOpenStream: OpenStreamFile(false); break;
        case cmd::kOpenVodStream: OpenStreamFile(true); break;
        case cmd::kDraw: ToggleDraw(); break;
        case cmd::kDrawPolygon: DrawPolygon(); break;
        case cmd::kVsync: ToggleVsync(); break;
        case cmd::kRecYuvPcm: ToggleRecYuvPcm(); break;
        case cmd::kSetRecYuvPcmPath:
            ChooseFolder(&m_dumpFolder, texts::kSelectRecYuvPcmPath);
            // Passed on after every call of ChooseFolder, so the dumps hold the same folder as the
            // member.
            m_dumps.SetDecodedFolder(m_dumpFolder);
            break;
        case cmd::kOpenRecYuvPcmFolder: folders::OpenInFileManager(m_dumpFolder); break;
        case cmd::kRecAudioCapture: ToggleAudioCapture(); break;
        case cmd::kSetAudioCapturePath:
            ChooseFolder(&m_captureFolder, texts::kSelectRecAudioCapturePath);
            m_dumps.SetCaptureFolder(m_captureFolder);
            break;
        case cmd::kOpenAudioCaptureFolder: folders::OpenInFileManager(m_captureFolder); break;
        case cmd::kOpenYuvFile: OpenYuvFile(); break;
        case cmd::kLanguageChinese: SetLanguage(Language::Chinese); break;
        case cmd::kLanguageEnglish: SetLanguage(Language::English); break;
        // The argument is the number of panels along one side: 3 gives the nine-screen layout, 3 x
        // 3.
        case cmd::kLayout1: SetLayoutN(1); break;
        case cmd::kLayout4: SetLayoutN(2); break;
        case cmd::kLayout9: SetLayoutN(3); break;
        case cmd::kLayout16: SetLayoutN(4); break;
        case cmd::kSnapshot: Snapshot(); break;
        case cmd::kRawSnapshot: RawSnapshot(); break;
        case cmd::kCaptureToFile: CaptureToFile(); break;
        case cmd::kStopCapture: StopCapture(); break;
        case cmd::kSynchronise: ToggleSynchronise(); break;
        default: break;
    }
}
