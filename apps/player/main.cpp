// reelview: plays recordings in up to sixteen panels.
#include <xcb/xcb.h>

#include <QApplication>
#include <QFileInfo>
#include <cstdio>

#include "apps/player/app_keys.h"
#include "apps/player/command_line.h"
#include "apps/player/instance_channel.h"
#include "apps/player/reelview_dlg.h"

namespace {

// Qt ends the process when it cannot open the display; callers (scripts/run)
// want to know that beforehand, to play without a window instead.
bool DisplayOpens() {
    int screen = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screen);
    const bool ok = c && xcb_connection_has_error(c) == 0;
    if (c) xcb_disconnect(c);
    return ok;
}

}  // namespace

int main(int argc, char **argv) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("xcb")).startsWith(QLatin1String("xcb")) &&
        !DisplayOpens()) {
        std::fprintf(stderr, "reelview: cannot open the display\n");
        return 3;
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("reelview"));
    QApplication::setDesktopFileName(QStringLiteral("reelview"));
    QStringList arguments = QApplication::arguments();
    arguments.removeFirst();
    QString file = PathFromArguments(arguments);
    if (!file.isEmpty()) file = QFileInfo(file).absoluteFilePath();

    // A second start plays its file in the running window and ends.
    if (!file.isEmpty() && InstanceChannel::SendToRunning(file)) return 0;

    CReelviewDlg::Options options;
    options.language = SystemLanguage();
    CReelviewDlg window(options);
    app.installEventFilter(new ReelviewKeyFilter(&window));
    InstanceChannel channel;
    if (channel.Listen()) {
        QObject::connect(&channel, &InstanceChannel::PathReceived, &window, [&window](const QString &path) {
            window.OpenAndPlay(path);
            window.raise();
            window.activateWindow();
        });
    }
    window.show();
    window.Start(file);
    return QApplication::exec();
}
