// The renderer on the memory display: both device paths, rectangles, the draw
// callback, monitors and vertical sync, checked on the pixels that reach the window.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/video/display/memory_display.h"
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "engine/video/yuv_scale.h"
#include "platform/log.h"

namespace vireo {
namespace {

using display::MemoryDisplay;
using display::Rect;

// An arbitrary handle value. A window exists on the memory display only after AddWindow has
// registered a rectangle under it, and tests reuse this one by calling AddWindow again.
constexpr uintptr_t kWindow = 0x400001;

// Builds an I420 buffer without row padding: the full luma plane, then Cb, then Cr, each chroma
// plane a quarter of the luma size. For 352x288 that is 101376 + 25344 + 25344 = 152064 bytes.
// Width and height must be even, because the chroma sizes are halved by integer division.
std::vector<uint8_t> SolidPicture(int w, int h, uint8_t y, uint8_t cb, uint8_t cr) {
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2);
    std::memset(p.data(), y, size_t(w) * h);
    std::memset(p.data() + size_t(w) * h, cb, size_t(w / 2) * (h / 2));
    std::memset(p.data() + size_t(w) * h + size_t(w / 2) * (h / 2), cr, size_t(w / 2) * (h / 2));
    return p;
}

// Luma only; chroma neutral.
void FillLuma(std::vector<uint8_t> &pic, int w, const Rect &r, uint8_t y) {
    // Right and bottom are exclusive, and nothing is clipped: the rectangle has to lie inside the
    // picture. The width passed in doubles as the row stride.
    for (int row = r.top; row < r.bottom; ++row)
        std::memset(pic.data() + size_t(row) * w + r.left, y, size_t(display::Width(r)));
}

// (Y, 128, 128) at 32 bits: grey of (max(Y,16)-16) * 9539 >> 13.
uint32_t Grey(int y) {
    // For example Grey(60) is 44 * 9539 >> 13 = 51 and Grey(200) is 184 * 9539 >> 13 = 214. Luma
    // below 16 gives black, and luma above 235 would pass 255 and is capped (240 would give 260).
    const uint32_t g = uint32_t(std::min(255, ((std::max(y, 16) - 16) * 9539) >> 13));
    return g << 16 | g << 8 | g;
}
// The tolerance applies to each channel separately, so a small error in blue cannot be mistaken
// for one in green, as it could if whole words were subtracted. The top byte is ignored.
bool Near(uint32_t pixel, uint32_t colour, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(pixel >> shift & 255) - int(colour >> shift & 255)) > tolerance) return false;
    return true;
}
// Levels a channel may be off where the picture has been through the scaler. Comparisons at the
// picture's own size mostly use 0 instead.
constexpr int kScaler = 3;
// Its three channels are far apart, so swapped channels or swapped chroma planes cannot pass as
// the right colour, which a grey would allow.
constexpr uint32_t kColour = 181u << 16 | 115u << 8 | 73u;  // Y 128, Cb 100, Cr 160

class DrawTest : public testing::Test {
protected:
    // The display has to be installed before the monitor list is rebuilt, so that the list
    // describes this display's monitors. The empty FourCC list makes RGB the default; a test that
    // wants YUY2 names it before calling Start.
    void SetUp() override {
        screen = std::make_shared<MemoryDisplay>();
        screen->SetFourCCs({});
        display::SetDisplay(screen);
        ASSERT_EQ(MonitorList::Instance().Rebuild(), 0);
    }
    // The renderer goes first, while the display it was set up on is still installed.
    void TearDown() override {
        draw.reset();
        display::SetDisplay(nullptr);
    }
    // A renderer set up as the player does it.
    void Start(int width, int height, uintptr_t window = kWindow) {
        // Assigning here destroys the renderer of an earlier Start, so a loop can call Start once
        // per case and begin with fresh state. The tests add the window first, since SetupDevice
        // is given its handle.
        draw = std::make_unique<CLS_Draw>();
        draw->InitDraw(width, height);
        draw->SetupDevice(window, 0);
        draw->SetEnabled(true);
    }
    // Takes client coordinates. The row length is read from the client rectangle on each call
    // because tests change the window size. The mask drops the top byte so that results compare
    // directly with Grey and kColour.
    uint32_t Pixel(int x, int y, uintptr_t window = kWindow) {
        auto px = screen->WindowPixels(window);
        Rect r{};
        screen->GetClientRect(window, &r);
        return px.at(size_t(y) * display::Width(r) + x) & 0xFFFFFF;
    }
    // tolerance: the scaler's filter may move a channel by a few levels.
    bool AllPixels(uint32_t colour, int tolerance = 0, uintptr_t window = kWindow) {
        // Stops at the first pixel out of tolerance; a window without pixels counts as matching.
        for (uint32_t p : screen->WindowPixels(window))
            if (!Near(p, colour, tolerance)) return false;
        return true;
    }

    // Shared with the installed display, so a test can go on changing windows, depth and monitors
    // while the renderer draws to it.
    std::shared_ptr<MemoryDisplay> screen;
    std::unique_ptr<CLS_Draw> draw;
};

// SetUp left the FourCC list empty, so creating the YUY2 surface fails, the failure is logged and
// the renderer settles on RGB. Picture and window have the same size, so the colour must match
// exactly.
TEST_F(DrawTest, DeviceWithoutYuy2DrawsThroughRgbAndRetriesYuy2) {
    screen->AddWindow(kWindow, Rect{100, 50, 452, 338}, 352, 288);
    std::string logged;
    SetLogSink([&](const char *line) { logged += line; });
    Start(352, 288);
    // The sink holds a reference to a local string, so it is taken out again as soon as the set-up
    // messages have been collected.
    SetLogSink({});
    EXPECT_EQ(draw->GetMode(), CLS_Draw::kModeRgb);
    EXPECT_NE(logged.find("create YUV failed, return value is 0x80004001"), std::string::npos) << logged;
    auto pic = SolidPicture(352, 288, 128, 100, 160);
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 352, 288, 3), 1);
    EXPECT_TRUE(AllPixels(kColour));

    // Once the device lists YUY2 the next draw sets it up again in YUY2.
    screen->SetFourCCs({display::kFourccUyvy, display::kFourccYuy2});
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 352, 288, 3), 1);
    // UYVY comes first in the list, so this also shows that YUY2 is looked for and not just the
    // first entry taken.
    EXPECT_EQ(draw->GetMode(), CLS_Draw::kModeYuy2);
    EXPECT_EQ(draw->BytesPerPixel(), 2);
}

TEST_F(DrawTest, DeviceWithYuy2BlitsTheYuy2Surface) {
    screen->SetFourCCs({display::kFourccYuy2});
    // The window is twice the picture in each direction, so the blit has to stretch. With a solid
    // picture that cannot change the colour at the point sampled below.
    screen->AddWindow(kWindow, Rect{0, 0, 704, 576}, 704, 576);
    Start(352, 288);
    EXPECT_EQ(draw->GetMode(), CLS_Draw::kModeYuy2);
    auto pic = SolidPicture(352, 288, 128, 100, 160);
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 352, 288, 0), 1);
    // The device's own conversion: close to the equations, not bound to our rounding.
    const uint32_t p = Pixel(400, 300);
    EXPECT_NEAR(int(p >> 16 & 255), 181, 3);
    EXPECT_NEAR(int(p >> 8 & 255), 115, 3);
    EXPECT_NEAR(int(p & 255), 73, 3);
}

TEST_F(DrawTest, EachDesktopDepthReachesTheWindow) {
    // 16 bits: the 5-6-5 word 0xB389 widened again by the screen.
    const struct {
        int bits;
        uint32_t colour;
    } depths[] = {{32, kColour}, {24, kColour}, {16, 181u << 16 | 113u << 8 | 74u}};
    for (const auto &d : depths) {
        SCOPED_TRACE(d.bits);
        // Set before Start, so that the renderer is set up on a desktop of this depth.
        screen->SetBitsPerPixel(d.bits);
        screen->AddWindow(kWindow, Rect{0, 0, 64, 32}, 64, 32);
        Start(64, 32);
        auto pic = SolidPicture(64, 32, 128, 100, 160);
        ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 32, 0), 1);
        EXPECT_TRUE(AllPixels(d.colour));
    }
}

TEST_F(DrawTest, SourceRectangleAndThe1088RowPicture) {
    // Left half grey 60, right half grey 200.
    screen->AddWindow(kWindow, Rect{0, 0, 64, 64}, 64, 64);
    Start(64, 64);
    auto pic = SolidPicture(64, 64, 60, 128, 128);
    FillLuma(pic, 64, Rect{32, 0, 64, 64}, 200);
    // The 32 columns are stretched to 64. Samples from column 31, grey 51 against 214, must not be
    // blended in at the left edge, or the check would fail there.
    draw->SetSrcRect(VQ_RECT{32, 0, 64, 64});
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 64, 0), 1);
    EXPECT_TRUE(AllPixels(Grey(200), kScaler));
    // An all-zero rectangle selects the whole picture again. It then matches the window size, so
    // the greys are exact.
    draw->SetSrcRect(VQ_RECT{0, 0, 0, 0});
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 64, 0), 1);
    EXPECT_EQ(Pixel(5, 5), Grey(60));
    EXPECT_EQ(Pixel(60, 5), Grey(200));

    // 1920x1088 in a 1920x1080 window: the last eight rows (white here) never show,
    // also with a source rectangle.
    screen->AddWindow(kWindow, Rect{0, 0, 1920, 1080}, 1920, 1080);
    Start(1920, 1088);
    auto tall = SolidPicture(1920, 1088, 100, 128, 128);
    FillLuma(tall, 1920, Rect{0, 1080, 1920, 1088}, 235);
    // Zero tolerance shows that the 1080 rows are copied one to one, not squeezed down from 1088.
    ASSERT_EQ(draw->DirectDrawYUV(tall.data(), nullptr, 1920, 1088, 0), 1);
    EXPECT_TRUE(AllPixels(Grey(100)));
    // This rectangle is 1080 rows high but reaches into the white ones. With those left out, 1072
    // rows fill 1080, hence the scaler's tolerance; any white row (255 against 97) would fail.
    draw->SetSrcRect(VQ_RECT{0, 8, 1920, 1088});
    ASSERT_EQ(draw->DirectDrawYUV(tall.data(), nullptr, 1920, 1088, 0), 1);
    EXPECT_TRUE(AllPixels(Grey(100), kScaler));
}

// Installed only to force the route through the off-screen surface: once a painter is set, the
// picture can no longer go straight to the window. It adds nothing, so the result can serve as a
// reference.
void PaintNothing(CLS_Draw &, const OverlayState *, const display::LockedBits &) {}

TEST_F(DrawTest, PictureWrittenStraightIntoTheWindowWhenNothingReadsTheSurface) {
    // Fine random detail, so that any pixel out of place shows.
    constexpr int kW = 176, kH = 144;
    std::vector<uint8_t> pic(size_t(kW) * kH * 3 / 2);
    std::mt19937 rng(5);
    for (auto &b : pic) b = uint8_t(rng());
    const struct {
        const char *name;
        VQ_RECT window;  // screen rectangle, the client area is all of it
        VQ_RECT src;     // all zero: the whole picture
    } cases[] = {
        {"same size", {40, 30, 40 + kW, 30 + kH}, {}},
        {"scaled up", {0, 0, 300, 250}, {}},
        {"scaled down, odd corner", {10, 10, 81, 60}, {3, 5, 150, 121}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The sizes come from the screen rectangle. In the last case a 147x116 source goes into
        // 71x50, so neither size nor source corner falls on a chroma pair.
        const int ww = display::Width(c.window), wh = display::Height(c.window);
        screen->AddWindow(kWindow, c.window, ww, wh);
        Start(kW, kH);
        draw->SetSrcRect(c.src);
        ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, kW, kH, 0), 1);
        // Copied now, because the same-size case draws into this window again to get its
        // reference.
        const auto straight = screen->WindowPixels(kWindow);
        // Nothing went through the off-screen surface: it is as black as it was made.
        display::LockedBits bits;
        // Start made this surface, so any non-zero byte in it means the draw took the indirect
        // route. It must be unlocked again before the next draw uses it.
        ASSERT_EQ(screen->Lock(draw->OffscreenSurface(), &bits), display::kOk);
        bool untouched = true;
        for (int y = 0; y < bits.height; ++y)
            for (int x = 0; x < bits.width * 4; ++x) untouched &= bits.bits[ptrdiff_t(y) * bits.pitch + x] == 0;
        screen->Unlock(draw->OffscreenSurface());
        EXPECT_TRUE(untouched);

        const VQ_RECT src = display::IsZero(c.src) ? VQ_RECT{0, 0, kW, kH} : c.src;
        std::vector<uint32_t> want(size_t(ww) * wh);
        if (display::Width(src) == ww && display::Height(src) == wh) {
            // At its own size the picture is what the surface path shows, byte for byte.
            draw->SetOverlayPainter(PaintNothing);
            ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, kW, kH, 0), 1);
            want = screen->WindowPixels(kWindow);
        } else {
            // The reference uses the plain C kernels, so whichever kernels the renderer picks must
            // agree with them to the bit. The comparison below covers all 32 bits of each pixel,
            // with no tolerance.
            RgbScaler scaler(ScaleKernelsC());
            ASSERT_TRUE(scaler.Prepare(kW, kH, src, ww, wh));
            scaler.Scale(PlanesOfPicture(pic.data(), kW, kH), reinterpret_cast<uint8_t *>(want.data()), ww * 4);
        }
        EXPECT_EQ(straight, want);
    }
}

// Rectangles arrive in screen coordinates and are kept relative to the client area, whose corner
// is at (100, 50). {110, 60, 210, 160} becomes {10, 10, 110, 110}. {80, 60, 180, 160} would become
// {-20, 10, 80, 110} and is moved right by 20 with its width of 100 intact. {300, 60, 500, 160}
// ends at 400, beyond 320: it is kept as it is, but the picture fills the window.
TEST_F(DrawTest, PlayRectangles) {
    const struct {
        const char *name;
        VQ_RECT screenRect;
        VQ_RECT kept;      // relative to the client area
        VQ_RECT coloured;  // client pixels that show the picture
    } cases[] = {
        {"inside", {110, 60, 210, 160}, {10, 10, 110, 110}, {10, 10, 110, 110}},
        {"right edge outside: whole window", {300, 60, 500, 160}, {200, 10, 400, 110}, {0, 0, 320, 240}},
        {"left of the client area: shifted", {80, 60, 180, 160}, {0, 10, 100, 110}, {0, 10, 100, 110}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        screen->AddWindow(kWindow, Rect{100, 50, 420, 290}, 320, 240);
        Start(160, 120);
        draw->SetPlayRect(c.screenRect);
        EXPECT_EQ(draw->PlayRect(0), c.kept);
        // SetPlayRect fills slot 0 only, so just the lowest bit is set.
        EXPECT_EQ(draw->PlayRectMask(), 1u);
        auto pic = SolidPicture(160, 120, 128, 100, 160);
        ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 160, 120, 0), 1);
        auto px = screen->WindowPixels(kWindow);
        // Counted and checked once, so that a misplaced picture gives one failure instead of up to
        // 76800. Pixels outside the expected area must be black.
        int wrong = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const bool inside =
                    x >= c.coloured.left && x < c.coloured.right && y >= c.coloured.top && y < c.coloured.bottom;
                wrong += !Near(px[size_t(y) * 320 + x], inside ? kColour : 0u, kScaler);
            }
        EXPECT_EQ(wrong, 0);
    }
    // Only masked rectangles are kept; an all-zero one stays zero.
    VQ_RECT rects[VQ_PLAY_RECT_COUNT]{};
    rects[1] = VQ_RECT{110, 60, 130, 80};
    rects[2] = VQ_RECT{110, 60, 130, 80};
    // Slot 0 is selected but zero, and must not turn into an offset rectangle starting at (-100,
    // -50). Slot 2 has valid coordinates, but its bit is clear, so it is dropped.
    draw->SetPlayRectEx(rects, 0b011);
    EXPECT_EQ(draw->PlayRect(0), (VQ_RECT{0, 0, 0, 0}));
    EXPECT_EQ(draw->PlayRect(1), (VQ_RECT{10, 10, 30, 30}));
    EXPECT_EQ(draw->PlayRect(2), (VQ_RECT{0, 0, 0, 0}));
}

struct CallbackLog {
    int calls = 0;
    // Starts at -1 so that a call for slot 0 can be told from no call.
    int slot = -1;
    int width = 0, height = 0;
};

// Records the slot and the size of the image behind the context, then paints a 16x16 square in
// that image's own pixels. The target is borrowed from the context and must not be destroyed here.
int32_t DrawMagentaCorner(int32_t slot, struct _cairo *context, void *user) {
    auto *log = static_cast<CallbackLog *>(user);
    ++log->calls;
    log->slot = slot;
    cairo_surface_t *target = cairo_get_target(context);
    log->width = cairo_image_surface_get_width(target);
    log->height = cairo_image_surface_get_height(target);
    cairo_set_source_rgb(context, 1, 0, 1);
    cairo_rectangle(context, 0, 0, 16, 16);
    cairo_fill(context);
    return 0;
}

TEST_F(DrawTest, DrawCallbackContextInBothSizeModes) {
    screen->SetFourCCs({display::kFourccYuy2});  // a callback forces the buffer path even in YUY2
    // Mode 1 hands out a buffer of the window's size, so the square stays 16 pixels wide. Mode 0
    // hands out one of the picture's size, 352x288, which is doubled on the way to the window, so
    // 16 becomes 32.
    const struct { int mode, width, height, magentaEdge; } modes[] = {{1, 704, 576, 16}, {0, 352, 288, 32}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.mode);
        screen->AddWindow(kWindow, Rect{0, 0, 704, 576}, 704, 576);
        Start(352, 288);
        CallbackLog log;
        const int32_t options = m.mode;
        draw->RegisterDrawFun(DrawMagentaCorner, &log, CLS_Draw::SizeModeFromOptions(&options, sizeof options));
        auto pic = SolidPicture(352, 288, 16, 128, 128);
        ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 352, 288, 5), 1);
        EXPECT_EQ(log.calls, 1);
        EXPECT_EQ(log.slot, 5);
        EXPECT_EQ(log.width, m.width);
        EXPECT_EQ(log.height, m.height);
        // Mode 0 draws in picture pixels, stretched afterwards.
        EXPECT_TRUE(Near(Pixel(m.magentaEdge / 2, m.magentaEdge / 2), 0xFF00FFu, kScaler));
        // Eight pixels past the edge, far enough that the scaler's blur of the square does not
        // reach the sample.
        EXPECT_TRUE(Near(Pixel(m.magentaEdge + 8, 8), 0u, kScaler));

        // Removing the callback also matters for lifetime: the log is local to this loop pass,
        // while the renderer lives on. The draw that follows must leave the count at 1.
        draw->RegisterDrawFun(nullptr, nullptr, CLS_Draw::SizeModeFromOptions(nullptr, 0));
        ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 352, 288, 5), 1);
        EXPECT_EQ(log.calls, 1);
    }
}

struct BufferSeen {
    int calls = 0;
    int width = 0, height = 0;
    int wrong = 0;  // pixels of the buffer that were not the picture's colour when the callback came
};

// Inspects the buffer before drawing on it, so it sees what the renderer prepared. The magenta
// square painted afterwards lets the caller check that the drawing reaches the window.
int32_t CheckBufferThenMark(int32_t, struct _cairo *context, void *user) {
    auto *seen = static_cast<BufferSeen *>(user);
    ++seen->calls;
    cairo_surface_t *target = cairo_get_target(context);
    // Cairo requires a flush before the pixel data is read directly, so that pending drawing has
    // landed in memory.
    cairo_surface_flush(target);
    seen->width = cairo_image_surface_get_width(target);
    seen->height = cairo_image_surface_get_height(target);
    const unsigned char *data = cairo_image_surface_get_data(target);
    // Rows are stepped by the stride, which may be larger than four bytes times the width.
    const int stride = cairo_image_surface_get_stride(target);
    for (int y = 0; y < seen->height; ++y)
        for (int x = 0; x < seen->width; ++x) {
            uint32_t px;
            std::memcpy(&px, data + ptrdiff_t(y) * stride + x * 4, 4);
            seen->wrong += !Near(px & 0xFFFFFFu, kColour, kScaler);
        }
    cairo_set_source_rgb(context, 1, 0, 1);
    cairo_rectangle(context, 0, 0, 16, 16);
    cairo_fill(context);
    return 0;
}

// In RGB mode a callback on a window-sized buffer gets the picture already scaled
// to the window, scaled down and up, and what it draws reaches the window.
TEST_F(DrawTest, DrawCallbackOnAWindowSizedBufferGetsTheScaledPicture) {
    for (const Rect window : {Rect{0, 0, 176, 144}, Rect{0, 0, 704, 576}, Rect{0, 0, 352, 288}}) {
        SCOPED_TRACE(window.right);
        screen->AddWindow(kWindow, window, window.right, window.bottom);
        Start(352, 288);
        BufferSeen seen;
        const int32_t options = 1;
        draw->RegisterDrawFun(CheckBufferThenMark, &seen, CLS_Draw::SizeModeFromOptions(&options, sizeof options));
        auto pic = SolidPicture(352, 288, 128, 100, 160);
        // The second draw proves that the buffer is filled afresh: if the first call's square were
        // still there, 256 magenta pixels would be counted as wrong.
        for (int k = 0; k < 2; ++k) ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 352, 288, 3), 1);
        EXPECT_EQ(seen.calls, 2);
        EXPECT_EQ(seen.width, window.right);
        EXPECT_EQ(seen.height, window.bottom);
        EXPECT_EQ(seen.wrong, 0);
        // Exact, because a buffer of the window's size is not scaled after the callback has drawn
        // on it.
        EXPECT_TRUE(Near(Pixel(8, 8), 0xFF00FFu, 0));
        EXPECT_TRUE(Near(Pixel(24, 8), kColour, kScaler));
        EXPECT_TRUE(Near(Pixel(window.right - 1, window.bottom - 1), kColour, kScaler));
        // Unregistered before the record it points to goes out of scope at the end of this pass.
        draw->RegisterDrawFun(nullptr, nullptr, CLS_Draw::SizeModeFromOptions(nullptr, 0));
    }
}

TEST_F(DrawTest, FollowsTheWindowToAnotherMonitor) {
    screen->SetMonitors({Rect{0, 0, 1280, 1024}, Rect{1280, 0, 2560, 1024}});
    ASSERT_EQ(MonitorList::Instance().Rebuild(), 0);
    ASSERT_EQ(MonitorList::Instance().Count(), 2);
    MonitorInfoRecord info;
    EXPECT_EQ(MonitorList::Instance().GetInfo(1, &info), 0);
    EXPECT_EQ(info.monitor, (VQ_RECT{1280, 0, 2560, 1024}));
    EXPECT_STRNE(info.description, "");
    // Two monitors give the valid indices 0 and 1, so 2 is the first one refused. A null record is
    // refused even for a valid index.
    EXPECT_EQ(MonitorList::Instance().GetInfo(2, &info), -1);
    EXPECT_EQ(MonitorList::Instance().GetInfo(0, nullptr), -1);

    screen->AddWindow(kWindow, Rect{100, 100, 260, 220}, 160, 120);
    Start(160, 120);
    auto pic = SolidPicture(160, 120, 128, 100, 160);
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 160, 120, 0), 1);
    EXPECT_EQ(screen->LastPresentMonitor(), 0);

    screen->AddWindow(kWindow, Rect{1500, 300, 1660, 420}, 160, 120);  // moved, and blank again
    // No call announces the move: the draw itself has to notice that the window now lies on the
    // second monitor, which begins at x = 1280, and switch to it.
    ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 160, 120, 0), 1);
    EXPECT_EQ(draw->MonitorIndex(), 1);
    EXPECT_EQ(screen->LastPresentMonitor(), 1);
    EXPECT_TRUE(AllPixels(kColour));

    // Switching by hand; an index outside the list is refused.
    EXPECT_EQ(draw->ChangeMonitor(2), -2);
    EXPECT_EQ(draw->ChangeMonitor(-1), -2);
    EXPECT_EQ(draw->ChangeMonitor(0), 0);
    // The refused calls return -2; only the valid index changes the monitor in use.
    EXPECT_EQ(draw->MonitorIndex(), 0);
}

TEST_F(DrawTest, VerticalSyncWaitsOnlyWhenOne) {
    screen->AddWindow(kWindow, Rect{0, 0, 64, 64}, 64, 64);
    Start(64, 64);
    auto pic = SolidPicture(64, 64, 128, 128, 128);
    for (int value : {1, 0, 2}) {
        draw->SetVerticalSync(value);
        EXPECT_EQ(draw->GetVerticalSync(), value);
        // The counter runs on across draws, so the difference is what this one draw added.
        const int before = screen->VblankWaits();
        ASSERT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 64, 0), 1);
        // A value of 2 is stored and reported back like the others, but causes no wait.
        EXPECT_EQ(screen->VblankWaits() - before, value == 1 ? 1 : 0) << value;
    }
}

TEST_F(DrawTest, LostSurfacesAndVanishedWindows) {
    screen->AddWindow(kWindow, Rect{0, 0, 64, 64}, 64, 64);
    Start(64, 64);
    auto pic = SolidPicture(64, 64, 128, 100, 160);
    screen->LoseSurfaces();
    // The lost surfaces have to be recovered within this same call: it reports success and the
    // whole window shows the picture, with no frame dropped.
    EXPECT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 64, 0), 1);
    EXPECT_TRUE(AllPixels(kColour));

    screen->RemoveWindow(kWindow);
    // With its window gone the draw returns 0, and the renderer must stay usable for the next
    // window.
    EXPECT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 64, 0), 0);

    // A new window: ResetPlayWnd points the clipper at it.
    constexpr uintptr_t kOther = 0x400002;
    screen->AddWindow(kOther, Rect{0, 0, 64, 64}, 64, 64);
    // A zero handle is refused with -1; the real one below is accepted without calling Start
    // again.
    EXPECT_EQ(draw->ResetPlayWnd(0), -1);
    EXPECT_EQ(draw->ResetPlayWnd(kOther), 0);
    EXPECT_EQ(draw->DirectDrawYUV(pic.data(), nullptr, 64, 64, 0), 1);
    EXPECT_TRUE(AllPixels(kColour, 0, kOther));
}

}  // namespace
}  // namespace vireo
