// Where the player writes: the starting folders in the user's XDG folders, the
// time-stamp names of snapshots, and opening a folder in the file manager.
#pragma once

#include <QDateTime>
#include <QString>

namespace folders {

// Snapshots: the Pictures folder (else home). Dumps and audio capture: the Videos
// folder (else home). Each ends with a slash.
QString DefaultSnapshotFolder();
QString DefaultDumpFolder();

// "%04d%02d%02d%02d%02d%02d%03d" of the local time.
QString TimeStamp(const QDateTime &when = QDateTime::currentDateTime());

// The folder with a trailing slash.
QString WithSlash(const QString &folder);

// Opens the folder in the desktop's file manager; false when that failed.
bool OpenInFileManager(const QString &folder);

}  // namespace folders
