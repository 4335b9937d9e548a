/*
 * Defines the "reelview" category; by default warnings and worse pass.
 */
#include "apps/player/player_log.h"

Q_LOGGING_CATEGORY(lcReelview, "reelview", QtWarningMsg)
