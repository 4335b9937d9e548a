// The whole engine under the load of a sixteen-panel wall, driven only through
// the exported interface, as an embedding program drives it:
//   decode  decode-only players of one recording, all at once: pictures
//           delivered per second per player, processor time per picture;
//   play    playing players drawing into windows of a grid on the X server
//           (DISPLAY): pictures shown and dropped per second, processor time per
//           picture, and how far each shown picture is from its due time.
// A player that reaches the end of the recording is made again, so that every
// panel stays busy for the whole run. The players start one after another over
// --spread ms (2000 by default, one 50-frame key interval at 25 fps), as cameras
// switched on at different moments do, so their key frames, the costliest
// pictures, do not all come due at once; --spread 0 starts them together.
// Usage: engine_bench decode|play RECORDING [--players N] [--seconds S] [--window WxH]
//                     [--spread MS] [--server-pid PID]   (the X server's processor time as well)
//
// How the play figures are taken: the decoded-frame callback sees every decoded
// picture with its time stamp; the draw callback sees every draw of the display
// thread, which redraws the last picture when no new one waits, so a draw counts
// as a new picture only when the window's pixels changed (the recordings are
// noisy camera pictures: every picture differs). The display keeps at most two
// pictures waiting and drops a third; the bench follows the same rule to know
// which decoded picture each new draw shows. A picture's due time is its time
// stamp on the timeline of the player's first second of measuring.
#include <cairo.h>
#include <sys/resource.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vireo/vireo.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_epoch = Clock::now();

double NowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now() - g_epoch).count();
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ResidentMb() {
    long pages = 0, resident = 0;
    FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Processor time of another process (the X server), or -1.
double ProcessCpuSeconds(int pid) {
    if (pid <= 0) return -1;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *f = std::fopen(path, "r");
    if (!f) return -1;
    char line[1024];
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    // The command name may hold blanks: the fields are counted after its ')'.
    const char *rest = read ? std::strrchr(line, ')') : nullptr;
    unsigned long user = 0, system = 0;
    if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user, &system) != 2)
        return -1;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Counting happens only between the warm-up and the end of the run.
std::atomic<bool> g_counting{false};

// One player made by the bench, from its creation until it is deleted.
struct Instance {
    std::mutex lock;
    int id = -1;
    std::atomic<bool> ended{false};
    // Counted while g_counting is set.
    uint64_t decoded = 0, shown = 0, draws = 0;
    std::vector<std::pair<double, int64_t>> shownAt;  // (ms, time stamp) of each new picture
    // The display's ring as the bench sees it: time stamps of decoded pictures
    // still waiting, and new draws that came before their decode callback.
    std::deque<int64_t> waiting;
    std::deque<double> early;
    bool haveHash = false;
    uint64_t lastHash = 0;
    bool haveStamp = false;
    uint32_t firstStamp = 0;
};

// One panel of the wall: the instances it went through.
struct Panel {
    std::vector<std::unique_ptr<Instance>> runs;
    std::vector<uint64_t> perSecond;  // pictures counted in each second of the run
    uint64_t lastTotal = 0;
};

uint64_t Counted(const Panel &panel, bool shown) {
    uint64_t n = 0;
    for (const auto &r : panel.runs) {
        std::lock_guard<std::mutex> g(r->lock);
        n += shown ? r->shown : r->decoded;
    }
    return n;
}

int32_t OnDecoded(int32_t, const uint8_t *, int32_t, const VQ_DEC_FRAME_INFO *info, void *user) {
    if (!info || info->kind != 1) return 0;
    auto *in = static_cast<Instance *>(user);
    std::lock_guard<std::mutex> g(in->lock);
    if (!in->haveStamp) {
        in->haveStamp = true;
        in->firstStamp = info->timestamp;
    }
    const int64_t stamp = static_cast<int32_t>(info->timestamp - in->firstStamp);
    if (g_counting) ++in->decoded;
    if (!in->early.empty()) {
        // Drawn before this callback ran: the display thread was quicker.
        if (g_counting) in->shownAt.emplace_back(in->early.front(), stamp);
        in->early.pop_front();
    } else if (in->waiting.size() < 2) {
        in->waiting.push_back(stamp);
    }
    return 0;
}

// A cheap fingerprint of the window-sized picture the draw callback gets.
uint64_t Fingerprint(cairo_t *context) {
    cairo_surface_t *s = cairo_get_target(context);
    if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
    cairo_surface_flush(s);
    const unsigned char *data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    if (!data || width <= 0 || height <= 0) return 0;
    uint64_t h = 1469598103934665603ull;
    for (int y = height / 16; y < height; y += std::max(1, height / 8)) {
        const unsigned char *row = data + static_cast<ptrdiff_t>(y) * stride;
        for (int x = 0; x + 8 <= width * 4; x += 8) {
            uint64_t v;
            std::memcpy(&v, row + x, 8);
            h = (h ^ v) * 1099511628211ull;
        }
    }
    return h;
}

int32_t OnDraw(int32_t, struct _cairo *context, void *user) {
    auto *in = static_cast<Instance *>(user);
    const double now = NowMs();
    const uint64_t h = Fingerprint(context);
    std::lock_guard<std::mutex> g(in->lock);
    if (g_counting) ++in->draws;
    if (in->haveHash && h == in->lastHash) return 0;  // the last picture drawn again
    in->haveHash = true;
    in->lastHash = h;
    if (g_counting) ++in->shown;
    if (in->waiting.empty()) {
        in->early.push_back(now);
        return 0;
    }
    if (g_counting) in->shownAt.emplace_back(now, in->waiting.front());
    in->waiting.pop_front();
    return 0;
}

int32_t OnEvent(int32_t, uint32_t code, void *user) {
    if (code == LPARAM_PLAY_END) static_cast<Instance *>(user)->ended = true;
    return 0;
}

struct Options {
    bool play = false;
    std::string recording;
    int players = 16;
    double seconds = 60;
    int windowW = 480, windowH = 270;
    int serverPid = 0;    // the X server's, to report its processor time too
    int spreadMs = 2000;  // the players' starts are spread over this time
};

// The X side of the play benchmark: one connection, one window per panel.
class Wall {
public:
    ~Wall() {
        if (!conn_) return;
        for (xcb_window_t w : windows_) xcb_destroy_window(conn_, w);
        xcb_disconnect(conn_);
    }
    bool Open(int count, int w, int h) {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) {
            xcb_disconnect(conn_);
            conn_ = nullptr;
            return false;
        }
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        const int columns = std::max(1, screen->width_in_pixels / w);
        screenW_ = screen->width_in_pixels;
        screenH_ = screen->height_in_pixels;
        for (int i = 0; i < count; ++i) {
            const xcb_window_t win = xcb_generate_id(conn_);
            const uint32_t values[] = {screen->black_pixel, 1};
            // Panels beyond the screen's rows wrap to its top: hidden parts only cost less.
            const int rows = std::max(1, screen->height_in_pixels / h);
            xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win, screen->root, static_cast<int16_t>(i % columns * w),
                              static_cast<int16_t>(i / columns % rows * h), static_cast<uint16_t>(w),
                              static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                              XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
            xcb_map_window(conn_, win);
            windows_.push_back(win);
        }
        // Round trip: the windows exist before the engine draws into them.
        std::free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
        return true;
    }
    VQ_HWND Window(int i) const { return windows_[static_cast<size_t>(i)]; }
    int ScreenW() const { return screenW_; }
    int ScreenH() const { return screenH_; }

private:
    xcb_connection_t *conn_ = nullptr;
    std::vector<xcb_window_t> windows_;
    int screenW_ = 0, screenH_ = 0;
};

// Makes one player of the panel; null when the engine refused it.
std::unique_ptr<Instance> MakePlayer(const Options &o, VQ_HWND window) {
    auto in = std::make_unique<Instance>();
    int id;
    if (o.play) {
        id = VQ_CreatePlayerFromFile(window, o.recording.c_str(), 0, 0, 0, 0, 0);
    } else {
        id = VQ_CreatePlayerForSpecialNeeds(0, o.recording.c_str(), 0, 0);
    }
    if (id < 0) {
        std::fprintf(stderr, "engine_bench: the engine refused a player of %s (%d)\n", o.recording.c_str(), id);
        return nullptr;
    }
    in->id = id;
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, in.get());
    VQ_SetDecCallBack(id, OnDecoded, in.get());
    if (o.play) {
        VQ_RegisterDrawFun(id, OnDraw, in.get());
        VQ_Play(id);
    }
    return in;
}

void DeletePlayer(Instance *in) {
    if (in->id < 0) return;
    VQ_DeletePlayer(in->id);
    in->id = -1;
}

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())) - 1));
    return v[i];
}

// |shown - due| of every new picture of the instance, in ms. The due times sit on
// the timeline of its time stamps; where that timeline lies on the clock is taken
// from the pictures of its first second (their median offset), so that a slow
// start neither hides nor invents a later drift.
std::vector<double> Lateness(const Instance &in, int frameRate) {
    std::vector<double> out;
    const auto &s = in.shownAt;
    if (s.size() < 3) return out;
    const size_t first = std::min<size_t>(s.size(), static_cast<size_t>(std::max(frameRate, 1)));
    std::vector<double> offsets;
    for (size_t i = 0; i < first; ++i) offsets.push_back(s[i].first - static_cast<double>(s[i].second));
    const double anchor = Percentile(offsets, 0.5);
    for (const auto &[at, stamp] : s) out.push_back(std::fabs(at - static_cast<double>(stamp) - anchor));
    return out;
}

bool ParseArgs(int argc, char **argv, Options *o) {
    if (argc < 3) return false;
    const std::string mode = argv[1];
    if (mode != "decode" && mode != "play") return false;
    o->play = mode == "play";
    o->recording = argv[2];
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool value = i + 1 < argc;
        if (a == "--players" && value)
            o->players = std::atoi(argv[++i]);
        else if (a == "--seconds" && value)
            o->seconds = std::atof(argv[++i]);
        else if (a == "--spread" && value)
            o->spreadMs = std::atoi(argv[++i]);
        else if (a == "--server-pid" && value)
            o->serverPid = std::atoi(argv[++i]);
        else if (a == "--window" && value) {
            if (std::sscanf(argv[++i], "%dx%d", &o->windowW, &o->windowH) != 2) return false;
        } else
            return false;
    }
    return o->players >= 1 && o->players <= 64 && o->seconds > 0 && o->windowW >= 16 && o->windowH >= 16 &&
           o->windowW <= 4096 && o->windowH <= 4096 && o->spreadMs >= 0 && o->spreadMs <= 60000;
}

}  // namespace

int main(int argc, char **argv) {
    Options o;
    if (!ParseArgs(argc, argv, &o)) {
        std::fprintf(stderr,
                     "usage: engine_bench decode|play RECORDING [--players N] [--seconds S] [--window WxH]\n"
                     "                    [--server-pid PID]\n"
                     "  decode: decode-only players; play: playing players in windows on DISPLAY\n"
                     "  (16 players, 60 seconds, 480x270 windows unless given)\n");
        return 2;
    }
    if (access(o.recording.c_str(), R_OK) != 0) {
        std::fprintf(stderr, "engine_bench: cannot read %s\n", o.recording.c_str());
        return 1;
    }
    Wall wall;
    if (o.play && !wall.Open(o.players, o.windowW, o.windowH)) {
        std::fprintf(stderr, "engine_bench: no X display (run it under xvfb-run)\n");
        return 1;
    }
    if (VQ_CreateSystem() != 0) {
        std::fprintf(stderr, "engine_bench: VQ_CreateSystem failed\n");
        return 1;
    }

    std::vector<Panel> panels(static_cast<size_t>(o.players));
    int width = 0, height = 0, frameRate = 0;
    bool ok = true;
    for (int i = 0; i < o.players && ok; ++i) {
        if (i > 0 && o.spreadMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(o.spreadMs / o.players));
        auto in = MakePlayer(o, o.play ? wall.Window(i) : 0);
        ok = in != nullptr;
        if (ok) {
            if (i == 0) VQ_GetVideoParam(in->id, &width, &height, &frameRate);
            panels[static_cast<size_t>(i)].runs.push_back(std::move(in));
        }
    }
    if (frameRate <= 0) frameRate = 25;
    const double period = 1000.0 / frameRate;

    // Renews the players that reached the end of the recording; false when the
    // engine refused a new one.
    int remade = 0;
    auto renew = [&]() {
        for (size_t i = 0; i < panels.size(); ++i) {
            Instance &last = *panels[i].runs.back();
            if (!last.ended) continue;
            DeletePlayer(&last);
            auto in = MakePlayer(o, o.play ? wall.Window(static_cast<int>(i)) : 0);
            if (!in) return false;
            panels[i].runs.push_back(std::move(in));
            ++remade;
        }
        return true;
    };

    // A second of warm-up after the last start: every player has started and the
    // pacing has settled.
    const double warmEnd = NowMs() + 1000;
    while (ok && NowMs() < warmEnd) {
        ok = renew();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double memStart = ResidentMb();
    const double cpu0 = CpuSeconds(), server0 = ProcessCpuSeconds(o.serverPid), t0 = NowMs();
    g_counting = true;
    double nextSecond = t0 + 1000;
    while (ok && NowMs() < t0 + o.seconds * 1000) {
        ok = renew();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (NowMs() >= nextSecond) {
            nextSecond += 1000;
            for (Panel &p : panels) {
                const uint64_t total = Counted(p, o.play);
                p.perSecond.push_back(total - p.lastTotal);
                p.lastTotal = total;
            }
        }
    }
    g_counting = false;
    const double elapsed = (NowMs() - t0) / 1000.0, cpu = CpuSeconds() - cpu0;
    const double server1 = ProcessCpuSeconds(o.serverPid);
    const double memEnd = ResidentMb();
    for (Panel &p : panels)
        for (auto &r : p.runs) DeletePlayer(r.get());
    VQ_DeleteSystem();
    if (!ok) return 1;

    const int cores = static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    double loads[3] = {0, 0, 0};
    getloadavg(loads, 3);
    std::printf("%d %s players of %s (%dx%d, %d fps), %.1f s measured after 1 s of warm-up\n", o.players,
                o.play ? "playing" : "decode-only", o.recording.c_str(), width, height, frameRate, elapsed);
    if (o.spreadMs > 0)
        std::printf("players started %d ms apart (over %d ms)\n", o.spreadMs / o.players, o.spreadMs);
    else
        std::printf("players started together\n");
    if (o.play)
        std::printf("windows %dx%d on a %dx%d screen; load average %.2f on %d cores at the end\n", o.windowW, o.windowH,
                    wall.ScreenW(), wall.ScreenH(), loads[0], cores);
    else
        std::printf("load average %.2f on %d cores at the end\n", loads[0], cores);

    uint64_t allPictures = 0, allDecoded = 0, allShown = 0, allDropped = 0;
    double minRate = 1e30, minWorst = 1e30;
    std::vector<double> allLate;
    int stalled = 0;
    if (o.play)
        std::printf("  %-6s %9s %9s %9s %9s %10s %12s %9s\n", "player", "shown/s", "dropped/s", "decoded/s", "draws/s",
                    "worst 1 s", "|late| med", "p95 ms");
    else
        std::printf("  %-6s %9s %10s %10s\n", "player", "pictures", "per s", "worst 1 s");
    for (size_t i = 0; i < panels.size(); ++i) {
        uint64_t decoded = 0, shown = 0, draws = 0;
        std::vector<double> late;
        for (const auto &r : panels[i].runs) {
            std::lock_guard<std::mutex> g(r->lock);
            decoded += r->decoded;
            shown += r->shown;
            draws += r->draws;
            const std::vector<double> l = Lateness(*r, frameRate);
            late.insert(late.end(), l.begin(), l.end());
        }
        const auto &ps = panels[i].perSecond;
        const double worst = ps.empty() ? 0 : static_cast<double>(*std::min_element(ps.begin(), ps.end()));
        minWorst = std::min(minWorst, worst);
        allDecoded += decoded;
        allShown += shown;
        const uint64_t counted = o.play ? shown : decoded;
        allPictures += counted;
        if (counted == 0) ++stalled;
        const double rate = static_cast<double>(counted) / elapsed;
        minRate = std::min(minRate, rate);
        if (o.play) {
            // Decoded and never shown: at most two pictures either side of the
            // measured time blur it (waiting at its start or at its end).
            const uint64_t dropped = decoded > shown ? decoded - shown : 0;
            allDropped += dropped;
            std::printf("  %-6zu %9.1f %9.1f %9.1f %9.1f %10.0f %12.1f %9.1f\n", i + 1, rate,
                        static_cast<double>(dropped) / elapsed, static_cast<double>(decoded) / elapsed,
                        static_cast<double>(draws) / elapsed, worst, Percentile(late, 0.5), Percentile(late, 0.95));
            allLate.insert(allLate.end(), late.begin(), late.end());
        } else {
            std::printf("  %-6zu %9llu %10.1f %10.0f\n", i + 1, static_cast<unsigned long long>(decoded), rate, worst);
        }
    }
    const double average = static_cast<double>(allPictures) / elapsed / o.players;
    const double perPicture = allPictures ? cpu * 1000.0 / static_cast<double>(allPictures) : 0;
    if (o.play) {
        std::printf("total: shown %.1f/s, dropped %.1f/s, decoded %.1f/s\n", static_cast<double>(allShown) / elapsed,
                    static_cast<double>(allDropped) / elapsed, static_cast<double>(allDecoded) / elapsed);
        std::printf("pictures shown per second per player: average %.1f, min %.1f (worst second of any player %.0f)\n",
                    average, minRate, minWorst);
    } else {
        std::printf("total: %.1f pictures per second\n", static_cast<double>(allPictures) / elapsed);
        std::printf(
            "pictures delivered per second per player: average %.1f, min %.1f (worst second of any player %.0f)\n",
            average, minRate, minWorst);
    }
    std::printf("processor time per picture %s: %.2f ms (%.1f s over %.1f s, %.0f%% of %d cores, this process%s)\n",
                o.play ? "shown" : "delivered", perPicture, cpu, elapsed, cpu / elapsed / cores * 100, cores,
                o.play && server1 < 0 ? "; the X server's work is not in it" : "");
    if (o.play && server0 >= 0 && server1 >= 0 && allPictures)
        std::printf("processor time of the X server per picture shown: %.2f ms (%.1f s); both: %.2f ms\n",
                    (server1 - server0) * 1000.0 / static_cast<double>(allPictures), server1 - server0,
                    (server1 - server0 + cpu) * 1000.0 / static_cast<double>(allPictures));
    std::printf(
        "resident memory: %.0f MB after the warm-up, %.0f MB at the end; players made again at the end of "
        "the recording: %d\n",
        memStart, memEnd, remade);
    const bool realTime = minRate >= frameRate * 0.98;
    if (o.play) {
        const double med = Percentile(allLate, 0.5), p95 = Percentile(allLate, 0.95);
        std::printf("pacing, |shown - due| of %zu pictures: median %.1f ms, 95th percentile %.1f ms\n", allLate.size(),
                    med, p95);
        std::printf("pacing within the rules (95th percentile within half a frame period, %.0f ms): %s\n", period / 2,
                    p95 <= period / 2 ? "yes" : "no");
        std::printf("real time (every player shows at least 98%% of %d pictures a second): %s\n", frameRate,
                    realTime ? "yes" : "no");
    } else {
        std::printf("real time (every player at least 98%% of %d pictures a second): %s\n", frameRate,
                    realTime ? "yes" : "no");
    }
    if (stalled) {
        // Slow is a figure; nothing at all is a fault.
        std::printf("%d of %d players %s no picture at all\n", stalled, o.players, o.play ? "showed" : "delivered");
        return 1;
    }
    return 0;
}
