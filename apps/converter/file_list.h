// The files the converter lists: a recursive folder scan by the name rule, and
// the output path each source gets.
#pragma once

#include <QSet>
#include <QString>
#include <vector>

struct CollectedFile {
    QString name;    // the file's name
    QString folder;  // the folder it lies in, without a trailing '/'
};

// Whether a name is a convertible file: it contains ".sdv" or ".mp4" (case-sensitive).
bool IsConvertibleName(const QString &name);

// Scans a folder and its subfolders (in name order; hidden and linked folders are
// not entered), collecting the convertible files.
void ScanFolder(const QString &folder, std::vector<CollectedFile> *out);

// folder + "/" + name, without doubling a '/'.
QString JoinPath(const QString &folder, const QString &name);

// The output folder (ending with '/') + the name with everything after its last
// '.' replaced by "avi".
QString OutputPathFor(const QString &outputFolder, const QString &name);

// The wanted output path, or, when taken, the first free "stem (N).avi".
QString FreeOutputPath(const QString &wanted, const QSet<QString> &taken);
