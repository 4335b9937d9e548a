// A recording played into a real X window (Xvfb in the test run) with the real
// decoder: what the window shows is read back and compared with the decoded
// picture converted by the 32-bit equations.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/video/display/display.h"
#include "engine/video/yuv_convert.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

// Held by KeepPicture while it stores a picture and by the test body while it copies one out, so
// the bytes always belong to the width and height read with them.
std::mutex g_lock;
std::vector<uint8_t> g_picture;
int g_width = 0, g_height = 0, g_pictures = 0;

// Each call overwrites the picture before it, so once the queued steps are done the globals hold
// the newest decoded one.
int32_t KeepPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info, void *) {
    std::lock_guard<std::mutex> g(g_lock);
    g_picture.assign(data, data + size);
    g_width = info->width;
    g_height = info->height;
    ++g_pictures;
    return 0;
}

class X11PlayTest : public ::testing::TestWithParam<std::pair<int, int>> {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
        // Up to 40 tries with 50 ms between them give a server that is still starting about two
        // seconds. A failed xcb_connect still returns an object, so the error has to be asked for
        // and the object released; the null put back in conn keeps the loop going.
        for (int attempt = 0; attempt < 40 && !conn; ++attempt) {
            conn = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(conn)) {
                xcb_disconnect(conn);
                conn = nullptr;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (!conn) GTEST_SKIP() << "no X server";
        display::SetDisplay(nullptr);  // the process display: x11 on this server
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        window = xcb_generate_id(conn);
        // The values must stand in the order of their mask bits: background pixel, then
        // override-redirect. The latter keeps a window manager from resizing the window, whose
        // size the comparison depends on.
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 300, 200,
                          static_cast<uint16_t>(GetParam().first), static_cast<uint16_t>(GetParam().second), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn, window);
        // A round trip: the reply comes only after the server has handled the requests before it,
        // so the window exists and is mapped before its id is handed to the engine.
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        ASSERT_EQ(VQ_CreateSystem(), 0);
    }
    void TearDown() override {
        // Runs after a skipped SetUp as well, and then there is no connection to close.
        if (!conn) return;
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        xcb_disconnect(conn);
    }
    // Returns w * h pixels row by row, or an empty vector when the server refuses. X refuses an
    // area that is not wholly on the screen: the 640 x 400 window at 300, 200 needs a screen of at
    // least 940 x 600. The cast relies on four bytes a pixel.
    std::vector<uint32_t> ReadWindow(int w, int h) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<uint16_t>(w),
                                              static_cast<uint16_t>(h), ~0u),
                                nullptr),
            &std::free);
        if (!image) return {};
        const auto *px = reinterpret_cast<const uint32_t *>(xcb_get_image_data(image.get()));
        return std::vector<uint32_t>(px, px + static_cast<size_t>(w) * h);
    }
    xcb_connection_t *conn = nullptr;
    xcb_window_t window = 0;
};

// Picks one byte of a pixel: 0x00112233 with shift 8 gives 0x22.
int Channel(uint32_t px, int shift) {
    return static_cast<int>((px >> shift) & 0xFF);
}

}  // namespace

TEST_P(X11PlayTest, TheWindowShowsTheDecodedPicture) {
    const int ww = GetParam().first, wh = GetParam().second;
    const std::string demo = std::string(VIREO_SOURCE_DIR) + "/data/demo.sdv";
    const int id = VQ_CreatePlayerFromFile(window, demo.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    VQ_SetDecCallBack(id, KeepPicture, nullptr);
    for (int i = 0; i < 30; ++i) VQ_StepForward(id);  // the picture of frame 30 has moving parts
    CLS_Player *p = PlayerOf(id);
    // Waits until no action is running and the queue is empty, for about four seconds at most.
    // Running out of time is not reported here.
    for (int i = 0; i < 400 && (p->m_iCurAction != 0 || p->m_Actions.Size() != 0); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the display thread redraws
    std::vector<uint8_t> picture;
    int w, h;
    {
        // The copy lets the slow comparison below run without holding the lock, on a picture that
        // a later callback can't change.
        std::lock_guard<std::mutex> g(g_lock);
        picture = g_picture;
        w = g_width;
        h = g_height;
    }
    ASSERT_EQ(w, 352);
    ASSERT_EQ(h, 288);
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 4);
    I420ToRgb32C(PlanesOfPicture(picture.data(), w, h), rgb.data(), w * 4);
    const std::vector<uint32_t> shown = ReadWindow(ww, wh);
    ASSERT_EQ(shown.size(), static_cast<size_t>(ww) * wh);
    // Same size: exact. Scaled: compare with the nearest picture pixel, away from
    // edges where neighbouring colours mix.
    const int tolerance = (ww == w && wh == h) ? 0 : 48;
    int checked = 0, bad = 0;
    // The smallest window, 200 x 160, still gives 28 columns by 22 rows, 616 samples.
    for (int y = 4; y < wh - 4; y += 7) {
        for (int x = 4; x < ww - 4; x += 7) {
            // Integer division rounds down: in the 640 x 400 window the point 11, 11 maps to
            // picture pixel 6, 7.
            const int sx = x * w / ww, sy = y * h / wh;
            const uint8_t *e = &rgb[(static_cast<size_t>(sy) * w + sx) * 4];
            const uint32_t got = shown[static_cast<size_t>(y) * ww + x];
            // The worst of the three colour bytes decides, so an error in one channel isn't
            // averaged away. The fourth byte is ignored.
            const int diff = std::max({std::abs(Channel(got, 0) - e[0]), std::abs(Channel(got, 8) - e[1]),
                                       std::abs(Channel(got, 16) - e[2])});
            ++checked;
            bad += diff > tolerance;
        }
    }
    EXPECT_GT(checked, 100);
    // Scaled windows may miss on one sample in twenty, 30 of the 616 at 200 x 160, since the point
    // may lie on an edge.
    EXPECT_LE(bad, tolerance == 0 ? 0 : checked / 20) << bad << " of " << checked << " samples differ";
    VQ_DeletePlayer(id);
}

// The picture's own size, then one enlarged by different factors across and down, then one
// reduced.
INSTANTIATE_TEST_SUITE_P(Sizes, X11PlayTest,
                         ::testing::Values(std::make_pair(352, 288), std::make_pair(640, 400),
                                           std::make_pair(200, 160)));
