// Audex's log: lines "Audex <level>: MM-DD hh:mm:ss > message" to the engine's
// log sink; error lines also to a log file in AUDEX_LOG_DIR, else
// $XDG_STATE_HOME/reelview, else ~/.local/state/reelview, created at the first error.
#pragma once

#include <string>

namespace vireo::audex {

enum AudexLevel { kAudexDebug = 0, kAudexInfo = 1, kAudexError = 2 };

void AudexLog(AudexLevel level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));

// The folder error logs go to (exposed for tests).
std::string AudexLogDir();

}  // namespace vireo::audex
