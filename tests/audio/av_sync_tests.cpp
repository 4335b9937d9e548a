// A/V sync, measured: a recording whose picture flashes white and whose sound
// clicks at the same instants (every two seconds) plays into an X window with
// its sound going to a PulseAudio null sink. A watcher reads the window back
// every few milliseconds and a recorder takes the sink's monitor; each click is
// paired with its flash. The offsets (sound after picture) are printed for
// continuous play over a minute, after a pause and after a seek; they must stay
// put.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "engine/video/display/display.h"
#include "tests/audio/audio_test_util.h"
#include "tests/audio/pulse_util.h"
#include "vireo/vireo.h"

namespace {

using namespace vireo;
using namespace vireo::test;

constexpr int kSeconds = 70;
constexpr int kWidth = 160, kHeight = 120;

// Rising edges of the window's brightness, in seconds from the origin.
class FlashWatcher {
public:
    FlashWatcher(xcb_connection_t *c, xcb_window_t w, SteadyTime origin) : conn_(c), window_(w), origin_(origin) {
        thread_ = std::thread([this] { Run(); });
    }
    ~FlashWatcher() { Stop(); }
    void Stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<double> Flashes() {
        std::lock_guard<std::mutex> g(lock_);
        return flashes_;
    }

private:
    void Run() {
        bool bright = false;
        while (!stop_) {
            xcb_get_image_reply_t *r = xcb_get_image_reply(
                conn_, xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, kWidth / 2, kHeight / 2, 1, 1, ~0u),
                nullptr);
            const SteadyTime now = std::chrono::steady_clock::now();
            if (r) {
                const uint8_t *px = xcb_get_image_data(r);
                const bool b = xcb_get_image_data_length(r) >= 3 && px[0] > 128 && px[1] > 128 && px[2] > 128;
                if (b && !bright) {
                    std::lock_guard<std::mutex> g(lock_);
                    flashes_.push_back(std::chrono::duration<double>(now - origin_).count());
                }
                bright = b;
                std::free(r);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    xcb_connection_t *conn_;
    xcb_window_t window_;
    SteadyTime origin_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::vector<double> flashes_;
};

// Onsets of clicks in the monitor's samples, as times.
std::vector<double> Clicks(MonitorRecorder &rec, SteadyTime origin) {
    const std::vector<int16_t> s = rec.Samples();
    std::vector<double> t;
    size_t quietSince = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (std::abs(s[i]) > 3000) {
            if (i - quietSince > 4000) t.push_back(rec.SecondsOf(i, origin));
            quietSince = i;
        }
    }
    return t;
}

struct Phase {
    const char *name;
    double from, to;  // seconds since the origin
};

TEST(AvSync, OffsetsStayPutOverAMinuteAfterAPauseAndAfterASeek) {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "needs an X server (the test run provides Xvfb)";
    PulseServer server;
    ASSERT_TRUE(server.Ready());
    SoundDriver driver("pulseaudio");

    // Flash from frame 25 of every 50 for three frames (t = 1, 3, 5 ... s); a 20 ms
    // click at the same instants.
    const std::string video =
        MakeVideo("flash", "color=c=black", kSeconds,
                  "drawbox=x=0:y=0:w=iw:h=ih:color=white:t=fill:enable='between(mod(n\\,50)\\,25\\,27)'");
    ASSERT_FALSE(video.empty());
    std::vector<int16_t> pcm(8000 * kSeconds, 0);
    for (int k = 0; k < kSeconds / 2; ++k)
        for (int i = 0; i < 160; ++i)
            pcm[16000 * k + 8000 + i] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000 * i / 8000.0));
    const std::string file = MakeRecording(SDVTOOL_PATH, "sync", video, pcm, 1);
    ASSERT_FALSE(file.empty());

    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn));
    display::SetDisplay(nullptr);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 400, 300, kWidth, kHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(conn, window);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));

    MonitorRecorder recorder;
    ASSERT_EQ(VQ_CreateSystem(), 0);
    const int id = VQ_CreatePlayerFromFile(window, file.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_PlayAudio(id), 0);
    uint16_t v = 0;
    ASSERT_EQ(VQ_GetAudioVolumeEx(id, &v), 0);

    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const SteadyTime origin = std::chrono::steady_clock::now();
    auto now = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin).count(); };
    FlashWatcher watcher(conn, window, origin);

    std::vector<Phase> phases;
    ASSERT_EQ(VQ_Play(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(62500));
    phases.push_back({"speed 1, one minute", 0, now()});
    ASSERT_EQ(VQ_Pause(id), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double t = now();
    ASSERT_EQ(VQ_Play(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(6500));
    phases.push_back({"after a pause", t, now()});
    t = now();
    ASSERT_EQ(VQ_Seek(id, 25 * 20), 0);
    ASSERT_EQ(VQ_Play(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(8500));
    phases.push_back({"after a seek", t, now()});

    watcher.Stop();
    VQ_DeletePlayer(id);
    VQ_DeleteSystem();
    recorder.Stop();
    xcb_disconnect(conn);

    const std::vector<double> flashes = watcher.Flashes();
    const std::vector<double> clicks = Clicks(recorder, origin);
    if (std::getenv("AV_SYNC_VERBOSE")) {
        for (double f : flashes) std::printf("flash %.3f\n", f);
        for (double c : clicks) std::printf("click %.3f\n", c);
    }
    std::vector<double> phaseMeans;
    std::vector<double> all;
    for (const Phase &p : phases) {
        std::vector<double> offsets;
        for (double f : flashes) {
            if (f < p.from || f >= p.to) continue;
            double best = 1e9;
            for (double c : clicks)
                if (std::fabs(c - f) < std::fabs(best)) best = c - f;
            if (std::fabs(best) < 0.9) offsets.push_back(best * 1000);
        }
        ASSERT_GE(offsets.size(), 2u) << p.name;
        const double mean = std::accumulate(offsets.begin(), offsets.end(), 0.0) / static_cast<double>(offsets.size());
        const auto mm = std::minmax_element(offsets.begin(), offsets.end());
        std::printf("A/V offset %-20s: %zu markers, mean %+.0f ms, min %+.0f, max %+.0f (sound after picture)\n",
                    p.name, offsets.size(), mean, *mm.first, *mm.second);
        if (phaseMeans.empty()) {
            // Drift over the minute: the median of the first ten markers against the
            // last ten (medians, as the picture's own timing jitters by a frame).
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v[v.size() / 2];
            };
            const size_t n = std::min<size_t>(10, offsets.size() / 2);
            const double head = median(std::vector<double>(offsets.begin(), offsets.begin() + static_cast<long>(n)));
            const double tail = median(std::vector<double>(offsets.end() - static_cast<long>(n), offsets.end()));
            std::printf("A/V drift over the minute: median of the first ten %+.0f ms, of the last ten %+.0f ms\n", head,
                        tail);
            // An underrun on a busy machine repeats a block and leaves the sound one
            // block (80 ms) later from then on; beyond that nothing may creep.
            EXPECT_LT(std::fabs(tail - head), 100.0);
            EXPECT_GE(offsets.size(), 28u);
        }
        phaseMeans.push_back(mean);
        all.insert(all.end(), offsets.begin(), offsets.end());
    }
    // A pause or a seek starts the sound afresh behind a new four-block queue;
    // it lands within two blocks of where it was (one for an underrun).
    for (double m : phaseMeans) EXPECT_LT(std::fabs(m - phaseMeans[0]), 160.0);
    for (double o : all) EXPECT_LT(std::fabs(o), 600.0);
}

}  // namespace
