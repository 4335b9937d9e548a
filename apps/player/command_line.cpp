#include "apps/player/command_line.h"

QString PathFromArguments(const QStringList &arguments) {
    QString line = arguments.join(QLatin1Char(' ')).trimmed();
    // Launchers and scripts may hand the path over still quoted; an unquoted path
    // keeps every character.
    if (line.size() >= 2 && line.startsWith(QLatin1Char('"')) && line.endsWith(QLatin1Char('"')))
        line = line.mid(1, line.size() - 2);
    return line;
}
