/*
 * Decides which files get listed and how their outputs are named. ScanFolder walks a folder tree
 * depth-first and filters by IsConvertibleName; OutputPathFor derives the .avi path, and
 * FreeOutputPath settles clashes against the paths its caller passes in.
 */
#include "apps/converter/file_list.h"

#include <QDir>
#include <QFileInfo>

bool IsConvertibleName(const QString &name) {
    // The match may lie anywhere in the name, so "clip.mp4.bak" passes too.
    return name.contains(QLatin1String(".sdv"), Qt::CaseSensitive) ||
           name.contains(QLatin1String(".mp4"), Qt::CaseSensitive);
}

QString JoinPath(const QString &folder, const QString &name) {
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

void ScanFolder(const QString &folder, std::vector<CollectedFile> *out) {
    const QDir dir(folder);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &e : entries) {
        const QString name = e.fileName();
        if (e.isDir()) {
            // Only plain folders: a hidden one or a link (which may loop) is not entered.
            if (!e.isSymLink() && !name.startsWith('.')) ScanFolder(JoinPath(folder, name), out);
            continue;
        }
        // Results are only appended, so the caller empties the vector before a fresh scan.
        if (IsConvertibleName(name)) out->push_back(CollectedFile{name, folder});
    }
}

QString OutputPathFor(const QString &outputFolder, const QString &name) {
    const int dot = name.lastIndexOf('.');
    // left(dot + 1) keeps the dot: "a.b.sdv" becomes "a.b.avi".
    return outputFolder + (dot < 0 ? name + ".avi" : name.left(dot + 1) + "avi");
}

QString FreeOutputPath(const QString &wanted, const QSet<QString> &taken) {
    if (!taken.contains(wanted)) return wanted;
    const QString stem = wanted.endsWith(".avi") ? wanted.left(wanted.size() - 4) : wanted;
    // Ends because the set is finite; with "/o/a.avi" taken, "/o/a (2).avi" is tried first.
    for (int n = 2;; ++n) {
        const QString candidate = QString("%1 (%2).avi").arg(stem).arg(n);
        if (!taken.contains(candidate)) return candidate;
    }
}
