// 1080p pictures: the 32-bit conversion (plain, each SIMD version, libyuv
// I420ToARGB), and the whole draw on the memory display into a 1280x720 window
// (next to libyuv I420ToARGB + ARGBScale) and into a 1920x1080 one (next to libyuv
// I420ToARGB straight into the window). Names end in /ours or /libyuv.
#include <benchmark/benchmark.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale_argb.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/video/display/memory_display.h"
#include "engine/video/draw.h"
#include "engine/video/monitor_list.h"
#include "engine/video/yuv_convert.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// Built once on first use and shared by the benchmarks here, so they all convert the same samples.
// The size is 2,073,600 luma bytes plus 518,400 for each of the two chroma planes.
const std::vector<uint8_t> &Picture() {
    static const std::vector<uint8_t> pic = [] {
        std::vector<uint8_t> p(size_t(kW) * kH * 3 / 2);
        std::mt19937 rng(7);
        for (auto &b : p) b = uint8_t(rng());
        return p;
    }();
    return pic;
}

void Convert(benchmark::State &state, vireo::I420ToRgb32Fn fn, bool usable) {
    // This test has to come before the first call of fn: running instructions the processor lacks
    // would end the whole program instead of skipping one benchmark.
    if (!usable) {
        state.SkipWithError("processor lacks it");
        return;
    }
    const auto in = vireo::PlanesOfPicture(Picture().data(), kW, kH);
    // The 64 extra bytes leave room to move the start up to a 64-byte boundary, a shift of at most
    // 63.
    std::vector<uint8_t, std::allocator<uint8_t>> out(size_t(kW) * kH * 4 + 64);
    // An address 16 past a boundary moves on by 48. The outer remainder turns 64 into 0 when the
    // address is already aligned.
    uint8_t *dst = out.data() + (64 - reinterpret_cast<uintptr_t>(out.data()) % 64) % 64;
    for (auto _ : state) {
        // A row is 7680 bytes, which is 120 times 64, so every row starts aligned once the first
        // one does.
        fn(in, dst, kW * 4);
        benchmark::ClobberMemory();
    }
    // Items are pixels here, so the reported rate is pixels per second; the draw benchmarks count
    // whole pictures.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
// The macro turns the label into text and never evaluates it, so plain and ours need not be
// declared anywhere.
BENCHMARK_CAPTURE(Convert, plain / ours, vireo::I420ToRgb32C, true);
BENCHMARK_CAPTURE(Convert, sse2 / ours, vireo::I420ToRgb32Sse2, vireo::CpuHasSse2());
BENCHMARK_CAPTURE(Convert, ssse3 / ours, vireo::I420ToRgb32Ssse3, vireo::CpuHasSsse3());
BENCHMARK_CAPTURE(Convert, avx2 / ours, vireo::I420ToRgb32Avx2, vireo::CpuHasAvx2());

void ConvertLibyuv(benchmark::State &state) {
    const auto in = vireo::PlanesOfPicture(Picture().data(), kW, kH);
    std::vector<uint8_t> out(size_t(kW) * kH * 4);
    for (auto _ : state) {
        libyuv::I420ToARGB(in.y, in.yPitch, in.cb, in.cPitch, in.cr, in.cPitch, out.data(), kW * 4, kW, kH);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
BENCHMARK(ConvertLibyuv)->Name("Convert/I420ToARGB/libyuv");

void Draw(benchmark::State &state, int winW, int winH, bool yuy2) {
    auto screen = std::make_shared<vireo::display::MemoryDisplay>();
    // An empty FourCC list goes with the rgb runs; the yuy2 run keeps the list the display starts
    // with.
    if (!yuy2) screen->SetFourCCs({});
    constexpr uintptr_t kWindow = 1;
    screen->AddWindow(kWindow, VQ_RECT{0, 0, winW, winH}, winW, winH);
    // The display is installed with its window already added, and before the monitor list is
    // rebuilt and the draw object is set up.
    vireo::display::SetDisplay(screen);
    vireo::MonitorList::Instance().Rebuild();
    {
        // The inner scope destroys the draw object while its display is still installed; the
        // display is taken away only afterwards.
        vireo::CLS_Draw draw;
        draw.InitDraw(kW, kH);
        draw.SetupDevice(kWindow, 0);
        for (auto _ : state)
            if (draw.DirectDrawYUV(Picture().data(), nullptr, kW, kH, 0) != 1) state.SkipWithError("draw failed");
    }
    vireo::display::SetDisplay(nullptr);
    state.SetItemsProcessed(state.iterations());
}
// Name replaces the name made from the label, so the results carry the picture and window sizes.
BENCHMARK_CAPTURE(Draw, rgb / ours, 1280, 720, false)->Name("Draw1080pTo720p/rgb/ours");
BENCHMARK_CAPTURE(Draw, yuy2 / ours, 1280, 720, true)->Name("Draw1080pTo720p/yuy2/ours");
BENCHMARK_CAPTURE(Draw, rgb / ours, 1920, 1080, false)->Name("Draw1080pTo1080p/rgb/ours");

void DrawLibyuv(benchmark::State &state, int winW, int winH) {
    const auto in = vireo::PlanesOfPicture(Picture().data(), kW, kH);
    std::vector<uint8_t> argb(size_t(kW) * kH * 4), window(size_t(winW) * winH * 4);
    // When the window has the size of the picture, the conversion writes straight into it and argb
    // stays unused. Its row step of kW * 4 is right for both targets, because the window is the
    // target only when winW equals kW.
    const bool scaled = winW != kW || winH != kH;
    for (auto _ : state) {
        uint8_t *target = scaled ? argb.data() : window.data();
        libyuv::I420ToARGB(in.y, in.yPitch, in.cb, in.cPitch, in.cr, in.cPitch, target, kW * 4, kW, kH);
        if (scaled)
            libyuv::ARGBScale(argb.data(), kW * 4, kW, kH, window.data(), winW * 4, winW, winH,
                              libyuv::kFilterBilinear);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(DrawLibyuv, scaled, 1280, 720)->Name("Draw1080pTo720p/I420ToARGB+ARGBScale/libyuv");
BENCHMARK_CAPTURE(DrawLibyuv, unscaled, 1920, 1080)->Name("Draw1080pTo1080p/I420ToARGB/libyuv");

}  // namespace

BENCHMARK_MAIN();
