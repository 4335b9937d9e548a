// The file the command line names.
#pragma once

#include <QString>
#include <QStringList>

// The arguments after the program name, taken as one path: joined with blanks
// (a path with spaces may arrive split), trimmed, and freed from one pair of
// enclosing double quotes. Empty when nothing remains.
QString PathFromArguments(const QStringList &arguments);
