// The CABAC decoding engine against the standard's (informative) encoder of
// clause 9.3.4, written out here: random decisions over several contexts,
// bypass bins and terminations, with I_PCM samples after a termination the
// way macroblock_layer() places them.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cabac.h"

namespace vireo::h264 {
namespace {

// Arithmetic encoder that narrows an interval, low_ and range_, with each bin and appends the bits
// this settles to the caller's vector. Init() starts a codeword, Terminate(1) ends it, and
// AlignZero() and Byte() write raw bits only between the two. The vector is borrowed and must
// outlive the encoder.
class ReferenceEncoder {
public:
    explicit ReferenceEncoder(std::vector<uint8_t> *out) : out_(out) {}

    // Resets the arithmetic state but not bits_ or the output, so a second codeword continues in
    // the same buffer after the raw bytes.
    void Init() {
        low_ = 0;
        range_ = 510;
        firstBit_ = true;
        outstanding_ = 0;
    }
    void Decision(uint8_t *state, int bin) {
        int pState = *state >> 1, mps = *state & 1;
        // Between bins range_ lies in 256 to 510, so its two bits below the top one choose the
        // table column: 510 >> 6 is 7, column 3.
        unsigned lps = kRangeTabLps[pState][(range_ >> 6) & 3];
        range_ -= lps;
        // The less probable bin owns the upper part of the interval, so low_ moves past the other
        // part.
        if (bin != mps) {
            low_ += range_;
            range_ = lps;
            // Must test pState before the table lookup overwrites it; the more probable value
            // flips only in state 0.
            if (pState == 0) mps = 1 - mps;
            pState = kTransIdxLps[pState];
        } else {
            pState = kTransIdxMps[pState];
        }
        *state = uint8_t(pState << 1 | mps);
        Renorm();
    }
    // Doubles low_ instead of halving range_, so the thresholds are 512 and 1024, twice those in
    // Renorm(), and range_ is unchanged.
    void Bypass(int bin) {
        low_ <<= 1;
        if (bin) low_ += range_;
        if (low_ >= 1024) {
            PutBit(1);
            low_ -= 1024;
        } else if (low_ < 512) {
            PutBit(0);
        } else {
            low_ -= 512;
            ++outstanding_;
        }
    }
    void Terminate(int bin) {
        range_ -= 2;
        if (bin) {
            low_ += range_;
            // A range of 2 makes Renorm() shift seven times, to 256. Two more bits of low_ then
            // fix the codeword, and the closing 1 is its last bit.
            range_ = 2;  // EncodeFlush
            Renorm();
            PutBit((low_ >> 9) & 1);
            WriteBit((low_ >> 8) & 1);
            WriteBit(1);
        } else {
            Renorm();
        }
    }
    void AlignZero() {
        while (bits_ % 8) WriteBit(0);
    }
    void Byte(uint8_t b) {
        for (int i = 7; i >= 0; --i) WriteBit((b >> i) & 1);
    }
    size_t Bits() const { return bits_; }

private:
    void Renorm() {
        while (range_ < 256) {
            if (low_ < 256) {
                PutBit(0);
            } else if (low_ >= 512) {
                low_ -= 512;
                PutBit(1);
            } else {
                low_ -= 256;
                // The interval straddles the middle, so the bit is still unknown; it is counted
                // here and PutBit() writes it later.
                ++outstanding_;
            }
            range_ <<= 1;
            low_ <<= 1;
        }
    }
    void PutBit(int b) {
        // The interval starts within 0 to 510 of a 10-bit register, so the first settled bit is
        // always 0 and is dropped. Outstanding bits behind it are still written.
        if (firstBit_)
            firstBit_ = false;
        else
            WriteBit(b);
        // Postponed bits are the opposite of the one that settles them: with two outstanding, a 1
        // gives 100 and a 0 gives 011.
        for (; outstanding_ > 0; --outstanding_) WriteBit(1 - b);
    }
    void WriteBit(int b) {
        if (bits_ % 8 == 0) out_->push_back(0);
        if (b) out_->back() |= uint8_t(0x80 >> (bits_ % 8));
        ++bits_;
    }

    std::vector<uint8_t> *out_;
    unsigned low_ = 0, range_ = 510;
    bool firstBit_ = true;
    int outstanding_ = 0;
    size_t bits_ = 0;
};

struct Symbol {
    enum Kind { kDecision, kBypass, kTerminate } kind;
    int ctx;
    int bin;
};

TEST(CabacEngine, DecodesWhatTheStandardsEncoderWrote) {
    std::mt19937 rng(9314);
    for (int trial = 0; trial < 50; ++trial) {
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        const int qp = int(rng() % 52), initSet = int(rng() % 4);
        // Two runs of symbols with I_PCM samples between them; skewed bins let
        // the contexts adapt far from the middle.
        std::vector<Symbol> runs[2];
        for (auto &run : runs) {
            const int n = 200 + int(rng() % 2000);
            for (int i = 0; i < n; ++i) {
                const int r = int(rng() % 100);
                // Contexts 60 to 67: odd ones get a 1 in about 90% of cases, even ones in about
                // 30%.
                const int ctx = int(rng() % 8) + 60;
                if (r < 80)
                    run.push_back({Symbol::kDecision, ctx, int(rng() % 100) < (ctx & 1 ? 90 : 30)});
                else if (r < 97)
                    run.push_back({Symbol::kBypass, 0, int(rng() & 1)});
                else
                    run.push_back({Symbol::kTerminate, 0, 0});
            }
        }
        uint8_t pcm[384];
        for (uint8_t &b : pcm) b = uint8_t(rng());

        std::vector<uint8_t> data;
        ReferenceEncoder enc(&data);
        // Encoder and decoder each adapt their own copy of the contexts. Both carry them over the
        // PCM bytes, where only the engines are restarted.
        uint8_t est[kCabacContexts];
        InitCabacContexts(est, initSet, qp);
        auto encode = [&](const std::vector<Symbol> &run) {
            for (const Symbol &s : run) {
                if (s.kind == Symbol::kDecision)
                    enc.Decision(&est[s.ctx], s.bin);
                else if (s.kind == Symbol::kBypass)
                    enc.Bypass(s.bin);
                else
                    enc.Terminate(0);
            }
            enc.Terminate(1);
        };
        enc.Init();
        encode(runs[0]);
        enc.AlignZero();  // pcm_alignment_zero_bit
        const size_t pcmAt = enc.Bits() / 8;
        for (uint8_t b : pcm) enc.Byte(b);
        enc.Init();
        encode(runs[1]);
        // Taken before the padding is added, so the overrun and position checks at the end refer
        // to the real data.
        const size_t end = data.size();
        data.resize(end + 16, 0);  // the padding every unit carries

        CabacEngine dec;
        uint8_t dst[kCabacContexts];
        InitCabacContexts(dst, initSet, qp);
        auto decode = [&](const std::vector<Symbol> &run) {
            for (size_t i = 0; i < run.size(); ++i) {
                const Symbol &s = run[i];
                int bin = s.kind == Symbol::kDecision ? dec.Decision(&dst[s.ctx])
                          : s.kind == Symbol::kBypass ? dec.Bypass()
                                                      : dec.Terminate();
                // A failed assertion leaves only this lambda, so later failures in the same trial
                // may just follow from the first.
                ASSERT_EQ(bin, s.bin) << "symbol " << i;
            }
            ASSERT_EQ(dec.Terminate(), 1);
        };
        dec.Init(data.data(), data.data() + end);
        decode(runs[0]);
        ASSERT_EQ(dec.AlignedPos(), data.data() + pcmAt);
        EXPECT_EQ(std::vector<uint8_t>(dec.AlignedPos(), dec.AlignedPos() + 384), std::vector<uint8_t>(pcm, pcm + 384));
        dec.Init(data.data() + pcmAt + 384, data.data() + end);
        decode(runs[1]);
        // The last bit read is the stop bit, the last one written.
        EXPECT_FALSE(dec.Overrun());
        EXPECT_EQ(dec.AlignedPos(), data.data() + end);
    }
}

// A preCtxState up to 63 is stored as 63 minus it with valMPS 0, so 41 gives 22; a larger one as
// it minus 64 with valMPS 1. The state byte holds pStateIdx above the valMPS bit.
TEST(CabacEngine, ContextInitialisationFollowsTheFormula) {
    uint8_t st[kCabacContexts];
    // ctxIdx 60 (m 0, n 41): preCtxState 41 at any QP: pStateIdx 22, valMPS 0.
    // ctxIdx 0 (m 20, n -15) at QP 51: (20 * 51 >> 4) - 15 = 48: pStateIdx 15, valMPS 0;
    // at QP 0 the clip to 1 gives pStateIdx 62.
    InitCabacContexts(st, 0, 51);
    EXPECT_EQ(st[60], 22 << 1);
    EXPECT_EQ(st[0], 15 << 1);
    InitCabacContexts(st, 0, 0);
    EXPECT_EQ(st[0], 62 << 1);
    // ctxIdx 70 for cabac_init_idc 2 (m -20, n 127) at QP 26: 127 - 33 = 94: pStateIdx 30, valMPS 1.
    InitCabacContexts(st, 3, 26);
    EXPECT_EQ(st[72], (30 << 1) | 1);
}

}  // namespace
}  // namespace vireo::h264
