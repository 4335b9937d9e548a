// 1080p pictures: the 32-bit conversion (plain, each SIMD version, libyuv
// I420ToARGB), and the whole draw into a 1280x720 window on the memory display
// next to libyuv I420ToARGB + ARGBScale. Names end in /ours or /libyuv.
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

constexpr int kW = 1920, kH = 1080, kWinW = 1280, kWinH = 720;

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
    if (!usable) {
        state.SkipWithError("processor lacks it");
        return;
    }
    const auto in = vireo::PlanesOfPicture(Picture().data(), kW, kH);
    std::vector<uint8_t, std::allocator<uint8_t>> out(size_t(kW) * kH * 4 + 64);
    uint8_t *dst = out.data() + (64 - reinterpret_cast<uintptr_t>(out.data()) % 64) % 64;
    for (auto _ : state) {
        fn(in, dst, kW * 4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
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

void Draw(benchmark::State &state, bool yuy2) {
    auto screen = std::make_shared<vireo::display::MemoryDisplay>();
    if (!yuy2) screen->SetFourCCs({});
    constexpr uintptr_t kWindow = 1;
    screen->AddWindow(kWindow, VQ_RECT{100, 100, 100 + kWinW, 100 + kWinH}, kWinW, kWinH);
    vireo::display::SetDisplay(screen);
    vireo::MonitorList::Instance().Rebuild();
    {
        vireo::CLS_Draw draw;
        draw.InitDraw(kW, kH);
        draw.SetupDevice(kWindow, 0);
        for (auto _ : state)
            if (draw.DirectDrawYUV(Picture().data(), nullptr, kW, kH, 0) != 1) state.SkipWithError("draw failed");
    }
    vireo::display::SetDisplay(nullptr);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(Draw, rgb / ours, false)->Name("Draw1080pTo720p/rgb/ours");
BENCHMARK_CAPTURE(Draw, yuy2 / ours, true)->Name("Draw1080pTo720p/yuy2/ours");

void DrawLibyuv(benchmark::State &state) {
    const auto in = vireo::PlanesOfPicture(Picture().data(), kW, kH);
    std::vector<uint8_t> argb(size_t(kW) * kH * 4), window(size_t(kWinW) * kWinH * 4);
    for (auto _ : state) {
        libyuv::I420ToARGB(in.y, in.yPitch, in.cb, in.cPitch, in.cr, in.cPitch, argb.data(), kW * 4, kW, kH);
        libyuv::ARGBScale(argb.data(), kW * 4, kW, kH, window.data(), kWinW * 4, kWinW, kWinH, libyuv::kFilterBilinear);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(DrawLibyuv)->Name("Draw1080pTo720p/I420ToARGB+ARGBScale/libyuv");

}  // namespace

BENCHMARK_MAIN();
