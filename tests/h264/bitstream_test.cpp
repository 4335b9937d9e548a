// Bit reader (Exp-Golomb) and byte-stream splitting across call boundaries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitreader.h"
#include "nal.h"

namespace vireo::h264 {
namespace {

// Packs bit strings ("1", "010", ...) into bytes followed by reader padding.
std::vector<uint8_t> Pack(const std::vector<std::string> &codes, size_t *bits) {
    std::vector<uint8_t> out;
    size_t n = 0;
    for (const std::string &code : codes) {
        for (char c : code) {
            if (n % 8 == 0) out.push_back(0);
            if (c == '1') out.back() |= uint8_t(0x80 >> (n % 8));
            ++n;
        }
    }
    *bits = n;
    out.resize(out.size() + kBitReaderPadding, 0);
    return out;
}

TEST(BitReader, ExpGolombCodes) {
    struct Case {
        std::string code;
        uint32_t ue;
        int32_t se;
    };
    const Case cases[] = {
        {"1", 0, 0},
        {"010", 1, 1},
        {"011", 2, -1},
        {"00100", 3, 2},
        {"00111", 6, -3},
        {"0001000", 7, 4},
        {"000010001", 16, -8},
        {std::string(16, '0') + "1" + std::string(16, '0'), 65535, 32768},
        {std::string(31, '0') + "1" + std::string(30, '1') + "0", 0xfffffffdu, 2147483647},
    };
    for (const Case &c : cases) {
        size_t bits;
        auto buf = Pack({c.code, c.code}, &bits);
        BitReader br(buf.data(), bits);
        EXPECT_EQ(br.Ue(), c.ue) << c.code;
        EXPECT_EQ(br.Se(), c.se) << c.code;
        EXPECT_FALSE(br.Overrun()) << c.code;
        EXPECT_FALSE(br.MoreRbspData());
    }
}

TEST(BitReader, FixedReadsAndOverrun) {
    size_t bits;
    auto buf = Pack({"1011", "00000001", "111"}, &bits);
    BitReader br(buf.data(), bits);
    EXPECT_EQ(br.U(4), 0xbu);
    EXPECT_EQ(br.U(8), 1u);
    EXPECT_TRUE(br.MoreRbspData());
    EXPECT_EQ(br.Te(1), 0u);  // te with range 1 is an inverted bit
    EXPECT_EQ(br.U(2), 3u);
    EXPECT_FALSE(br.Overrun());
    br.U(32);
    EXPECT_TRUE(br.Overrun());
    // A long run of zeros is not a valid code and must not loop or read beyond the padding.
    std::vector<uint8_t> zeros(64, 0);
    BitReader z(zeros.data(), 8 * 40);
    for (int i = 0; i < 100; ++i) z.Ue();
    EXPECT_TRUE(z.Overrun());
}

struct Unit {
    int type;
    std::vector<uint8_t> payload;  // after the header byte, up to the last non-zero byte
    size_t endBit;
};

std::vector<Unit> Scan(const std::vector<uint8_t> &stream, const std::vector<size_t> &splits, bool flush = true) {
    NalScanner s;
    std::vector<Unit> units;
    auto take = [&]() {
        const NalUnit &u = s.Unit();
        units.push_back({u.type, std::vector<uint8_t>(u.data + 1, u.data + u.size), u.rbspEndBit});
    };
    size_t pos = 0;
    std::vector<size_t> cuts = splits;
    cuts.push_back(stream.size());
    for (size_t cut : cuts) {
        while (pos < cut) {
            bool done = false;
            pos += s.Feed(stream.data() + pos, cut - pos, &done);
            if (done) take();
        }
    }
    if (flush && s.Flush()) take();
    return units;
}

TEST(NalScanner, UnitsAcrossCallBoundaries) {
    // 4-byte start code, emulation prevention (00 00 03 01 -> 00 00 01), 3-byte start code,
    // trailing zero bytes, a unit of one byte (dropped), and a final unit completed by the flush.
    const std::vector<uint8_t> stream = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x00, 0x03, 0x01, 0x80, 0x00,
                                         0x00, 0x01, 0x68, 0xce, 0x38, 0x80, 0x00, 0x00, 0x00, 0x00, 0x01, 0x09,
                                         0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00, 0x00, 0x03, 0x00, 0x21};
    for (size_t split = 0; split <= stream.size(); ++split) {
        std::vector<size_t> cuts;
        if (split > 0 && split < stream.size()) cuts.push_back(split);
        auto units = Scan(stream, cuts);
        ASSERT_EQ(units.size(), 3u) << "split " << split;
        EXPECT_EQ(units[0].type, 7);
        EXPECT_EQ(units[0].payload, (std::vector<uint8_t>{0x42, 0x00, 0x00, 0x01, 0x80}));
        EXPECT_EQ(units[0].endBit, 4u * 8);
        EXPECT_EQ(units[1].type, 8);
        EXPECT_EQ(units[1].payload, (std::vector<uint8_t>{0xce, 0x38, 0x80}));
        EXPECT_EQ(units[1].endBit, 2u * 8);
        EXPECT_EQ(units[2].type, 5);
        EXPECT_EQ(units[2].payload, (std::vector<uint8_t>{0x88, 0x84, 0x00, 0x00, 0x00, 0x21}));
        EXPECT_EQ(units[2].endBit, 5u * 8 + 7);  // stop bit is the last set bit of 0x21
    }
    // Byte by byte gives the same units.
    std::vector<size_t> every;
    for (size_t i = 1; i < stream.size(); ++i) every.push_back(i);
    EXPECT_EQ(Scan(stream, every).size(), 3u);
    // Without the flush the last unit stays pending.
    EXPECT_EQ(Scan(stream, {}, false).size(), 2u);
}

TEST(NalScanner, GarbageBeforeFirstStartCodeIsSkipped) {
    const std::vector<uint8_t> stream = {0x12, 0x00, 0x34, 0x00, 0x00, 0x01, 0x41, 0x9a, 0x00, 0x00, 0x01, 0x41, 0x9b};
    auto units = Scan(stream, {7});
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].payload, std::vector<uint8_t>{0x9a});
    EXPECT_EQ(units[1].payload, std::vector<uint8_t>{0x9b});
}

}  // namespace
}  // namespace vireo::h264
