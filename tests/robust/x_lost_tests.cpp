// The X server goes away while a player draws into one of its windows: the test
// starts an Xvfb of its own, plays into a window there and kills the server.
// Decoding goes on, every call returns, and the player and the engine go
// cleanly. A program of its own: the engine's X connection lives per process.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/video/display/display.h"
#include "tests/poll_until.h"
#include "tests/stream/demo_frames.h"
#include "vireo/vireo.h"

extern char **environ;

using namespace vireo;

namespace {

// An Xvfb on the first free display number, which it reports through a pipe.
class OwnXServer {
public:
    OwnXServer() {
        int fds[2];
        if (pipe(fds) != 0) return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb",       "-displayfd", fd,    "-screen", "0",
                                         "640x480x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
        close(fds[1]);
        std::string number;
        char c;
        while (pid_ > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (!number.empty()) display_ = ":" + number;
    }
    ~OwnXServer() { Kill(); }
    OwnXServer(const OwnXServer &) = delete;
    OwnXServer &operator=(const OwnXServer &) = delete;
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    const std::string &Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

int32_t CountPicture(int32_t, const uint8_t *, int32_t, const VQ_DEC_FRAME_INFO *info, void *user) {
    if (info->kind == 1) ++*static_cast<std::atomic<int> *>(user);
    return 0;
}

}  // namespace

TEST(XConnectionLost, PlayingGoesOnAndEverythingGoesCleanly) {
    OwnXServer server;
    ASSERT_FALSE(server.Display().empty()) << "Xvfb did not start";
    setenv("DISPLAY", server.Display().c_str(), 1);
    setenv("VIREO_DISPLAY", "x11", 1);
    xcb_connection_t *conn = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(conn), 0);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const xcb_window_t window = xcb_generate_id(conn);
    const uint32_t values[] = {screen->black_pixel, 1};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 352, 288, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      values);
    xcb_map_window(conn, window);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));

    const test::DemoFrames demo = test::ReadDemoFrames(SIZE_MAX);
    ASSERT_GE(demo.frames.size(), 100u) << "data/demo.sdv";
    const std::string path = ::testing::TempDir() + "/x_lost_" + std::to_string(getpid()) + ".sdv";
    demo.Write(path);

    display::SetDisplay(nullptr);  // the process display: x11 on our server
    ASSERT_EQ(VQ_CreateSystem(), 0);
    std::atomic<int> pictures{0};
    const int id = VQ_CreatePlayerFromFile(window, path.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    VQ_SetDecCallBack(id, CountPicture, &pictures);
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(test::PollUntil([&] { return pictures > 10; }, 20000, 5));

    server.Kill();
    const int before = pictures;
    EXPECT_TRUE(test::PollUntil([&] { return pictures > before + 10; }, 20000, 5))
        << "decoding stopped with the X server";
    EXPECT_EQ(VQ_GoBegin(id), 0);
    EXPECT_EQ(VQ_StepForward(id), 0);
    uint8_t *picture = nullptr;
    VQ_CapturePic(id, &picture);
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
    // A window on the lost server: refused, never a crash.
    const int again = VQ_CreatePlayerFromFile(window, path.c_str(), 0, 0, 0, 0, 0);
    if (again >= 0) {
        EXPECT_EQ(VQ_DeletePlayer(again), 0);
    }
    while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
    display::SetDisplay(nullptr);
    xcb_disconnect(conn);
    std::remove(path.c_str());
}
