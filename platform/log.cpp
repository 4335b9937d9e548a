/*
 * Writes printf-style diagnostic lines to an installed sink or, without one, to the target the
 * environment names. Both sit in one shared state behind a mutex. The environment is read once, by
 * the first message, so later changes to the variable have no effect. An installed sink takes
 * precedence over that target.
 */
#include "platform/log.h"

#include <sys/time.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

namespace vireo {

namespace {

struct SinkState {
    std::mutex lock;
    LogSink sink;
    bool envRead = false;
    FILE *file = nullptr;  // stderr or an opened file; null = silent
};

SinkState &State() {
    static SinkState s;
    return s;
}

void OpenFromEnvironment(SinkState &s) {
    s.envRead = true;
    const char *target = std::getenv("VIREO_LOG");
    if (!target || !*target) return;
    if (std::strcmp(target, "stderr") == 0)
        s.file = stderr;
    else
        s.file = std::fopen(target, "a");
}

}  // namespace

std::string LogPrefix(int hour, int minute, int second, int millisecond) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d%03d     ", hour, minute, second, millisecond);
    return buf;
}

void SetLogSink(LogSink sink) {
    SinkState &s = State();
    std::lock_guard<std::mutex> g(s.lock);
    s.sink = std::move(sink);
}

void EngineLog(const char *fmt, ...) {
    SinkState &s = State();
    {
        std::lock_guard<std::mutex> g(s.lock);
        if (!s.envRead) OpenFromEnvironment(s);
        if (!s.sink && !s.file) return;
    }
    char line[kLogLineSize];
    timeval tv{};
    gettimeofday(&tv, nullptr);
    tm local{};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    int n = std::snprintf(line, sizeof line, "%02d:%02d:%02d%03d     ", local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(tv.tv_usec / 1000));
    va_list ap;
    va_start(ap, fmt);
    // The prefix takes 16 characters, which leaves 495 for the message and one for the terminating
    // zero.
    std::vsnprintf(line + n, sizeof line - static_cast<size_t>(n), fmt, ap);
    va_end(ap);
    // The lock was released for the formatting, so the sink is tested again. It runs with the lock
    // held: a sink that calls EngineLog or SetLogSink would deadlock.
    std::lock_guard<std::mutex> g(s.lock);
    if (s.sink) {
        s.sink(line);
    } else if (s.file) {
        std::fputs(line, s.file);
        std::fflush(s.file);
    }
}

}  // namespace vireo
