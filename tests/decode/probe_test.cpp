// PictureSizeProbe over hand-made sequence parameter sets.
#include <gtest/gtest.h>

#include "engine/decode/decode_param.h"
#include "tests/decode/decode_test_util.h"

using dectest::BitWriter;
using dectest::Bytes;

namespace {

struct SpsShape {
    const char *name;
    uint32_t profile;
    uint32_t level;
    uint32_t spsId;
    uint32_t pocType;
    bool scalingMatrix;  // high profiles only
    uint32_t widthMbs, heightUnits;
    bool frameMbsOnly;
    uint32_t cropBottom;  // in 2-line units; 0: no cropping
    int expectWidth, expectHeight;
};

Bytes MakeSps(const SpsShape &s) {
    BitWriter w;
    w.U(8, s.profile);
    w.U(8, 0);  // constraint flags
    w.U(8, s.level);
    w.Ue(s.spsId);
    if (s.profile == 100 || s.profile == 110 || s.profile == 122 || s.profile == 144) {
        w.Ue(1);  // 4:2:0
        w.Ue(0);
        w.Ue(0);
        w.U(1, 0);
        w.U(1, s.scalingMatrix);
        if (s.scalingMatrix) {
            for (int i = 0; i < 8; ++i) {
                w.U(1, i == 0 || i == 6);  // one 4x4 and one 8x8 list sent
                if (i == 0 || i == 6) {
                    const int n = i < 6 ? 16 : 64;
                    for (int j = 0; j < n; ++j) w.Se(j == 0 ? 8 : 1);  // first delta lifts 8 to 16, then +1 each
                }
            }
        }
    }
    w.Ue(0);  // log2_max_frame_num_minus4
    w.Ue(s.pocType);
    if (s.pocType == 0) {
        w.Ue(2);
    } else if (s.pocType == 1) {
        w.U(1, 0);
        w.Se(-3);
        w.Se(5);
        w.Ue(3);
        for (int i = 0; i < 3; ++i) w.Se(i * 7 - 4);
    }
    w.Ue(4);    // max_num_ref_frames
    w.U(1, 0);  // gaps
    w.Ue(s.widthMbs - 1);
    w.Ue(s.heightUnits - 1);
    w.U(1, s.frameMbsOnly);
    if (!s.frameMbsOnly) w.U(1, 1);
    w.U(1, 1);  // direct_8x8_inference
    w.U(1, s.cropBottom != 0);
    if (s.cropBottom) {
        w.Ue(0);
        w.Ue(0);
        w.Ue(0);
        w.Ue(s.cropBottom);
    }
    w.U(1, 0);  // vui_parameters_present_flag
    return w.Nal(0x67);
}

// A key frame's payload: delimiter, SPS, PPS stand-in, slice stand-in.
Bytes KeyFrame(const Bytes &sps) {
    Bytes p = {0, 0, 0, 1, 0x09, 0x10};
    p.insert(p.end(), sps.begin(), sps.end());
    const Bytes rest = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80, 0, 0, 0, 1, 0x65, 0x88, 0x84};
    p.insert(p.end(), rest.begin(), rest.end());
    return p;
}

class ProbeShapes : public testing::TestWithParam<SpsShape> {};

TEST_P(ProbeShapes, ReportsMacroblockAlignedSize) {
    const SpsShape &s = GetParam();
    const Bytes payload = KeyFrame(MakeSps(s));
    vireo::ProbedSize size;
    ASSERT_TRUE(vireo::PictureSizeProbe(payload.data(), payload.size(), &size));
    EXPECT_EQ(size.width, s.expectWidth);
    EXPECT_EQ(size.height, s.expectHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Sps, ProbeShapes,
    testing::Values(SpsShape{"Baseline704x576", 66, 30, 0, 2, false, 44, 36, true, 0, 704, 576},
                    SpsShape{"High1080pCroppedWithScaling", 100, 40, 0, 0, true, 120, 68, true, 4, 1920, 1088},
                    SpsShape{"MainFieldCoded", 77, 30, 0, 0, false, 45, 18, false, 0, 720, 576},
                    SpsShape{"PocType1Cycle", 77, 30, 1, 1, false, 22, 18, true, 0, 352, 288},
                    // Profile 88 is not in the list that carries the chroma fields.
                    SpsShape{"ExtendedProfile", 88, 30, 0, 2, false, 11, 9, true, 0, 176, 144},
                    // Zero constraint and level bytes followed by a long ue code put
                    // 00 00 02 into the RBSP: the stream carries an emulation-prevention byte.
                    SpsShape{"EmulationPrevention", 66, 0, 63, 0, false, 40, 30, true, 0, 640, 480}),
    [](const testing::TestParamInfo<SpsShape> &info) { return std::string(info.param.name); });

TEST(PictureSizeProbe, EmulationPreventionIsPresentInTheCraftedSet) {
    const SpsShape s{"", 66, 0, 63, 0, false, 40, 30, true, 0, 0, 0};
    const Bytes sps = MakeSps(s);
    bool found = false;
    for (size_t i = 0; i + 2 < sps.size(); ++i) found = found || (sps[i] == 0 && sps[i + 1] == 0 && sps[i + 2] == 3);
    EXPECT_TRUE(found);
}

TEST(PictureSizeProbe, RefusesPayloadsWithoutACompleteSet) {
    const SpsShape s{"", 66, 30, 0, 2, false, 44, 36, true, 0, 704, 576};
    const Bytes sps = MakeSps(s);
    vireo::ProbedSize size;

    const Bytes noSps = {0, 0, 1, 0x65, 0x88, 0x84, 0, 0, 1, 0x41, 0x9A};
    EXPECT_FALSE(vireo::PictureSizeProbe(noSps.data(), noSps.size(), &size));

    // The set is bounded only by the next start code; a payload ending in the set is refused.
    EXPECT_FALSE(vireo::PictureSizeProbe(sps.data(), sps.size(), &size));

    // Cut short inside the set, then another unit follows.
    Bytes truncated(sps.begin(), sps.begin() + 8);
    const Bytes next = {0, 0, 1, 0x68, 0xCE};
    truncated.insert(truncated.end(), next.begin(), next.end());
    EXPECT_FALSE(vireo::PictureSizeProbe(truncated.data(), truncated.size(), &size));

    EXPECT_FALSE(vireo::PictureSizeProbe(nullptr, 0, &size));
}

}  // namespace
