// sdvtool convert: converts a recording (or an MP4 file) through libkinoxa.so,
// the library reelconv uses, found beside this program. OUT's extension picks
// the container: .avi, .mp4 or .mkv.
#include <dlfcn.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/sdvtool/commands.h"
#include "vireo/kinoxa.h"

namespace sdvtool {

namespace {

// The handler only sets this flag, and the waiting loop does the clean-up, because library calls
// and printing are not allowed inside a signal handler.
volatile std::sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
    g_interrupted = 1;
}

std::string ProgramFolder() {
    char path[4096];
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    // Cuts off the program's name: /opt/tools/sdvtool becomes /opt/tools.
    return p.substr(0, p.find_last_of('/'));
}

int Usage() {
    std::fprintf(stderr,
                 "usage: sdvtool convert IN OUT [--quiet]\n"
                 "  IN: a recording (.sdv) or an MP4 file; OUT: .avi, .mp4 or .mkv\n");
    return 2;
}

}  // namespace

int CmdConvert(int argc, char **argv) {
    std::string in, out;
    bool quiet = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--quiet"))
            quiet = true;
        else if (argv[i][0] == '-')
            return Usage();
        else if (in.empty())
            in = argv[i];
        else if (out.empty())
            out = argv[i];
        else
            return Usage();
    }
    if (in.empty() || out.empty()) return Usage();

    // Loaded by full path and, as reelconv does, never unloaded.
    const std::string libraryPath = ProgramFolder() + "/libkinoxa.so";
    void *lib = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "sdvtool convert: cannot load %s\n", libraryPath.c_str());
        return 1;
    }
    auto init = reinterpret_cast<VQ_AVICreatorInit_t>(dlsym(lib, "VQ_AVICreatorInit"));
    auto create = reinterpret_cast<VQ_AVICreatorCreate_t>(dlsym(lib, "VQ_AVICreatorCreate"));
    auto start = reinterpret_cast<VQ_SDVtoAVI_t>(dlsym(lib, "VQ_SDVtoAVI"));
    auto percent = reinterpret_cast<VQ_AVIGetSwitchPercent_t>(dlsym(lib, "VQ_AVIGetSwitchPercent"));
    auto state = reinterpret_cast<VQ_AVIGetSwitchState_t>(dlsym(lib, "VQ_AVIGetSwitchState"));
    auto remove = reinterpret_cast<VQ_AVICreatorDelete_t>(dlsym(lib, "VQ_AVICreatorDelete"));
    // All six functions are checked before the first call, so a library that lacks one is refused
    // before any conversion has begun.
    if (!init || !create || !start || !percent || !state || !remove) {
        std::fprintf(stderr, "sdvtool convert: %s lacks the conversion functions\n", libraryPath.c_str());
        return 1;
    }
    int instance = -1;
    // create() runs only after init() has returned 0; a negative instance counts as failure as
    // well.
    if (init() != 0 || (instance = create()) < 0) {
        std::fprintf(stderr, "sdvtool convert: the library cannot start\n");
        return 1;
    }
    char why[256] = {};
    if (start(instance, in.c_str(), out.c_str()) != 0) {
        // Called here only for the error text, which has to be fetched before the instance is
        // removed.
        state(instance, why, sizeof why);
        std::fprintf(stderr, "sdvtool convert: %s: %s\n", in.c_str(), why);
        remove(instance);
        return 1;
    }
    // Installed once the conversion is running. Until then an interrupt simply ends the program,
    // as there is no output to remove.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    const bool terminal = isatty(STDERR_FILENO);
    int shown = -1, s = 1;
    // State 1 means still converting and 2 means done; anything else is a failure, with its reason
    // in why.
    while ((s = state(instance, why, sizeof why)) == 1 && !g_interrupted) {
        const int p = percent(instance);
        // A terminal gets every change, a log only a change of the tens: 19 to 20 prints, 20 to 21
        // does not. As -1 / 10 is 0, a log starts at 10% or later and shows nothing for the first
        // few percent.
        if (!quiet && p != shown && (terminal || p / 10 != shown / 10)) {
            std::fprintf(stderr, terminal ? "\rconverting: %3d%%" : "converting: %3d%%\n", p);
            shown = p;
        }
        usleep(100 * 1000);
    }
    if (!quiet && terminal && shown >= 0) std::fprintf(stderr, "\n");
    if (g_interrupted) {
        remove(instance);  // the unfinished output goes with it
        std::fprintf(stderr, "sdvtool convert: stopped\n");
        // 130 is the shell's convention for a program ended by SIGINT, 128 + 2; SIGTERM gives the
        // same code here.
        return 130;
    }
    // The state and the text in why are local copies, so they can still be reported after the
    // instance is gone.
    remove(instance);
    if (s != 2) {
        std::fprintf(stderr, "sdvtool convert: %s: %s\n", in.c_str(), why);
        return 1;
    }
    if (!quiet) std::printf("%s -> %s: converted\n", in.c_str(), out.c_str());
    return 0;
}

}  // namespace sdvtool
