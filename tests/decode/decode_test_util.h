// Helpers for the decoding tests: shared streams, Annex B splitting, frame
// records, and a bit writer for hand-made parameter sets.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/file_format.h"

namespace dectest {

using Bytes = std::vector<uint8_t>;

inline std::string SharedStream(const std::string &name) {
    return std::string(VIREO_TEST_DATA) + "/h264/" + name;
}

inline Bytes ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// NAL units with their start codes; each runs up to the next start code.
inline std::vector<Bytes> SplitNals(const Bytes &s) {
    std::vector<size_t> starts;
    for (size_t i = 0; i + 3 <= s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            starts.push_back(i);
            i += 2;
        }
    }
    std::vector<Bytes> nals;
    for (size_t k = 0; k < starts.size(); ++k) {
        const size_t end = k + 1 < starts.size() ? starts[k + 1] : s.size();
        nals.emplace_back(s.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                          s.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return nals;
}

inline int NalType(const Bytes &nal) {
    return nal.size() > 3 ? nal[3] & 0x1F : -1;
}
inline bool IsSlice(const Bytes &nal) {
    return NalType(nal) == 1 || NalType(nal) == 5;
}
// first_mb_in_slice == 0 is the single bit '1' right after the NAL header.
inline bool StartsPicture(const Bytes &nal) {
    return IsSlice(nal) && nal.size() > 4 && (nal[4] & 0x80);
}

// Groups NAL units into access units: parameter sets, SEI and delimiters after a
// slice, or a slice that starts a new picture, open the next unit.
inline std::vector<Bytes> AccessUnits(const std::vector<Bytes> &nals) {
    std::vector<Bytes> units;
    Bytes cur;
    bool haveSlice = false;
    for (const Bytes &n : nals) {
        const int t = NalType(n);
        const bool opens = haveSlice && ((t >= 6 && t <= 9) || StartsPicture(n));
        if (opens) {
            units.push_back(cur);
            cur.clear();
            haveSlice = false;
        }
        cur.insert(cur.end(), n.begin(), n.end());
        haveSlice = haveSlice || IsSlice(n);
    }
    if (!cur.empty()) units.push_back(cur);
    return units;
}

// A standard frame record (sync 0x02000000) carrying `video` and no audio.
inline Bytes FrameRecord(const Bytes &video, uint32_t timestamp = 0, uint8_t frameType = 1) {
    vireo::FrameHeader h;
    h.sync = 0x02000000;
    h.frameLength = static_cast<uint32_t>(vireo::kFrameHeaderSize + video.size());
    h.frameType = frameType;
    h.timestamp = timestamp;
    h.videoLength = static_cast<uint32_t>(video.size());
    Bytes rec(vireo::kFrameHeaderSize);
    vireo::WriteFrameHeader(h, rec.data());
    rec.insert(rec.end(), video.begin(), video.end());
    return rec;
}

class BitWriter {
public:
    void U(int n, uint32_t v) {
        for (int i = n - 1; i >= 0; --i) Bit((v >> i) & 1);
    }
    void Ue(uint32_t v) {
        const uint64_t x = uint64_t{v} + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        U(len, 0);
        for (int i = len; i >= 0; --i) Bit(static_cast<uint32_t>((x >> i) & 1));
    }
    void Se(int32_t v) { Ue(v > 0 ? static_cast<uint32_t>(2 * v - 1) : static_cast<uint32_t>(-2 * v)); }
    // rbsp_trailing_bits, then the NAL unit with emulation prevention and a 4-byte start code.
    Bytes Nal(uint8_t header) {
        Bit(1);
        while (bits_ % 8) Bit(0);
        Bytes out = {0, 0, 0, 1, header};
        int zeros = 0;
        for (uint8_t b : rbsp_) {
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            out.push_back(b);
            zeros = b == 0 ? zeros + 1 : 0;
        }
        return out;
    }

private:
    void Bit(uint32_t b) {
        if (bits_ % 8 == 0) rbsp_.push_back(0);
        if (b) rbsp_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
        ++bits_;
    }
    Bytes rbsp_;
    size_t bits_ = 0;
};

// A Baseline sequence parameter set (POC type 2, one reference frame) for a
// picture of the given size in macroblocks: enough for the size probe.
inline Bytes BaselineSps(uint32_t widthMbs, uint32_t heightMbs) {
    BitWriter w;
    w.U(8, 66);
    w.U(8, 0);
    w.U(8, 30);
    w.Ue(0);  // seq_parameter_set_id
    w.Ue(0);  // log2_max_frame_num_minus4
    w.Ue(2);  // pic_order_cnt_type
    w.Ue(1);  // max_num_ref_frames
    w.U(1, 0);
    w.Ue(widthMbs - 1);
    w.Ue(heightMbs - 1);
    w.U(1, 1);  // frame_mbs_only_flag
    w.U(1, 1);  // direct_8x8_inference_flag
    w.U(1, 0);
    w.U(1, 0);
    return w.Nal(0x67);
}

}  // namespace dectest
