// A soak of the whole engine: sixteen players (complete files, growing files,
// live streams and VoD) driven at random from four threads: playing, seeking,
// stepping, changing speed, taking snapshots, and being deleted and made again.
// VIREO_SOAK_SECONDS sets how long (20 s by default). At the end every player
// must still decode when asked, and every deletion must return. A watchdog turns
// a call that never returns into a failure that names the call, instead of a hang.
// Headless: the players draw on the memory display.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/video/display/memory_display.h"
#include "tests/poll_until.h"
#include "tests/process_census.h"
#include "tests/stream/demo_frames.h"
#include "vireo/vireo.h"

using namespace vireo;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kThreads = 4;
constexpr int kKinds = 4;  // each thread drives one player of every kind
enum Kind { kFile, kGrowing, kLive, kVod };
const char *const kKindNames[] = {"file", "growing file", "live stream", "VoD"};

int SoakSeconds() {
    const char *s = std::getenv("VIREO_SOAK_SECONDS");
    const int n = s ? std::atoi(s) : 0;
    return n > 0 ? n : 20;
}

// What each driving thread is inside of, for the watchdog.
struct CallWatch {
    std::atomic<const char *> call{nullptr};
    std::atomic<int64_t> since{0};
    std::atomic<int> player{-1};
};
std::array<CallWatch, kThreads + 1> g_watch;  // the last one: the test's own thread

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

class Watched {
public:
    Watched(int thread, const char *call, int player) : w_(g_watch[thread]) {
        w_.player = player;
        w_.since = NowMs();
        w_.call = call;
    }
    ~Watched() { w_.call = nullptr; }

private:
    CallWatch &w_;
};
#define WATCHED(thread, call, player, expr) \
    ([&] {                                  \
        Watched w_(thread, call, player);   \
        return (expr);                      \
    }())

// Fails the whole program, naming the stuck call, when one call lasts this long.
class Watchdog {
public:
    explicit Watchdog(int64_t limitMs) : limit_(limitMs), thread_([this] { Run(); }) {}
    ~Watchdog() {
        stop_ = true;
        thread_.join();
    }

private:
    void Run() {
        while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            for (size_t t = 0; t < g_watch.size(); ++t) {
                const char *call = g_watch[t].call;
                if (call && NowMs() - g_watch[t].since > limit_) {
                    std::fprintf(stderr,
                                 "soak: %s on player %d (driving thread %zu) has not returned for %lld ms: "
                                 "a deadlock or a lost wake-up\n",
                                 call, g_watch[t].player.load(), t, static_cast<long long>(limit_));
                    std::fflush(stderr);
                    std::_Exit(3);
                }
            }
        }
    }
    const int64_t limit_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

int32_t CountPicture(int32_t, const uint8_t *, int32_t, const VQ_DEC_FRAME_INFO *info, void *user) {
    if (info->kind == 1) ++*static_cast<std::atomic<int> *>(user);
    return 0;
}

// One player slot of the soak, always driven by the same thread.
struct Player {
    Kind kind = kFile;
    uintptr_t window = 0;
    int id = -1;
    std::string path;  // the file, and for a growing file the one it grows into
    size_t next = 0;   // the next frame to push or append
    std::unique_ptr<std::atomic<int>> pictures = std::make_unique<std::atomic<int>>(0);
};

class Soak : public ::testing::Test {
protected:
    void SetUp() override {
        demo = test::ReadDemoFrames(SIZE_MAX);
        ASSERT_GE(demo.frames.size(), 100u) << "data/demo.sdv";
        screen = std::make_shared<display::MemoryDisplay>();
        display::SetDisplay(screen);
        ASSERT_EQ(VQ_CreateSystem(), 0);
        dir = ::testing::TempDir() + "/vireo_soak_" + std::to_string(getpid());
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        complete = dir + "/complete.sdv";
        demo.Write(complete);
    }
    void TearDown() override {
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        display::SetDisplay(nullptr);
        if (DIR *d = opendir(dir.c_str())) {
            while (dirent *e = readdir(d))
                if (e->d_name[0] != '.') unlink((dir + "/" + e->d_name).c_str());
            closedir(d);
        }
        rmdir(dir.c_str());
    }

    // Appends whole frames to a growing file.
    void Append(Player &p, size_t frames) {
        FILE *f = std::fopen(p.path.c_str(), "ab");
        ASSERT_NE(f, nullptr);
        for (size_t i = 0; i < frames && p.next < demo.frames.size(); ++i, ++p.next)
            std::fwrite(demo.frames[p.next].data(), 1, demo.frames[p.next].size(), f);
        std::fclose(f);
    }
    // Frames to a stream player, starting over (from a key frame) at the end.
    void Push(int thread, Player &p, size_t frames) {
        for (size_t i = 0; i < frames; ++i) {
            if (p.next >= demo.frames.size()) p.next = 0;
            const std::vector<uint8_t> &f = demo.frames[p.next];
            const int32_t r = WATCHED(thread, "VQ_PutStreamToPlayer", p.id,
                                      VQ_PutStreamToPlayer(p.id, f.data(), static_cast<int32_t>(f.size())));
            if (r == VQ_STREAM_REFUSED) return;  // full: the play thread catches up first
            ++p.next;
        }
    }

    int Create(int thread, Player &p) {
        p.next = 0;
        switch (p.kind) {
            case kFile:
                p.id = WATCHED(thread, "VQ_CreatePlayerFromFile", -1,
                               VQ_CreatePlayerFromFile(p.window, complete.c_str(), 0, 0, 0, 0, 0));
                break;
            case kGrowing: {
                FILE *f = std::fopen(p.path.c_str(), "wb");
                if (!f) return -1;
                std::fwrite(demo.header.data(), 1, demo.header.size(), f);
                std::fclose(f);
                Append(p, 30);
                p.id = WATCHED(thread, "VQ_CreatePlayerFromFile (growing)", -1,
                               VQ_CreatePlayerFromFile(p.window, p.path.c_str(), 1, 0, 0, 0, 0));
                break;
            }
            case kLive:
                p.id = WATCHED(thread, "VQ_CreatePlayerFromStream", -1,
                               VQ_CreatePlayerFromStream(p.window, demo.header.data(), 88));
                break;
            case kVod:
                p.id = WATCHED(thread, "VQ_CreatePlayerFromVoD", -1,
                               VQ_CreatePlayerFromVoD(p.window, demo.header.data(), 88));
                break;
        }
        if (p.id >= 0) {
            VQ_SetDecCallBack(p.id, CountPicture, p.pictures.get());
            VQ_Play(p.id);
        }
        return p.id;
    }

    // One random action on the player.
    void Act(int thread, Player &p, std::mt19937 &r) {
        const int id = p.id;
        const int32_t count = std::max<int32_t>(VQ_GetFrameCount(id), 1);
        switch (r() % 16) {
            case 0: WATCHED(thread, "VQ_Play", id, VQ_Play(id)); break;
            case 1: WATCHED(thread, "VQ_Pause", id, VQ_Pause(id)); break;
            case 2: WATCHED(thread, "VQ_Seek", id, VQ_Seek(id, static_cast<int32_t>(1 + r() % count))); break;
            case 3: WATCHED(thread, "VQ_StepForward", id, VQ_StepForward(id)); break;
            case 4: WATCHED(thread, "VQ_StepBackward", id, VQ_StepBackward(id)); break;
            case 5: WATCHED(thread, "VQ_FastForward", id, VQ_FastForward(id, static_cast<int32_t>(1 + r() % 8))); break;
            case 6: WATCHED(thread, "VQ_SlowForward", id, VQ_SlowForward(id, static_cast<int32_t>(1 + r() % 4))); break;
            case 7: WATCHED(thread, "VQ_FastBackward", id, VQ_FastBackward(id)); break;
            case 8: {
                uint8_t *picture = nullptr;
                WATCHED(thread, "VQ_CapturePic", id, VQ_CapturePic(id, &picture));
                break;
            }
            case 9: {
                const std::string bmp = dir + "/snap" + std::to_string(thread) + ".bmp";
                WATCHED(thread, "VQ_CaptureBmpPic", id, VQ_CaptureBmpPic(id, bmp.c_str()));
                break;
            }
            case 10: WATCHED(thread, "VQ_GoBegin", id, VQ_GoBegin(id)); break;
            case 11: WATCHED(thread, "VQ_GoEnd", id, VQ_GoEnd(id)); break;
            case 12: {
                int32_t index = 0;
                WATCHED(thread, "VQ_Locate", id, VQ_Locate(id, &index));
                WATCHED(thread, "VQ_GetPlayTime", id, VQ_GetPlayTime(id));
                break;
            }
            case 13: WATCHED(thread, "VQ_Stop", id, VQ_Stop(id)); break;
            case 14:
                if (r() % 4 == 0) {
                    WATCHED(thread, "VQ_DeletePlayer", id, VQ_DeletePlayer(id));
                    p.id = -1;
                    Create(thread, p);
                    ++recreated;
                }
                break;
            default: WATCHED(thread, "VQ_GetPlayingFrameNum", id, VQ_GetPlayingFrameNum(id)); break;
        }
    }

    test::DemoFrames demo;
    std::shared_ptr<display::MemoryDisplay> screen;
    std::string dir, complete;
    std::atomic<int> recreated{0};
};

}  // namespace

TEST_F(Soak, SixteenPlayersStayResponsiveUnderRandomUse) {
    const int seconds = SoakSeconds();
    const int descriptors = test::OpenDescriptors();
    // Generous: sanitizer builds on a loaded machine are slow, a deadlock is forever.
    Watchdog watchdog(60000);

    std::vector<Player> players(kThreads * kKinds);
    for (size_t i = 0; i < players.size(); ++i) {
        Player &p = players[i];
        p.kind = static_cast<Kind>(i % kKinds);
        p.window = 0x1000 + i;
        p.path = dir + "/growing" + std::to_string(i) + ".sdv";
        const int left = static_cast<int>(i % 4) * 200, top = static_cast<int>(i / 4) * 160;
        screen->AddWindow(p.window, display::Rect{left, top, left + 176, top + 144}, 176, 144);
    }
    const Clock::time_point end = Clock::now() + std::chrono::seconds(seconds);
    std::atomic<int> failures{0};
    std::vector<std::thread> drivers;
    for (int t = 0; t < kThreads; ++t) {
        drivers.emplace_back([&, t] {
            std::mt19937 r(1000 + t);
            Player *mine[kKinds];
            for (int k = 0; k < kKinds; ++k) {
                mine[k] = &players[t * kKinds + k];
                if (Create(t, *mine[k]) < 0) ++failures;
            }
            while (Clock::now() < end) {
                for (Player *p : mine) {
                    if (p->id < 0 && Create(t, *p) < 0) {
                        ++failures;
                        continue;
                    }
                    if (p->kind == kGrowing) Append(*p, 1);
                    if (p->kind == kLive || p->kind == kVod) Push(t, *p, 2);
                    Act(t, *p, r);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1 + r() % 4));
            }
        });
    }
    for (std::thread &d : drivers) d.join();
    EXPECT_EQ(failures, 0) << "a player could not be made";

    // Every player still decodes when asked: files from their start, streams
    // from a key frame pushed now.
    const int me = kThreads;
    for (Player &p : players) {
        if (p.id < 0) continue;
        const int before = *p.pictures;
        WATCHED(me, "VQ_Pause", p.id, VQ_Pause(p.id));
        if (p.kind == kLive || p.kind == kVod) {
            WATCHED(me, "VQ_SetCleanVoDBuffer", p.id, p.kind == kVod ? VQ_SetCleanVoDBuffer(p.id) : 0);
            p.next = 0;
            Push(me, p, 10);
        } else {
            WATCHED(me, "VQ_GoBegin", p.id, VQ_GoBegin(p.id));
        }
        WATCHED(me, "VQ_Play", p.id, VQ_Play(p.id));
        const bool answered = test::PollUntil([&] { return *p.pictures > before; }, 30000, 5);
        EXPECT_TRUE(answered) << "the " << kKindNames[p.kind] << " player " << p.id
                              << " decodes nothing after the soak";
    }
    for (Player &p : players) {
        if (p.id >= 0) {
            EXPECT_EQ(WATCHED(me, "VQ_DeletePlayer", p.id, VQ_DeletePlayer(p.id)), 0);
        }
        p.id = -1;
        screen->RemoveWindow(p.window);
    }
    EXPECT_EQ(test::LivePlayers(), 0);
    while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
    EXPECT_LE(test::OpenDescriptors(), descriptors) << "every file the players opened is closed";
    std::printf("soak: %d s, %d players re-created\n", seconds, recreated.load());
}
