// The engine's diagnostic log. Lines carry the local time as
// "HH:MM:SSmmm" and five blanks, and are cut to 512 bytes. Silent unless
// VIREO_LOG is "stderr" or a file name; tests install a capturing sink.
#pragma once

#include <functional>
#include <string>

namespace vireo {

constexpr int kLogLineSize = 512;

void EngineLog(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Trace messages: same arguments, no output.
inline void EngineTrace(const char *, ...) {}

// Formats the prefix for a wall-clock time (exposed for tests).
std::string LogPrefix(int hour, int minute, int second, int millisecond);

// Replaces the sink; an empty function restores the environment's choice.
using LogSink = std::function<void(const char *line)>;
void SetLogSink(LogSink sink);

// Allocation failures at the interface are logged with this text.
#define VIREO_LOG_ALLOC_FAILURE(fn) \
    ::vireo::EngineLog("[vireo]:failed to apply for memory lines:(%d),function(%s)", __LINE__, fn)

}  // namespace vireo
