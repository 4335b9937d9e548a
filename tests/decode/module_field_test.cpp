// Field-coded streams through the module: one access unit (one field) per frame
// record. The first field of a pair yields nothing; the second yields one frame
// of twice the field height, the pair combined by the deinterlace kit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/decode/h264/core/h264core.h"
#include "tests/decode/decode_test_util.h"
#include "vireo/deinterlace.h"
#include "vireo/h264module.h"

namespace {

using dectest::Bytes;
using namespace vireo::h264;

constexpr int kW = 352, kH = 288;

// What the core delivers as separate fields (work-mode bits 1 and 4 clear), each
// pair passed through the kit the way the module passes it.
std::vector<Bytes> FramesFromCoreFieldsAndKit(const Bytes &stream, std::vector<int> *structures) {
    CoreAttributes attrs{};
    attrs.word[2] = kW / 16;
    attrs.word[3] = kH / 16;
    attrs.word[4] = 4;
    H264Core *core = nullptr;
    EXPECT_EQ(CoreCreate(attrs, &core), 0);
    HI_DEINTERLACE_HANDLE kit = nullptr;
    Bytes frame(size_t(kW) * kH * 3 / 2);
    std::vector<Bytes> frames;
    auto take = [&](const CorePicture &p) {
        structures->push_back(p.structure);
        if (p.structure == 0) return;
        EXPECT_EQ(p.height, kH / 2);
        if (!kit) {
            ASSERT_EQ(HI_InitDeinterlace(&kit, HI_DEINTERLACE_PARAM{kW, kH / 2, p.strideY, p.strideC, kW, kW / 2}), 0);
        }
        HI_DEINTERLACE_PLANES out{frame.data(), frame.data() + kW * kH, frame.data() + kW * kH * 5 / 4};
        ASSERT_EQ(HI_Deinterlace(kit, out, p.plane[0], p.plane[1], p.plane[2], p.structure), 0);
        if (p.structure == 2) frames.push_back(frame);
    };
    CorePicture pic{};
    int rc = CoreDecodeFrame(core, stream.data(), int32_t(stream.size()), 0, &pic, 0);
    while (rc == kCoreOk) {
        take(pic);
        rc = CoreDecodeFrame(core, nullptr, 0, 0, &pic, 0);
    }
    while (CoreDecodeFrame(core, nullptr, 0, 0, &pic, kCoreFlagFlush) == kCoreOk) take(pic);
    CoreDestroy(core);
    if (kit) HI_ReleaseDeinterlace(kit);
    return frames;
}

TEST(ModuleFields, SecondFieldYieldsTheFrameTheKitBuilds) {
    const Bytes stream = dectest::ReadFile(dectest::SharedStream("field/paff_main_cavlc.264"));
    ASSERT_FALSE(stream.empty());
    const std::vector<Bytes> units = dectest::AccessUnits(dectest::SplitNals(stream));
    ASSERT_EQ(units.size(), 40u);  // 20 field pairs, one field per access unit

    std::vector<int> structures;
    const std::vector<Bytes> expected = FramesFromCoreFieldsAndKit(stream, &structures);
    ASSERT_EQ(expected.size(), 20u);
    for (size_t i = 0; i < structures.size(); ++i) EXPECT_EQ(structures[i], int(i % 2) + 1) << i;

    ASSERT_EQ(Initial(), 0);
    int32_t h = -1;
    ASSERT_EQ(Create(&h, DecodeSizeRecord{kW, kH}), 0);
    std::vector<int32_t> results;
    std::vector<Bytes> frames;
    for (const Bytes &u : units) {
        const Bytes rec = dectest::FrameRecord(u);
        DecOut out{};
        results.push_back(Decode(h, rec.data(), int32_t(rec.size()), &out));
        if (results.back() == 0) {
            EXPECT_EQ(out.width, kW);
            EXPECT_EQ(out.height, kH);
            EXPECT_EQ(out.pictureSize, kW * kH * 3 / 2);
            frames.emplace_back(out.picture, out.picture + out.pictureSize);
        }
    }
    Release(h);
    Cleanup();
    // Records of first fields (even) never yield a picture; once the output order
    // has settled, every record of a second field yields one frame.
    for (size_t i = 0; i < results.size(); i += 2) EXPECT_EQ(results[i], -1) << i;
    for (size_t i = 5; i < results.size(); i += 2) EXPECT_EQ(results[i], 0) << i;
    ASSERT_GE(frames.size(), 17u);
    for (size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(frames[i] == expected[i]) << "frame " << i;
}

}  // namespace
