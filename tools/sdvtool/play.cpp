// sdvtool play: plays a recording through the engine's interface and shows
// where it is. Without a window the pictures are decoded at the file's pace.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tools/sdvtool/commands.h"
#include "vireo/vireo.h"

namespace sdvtool {

namespace {

std::atomic<bool> g_ended{false};
std::atomic<int> g_waits{0};

int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END) g_ended = true;
    if (code == LPARAM_FILE_DATA_WAIT) ++g_waits;
    return 0;
}

std::string Clock(int ms) {
    char buf[32];
    if (ms < 0) ms = 0;
    std::snprintf(buf, sizeof buf, "%02d:%02d.%03d", ms / 60000, ms / 1000 % 60, ms % 1000);
    return buf;
}

int Usage() {
    std::fprintf(stderr, "usage: sdvtool play FILE [--fast N (1..8) | --slow N (1..4)] [--from INDEX] [--quiet]\n");
    return 2;
}

}  // namespace

int CmdPlay(int argc, char **argv) {
    std::string file;
    int fast = 0, slow = 0, from = 0;
    bool quiet = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--fast" && i + 1 < argc) fast = std::atoi(argv[++i]);
        else if (a == "--slow" && i + 1 < argc) slow = std::atoi(argv[++i]);
        else if (a == "--from" && i + 1 < argc) from = std::atoi(argv[++i]);
        else if (a == "--quiet") quiet = true;
        else if (file.empty() && a[0] != '-') file = a;
        else return Usage();
    }
    if (file.empty()) return Usage();
    if (VQ_CreateSystem() != 0) {
        std::fprintf(stderr, "sdvtool play: the engine did not start\n");
        return 1;
    }
    const int id = VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0);
    if (id < 0) {
        std::fprintf(stderr, "sdvtool play: cannot play %s (error %d; VIREO_LOG=stderr says why)\n", file.c_str(), id);
        VQ_DeleteSystem();
        return 1;
    }
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, nullptr);
    const int count = VQ_GetFrameCount(id);
    uint32_t begin = 0, end = 0;
    VQ_GetBeginEndTimeStamp(id, &begin, &end);
    const int total = static_cast<int>(end - begin);
    int result = 0;
    if (from > 0 && VQ_SeekEx(id, from) != 0) {
        std::fprintf(stderr, "sdvtool play: frame %d is outside 1..%d\n", from, count);
        result = 2;
    } else if (fast) {
        result = VQ_FastForward(id, fast) == 0 ? 0 : 2;
    } else if (slow) {
        result = VQ_SlowForward(id, slow) == 0 ? 0 : 2;
    } else {
        VQ_Play(id);
    }
    if (result != 0) {
        if (fast || slow) std::fprintf(stderr, "sdvtool play: speed out of range\n");
    } else {
        while (!g_ended) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (quiet) continue;
            const int frame = VQ_GetPlayingFrameNum(id);
            const int width = 30;
            const int filled = count > 0 && frame > 0 ? frame * width / count : 0;
            std::fprintf(stderr, "\r[%s%s] frame %d/%d  %s / %s%s", std::string(filled, '#').c_str(),
                         std::string(width - filled, '.').c_str(), frame > 0 ? frame : 0, count,
                         Clock(VQ_GetPlayTime(id)).c_str(), Clock(total).c_str(),
                         g_waits ? "  (waiting for data)" : "");
        }
        std::printf("%sended at frame %d of %d, play time %s\n", quiet ? "" : "\n", VQ_GetPlayingFrameNum(id), count,
                    Clock(VQ_GetPlayTime(id)).c_str());
    }
    VQ_DeletePlayer(id);
    VQ_DeleteSystem();
    return result;
}

}  // namespace sdvtool
