// The picture size a key frame announces, read from its sequence parameter set
// without a decoder: the player re-creates its decoder before the frame reaches it.
#include <cstring>

#include "engine/decode/decode_param.h"

namespace vireo {

namespace {

// Bounds-checked reader over an RBSP; a read past the end sets the failure flag
// and yields zeros, so a parse checks once at the end.
class RbspReader {
public:
    RbspReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    uint32_t Bit() {
        if (pos_ >= size_ * 8) {
            failed_ = true;
            return 0;
        }
        const uint32_t b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
        ++pos_;
        return b;
    }
    uint32_t Bits(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | Bit();
        return v;
    }
    // ue(v); codes longer than 32 bits do not occur in a valid set.
    uint32_t Ue() {
        int zeros = 0;
        while (Bit() == 0) {
            if (failed_ || ++zeros > 31) {
                failed_ = true;
                return 0;
            }
        }
        return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + Bits(zeros));
    }
    int32_t Se() {
        const uint32_t k = Ue();
        return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
    }
    bool Failed() const { return failed_; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
    bool failed_ = false;
};

// Start of the next 00 00 01 at or after `from`, or `end`.
size_t FindStartCode(const uint8_t *p, size_t from, size_t end) {
    for (size_t i = from; i + 3 <= end; ++i) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return i;
    }
    return end;
}

void SkipScalingList(RbspReader &r, int size) {
    int last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            next = (last + r.Se() + 256) % 256;
            if (r.Failed()) return;
        }
        last = next == 0 ? last : next;
    }
}

bool ParseSpsSize(const uint8_t *rbsp, size_t size, ProbedSize *out) {
    RbspReader r(rbsp, size);
    const uint32_t profile = r.Bits(8);
    r.Bits(8);  // constraint flags
    r.Bits(8);  // level_idc
    r.Ue();     // seq_parameter_set_id
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        const uint32_t chromaFormat = r.Ue();
        if (chromaFormat == 3) r.Bit();  // separate_colour_plane_flag
        r.Ue();                          // bit_depth_luma_minus8
        r.Ue();                          // bit_depth_chroma_minus8
        r.Bit();                         // qpprime_y_zero_transform_bypass_flag
        if (r.Bit()) {                   // seq_scaling_matrix_present_flag
            const int lists = chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.Failed(); ++i) {
                if (r.Bit()) SkipScalingList(r, i < 6 ? 16 : 64);
            }
        }
    }
    r.Ue();  // log2_max_frame_num_minus4
    const uint32_t pocType = r.Ue();
    if (pocType == 0) {
        r.Ue();  // log2_max_pic_order_cnt_lsb_minus4
    } else if (pocType == 1) {
        r.Bit();  // delta_pic_order_always_zero_flag
        r.Se();   // offset_for_non_ref_pic
        r.Se();   // offset_for_top_to_bottom_field
        const uint32_t cycle = r.Ue();
        if (cycle > 255) return false;
        for (uint32_t i = 0; i < cycle && !r.Failed(); ++i) r.Se();
    }
    r.Ue();   // max_num_ref_frames
    r.Bit();  // gaps_in_frame_num_value_allowed_flag
    const uint32_t widthMbs = r.Ue() + 1u;
    const uint32_t heightUnits = r.Ue() + 1u;
    const uint32_t frameMbsOnly = r.Bit();
    if (!frameMbsOnly) r.Bit();  // mb_adaptive_frame_field_flag
    r.Bit();                     // direct_8x8_inference_flag
    if (r.Bit()) {               // frame_cropping_flag: read, not applied
        for (int i = 0; i < 4; ++i) r.Ue();
    }
    // Far beyond any level's limits: a damaged set, not a size to allocate for.
    if (r.Failed() || widthMbs > 4096 || heightUnits > 4096) return false;
    out->width = static_cast<int>(widthMbs * 16);
    out->height = static_cast<int>((2 - frameMbsOnly) * heightUnits * 16);
    return true;
}

}  // namespace

bool PictureSizeProbe(const uint8_t *video, size_t length, ProbedSize *out) {
    if (!video || !out) return false;
    size_t sc = FindStartCode(video, 0, length);
    while (sc < length && !(sc + 3 < length && (video[sc + 3] & 0x1F) == 7)) sc = FindStartCode(video, sc + 3, length);
    if (sc >= length) return false;
    const size_t begin = sc + 4;  // after the start code and the NAL header byte
    const size_t end = FindStartCode(video, begin, length);
    if (end >= length) return false;

    // Every key frame of a stream is probed: the copy lives on the stack so that
    // probing allocates nothing. The largest parameter set (twelve scaling lists)
    // fits; a longer one is cut short and reads as unusable.
    uint8_t rbsp[4096];
    size_t used = 0;
    int zeros = 0;
    for (size_t i = begin; i < end && used < sizeof rbsp; ++i) {
        if (zeros >= 2 && video[i] == 3) {
            zeros = 0;
            continue;
        }
        zeros = video[i] == 0 ? zeros + 1 : 0;
        rbsp[used++] = video[i];
    }
    return ParseSpsSize(rbsp, used, out);
}

}  // namespace vireo
