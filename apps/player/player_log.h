// The player's diagnostic lines: silent unless QT_LOGGING_RULES turns the
// "reelview" category's debug messages on (the counterpart of the debugger output).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcReelview)
