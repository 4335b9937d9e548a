// The renderer on a real X server (Xvfb in the test run): what reaches the window
// is read back and compared with the picture converted by the 32-bit equations.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <sys/socket.h>

#include <cairo.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/video/display/memory_display.h"
#include "engine/video/display/x11_display.h"
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "engine/video/yuv_convert.h"

namespace vireo {
namespace {

// A smooth picture, so that any fair scaler stays close to the nearest sample.
std::vector<uint8_t> Gradient(int w, int h) {
    // One and a half bytes per pixel hold the I420 planes back to back, Y, then Cb, then Cr; this
    // fits for even w and h. Luma runs from 16 to at most 215, because x + y stays below w + h.
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) p[size_t(y) * w + x] = uint8_t(16 + (x + y) * 200 / (w + h));
    uint8_t *cb = p.data() + size_t(w) * h, *cr = cb + size_t(w / 2) * (h / 2);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            cb[size_t(y) * (w / 2) + x] = uint8_t(64 + x * 128 / (w / 2));
            cr[size_t(y) * (w / 2) + x] = uint8_t(192 - y * 128 / (h / 2));
        }
    return p;
}

// Detail at every scale: rings that close in towards the edges (one pixel apart
// at the left and right edge), a grid of one-pixel lines and colour bars.
std::vector<uint8_t> Detailed(int w, int h) {
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
    const double pi = std::acos(-1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Sideways the phase pi * r2 / w grows by about 2 * pi * dx / w per pixel. At dx = w /
            // 2 that is pi, so neighbouring pixels there swing between light and dark. The rings
            // stay within 26 to 226.
            const double r2 = double(x - w / 2) * (x - w / 2) + double(y - h / 2) * (y - h / 2);
            uint8_t v = uint8_t(std::lround(126 + 100 * std::cos(pi * r2 / w)));
            // Grid lines alternate by the parity of their cell: x = 60, y = 0 gives 1, which is
            // odd, so 235, while the corner at 0, 0 gives 16.
            if (x % 60 == 0 || y % 60 == 0) v = (x / 60 + y / 60) % 2 ? 235 : 16;
            p[size_t(y) * w + x] = v;
        }
    uint8_t *cb = p.data() + size_t(w) * h, *cr = cb + size_t(w / 2) * (h / 2);
    const uint8_t bars[][2] = {{128, 128}, {44, 142}, {156, 44}, {72, 58}, {184, 198}, {100, 212}, {212, 114}};
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            // Colour is confined to the bottom quarter of the chroma rows, 405 to 539 for h =
            // 1080. Above it index 0 gives the neutral pair 128, 128; inside it x * 7 / (w / 2)
            // stays within 0 to 6.
            const bool band = y >= h / 2 * 3 / 4;
            const auto &bar = bars[band ? x * 7 / (w / 2) : 0];
            cb[size_t(y) * (w / 2) + x] = bar[0];
            cr[size_t(y) * (w / 2) + x] = bar[1];
        }
    return p;
}

// Works with two connections to the server: conn creates the window and reads it back, while x11
// is the display under test that draws into it. Keeping them apart lets a test break the display
// and still use the window. The server keeps no order between requests of different connections,
// so the fixture waits for a reply on conn before the other side uses what conn made.
class X11DrawTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
        // The server resets when its last client leaves (the previous test) and
        // refuses connections for a moment.
        for (int attempt = 0; attempt < 40; ++attempt) {
            conn = xcb_connect(nullptr, nullptr);
            // xcb_connect returns an object even when it fails, so the error has to be asked for
            // and the failed object disconnected. After 40 tries, about two seconds, conn is left
            // null and the test is skipped.
            if (!xcb_connection_has_error(conn)) break;
            xcb_disconnect(conn);
            conn = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!conn) GTEST_SKIP() << "no X server";
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        window = xcb_generate_id(conn);
        // The values must follow the order of the mask bits, back pixel before override-redirect.
        // Override-redirect keeps a window manager from moving or framing the window.
        const uint32_t values[] = {screen->black_pixel, 1};
        // Away from the corner where windows of other programs start.
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, kX, kY, kW, kH, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn, window);
        // The answer itself is of no interest. Waiting for it proves that the server has handled
        // the create and map requests before x11 uses the window.
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        x11 = display::X11Display::Open(nullptr);
        ASSERT_TRUE(x11);
        display::SetDisplay(x11);
        ASSERT_EQ(MonitorList::Instance().Rebuild(), 0);
    }
    // Runs after a skipped SetUp too, so every member may still be null. The drawing object goes
    // first, while its display still exists.
    void TearDown() override {
        draw.reset();
        display::SetDisplay(nullptr);
        x11.reset();
        // Closing the connection also makes the server destroy the window, so no test has to do
        // it.
        if (conn) xcb_disconnect(conn);
    }
    void Start(int w, int h) {
        draw = std::make_unique<CLS_Draw>();
        draw->InitDraw(w, h);
        draw->SetupDevice(window, 0);
    }
    std::vector<uint32_t> ReadWindow() { return ReadWindow(window, kW, kH); }
    // The parameters hide the fixture's constants of the same names. An empty result means that no
    // image came or that its format is not handled here, so callers check the size before they
    // index.
    std::vector<uint32_t> ReadWindow(xcb_window_t from, int kW, int kH) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(conn, xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, from, 0, 0, kW, kH, ~0u), nullptr),
            &std::free);
        std::vector<uint32_t> px;
        if (!image) return px;
        const uint8_t *data = xcb_get_image_data(image.get());
        const int length = xcb_get_image_data_length(image.get());
        if (length >= kW * kH * 4) {
            px.resize(size_t(kW) * kH);
            std::memcpy(px.data(), data, px.size() * 4);
        } else if (image->depth == 16 && length >= kW * kH * 2) {
            // A 16-bit screen: widen 5-6-5 the way the server's readers do.
            for (int i = 0; i < kW * kH; ++i) {
                const uint32_t w = uint32_t(data[2 * i] | data[2 * i + 1] << 8);
                const uint32_t r = w >> 11, g = w >> 5 & 63, b = w & 31;
                // The top bits are repeated in the low ones so that full scale stays full scale:
                // 31 becomes 248 | 7 = 255, and 16 becomes 128 | 4 = 132.
                px.push_back((r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2));
            }
        }
        return px;
    }
    static std::vector<uint32_t> Converted(const std::vector<uint8_t> &pic, int w, int h) {
        std::vector<uint32_t> rgb(size_t(w) * h);
        I420ToRgb32C(PlanesOfPicture(pic.data(), w, h), reinterpret_cast<uint8_t *>(rgb.data()), w * 4);
        return rgb;
    }
    // Compares the three colour bytes and ignores the top byte, which carries no colour: 0x102030
    // against 0x112233 gives 3.
    static int MaxChannelDiff(uint32_t a, uint32_t b) {
        int worst = 0;
        for (int s : {0, 8, 16}) worst = std::max(worst, std::abs(int(a >> s & 255) - int(b >> s & 255)));
        return worst;
    }

    static constexpr int kW = 320, kH = 240, kX = 700, kY = 500;
    xcb_connection_t *conn = nullptr;
    xcb_window_t window = 0;
    std::shared_ptr<display::X11Display> x11;
    std::unique_ptr<CLS_Draw> draw;
};

TEST_F(X11DrawTest, PictureReachesTheWindowAsConverted) {
    EXPECT_GE(MonitorList::Instance().Count(), 1);
    MonitorInfoRecord info;
    ASSERT_EQ(MonitorList::Instance().GetInfo(0, &info), 0);
    EXPECT_GT(info.monitor.right - info.monitor.left, 0);

    // Same size: no scaler involved, so the pixels are exact.
    Start(kW, kH);
    if (!x11->HasXVideo()) {
        EXPECT_EQ(draw->GetMode(), CLS_Draw::kModeRgb);
    }
    auto pic = Gradient(kW, kH);
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, kW, kH, 0), 1);
    auto want = Converted(pic, kW, kH);
    auto got = ReadWindow();
    ASSERT_EQ(got.size(), want.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, MaxChannelDiff(got[i], want[i]));
    // Exact on a 24-bit screen; a 16-bit one keeps five bits per channel and its
    // own coefficients; an XVideo adaptor converts by its own rounding.
    const int screenLoss = x11->ScreenBitsPerPixel() == 16 ? 10 : 0;
    EXPECT_LE(worst, x11->HasXVideo() ? 4 : screenLoss);

    // Half size, doubled by the scaler: compared with the nearest picture pixel.
    Start(kW / 2, kH / 2);
    draw->SetVerticalSync(1);
    auto small = Gradient(kW / 2, kH / 2);
    ASSERT_EQ(draw->DirectDrawYUV(small.data(), nullptr, kW / 2, kH / 2, 0), 1);
    want = Converted(small, kW / 2, kH / 2);
    got = ReadWindow();
    ASSERT_EQ(got.size(), size_t(kW) * kH);
    worst = 0;
    // Window pixel (5, 3) is held against picture pixel (2, 1). Luma moves by only 200 / 280,
    // about 0.7 of a level, between neighbouring picture pixels, so an interpolated value stays
    // near the nearest sample.
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            worst = std::max(worst, MaxChannelDiff(got[size_t(y) * kW + x], want[size_t(y / 2) * (kW / 2) + x / 2]));
    EXPECT_LE(worst, 6 + screenLoss);
}

TEST_F(X11DrawTest, ShowsWhatTheMemoryDisplayShows) {
    if (x11->HasXVideo()) GTEST_SKIP() << "the device converts: its own rounding";
    if (x11->ScreenBitsPerPixel() != 32) GTEST_SKIP() << "the screen keeps fewer bits";
    xcb_screen_t *root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
    const struct {
        const char *name;
        int width, height;  // the picture
        VQ_RECT window;     // on the screen
        bool overlay;       // a rectangle drawn over it: through the off-screen surface
    } cases[] = {
        {"1080p into 720p", 1920, 1080, {0, 0, 1280, 720}, false},
        {"same size", 320, 240, {700, 500, 1020, 740}, false},
        {"scaled through the surface", 640, 480, {700, 500, 1020, 740}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const int ww = c.window.right - c.window.left, wh = c.window.bottom - c.window.top;
        const auto pic = Detailed(c.width, c.height);
        const VQ_RECT box{100, 80, 300, 200};
        // Draws with a fresh CLS_Draw on whichever display is current, so the same steps serve the
        // X window and the memory window. The rectangle is added before the picture because only
        // one picture is drawn.
        auto show = [&](uintptr_t target) {
            draw = std::make_unique<CLS_Draw>();
            draw->InitDraw(c.width, c.height);
            draw->SetupDevice(target, 0);
            if (c.overlay) draw->Overlays().DrawRect(&box, 1);
            return draw->DirectDrawYUV(pic.data(), nullptr, c.width, c.height, 0);
        };

        const xcb_window_t own = xcb_generate_id(conn);
        const uint32_t values[] = {root->black_pixel, 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, own, root->root, int16_t(c.window.left), int16_t(c.window.top),
                          uint16_t(ww), uint16_t(wh), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, root->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn, own);
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        ASSERT_EQ(show(own), 1);
        auto onScreen = ReadWindow(own, ww, wh);
        // What was drawn is already copied into onScreen, so the drawing object can go, and it
        // goes before the window it was set up for.
        draw.reset();
        xcb_destroy_window(conn, own);
        ASSERT_EQ(onScreen.size(), size_t(ww) * wh);
        // The overlay case writes no file: its window is 320x240 like the one of the case before
        // it, so it would overwrite that picture.
        if (const char *dir = std::getenv("VIREO_SCREENSHOT_DIR"); dir && !c.overlay) {
            // Cairo uses the pixels in place and does not copy them, so onScreen must outlive the
            // surface.
            cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(onScreen.data()),
                                                                     CAIRO_FORMAT_RGB24, ww, wh, ww * 4);
            const std::string file =
                std::string(dir) + "/draw_" + std::to_string(ww) + "x" + std::to_string(wh) + ".png";
            EXPECT_EQ(cairo_surface_write_to_png(s, file.c_str()), CAIRO_STATUS_SUCCESS);
            cairo_surface_destroy(s);
        }

        // The memory display gets the X screen's size as its monitor and a window, numbered 1, at
        // the same rectangle, so both runs start from the same geometry. MonitorList is shared, so
        // it is rebuilt after each change of display.
        auto memory = std::make_shared<display::MemoryDisplay>();
        memory->SetMonitors({display::Rect{0, 0, root->width_in_pixels, root->height_in_pixels}});
        memory->SetFourCCs({});
        memory->AddWindow(1, c.window, ww, wh);
        display::SetDisplay(memory);
        ASSERT_EQ(MonitorList::Instance().Rebuild(), 0);
        ASSERT_EQ(show(1), 1);
        const auto inMemory = memory->WindowPixels(1);
        // The drawing object is released while the memory display is still current. After that x11
        // is put back for the next case and for TearDown.
        draw.reset();
        display::SetDisplay(x11);
        ASSERT_EQ(MonitorList::Instance().Rebuild(), 0);

        int different = 0;
        // The top byte is masked off because it carries no colour. There is no tolerance here: one
        // pixel that differs in one level fails the case.
        for (size_t i = 0; i < onScreen.size(); ++i) different += (onScreen[i] & 0xFFFFFF) != (inMemory[i] & 0xFFFFFF);
        EXPECT_EQ(different, 0);
    }
}

TEST_F(X11DrawTest, DestroyedWindowDrawsNothing) {
    Start(64, 48);
    auto pic = Gradient(64, 48);
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 48, 0), 1);
    // The window is destroyed from the fixture's connection, behind the back of the drawing
    // object. The reply awaited next makes sure it is gone before the draw, and the second draw
    // checks that a call after a failed one also just returns 0.
    xcb_destroy_window(conn, window);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    EXPECT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 48, 0), 0);
    EXPECT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 48, 0), 0);
}

TEST_F(X11DrawTest, EnvironmentPicksTheBackend) {
    const struct {
        const char *value;  // null: unset
        const char *name;
    } choices[] = {{"memory", "memory"}, {"x11", "x11"}, {nullptr, "x11"}};
    for (const auto &c : choices) {
        if (c.value)
            setenv("VIREO_DISPLAY", c.value, 1);
        else
            unsetenv("VIREO_DISPLAY");
        // With no display set, GetDisplay has to choose again, now by the variable. The fixture's
        // x11 pointer still holds the display that SetUp opened.
        display::SetDisplay(nullptr);
        EXPECT_STREQ(display::GetDisplay()->Name(), c.name) << (c.value ? c.value : "unset");
    }
    unsetenv("VIREO_DISPLAY");
}

// The x11 member keeps the broken display alive to the end, so its replacement cannot have the
// same address and comparing the pointers is a valid check.
TEST_F(X11DrawTest, LostConnectionFailsCleanlyAndIsReplaced) {
    Start(64, 48);
    auto pic = Gradient(64, 48);
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 48, 0), 1);
    // As if the server went away.
    shutdown(xcb_get_file_descriptor(x11->Connection()), SHUT_RDWR);
    EXPECT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 48, 0), 0);
    EXPECT_TRUE(x11->Broken());
    EXPECT_TRUE(x11->IsLost(draw->OffscreenSurface()));
    // The next set-up opens a new connection.
    EXPECT_NE(display::GetDisplay(), x11);
    // What belongs to the lost display is let go before SetupDevice works on the new one. The
    // window was made on conn, which was not shut down, so its id is still valid.
    draw->ReleaseDisplayObjects();
    EXPECT_NE(draw->SetupDevice(window, 0), 0);
    EXPECT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 48, 0), 1);
}

}  // namespace
}  // namespace vireo
