#include "cavlc.h"

#include <cstring>
#include <vector>

#include "tables.h"

namespace vireo::h264 {

namespace {

// Two-level lookup for a prefix code: the first kRootBits bits index the root;
// longer codes continue in a sub-table.
constexpr int kRootBits = 8;

struct VlcEntry {
    int16_t sym;  // symbol, or sub-table offset
    int8_t len;   // code length (> 0), -n: sub-table of n bits, 0: invalid
};

class Vlc {
public:
    void Build(const char *const *codes, const int *syms, int n) {
        table_.assign(1 << kRootBits, VlcEntry{0, 0});
        int subBits[1 << kRootBits] = {};
        for (int i = 0; i < n; ++i) {
            int len = int(std::strlen(codes[i]));
            if (len > kRootBits) {
                int prefix = Bits(codes[i], kRootBits);
                if (len - kRootBits > subBits[prefix]) subBits[prefix] = len - kRootBits;
            }
        }
        for (int p = 0; p < (1 << kRootBits); ++p) {
            if (!subBits[p]) continue;
            int off = int(table_.size());
            table_[size_t(p)] = VlcEntry{int16_t(off), int8_t(-subBits[p])};
            table_.resize(table_.size() + (size_t(1) << subBits[p]), VlcEntry{0, 0});
        }
        for (int i = 0; i < n; ++i) {
            int len = int(std::strlen(codes[i]));
            if (len == 0) continue;
            if (len <= kRootBits) {
                int v = Bits(codes[i], len) << (kRootBits - len);
                for (int k = 0; k < (1 << (kRootBits - len)); ++k)
                    table_[size_t(v + k)] = VlcEntry{int16_t(syms[i]), int8_t(len)};
            } else {
                int prefix = Bits(codes[i], kRootBits);
                int sb = -table_[size_t(prefix)].len;
                int off = table_[size_t(prefix)].sym;
                int rest = len - kRootBits;
                int v = Bits(codes[i] + kRootBits, rest) << (sb - rest);
                for (int k = 0; k < (1 << (sb - rest)); ++k)
                    table_[size_t(off + v + k)] = VlcEntry{int16_t(syms[i]), int8_t(rest)};
            }
        }
    }
    // Returns the symbol or -1.
    template <class Reader>
    int Decode(Reader &br) const {
        uint32_t peek = br.Peek32();
        VlcEntry e = table_[peek >> (32 - kRootBits)];
        if (e.len > 0) {
            br.Skip(unsigned(e.len));
            return e.sym;
        }
        if (e.len == 0) return -1;
        int sb = -e.len;
        VlcEntry s = table_[size_t(e.sym) + ((peek << kRootBits) >> (32 - sb))];
        if (s.len <= 0) return -1;
        br.Skip(unsigned(kRootBits + s.len));
        return s.sym;
    }

private:
    static int Bits(const char *s, int n) {
        int v = 0;
        for (int i = 0; i < n; ++i) v = (v << 1) | (s[i] == '1');
        return v;
    }
    std::vector<VlcEntry> table_;
};

// A level whose prefix and suffix fit the next 8 bits, by suffixLength and those
// bits, with the suffixLength of the level after it; len 0: a longer code, read
// step by step.
constexpr int kLevelBits = 8;
struct LevelEntry {
    int16_t level;
    uint8_t len;
    uint8_t nextSuffixLength;
};

// levelVal from levelCode (9-4 and 9-5).
inline int LevelFromCode(int32_t levelCode) {
    return (levelCode & 1) ? (-levelCode - 1) >> 1 : (levelCode + 2) >> 1;
}

// suffixLength for the level after one of value v read with suffixLength sl.
inline int NextSuffixLength(int sl, int v) {
    if (sl == 0) sl = 1;
    return (v < 0 ? -v : v) > (3 << (sl - 1)) && sl < 6 ? sl + 1 : sl;
}

// run_before while zerosLeft is 1 to 6, by the next 3 bits (every code fits).
struct RunEntry {
    uint8_t run;
    uint8_t len;
};

struct Tables {
    Vlc coeffToken[5];  // nC 0-1, 2-3, 4-7, >=8, -1
    Vlc totalZeros4x4[15];
    Vlc totalZeros2x2[3];
    LevelEntry level[7][1 << kLevelBits];
    RunEntry run[6][8] = {};

    Tables() {
        for (int sl = 0; sl < 7; ++sl)
            for (int w = 0; w < (1 << kLevelBits); ++w) {
                level[sl][w] = LevelEntry{0, 0, 0};
                if (w == 0) continue;
                const int prefix = __builtin_clz(unsigned(w)) - (32 - kLevelBits);
                const int len = prefix + 1 + sl;
                if (len > kLevelBits) continue;
                const int suffix = (w >> (kLevelBits - len)) & ((1 << sl) - 1);
                const int v = LevelFromCode((prefix << sl) + suffix);
                level[sl][w] = LevelEntry{int16_t(v), uint8_t(len), uint8_t(NextSuffixLength(sl, v))};
            }
        for (int t = 0; t < 6; ++t)
            for (int w = 0; w < 8; ++w)
                for (int r = 0; r < 15; ++r) {
                    const char *code = kRunBefore[t][r];
                    const int len = int(std::strlen(code));
                    if (len == 0 || len > 3) continue;
                    int v = 0;
                    for (int k = 0; k < len; ++k) v = (v << 1) | (code[k] == '1');
                    if ((w >> (3 - len)) == v) run[t][w] = RunEntry{uint8_t(r), uint8_t(len)};
                }
        const char *codes[64];
        int syms[64];
        for (int col = 0; col < 5; ++col) {
            int n = 0;
            for (const CoeffTokenRow &r : kCoeffTokenRows) {
                if (!r.code[col][0]) continue;
                codes[n] = r.code[col];
                syms[n] = r.totalCoeff * 4 + r.trailingOnes;
                ++n;
            }
            coeffToken[col].Build(codes, syms, n);
        }
        for (int t = 0; t < 15; ++t) {
            int n = 0;
            for (int z = 0; z < 16; ++z) {
                if (!kTotalZeros4x4[t][z][0]) continue;
                codes[n] = kTotalZeros4x4[t][z];
                syms[n++] = z;
            }
            totalZeros4x4[t].Build(codes, syms, n);
        }
        for (int t = 0; t < 3; ++t) {
            int n = 0;
            for (int z = 0; z < 4; ++z) {
                if (!kTotalZeros2x2[t][z][0]) continue;
                codes[n] = kTotalZeros2x2[t][z];
                syms[n++] = z;
            }
            totalZeros2x2[t].Build(codes, syms, n);
        }
    }
};

const Tables &GetTables() {
    static const Tables t;
    return t;
}

}  // namespace

void CavlcInit() {
    (void)GetTables();
}

namespace {

// The reader's next bits held in a register: a code is looked up straight from
// it, and memory is read again only when fewer than 32 bits are left. Reads near
// and past the end see the same bytes as BitReader's.
class CachedBits {
public:
    explicit CachedBits(const BitReader &br) : data_(br.Data()), pos_(br.Pos()), end_(br.End()), limit_(br.Limit()) {
        Load();
    }
    uint32_t Peek32() const { return uint32_t(cache_ >> 32); }
    void Skip(unsigned n) {
        cache_ <<= n;
        pos_ += n;
        left_ -= int(n);
        if (left_ < 32) Load();
    }
    // n in 0..32.
    uint32_t U(unsigned n) {
        if (n == 0) return 0;
        uint32_t v = Peek32() >> (32 - n);
        Skip(n);
        return v;
    }
    bool Overrun() const { return pos_ > end_; }
    size_t Pos() const { return pos_; }

private:
    void Load() {
        if (pos_ > limit_) pos_ = limit_;
        uint64_t v;
        std::memcpy(&v, data_ + (pos_ >> 3), sizeof v);
        cache_ = __builtin_bswap64(v) << (pos_ & 7);
        left_ = 64 - int(pos_ & 7);
    }

    const uint8_t *data_;
    size_t pos_, end_, limit_;
    uint64_t cache_ = 0;
    int left_ = 0;
};

// Sink: called once per level, highest frequency first, with its coefficient index.
template <class Sink>
inline int ReadBlock(const Tables &t, CachedBits &br, int nC, int maxNumCoeff, Sink &&sink) {
    int tok = t.coeffToken[CoeffTokenTable(nC)].Decode(br);
    if (tok < 0) return -1;
    int total = tok >> 2, trailing = tok & 3;
    if (total == 0) return 0;
    if (total > maxNumCoeff) return -1;
    int32_t level[16];
    int suffixLength = (total > 10 && trailing < 3) ? 1 : 0;
    // The trailing ones' signs in one read, highest frequency first.
    uint32_t signs = br.U(unsigned(trailing));
    for (int i = 0; i < trailing; ++i) level[i] = (signs >> (trailing - 1 - i)) & 1 ? -1 : 1;
    // One level by the long way: level_prefix by counting leading zeros (only an
    // all-zero window, a corrupt stream, needs the bit-by-bit walk), then its suffix.
    // adjust: the first level after fewer than three trailing ones, one further from 0.
    auto longLevel = [&](bool adjust, int *v) -> bool {
        int prefix = 0;
        uint32_t window = br.Peek32();
        if (window != 0) {
            prefix = __builtin_clz(window);
            br.Skip(unsigned(prefix + 1));
        } else {
            while (prefix < 32 && br.U(1) == 0) ++prefix;
        }
        if (prefix > 25 || br.Overrun()) return false;
        int suffixSize = (prefix == 14 && suffixLength == 0) ? 4 : prefix >= 15 ? prefix - 3 : suffixLength;
        int32_t levelCode =
            (std::min(15, prefix) << suffixLength) + int32_t(suffixSize > 0 ? br.U(unsigned(suffixSize)) : 0);
        if (prefix >= 15 && suffixLength == 0) levelCode += 15;
        if (prefix >= 16) levelCode += (1 << (prefix - 3)) - 4096;
        if (adjust) levelCode += 2;
        *v = LevelFromCode(levelCode);
        suffixLength = NextSuffixLength(suffixLength, *v);
        return true;
    };
    int i = trailing;
    if (trailing < 3 && i < total) {
        const LevelEntry e = t.level[suffixLength][br.Peek32() >> (32 - kLevelBits)];
        if (e.len) {
            br.Skip(e.len);
            // The table's level, one further from 0 (levelCode + 2).
            const int v = e.level + (e.level < 0 ? -1 : 1);
            level[i] = v;
            suffixLength = NextSuffixLength(suffixLength, v);
        } else if (!longLevel(true, &level[i])) {
            return -1;
        }
        ++i;
    }
    for (; i < total; ++i) {
        const LevelEntry e = t.level[suffixLength][br.Peek32() >> (32 - kLevelBits)];
        if (e.len) {
            br.Skip(e.len);
            level[i] = e.level;
            suffixLength = e.nextSuffixLength;
        } else if (!longLevel(false, &level[i])) {
            return -1;
        }
    }
    int zerosLeft = 0;
    if (total < maxNumCoeff) {
        if (maxNumCoeff == 4)
            zerosLeft = t.totalZeros2x2[total - 1].Decode(br);
        else
            zerosLeft = t.totalZeros4x4[total - 1].Decode(br);
        if (zerosLeft < 0 || zerosLeft + total > maxNumCoeff) return -1;
    }
    // Levels come highest frequency first; place them walking down from the last position.
    int coeffNum = total + zerosLeft - 1;
    for (int i = 0; i < total; ++i) {
        int run = 0;
        if (i < total - 1 && zerosLeft > 0) {
            const uint32_t window = br.Peek32();
            if (zerosLeft <= 6) {
                const RunEntry e = t.run[zerosLeft - 1][window >> 29];
                br.Skip(e.len);
                run = e.run;
            } else if (window >> 29) {
                // More than 6 zeros left: 111 to 001 are runs 0 to 6 ...
                br.Skip(3);
                run = 7 - int(window >> 29);
            } else {
                // ... and 0001, 00001, ... up to ten zeros then a one, runs 7 to 14.
                const int zeros = window ? __builtin_clz(window) : 32;
                if (zeros > 10) return -1;
                br.Skip(unsigned(zeros + 1));
                run = zeros + 4;
            }
            if (run > zerosLeft) return -1;
            zerosLeft -= run;
        }
        sink(i, level[i], coeffNum);
        coeffNum -= run + 1;
        if (i < total - 1 && coeffNum < 0) return -1;
    }
    return br.Overrun() ? -1 : total;
}

}  // namespace

int ReadResidualBlock(BitReader &br, int nC, int maxNumCoeff, int32_t levels[16], uint8_t pos[16]) {
    // A local reader stays in registers: the byte stores of the positions could
    // alias the caller's, which would then be reloaded and stored after every code.
    CachedBits local(br);
    const int n = ReadBlock(GetTables(), local, nC, maxNumCoeff, [&](int i, int32_t level, int coeffNum) {
        levels[i] = level;
        pos[i] = uint8_t(coeffNum);
    });
    br.SetPos(local.Pos());
    return n;
}

int ReadScaledBlock(BitReader &br, int nC, int maxNumCoeff, int first, const BlockScale &bs, int16_t coeffs[16],
                    bool *dcOnly) {
    CachedBits local(br);
    const uint8_t *scan = bs.scan + first;
    const int32_t *ls = bs.ls;
    const Scaler scale = bs.scale;
    int last = 0;
    const int n = ReadBlock(GetTables(), local, nC, maxNumCoeff, [&](int, int32_t level, int coeffNum) {
        const int r = scan[coeffNum];
        coeffs[r] = Sat16(scale(int64_t(level) * ls[r]));
        last = coeffNum;
    });
    br.SetPos(local.Pos());
    *dcOnly = n == 1 && first + last == 0;
    return n;
}

}  // namespace vireo::h264
