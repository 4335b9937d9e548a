// sdvtool cut, merge and strip-audio: the engine's background editor driven
// through the exported interface, with a progress bar on the terminal. Ctrl-C
// aborts the job and leaves the partial output.
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tools/sdvtool/commands.h"
#include "vireo/vireo.h"

namespace sdvtool {

namespace {

// Atomic because the callback can come from the editor's thread while RunJob reads the value here.
// Once a callback has come, 0 counts as success and other values as failure.
std::atomic<int> g_result{1};  // 1 = no callback yet
volatile std::sig_atomic_t g_interrupted = 0;

void OnDone(int32_t result) {
    g_result = result;
}

// The handler just sets a flag, since little else may be done inside a signal handler; RunJob's
// polling loop sees it within about 100 ms and asks the editor to abort.
void OnInterrupt(int) {
    g_interrupted = 1;
}

const char *Refusal(int code) {
    switch (code) {
        case -1: return "bad arguments, or another job is running";
        case -2: return "the output is one of the sources";
        case -3: return "a file cannot be opened";
        case -4: return "a source is not a valid recording";
        case -5: return "the frame range is out of bounds or empty";
        case -6: return "the recordings differ in frame rate, size or header mode";
        case -7: return "the recording has no audio";
        case -8: return "out of memory";
        case -9: return "the editor thread cannot start";
        case -10: return "the recording is too large (2 GB at most)";
        default: return "refused";
    }
}

// Remembers the last percentage drawn, so polling ten times a second costs no output while nothing
// moves. A terminal gets one line redrawn in place through the carriage return; a pipe or log gets
// a new line per ten percent.
void DrawBar(int percent, bool tty) {
    static int shown = -1;
    if (percent == shown) return;
    if (tty) {
        constexpr int kWidth = 40;
        // At 47 percent, 47 * 40 / 100 gives 18 hash signs and 22 blanks. The two widths add up to
        // 40 as long as percent stays within 0 to 100.
        const int filled = percent * kWidth / 100;
        std::fprintf(stderr, "\r[%.*s%*s] %3d%%", filled, "########################################", kWidth - filled,
                     "", percent);
    } else if (percent / 10 != shown / 10 || shown < 0) {
        // The shown < 0 test is needed for the first report: -1 / 10 truncates to 0, so a start at
        // 3 percent would otherwise print nothing. Later, 9 to 10 prints a line and 10 to 11 does
        // not.
        std::fprintf(stderr, "progress: %d%%\n", percent);
    }
    std::fflush(stderr);
    shown = percent;
}

// Starts the job, follows it to its end and reports. Returns the exit code.
int RunJob(const char *verb, const std::string &output, const std::function<int32_t()> &start, bool quiet) {
    // Registered before the job starts, so that even a very short job finds its callback in place.
    VQ_RegisterVECallBack(OnDone);
    const int32_t rc = start();
    if (rc != 0) {
        std::fprintf(stderr, "sdvtool %s: refused (%d): %s\n", verb, rc, Refusal(rc));
        VQ_VECleanup();
        return 1;
    }
    // Installed after the start succeeded; until then Ctrl-C keeps its default action and simply
    // ends the process.
    struct sigaction sa {};
    sa.sa_handler = OnInterrupt;
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    const bool tty = isatty(STDERR_FILENO) != 0;
    bool aborting = false;
    int32_t state = 1, progress = 0;
    while (true) {
        // An abort the editor does not accept leaves aborting false, so the request is repeated at
        // the next poll; once accepted it is not sent again.
        if (g_interrupted && !aborting) aborting = VQ_VEAbort() == 0;
        VQ_GetVEState(&state, &progress);
        if (state != 1) break;
        if (!quiet) DrawBar(progress, tty);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The loop ends before drawing the final state, so the bar may still stand below 100 when the
    // job has succeeded.
    if (!quiet && g_result == 0) DrawBar(100, tty);
    if (!quiet && tty) std::fputc('\n', stderr);
    VQ_VECleanup();
    // An accepted abort with no callback is a real abort. If the job ended by itself before the
    // abort took hold, g_result has changed and the normal outcome below is reported. 130 is the
    // shell's convention for a program ended by SIGINT, 128 + 2.
    if (aborting && g_result == 1) {
        std::fprintf(stderr, "sdvtool %s: aborted, the partial file %s is left behind\n", verb, output.c_str());
        return 130;
    }
    if (state == -1 || g_result != 0) {
        std::fprintf(stderr, "sdvtool %s: failed while writing %s (see VIREO_LOG=stderr); it was emptied\n", verb,
                     output.c_str());
        return 1;
    }
    std::printf("%s written\n", output.c_str());
    return 0;
}

// The number must fill the whole argument and lie in 0 to 2147483647: "250" is taken, "250x" and
// "-1" are refused, and *out is then left untouched.
bool ParseIndex(const char *text, int32_t *out) {
    char *end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end != 0 || v < 0 || v > 0x7FFFFFFF) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

// Splits the arguments into positional ones and --name VALUE options that must be
// frame indexes; false on anything else.
bool ParseArgs(int argc, char **argv, const std::vector<std::string> &names, std::vector<std::string> *positional,
               std::vector<int32_t> *values, bool *quiet) {
    // An option that is not given stays 0, which the editor calls receive as the open end of a
    // range.
    values->assign(names.size(), 0);
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--quiet") {
            *quiet = true;
            continue;
        }
        if (a.rfind("--", 0) == 0) {
            size_t k = 0;
            while (k < names.size() && names[k] != a) ++k;
            // The tests run in this order so that argv is read only when a value follows and
            // values is indexed only by a known name. The increment also consumes the value,
            // keeping it out of the positional arguments.
            if (k == names.size() || i + 1 >= argc || !ParseIndex(argv[++i], &(*values)[k])) return false;
            continue;
        }
        positional->push_back(a);
    }
    return true;
}

}  // namespace

int CmdCut(int argc, char **argv) {
    std::vector<std::string> pos;
    std::vector<int32_t> v;
    bool quiet = false;
    if (!ParseArgs(argc, argv, {"--from", "--to"}, &pos, &v, &quiet) || pos.size() != 2) {
        std::fprintf(stderr,
                     "usage: sdvtool cut IN OUT [--from A] [--to B] [--quiet]\n"
                     "  copies frames A up to, not including, B (1 = the first key frame; 0 = from the\n"
                     "  first key frame / to the end)\n");
        return 2;
    }
    // The engine takes the output first, the command line last, hence pos[1] before pos[0]. The
    // lambda may hold references to these locals because RunJob calls it before returning.
    return RunJob(
        "cut", pos[1], [&] { return VQ_SegmentToFile(pos[1].c_str(), pos[0].c_str(), v[0], v[1]); }, quiet);
}

int CmdMerge(int argc, char **argv) {
    std::vector<std::string> pos;
    std::vector<int32_t> v;
    bool quiet = false;
    if (!ParseArgs(argc, argv, {"--from1", "--to1", "--from2", "--to2"}, &pos, &v, &quiet) || pos.size() != 3) {
        std::fprintf(stderr,
                     "usage: sdvtool merge A B OUT [--from1 N] [--to1 N] [--from2 N] [--to2 N] [--quiet]\n"
                     "  a range of A followed by a range of B; B's frames are renumbered to follow A's\n");
        return 2;
    }
    // The values follow the order of the names given to ParseArgs: v[0] and v[1] bound the range
    // of A, v[2] and v[3] that of B.
    return RunJob(
        "merge", pos[2],
        [&] { return VQ_Combine(pos[2].c_str(), pos[0].c_str(), v[0], v[1], pos[1].c_str(), v[2], v[3]); }, quiet);
}

int CmdStripAudio(int argc, char **argv) {
    std::vector<std::string> pos;
    std::vector<int32_t> v;
    bool quiet = false;
    if (!ParseArgs(argc, argv, {"--from", "--to"}, &pos, &v, &quiet) || pos.size() != 2) {
        std::fprintf(stderr,
                     "usage: sdvtool strip-audio IN OUT [--from A] [--to B] [--quiet]\n"
                     "  a copy whose frames A up to B (default: all) lose their audio\n");
        return 2;
    }
    return RunJob(
        "strip-audio", pos[1], [&] { return VQ_RemoveAudio(pos[1].c_str(), pos[0].c_str(), v[0], v[1]); }, quiet);
}

}  // namespace sdvtool
