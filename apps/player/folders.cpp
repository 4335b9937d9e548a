/*
 * Chooses starting folders, builds time stamps and opens folders on the desktop. Both defaults go
 * through FirstExisting, which falls back to the home folder.
 */
#include "apps/player/folders.h"

#include <QDesktopServices>
#include <QDir>
#include <QStandardPaths>
#include <QUrl>

namespace folders {
namespace {

QString FirstExisting(QStandardPaths::StandardLocation location) {
    const QString path = QStandardPaths::writableLocation(location);
    // The system can name a folder that was never created, so its existence is tested too.
    if (!path.isEmpty() && QDir(path).exists()) return WithSlash(path);
    return WithSlash(QDir::homePath());
}

}  // namespace

QString DefaultSnapshotFolder() {
    return FirstExisting(QStandardPaths::PicturesLocation);
}

QString DefaultDumpFolder() {
    return FirstExisting(QStandardPaths::MoviesLocation);
}

QString TimeStamp(const QDateTime &when) {
    const QDate d = when.date();
    const QTime t = when.time();
    // Fixed widths make names sort by time: 09:07:03.045 ends the stamp as 090703045.
    return QString::asprintf("%04d%02d%02d%02d%02d%02d%03d", d.year(), d.month(), d.day(), t.hour(), t.minute(),
                             t.second(), t.msec());
}

QString WithSlash(const QString &folder) {
    // An empty folder stays empty, since a slash would turn it into the root.
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
    return folder + QLatin1Char('/');
}

bool OpenInFileManager(const QString &folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace folders
