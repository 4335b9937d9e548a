/*
 * Formats each message into one timestamped line on the stack, passes it to EngineLog, and for
 * errors also appends it to a file shared by the whole process. That file is opened lazily under
 * its mutex, which covers the writes too, so lines from several threads do not mix. Its name
 * carries the time of the error that opened it.
 */
#include "audex/audex_log.h"

#include <sys/stat.h>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include "platform/log.h"

namespace vireo::audex {

namespace {

// The level words sit in fixed 16-byte slots.
constexpr char kLevelWords[3][16] = {"debug", "info_", "error"};

struct LogFile {
    std::mutex lock;
    FILE *file = nullptr;
    bool tried = false;
    ~LogFile() {
        if (file) std::fclose(file);
    }
};

LogFile &File() {
    static LogFile f;
    return f;
}

// Creates each missing parent in turn: /a/b makes /a, then /a/b. Starting at 1 skips the empty
// prefix before a leading slash, and a folder that already exists counts as success.
bool MakeDirs(const std::string &path) {
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        }
    }
    return true;
}

void WriteLogToFile(const char *line, const tm &t) {
    LogFile &f = File();
    std::lock_guard<std::mutex> g(f.lock);
    if (!f.file && !f.tried) {
        // Set before the attempt, so a failed open is not repeated; later errors still reach
        // EngineLog, followed by the failure notice below.
        f.tried = true;
        const std::string dir = AudexLogDir();
        if (!dir.empty() && MakeDirs(dir)) {
            char name[64];
            std::snprintf(name, sizeof name, "/Audex %02d_%02d %02d_%02d_%02d.log", t.tm_mon + 1, t.tm_mday, t.tm_hour,
                          t.tm_min, t.tm_sec);
            f.file = std::fopen((dir + name).c_str(), "wb");
        }
    }
    if (!f.file || std::fputs(line, f.file) < 0 || std::fflush(f.file) != 0)
        EngineLog("%s", "[Audex] -------  WriteLogToFile Failed!!!\n");
}

}  // namespace

std::string AudexLogDir() {
    if (const char *d = std::getenv("AUDEX_LOG_DIR"); d && *d) return d;
    if (const char *s = std::getenv("XDG_STATE_HOME"); s && *s) return std::string(s) + "/reelview";
    if (const char *h = std::getenv("HOME"); h && *h) return std::string(h) + "/.local/state/reelview";
    return "";
}

void AudexLog(AudexLevel level, const char *fmt, ...) {
    char message[4096];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    const time_t now = std::time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    // The extra 64 bytes leave room for the prefix in front of a full-length message.
    char line[4096 + 64];
    std::snprintf(line, sizeof line, "Audex %s: %02d-%02d %02d:%02d:%02d > %s", kLevelWords[level], t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, message);
    EngineLog("%s", line);
    if (level == kAudexError) WriteLogToFile(line, t);
}

}  // namespace vireo::audex
