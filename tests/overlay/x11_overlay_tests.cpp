// Overlays and two zoom windows on a real X server (Xvfb in the test run): the
// windows are read back with xcb_get_image. With VIREO_SCREENSHOT_DIR set, the
// screen is also saved there as PNG files to look at.
#include <cairo.h>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/video/display/x11_display.h"
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "engine/video/overlay_state.h"
#include "tests/overlay/unifont_glyphs.h"
#include "vireo/h264module.h"

namespace vireo {
namespace {

using namespace vireo::test;

struct Box {
    int x, y, w, h;
};

// Four quadrants of different colours: which part a zoom window shows is plain to see.
std::vector<uint8_t> Quadrants(int w, int h) {
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
    uint8_t *cb = p.data() + size_t(w) * h, *cr = cb + size_t(w / 2) * (h / 2);
    const uint8_t luma[4] = {70, 110, 150, 190}, blue[4] = {180, 90, 128, 60}, red[4] = {100, 170, 128, 150};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int q = (y >= h / 2) * 2 + (x >= w / 2);
            p[size_t(y) * w + x] = luma[q];
            if (x % 2 == 0 && y % 2 == 0) {
                cb[size_t(y / 2) * (w / 2) + x / 2] = blue[q];
                cr[size_t(y / 2) * (w / 2) + x / 2] = red[q];
            }
        }
    return p;
}

class X11OverlayTest : public testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no DISPLAY";
        for (int attempt = 0; attempt < 40; ++attempt) {
            conn = xcb_connect(nullptr, nullptr);
            if (!xcb_connection_has_error(conn)) break;
            xcb_disconnect(conn);
            conn = nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!conn) GTEST_SKIP() << "no X server";
        screen = xcb_setup_roots_iterator(xcb_get_setup(conn)).data;
        x11 = display::X11Display::Open(nullptr);
        ASSERT_TRUE(x11);
        display::SetDisplay(x11);
        ASSERT_EQ(MonitorList::Instance().Rebuild(), 0);
    }
    void TearDown() override {
        draw.reset();
        display::SetDisplay(nullptr);
        x11.reset();
        if (conn) xcb_disconnect(conn);
    }
    xcb_window_t Window(const Box &b) {
        const xcb_window_t w = xcb_generate_id(conn);
        const uint32_t values[] = {screen->black_pixel, 1};
        xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, screen->root, int16_t(b.x), int16_t(b.y), uint16_t(b.w),
                          uint16_t(b.h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(conn, w);
        std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
        return w;
    }
    // XRGB pixels of a drawable; empty on a screen that is not 32 bits per pixel.
    std::vector<uint32_t> Read(xcb_drawable_t d, const Box &b) {
        std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
            xcb_get_image_reply(conn,
                                xcb_get_image(conn, XCB_IMAGE_FORMAT_Z_PIXMAP, d, int16_t(b.x), int16_t(b.y),
                                              uint16_t(b.w), uint16_t(b.h), ~0u),
                                nullptr),
            &std::free);
        std::vector<uint32_t> px;
        if (!image || xcb_get_image_data_length(image.get()) < b.w * b.h * 4) return px;
        px.resize(size_t(b.w) * b.h);
        std::memcpy(px.data(), xcb_get_image_data(image.get()), px.size() * 4);
        for (uint32_t &p : px) p &= 0xFFFFFF;
        return px;
    }
    void Screenshot(const char *name, const Box &b) {
        const char *dir = std::getenv("VIREO_SCREENSHOT_DIR");
        if (!dir) return;
        std::vector<uint32_t> px = Read(screen->root, b);
        ASSERT_FALSE(px.empty());
        cairo_surface_t *s = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(px.data()),
                                                                 CAIRO_FORMAT_RGB24, b.w, b.h, b.w * 4);
        EXPECT_EQ(cairo_surface_write_to_png(s, (std::string(dir) + "/" + name).c_str()), CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(s);
    }

    xcb_connection_t *conn = nullptr;
    xcb_screen_t *screen = nullptr;
    std::shared_ptr<display::X11Display> x11;
    std::unique_ptr<CLS_Draw> draw;
};

bool Tinted(uint32_t p) {  // magenta over a picture, perhaps blended by the scaler
    const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
    return r - g > 60 && b - g > 60;
}
bool White(uint32_t p, int tolerance) {
    return int(p >> 16 & 255) >= 255 - tolerance && int(p >> 8 & 255) >= 255 - tolerance &&
           int(p & 255) >= 255 - tolerance;
}

TEST_F(X11OverlayTest, TextsAndTwoZoomWindowsOnTheScreen) {
    constexpr int kW = 640, kH = 480;
    const Box mainBox{20, 500, kW, kH}, zoom1Box{700, 500, 320, 240}, zoom2Box{700, 760, 400, 200};
    const xcb_window_t main = Window(mainBox), zoom1 = Window(zoom1Box), zoom2 = Window(zoom2Box);
    draw = std::make_unique<CLS_Draw>();
    draw->InitDraw(kW, kH);
    ASSERT_NE(draw->SetupDevice(main, 0), 0);
    CLS_Overlay &o = draw->Overlays();

    // The application's text in the top-left quadrant: "Café 中文测试", magenta.
    ASSERT_EQ(o.DrawText(24, 40, "Caf\xE9 \xD6\xD0\xCE\xC4\xB2\xE2\xCA\xD4", -1), 0);
    const VQ_RECT rect{30, 120, 290, 200};
    o.DrawRect(&rect, 1);
    const VQ_POINT arrow[] = {{360, 420}, {600, 300}};
    o.SetDrawPloygon(arrow, 2, 1);
    // The decoder's text 3, two lines in the bottom-right quadrant, white.
    OverlayState state;
    DecOut out{};
    std::strcpy(out.text3, "A\xD6\xD0\nCam 3 \xB5\xE7\xD7\xD3\xB7\xC5\xB4\xF3");
    out.text3X = 340;
    out.text3Y = 330;
    TakeOverlayTexts(&state, out);

    // Zoom 1: the top-left quadrant in its whole window; zoom 2: the bottom-right
    // quadrant into a named rectangle.
    const VQ_RECT whole{};
    ASSERT_EQ(o.AddEZoom(zoom1, &whole), 0);
    const VQ_RECT zoom2Rect{zoom2Box.x, zoom2Box.y, zoom2Box.x + zoom2Box.w, zoom2Box.y + zoom2Box.h};
    ASSERT_EQ(o.AddEZoom(zoom2, &zoom2Rect), 1);
    ASSERT_EQ(o.SetEZoom(0, VQ_RECT{0, 0, 320, 240}), 0);
    ASSERT_EQ(o.SetEZoom(1, VQ_RECT{320, 240, 640, 480}), 0);
    const auto picture = Quadrants(kW, kH);
    ASSERT_EQ(draw->DirectDrawYUV(picture.data(), &state, kW, kH, 0), 1);
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
    Screenshot("overlay_screen.png", Box{0, 480, 1140, 500});

    const auto mainPx = Read(main, Box{0, 0, kW, kH});
    if (mainPx.empty()) GTEST_SKIP() << "the screen is not 32 bits per pixel";
    // Same size: the text's pixels are exact, 2 x 2 per font pixel.
    PixelSet magenta, white;
    AddGlyph(&magenta, kGlyphZhong, 24 + 5 * 16, 40, 2, 2);
    AddGlyph(&magenta, kGlyphEAcute, 24 + 3 * 16, 40, 2, 2);
    AddGlyph(&white, kGlyphA, 340, 330, 2, 2);
    AddGlyph(&white, kGlyphZhong, 356, 330, 2, 2);
    for (auto [x, y] : magenta) EXPECT_EQ(mainPx[size_t(y) * kW + x], 0xFF00FFu) << x << "," << y;
    for (auto [x, y] : white) EXPECT_EQ(mainPx[size_t(y) * kW + x], 0xFFFFFFu) << x << "," << y;
    EXPECT_FALSE(Tinted(mainPx[size_t(41) * kW + 24 + 5 * 16])) << "a blank font pixel of the Chinese glyph";

    // Zoom 1 shows the top-left quadrant (by its colour) with the magenta text at
    // its place (scaled by 320/320 x 240/240: exactly) and the rectangle.
    const auto z1 = Read(zoom1, Box{0, 0, 320, 240});
    ASSERT_EQ(z1.size(), size_t(320 * 240));
    EXPECT_EQ(z1[size_t(230) * 320 + 5], mainPx[size_t(230) * kW + 5]) << "the quadrant's colour";
    for (auto [x, y] : magenta) EXPECT_EQ(z1[size_t(y) * 320 + x], 0xFF00FFu) << x << "," << y;
    EXPECT_EQ(z1[size_t(160) * 320 + 30], 0xFF00FFu) << "the rectangle's left edge";

    // Zoom 2 shows the bottom-right quadrant, stretched to 400 x 200: the white
    // text near (20, 90) x (400/320, 200/240) and the arrow's end near (350, 50).
    const auto z2 = Read(zoom2, Box{0, 0, 400, 200});
    ASSERT_EQ(z2.size(), size_t(400 * 200));
    int whiteNear = 0, tintedNear = 0, whiteFar = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) {
            const uint32_t p = z2[size_t(y) * 400 + x];
            const bool textBox = x >= 20 && x < 310 && y >= 70 && y < 135;
            if (White(p, 40)) (textBox ? whiteNear : whiteFar)++;
            if (Tinted(p) && x >= 320 && x < 380 && y >= 40 && y < 80) ++tintedNear;
        }
    EXPECT_GT(whiteNear, 200);
    EXPECT_EQ(whiteFar, 0);
    EXPECT_GT(tintedNear, 5);
    // The scaler may round a channel by a level or two.
    const uint32_t corner = z2[size_t(195) * 400 + 395], want = mainPx[size_t(479) * kW + 639];
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(corner >> shift & 255), int(want >> shift & 255), 3) << "the quadrant's colour";
}

}  // namespace
}  // namespace vireo
