// Overlays and zoom windows on the memory display: what the renderer puts into
// its off-screen surface and what reaches the windows, and the VQ_ calls on a
// player whose decoder reports overlay texts.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/video/display/memory_display.h"
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "engine/video/overlay_state.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/overlay/unifont_glyphs.h"
#include "tests/poll_until.h"
#include "tests/temp_path.h"
#include "vireo/h264module.h"
#include "vireo/vireo.h"

namespace vireo {
namespace {

using display::MemoryDisplay;
using display::Rect;
using namespace vireo::test;

// Checks overlays at three depths. OverlayDrawTest drives a CLS_Draw directly and reads back its
// off-screen surface or the window pixels; OverlayCallsTest goes through the VQ_ calls on a player
// opened from a small recording; the last test looks only at how decoder texts are taken into an
// OverlayState. Both fixtures install a MemoryDisplay as the process-wide display before anything
// that uses it, and take it away only after the renderer or the engine is gone. Decoder texts for
// players travel through the g_Text3 globals, which a test must fill before it opens the player.
constexpr uint32_t kMagenta = 0xFF00FF;
constexpr uint32_t kBlack = 0x000000;
constexpr uint32_t kWhite = 0xFFFFFF;

// Builds a planar 4:2:0 picture: w x h bytes of luma, then half as many chroma bytes left at the
// neutral 128. For 352 x 288 that is 101376 + 50688 bytes. Width and height are expected to be
// even.
std::vector<uint8_t> SolidPicture(int w, int h, uint8_t y) {
    std::vector<uint8_t> p(size_t(w) * h * 3 / 2, 128);
    std::memset(p.data(), y, size_t(w) * h);
    return p;
}

// (Y, 128, 128) at 32 bits.
uint32_t Grey(int y) {
    // Fixed-point expansion of video range to full range: luma 128 gives (112 * 9539) >> 13 = 130,
    // and 50 gives 39. Luma below 16 becomes black, and from 235 up the result is 255.
    const uint32_t g = uint32_t(std::min(255, ((std::max(y, 16) - 16) * 9539) >> 13));
    return g << 16 | g << 8 | g;
}

// Compares the three colour bytes one by one and ignores the top byte. It is meant for scaled
// windows, where rounding may shift a channel slightly; the bytes become int first, so that a
// negative difference does not wrap.
bool Near(uint32_t pixel, uint32_t colour, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int(pixel >> shift & 255) - int(colour >> shift & 255)) > tolerance) return false;
    return true;
}

// ---- the renderer on its own

class OverlayDrawTest : public testing::Test {
protected:
    static constexpr uintptr_t kWindow = 0x500001;
    // The display is installed before the monitor list is rebuilt, so the rebuild works with the
    // memory display.
    void SetUp() override {
        screen = std::make_shared<MemoryDisplay>();
        screen->SetFourCCs({});  // 32-bit RGB: exact pixels
        display::SetDisplay(screen);
        ASSERT_EQ(MonitorList::Instance().Rebuild(), 0);
    }
    // The renderer goes first, while the display it was set up on is still installed.
    void TearDown() override {
        draw.reset();
        display::SetDisplay(nullptr);
    }
    // Gives the test a fresh renderer on kWindow, and may be called again within one test.
    // Overlays belong to the renderer, so those of an earlier Start are gone and must be added
    // again.
    void Start(int width, int height, int windowWidth, int windowHeight) {
        w = width;
        h = height;
        screen->AddWindow(kWindow, Rect{0, 0, windowWidth, windowHeight}, windowWidth, windowHeight);
        draw = std::make_unique<CLS_Draw>();
        draw->InitDraw(width, height);
        // Success is a non-zero result here, unlike the overlay calls, which report it with 0 or
        // an index.
        ASSERT_NE(draw->SetupDevice(kWindow, 0), 0);
        draw->SetEnabled(true);
    }
    // Only a pointer is handed on, so the picture must have the size last given to Start. Without
    // a state the frame carries no decoder texts.
    void Draw(const std::vector<uint8_t> &picture, const OverlayState *state = nullptr) {
        ASSERT_EQ(draw->DirectDrawYUV(picture.data(), state, w, h, 0), 1);
    }
    // The off-screen surface as XRGB, in picture pixels.
    std::vector<uint32_t> Surface() {
        display::LockedBits bits;
        display::Display *d = draw->CurrentDisplay();
        // EXPECT is used because gtest's ASSERT macros return without a value and so do not
        // compile in a function that returns one.
        EXPECT_EQ(d->Lock(draw->OffscreenSurface(), &bits), display::kOk);
        std::vector<uint32_t> out(size_t(w) * h);
        // Rows are copied one at a time since pitch is in bytes and may be larger than w * 4. The
        // signed offset also holds for a negative pitch.
        for (int y = 0; y < h; ++y)
            std::memcpy(&out[size_t(y) * w], bits.bits + ptrdiff_t(y) * bits.pitch, size_t(w) * 4);
        d->Unlock(draw->OffscreenSurface());
        for (uint32_t &p : out) p &= 0xFFFFFF;
        return out;
    }
    uint32_t WindowPixel(uintptr_t window, int x, int y) {
        Rect r{};
        screen->GetClientRect(window, &r);
        // Rows are as wide as the window's client area, not the picture. at() throws for an index
        // past the end, but an x beyond the width would land in a later row.
        return screen->WindowPixels(window).at(size_t(y) * display::Width(r) + x) & 0xFFFFFF;
    }

    std::shared_ptr<MemoryDisplay> screen;
    std::unique_ptr<CLS_Draw> draw;
    int w = 0, h = 0;
};

TEST_F(OverlayDrawTest, RectangleEdgesThickenWhenThePictureIsShrunk) {
    const struct {
        int width, height, windowWidth, windowHeight, thickX, thickY;
    } cases[] = {
        {1920, 1080, 640, 360, 3, 3},  // 7-pixel edges: the edge and 3 on each side
        {352, 288, 352, 288, 0, 0},
        {640, 480, 530, 420, 1, 0},  // 1.2 times as wide, 1.14 times as high
    };
    // In the first case the picture is three times as wide as the window, so the edge at 100
    // covers 97 to 103, with picture at 96 and shadow at 104. In the third the widening differs
    // per direction: columns 99 to 101, but only row 100.
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " in " << c.windowWidth);
        Start(c.width, c.height, c.windowWidth, c.windowHeight);
        const VQ_RECT rect{100, 100, 300, 200};
        ASSERT_EQ(draw->Overlays().DrawRect(&rect, 1), 0);
        Draw(SolidPicture(c.width, c.height, 128));
        const auto px = Surface();
        auto at = [&](int x, int y) { return px[size_t(y) * c.width + x]; };
        for (int x = 100 - c.thickX; x <= 100 + c.thickX; ++x) EXPECT_EQ(at(x, 150), kMagenta) << x;
        EXPECT_EQ(at(100 - c.thickX - 1, 150), Grey(128)) << "outside the left edge";
        EXPECT_EQ(at(100 + c.thickX + 1, 150), kBlack) << "the shadow right of it";
        for (int y = 100 - c.thickY; y <= 100 + c.thickY; ++y) EXPECT_EQ(at(200, y), kMagenta) << y;
        EXPECT_EQ(at(200, 100 - c.thickY - 1), Grey(128));
        EXPECT_EQ(at(200, 100 + c.thickY + 1), kBlack) << "the shadow below";
        EXPECT_EQ(at(200, 150), Grey(128)) << "the inside is the picture";
        // Only the 352 x 288 case is shown at its own size, so only there can a picture position
        // be looked up directly in the window.
        if (c.width == c.windowWidth) {
            EXPECT_EQ(WindowPixel(kWindow, 300, 150), kMagenta) << "shown unscaled";
        }
    }
}

TEST_F(OverlayDrawTest, PolylinesAreOpenWithArrowHeadsOnRequest) {
    Start(352, 288, 352, 288);
    const VQ_POINT corner[] = {{10, 10}, {100, 10}, {100, 100}};
    ASSERT_EQ(draw->Overlays().SetDrawPloygon(corner, 3, 0), 0);
    const VQ_POINT line[] = {{150, 50}, {250, 50}};
    // Flag 2 adds to the lines already there and flag 1 asks for arrow heads. The result is the
    // place taken, 1 here because the corner holds place 0.
    ASSERT_EQ(draw->Overlays().SetDrawPloygon(line, 2, 2 | 1), 1);
    Draw(SolidPicture(352, 288, 128));
    auto px = Surface();
    auto at = [&](int x, int y) { return px[size_t(y) * 352 + x]; };
    EXPECT_EQ(at(55, 10), kMagenta);
    EXPECT_EQ(at(100, 55), kMagenta);
    // Closing the line would run from (100, 100) back to (10, 10), straight through (55, 55).
    EXPECT_EQ(at(55, 55), Grey(128)) << "the polyline is not closed";
    // This point lies 9 columns before the end of its segment, the same distance at which the
    // flagged line is checked for its arrow head below.
    EXPECT_EQ(at(91, 12), Grey(128)) << "no arrow head without flag 1";
    EXPECT_EQ(at(241, 48), kMagenta) << "arrow head at the end of the flagged segment";
    EXPECT_EQ(at(241, 51), kMagenta);

    // Flags 4 put the new line in place of the one added last; flags 0 replace all.
    const VQ_POINT other[] = {{150, 150}, {250, 150}};
    ASSERT_EQ(draw->Overlays().SetDrawPloygon(other, 2, 4), 1);
    Draw(SolidPicture(352, 288, 128));
    px = Surface();
    EXPECT_EQ(at(200, 50), Grey(128));
    EXPECT_EQ(at(200, 150), kMagenta);
    EXPECT_EQ(at(55, 10), kMagenta) << "place 0 stays";
    ASSERT_EQ(draw->Overlays().SetDrawPloygon(line, 2, 0), 0);
    Draw(SolidPicture(352, 288, 128));
    px = Surface();
    EXPECT_EQ(at(55, 10), Grey(128));
    EXPECT_EQ(at(200, 150), Grey(128));
    EXPECT_EQ(at(200, 50), kMagenta);
}

TEST_F(OverlayDrawTest, TextsLandAtTheirPlaceAndScaleInTheWindow) {
    // 640 x 480: every font pixel is 2 x 2.
    Start(640, 480, 640, 480);
    ASSERT_EQ(draw->Overlays().DrawText(40, 60, "A\xD6\xD0", -1), 0);  // default colour: magenta
    OverlayState state;
    DecOut out{};
    std::strcpy(out.text1, "A");
    out.text1X = 300;
    out.text1Y = 200;
    // The bytes are GB2312, two per Chinese character. The newline also ends the hex escape: an A
    // directly after \xC4 would be read as one more hex digit.
    std::strcpy(out.text3, "\xCE\xC4\nA");
    out.text3X = 500;
    out.text3Y = 400;
    TakeOverlayTexts(&state, out);
    Draw(SolidPicture(640, 480, 100), &state);

    PixelSet magenta, white;
    AddGlyph(&magenta, kGlyphA, 40, 60, 2, 2);
    // A is 8 font pixels wide, so at 2 x 2 the next glyph starts at 40 + 16 = 56.
    AddGlyph(&magenta, kGlyphZhong, 56, 60, 2, 2);
    AddGlyph(&white, kGlyphA, 300, 200, 2, 2);
    AddGlyph(&white, kGlyphWen, 500, 400, 2, 2);
    AddGlyph(&white, kGlyphA, 500, 436, 2, 2);  // the second line, 18 x 2 rows down
    auto px = screen->WindowPixels(kWindow);
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            // The whole window is compared, so a stray pixel far from the texts counts too.
            // Mismatches are summed and reported once instead of once per pixel.
            const uint32_t want = magenta.count({x, y}) ? kMagenta : white.count({x, y}) ? kWhite : Grey(100);
            wrong += (px[size_t(y) * 640 + x] & 0xFFFFFF) != want;
        }
    EXPECT_EQ(wrong, 0);

    // Text 1 moves: its cached pixels follow, even when the change came and
    // went between two draws; hidden texts are not drawn.
    out.text1X = 320;
    TakeOverlayTexts(&state, out);
    // The second call finds nothing new and clears the changed flag again. The renderer must
    // therefore notice the move by itself, not by the flag.
    TakeOverlayTexts(&state, out);
    ASSERT_FALSE(state.texts[0].changed);
    // Hiding covers all the texts, so text 1 is switched back on afterwards and text 3 stays off.
    HideOverlayTexts(&state);
    state.texts[0].show = true;
    Draw(SolidPicture(640, 480, 100), &state);
    PixelSet moved;
    AddGlyph(&moved, kGlyphA, 320, 200, 2, 2);
    for (auto [x, y] : moved) EXPECT_EQ(WindowPixel(kWindow, x, y), kWhite) << x << "," << y;
    EXPECT_EQ(WindowPixel(kWindow, 304, 210), Grey(100)) << "the old place";
    EXPECT_EQ(WindowPixel(kWindow, 512, 400), Grey(100)) << "text 3 hidden";
}

TEST_F(OverlayDrawTest, ZoomWindowsShowTheirPartOfThePictureWithOverlays) {
    constexpr uintptr_t kZoom1 = 0x500002, kZoom2 = 0x500003;
    Start(352, 288, 352, 288);
    screen->AddWindow(kZoom1, Rect{400, 0, 576, 144}, 176, 144);
    screen->AddWindow(kZoom2, Rect{400, 200, 600, 300}, 200, 100);
    CLS_Overlay &o = draw->Overlays();
    // Zoom 1 fills its whole window; zoom 2 names its rectangle on the screen.
    const VQ_RECT wholeWindow{};
    ASSERT_EQ(o.AddEZoom(kZoom1, &wholeWindow), 0);
    const VQ_RECT zoom2Rect{400, 200, 600, 300};
    ASSERT_EQ(o.AddEZoom(kZoom2, &zoom2Rect), 1);
    // Left half dark, right half bright, a rectangle overlay on the right.
    auto picture = SolidPicture(352, 288, 50);
    // Only luma changes, so both halves stay grey and any colour in a zoom window must come from
    // the overlay.
    for (int y = 0; y < 288; ++y) std::memset(picture.data() + size_t(y) * 352 + 176, 200, 176);
    const VQ_RECT rect{250, 100, 300, 150};
    o.DrawRect(&rect, 1);

    Draw(picture);
    EXPECT_EQ(WindowPixel(kZoom1, 80, 70), 0u) << "added but not set: nothing drawn";
    ASSERT_EQ(o.SetEZoom(0, VQ_RECT{0, 0, 176, 288}), 0);
    ASSERT_EQ(o.SetEZoom(1, VQ_RECT{200, 50, 352, 200}), 0);
    Draw(picture);
    auto z1 = screen->WindowPixels(kZoom1);
    // Zoom 1 takes columns 0 to 175, the dark half, and the rectangle starts at 250. Each of its
    // pixels must therefore be the dark grey.
    for (uint32_t p : z1) ASSERT_TRUE(Near(p, Grey(50), 3));
    // Zoom 2 shows x 200..352, y 50..200 in 200 x 100: the overlay's left edge (x
    // 250) is about a third of the way in.
    int tinted = 0, bright = 0;
    const auto z2 = screen->WindowPixels(kZoom2);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const uint32_t p = z2[size_t(y) * 200 + size_t(x)];
            const int r = int(p >> 16 & 255), g = int(p >> 8 & 255), b = int(p & 255);
            // Scaling can blend the thin magenta line with the picture, so the test looks for a
            // tint. Grey has equal channels and cannot pass.
            if (r - g > 60 && b - g > 60) {
                ++tinted;
                // Scaling by 200/152 and 100/150 puts the rectangle at about x 66 to 132 and y 33
                // to 67. The limits leave a few pixels around that for filtering.
                EXPECT_TRUE(x >= 60 && x < 140 && y >= 28 && y < 72) << x << "," << y;
            }
            bright += Near(p, Grey(200), 3);
        }
    EXPECT_GT(tinted, 50) << "the rectangle overlay";
    EXPECT_GT(bright, 15000);
    EXPECT_TRUE(Near(WindowPixel(kZoom2, 20, 50), Grey(200), 3));
    EXPECT_EQ(WindowPixel(kWindow, 10, 10), Grey(50)) << "the view's own window is drawn as before";
    EXPECT_EQ(WindowPixel(kWindow, 250, 120), kMagenta);

    // A reset entry keeps its window as it was; the others go on.
    ASSERT_EQ(o.ResetEZoom(1), 0);
    Draw(SolidPicture(352, 288, 100));
    EXPECT_TRUE(Near(WindowPixel(kZoom1, 80, 70), Grey(100), 3));
    // Zoom 2 still shows the bright picture of the earlier draw, while the new picture is darker;
    // a redraw would show up as Grey(100).
    EXPECT_TRUE(Near(WindowPixel(kZoom2, 20, 50), Grey(200), 3));
    ASSERT_EQ(o.SetEZoom(1, VQ_RECT{0, 0, 352, 288}), 0) << "a reset entry can be set again";
    Draw(SolidPicture(352, 288, 100));
    EXPECT_TRUE(Near(WindowPixel(kZoom2, 20, 50), Grey(100), 3));
}

// ---- the calls, on players

// The fake decoder, with the overlay texts a test sets.
char g_Text3[256];
// These are globals because the module's entries are plain function pointers and cannot carry a
// fixture with them.
int32_t g_Text3X, g_Text3Y;
DecoderModuleEntries TextDecoderModule() {
    // Static storage lets the lambda use base without capturing it; a lambda with a capture would
    // not convert to the function pointer that Decode needs.
    static const DecoderModuleEntries base = FakeDecoderModule();
    DecoderModuleEntries e = base;
    e.Decode = [](int32_t handle, const uint8_t *record, int32_t length, DecOut *out) -> int32_t {
        const int32_t r = base.Decode(handle, record, length, out);
        // This runs after the fake decoder has filled out, so the test's text has the last word.
        // The full array is copied, terminator and trailing zeros included.
        std::memcpy(out->text3, g_Text3, sizeof g_Text3);
        out->text3X = g_Text3X;
        out->text3Y = g_Text3Y;
        return r;
    };
    return e;
}

bool WaitFor(const std::function<bool()> &done, int ms = 5000) {
    return test::PollUntil(done, ms, 5);
}

class OverlayCallsTest : public testing::Test {
protected:
    // The texts are cleared first, as the globals outlive a test and would otherwise leak into the
    // next. The decoder module has to be loaded before Initial is called.
    void SetUp() override {
        std::memset(g_Text3, 0, sizeof g_Text3);
        screen = std::make_shared<MemoryDisplay>();
        screen->SetFourCCs({});
        display::SetDisplay(screen);
        ASSERT_EQ(VQ_CreateSystem(), 0);
        DecoderManager()->LoadDll(TextDecoderModule());
        ASSERT_EQ(DecoderManager()->Initial(), 0);
    }
    // The engine counts its initialisations, so it is deleted until the count is back to 0. Tests
    // leave their players open and rely on this. The display is removed last.
    void TearDown() override {
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        display::SetDisplay(nullptr);
    }
    // A player of width x height in a window of the same size.
    int Open(int width, int height) {
        // Each call takes a new handle, and window keeps the latest, so the tests' pixel reads
        // refer to the player opened last.
        window = nextWindow++;
        screen->AddWindow(window, Rect{0, 0, width, height}, width, height);
        RecordingBuilder b(21, 25, width, height);
        for (int i = 0; i < 12; ++i) b.Frame(1 + i, i % 6 == 0 ? 0 : 1, 1000 + i * 40, 300);
        const std::string path = b.Write(vireo::test::ProcessTempPath("overlay.sdv"));
        return VQ_CreatePlayerFromFile(window, path.c_str(), 0, 0, 0, 0, 0);
    }
    // Reaches past the VQ_ calls to what the renderer has stored. Nothing is checked on the way,
    // so the id must come from a successful Open.
    CLS_Overlay &Overlays(int id) { return PlayerOf(id)->m_pDraw[ViewOf(id)]->Overlays(); }

    std::shared_ptr<MemoryDisplay> screen;
    uintptr_t window = 0, nextWindow = 0x600;
};

TEST_F(OverlayCallsTest, BadIdsAndViewsWithoutRenderer) {
    const int id = Open(352, 288);
    ASSERT_GE(id, 0);
    const VQ_RECT r{};
    const VQ_POINT pt[2] = {};
    // One player is open, and each of these ids must be turned down by every call. Drawing and
    // clearing return 0 for a good id, so there the -1 comes from the id.
    for (int bad : {-1, 5, 256, id + 128}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(VQ_DrawRect(bad, &r, 1), -1);
        EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(bad, pt, 2, 0), -1);
        EXPECT_EQ(VQ_ClearPolyLocalVideo(bad, -1), -1);
        EXPECT_EQ(VQ_DrawText(bad, 0, 0, "x", -1), -1);
        EXPECT_EQ(VQ_AddEZoom(bad, window, &r, 0), -1);
        EXPECT_EQ(VQ_SetEZoom(bad, 0, 0, 0, 1, 1), -1);
        EXPECT_EQ(VQ_ResetEZoom(bad, 0), -1);
        EXPECT_EQ(VQ_RemoveEZoom(bad, 0), -1);
    }
}

TEST_F(OverlayCallsTest, RectanglesPolylinesAndTextKeepTheirLimits) {
    const int id = Open(352, 288);
    ASSERT_GE(id, 0);
    std::vector<VQ_RECT> rects(500, VQ_RECT{1, 1, 5, 5});
    EXPECT_EQ(VQ_DrawRect(id, rects.data(), 500), 0);
    // Rectangles beyond 396 are dropped without an error. A negative count acts like 0 and clears
    // the list, whereas a null array with a positive count is refused.
    EXPECT_EQ(Overlays(id).RectCount(), 396);
    EXPECT_EQ(VQ_DrawRect(id, rects.data(), -3), 0);
    EXPECT_EQ(Overlays(id).RectCount(), 0);
    EXPECT_EQ(VQ_DrawRect(id, nullptr, 3), -1);

    EXPECT_EQ(VQ_ClearPolyLocalVideo(id, 7), 0) << "no polylines yet";
    std::vector<VQ_POINT> points(40);
    // Each point has its own coordinates, so a stored point tells where it came from: points[5]
    // has x = 6, which the replacement below is checked by.
    for (int i = 0; i < 40; ++i) points[size_t(i)] = VQ_POINT{i + 1, 2 * i + 1};
    EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(id, points.data(), 40, 0), 0);
    EXPECT_EQ(Overlays(id).Polyline(0).size(), 32u) << "points beyond 32 are ignored";
    // With place 0 taken above, these fill places 1 to 24, and the limit of 25 lines is reached.
    for (int place = 1; place < 25; ++place) EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(id, points.data(), 2, 2), place);
    EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(id, points.data(), 2, 2), -1) << "a 26th";
    EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(id, points.data() + 5, 3, 4), 24) << "replaces the one added last";
    EXPECT_EQ(Overlays(id).Polyline(24).front().x, 6);
    EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(id, nullptr, 2, 2), -1);
    // Valid places are 0 to 24, and -1 stands for all of them. Clearing a valid place succeeds
    // even if it is empty.
    EXPECT_EQ(VQ_ClearPolyLocalVideo(id, 25), -1);
    EXPECT_EQ(VQ_ClearPolyLocalVideo(id, -2), -1);
    EXPECT_EQ(VQ_ClearPolyLocalVideo(id, 3), 0);
    EXPECT_TRUE(Overlays(id).Polyline(3).empty());
    EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(id, points.data(), 2, 2), 3) << "the lowest free place";
    EXPECT_EQ(VQ_ClearPolyLocalVideo(id, -1), 0);
    for (int place = 0; place < 25; ++place) EXPECT_TRUE(Overlays(id).Polyline(place).empty());
    EXPECT_EQ(VQ_DrawPolygonOnLocalVideo(id, points.data(), 2, 2), 0);

    const std::string text(200, 'x');
    EXPECT_EQ(VQ_DrawText(id, 10, 10, text.c_str(), -1), 0);
    // Text longer than 95 characters is cut, again without an error.
    EXPECT_EQ(Overlays(id).AppText(), std::string(95, 'x'));
    // Null is allowed here and removes the text, unlike the null arrays above, which give -1.
    EXPECT_EQ(VQ_DrawText(id, 10, 10, nullptr, -1), 0);
    EXPECT_EQ(Overlays(id).AppText(), "");
}

TEST_F(OverlayCallsTest, ZoomEntriesGoThroughTheirStates) {
    const int id = Open(352, 288);
    ASSERT_GE(id, 0);
    const VQ_RECT dst{0, 0, 100, 100};
    EXPECT_EQ(VQ_AddEZoom(id, 0, &dst, 0), -1);
    EXPECT_EQ(VQ_AddEZoom(id, window, nullptr, 0), -1);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(VQ_AddEZoom(id, window + 100 + i, &dst, 77), i);
    // A full table of ten gives -2, so a caller can tell it from the -1 for bad arguments.
    EXPECT_EQ(VQ_AddEZoom(id, window, &dst, 0), -2);
    // Returns a copy of the entry, so it has to be called again after each change to see the new
    // state.
    auto entry = [&](int i) { return Overlays(id).EZoomEntries()[size_t(i)]; };
    EXPECT_EQ(entry(4).state, kEZoomAdded);
    EXPECT_EQ(VQ_SetEZoom(id, 4, 10, 20, 110, 120), 0);
    EXPECT_EQ(entry(4).state, kEZoomSet);
    EXPECT_EQ(entry(4).src, (VQ_RECT{10, 20, 110, 120}));
    // A reset forgets the source rectangle but keeps the entry and its index; only removal gives
    // the index back.
    EXPECT_EQ(VQ_ResetEZoom(id, 4), 0);
    EXPECT_EQ(entry(4).state, kEZoomReset);
    EXPECT_EQ(entry(4).src, (VQ_RECT{}));
    EXPECT_EQ(VQ_RemoveEZoom(id, 4), 0);
    EXPECT_EQ(entry(4).state, kEZoomRemoved);
    EXPECT_EQ(entry(4).window, 0u);
    // Index 4 has just been removed, 10 is one past the last, and -1 lies below the first.
    for (int bad : {4, 10, -1}) {
        EXPECT_EQ(VQ_SetEZoom(id, bad, 0, 0, 1, 1), -1) << bad;
        EXPECT_EQ(VQ_ResetEZoom(id, bad), -1) << bad;
        EXPECT_EQ(VQ_RemoveEZoom(id, bad), -1) << bad;
    }
    EXPECT_EQ(VQ_AddEZoom(id, window, &dst, 0), 4) << "the freed index";
}

TEST_F(OverlayCallsTest, DecoderTextsReachTheWindowAndTheSnapshot) {
    // "A中文" over "A", 2 x 2 font pixels on a 640 x 480 picture.
    std::strcpy(g_Text3, "A\xD6\xD0\xCE\xC4\nA");
    // Text and position are set before Open, so that the first picture decoded already carries
    // them.
    g_Text3X = 100;
    g_Text3Y = 50;
    const int id = Open(640, 480);
    ASSERT_GE(id, 0);
    PixelSet text;
    AddGlyph(&text, kGlyphA, 100, 50, 2, 2);
    AddGlyph(&text, kGlyphZhong, 116, 50, 2, 2);
    AddGlyph(&text, kGlyphWen, 148, 50, 2, 2);
    // The second line starts 18 font rows lower: 50 + 18 * 2 = 86.
    AddGlyph(&text, kGlyphA, 100, 86, 2, 2);
    VQ_StepForward(id);
    // Plain copies: clang does not let a lambda capture structured bindings.
    const int fx = text.begin()->first, fy = text.begin()->second;
    // The window is polled because the picture need not be there when VQ_StepForward returns. One
    // text pixel turning white is enough to know that it has arrived.
    ASSERT_TRUE(
        WaitFor([&] { return (screen->WindowPixels(window)[size_t(fy) * 640 + size_t(fx)] & 0xFFFFFF) == kWhite; }));
    // The fake picture is grey by rows (luma row % 200 + 20), never white.
    auto px = screen->WindowPixels(window);
    int wrong = 0;
    // The box holds the whole text, which spans x 100 to 179 and y 50 to 117, with a margin around
    // it. Missing and surplus white pixels both count as wrong.
    for (int y = 40; y < 130; ++y)
        for (int x = 90; x < 200; ++x) wrong += ((px[size_t(y) * 640 + x] & 0xFFFFFF) == kWhite) != text.count({x, y});
    EXPECT_EQ(wrong, 0);

    uint8_t *yuy2 = nullptr;
    ASSERT_EQ(VQ_CapturePic(id, &yuy2), 640 * 480 * 2);
    wrong = 0;
    for (int y = 40; y < 130; ++y)
        for (int x = 90; x < 200; ++x) {
            // YUY2 takes 2 bytes per pixel with luma in the even ones, so a row is 1280 bytes and
            // pixel (100, 50) has its luma at 50 * 1280 + 200 = 64200.
            const uint8_t luma = yuy2[size_t(y) * 1280 + size_t(x) * 2];
            wrong += text.count({x, y}) ? luma != 255 : luma != y % 200 + 20;
        }
    EXPECT_EQ(wrong, 0) << "the snapshot carries the decoder's texts";

    // The black picture hides them.
    EXPECT_EQ(VQ_RefreshPlay(id, 0, 0, 0), 0);
    for (uint32_t p : screen->WindowPixels(window)) ASSERT_EQ(p & 0xFFFFFF, 0u);
}

TEST(OverlayTexts, TakenFromDecOutWithTheirFlags) {
    OverlayState state;
    DecOut out{};
    std::strcpy(out.text2, "cam 2");
    out.text2X = 8;
    TakeOverlayTexts(&state, out);
    EXPECT_TRUE(state.texts[1].changed);
    EXPECT_TRUE(state.texts[1].show);
    EXPECT_FALSE(state.texts[0].show);
    EXPECT_FALSE(state.texts[0].changed) << "empty before and after";
    // The same text again must clear the flag: changed compares with the previous call, not with
    // an empty state.
    TakeOverlayTexts(&state, out);
    EXPECT_FALSE(state.texts[1].changed);
    out.text2Y = 9;
    TakeOverlayTexts(&state, out);
    EXPECT_TRUE(state.texts[1].changed) << "a new position alone";
    // Not even the last byte is zero now. The stored text must still end within its array, which
    // leaves 255 characters.
    std::memset(out.text3, 'z', sizeof out.text3);  // a module that forgot the terminator
    TakeOverlayTexts(&state, out);
    EXPECT_EQ(std::strlen(state.texts[2].text), 255u);
    HideOverlayTexts(&state);
    EXPECT_FALSE(state.texts[1].show || state.texts[2].show);
}

}  // namespace
}  // namespace vireo
