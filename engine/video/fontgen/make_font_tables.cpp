// Build-time generator of the overlay text fonts. Reads GNU Unifont's glyphs
// (unifont.hex: "CODEPOINT:HEX", 32 hex digits for an 8 x 16 glyph, 64 for a
// 16 x 16 one) and writes the two tables the renderer draws from:
// - 256 single-byte glyphs of 8 x 16, one byte per row, most significant bit
//   leftmost: ASCII, and Windows-1252 for the upper half;
// - the 94 x 94 cells of GB2312 in row order, 16 x 16, two bytes per row.
// Which Unicode character a byte or byte pair stands for is asked of the C
// library's converters (iconv), so no code table is typed in by hand.
//
// Usage: vireo_fontgen UNIFONT_HEX OUTPUT_CPP
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

struct Glyph {
    int width = 0;              // 8 or 16
    std::vector<uint8_t> rows;  // 16 or 32 bytes
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool ReadUnifont(const char *path, std::unordered_map<uint32_t, Glyph> *glyphs) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "vireo_fontgen: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::string line;
    int lineNumber = 0;
    while (std::getline(in, line)) {
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        const size_t colon = line.find(':');
        const size_t digits = colon == std::string::npos ? 0 : line.size() - colon - 1;
        if (colon == 0 || colon > 6 || (digits != 32 && digits != 64)) {
            std::fprintf(stderr, "vireo_fontgen: %s:%d is not a unifont.hex glyph line\n", path, lineNumber);
            return false;
        }
        uint32_t codePoint = 0;
        for (size_t i = 0; i < colon; ++i) {
            const int d = HexDigit(line[i]);
            if (d < 0) {
                std::fprintf(stderr, "vireo_fontgen: %s:%d has a bad code point\n", path, lineNumber);
                return false;
            }
            codePoint = codePoint << 4 | uint32_t(d);
        }
        Glyph g;
        g.width = digits == 32 ? 8 : 16;
        for (size_t i = colon + 1; i + 1 < line.size(); i += 2) {
            const int hi = HexDigit(line[i]), lo = HexDigit(line[i + 1]);
            if (hi < 0 || lo < 0) {
                std::fprintf(stderr, "vireo_fontgen: %s:%d has a bad glyph\n", path, lineNumber);
                return false;
            }
            g.rows.push_back(uint8_t(hi << 4 | lo));
        }
        (*glyphs)[codePoint] = std::move(g);
    }
    return true;
}

// One converter from an 8-bit code to UTF-32.
class Converter {
public:
    explicit Converter(const char *code) : code_(code), cd_(iconv_open("UTF-32LE", code)) {}
    ~Converter() {
        if (Ok()) iconv_close(cd_);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;
    bool Ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    const char *Code() const { return code_; }

    // The one code point the bytes stand for, or 0 when they stand for none.
    uint32_t CodePoint(const uint8_t *bytes, size_t count) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char in[4];
        std::memcpy(in, bytes, count);
        uint8_t out[8] = {};
        char *inPtr = in, *outPtr = reinterpret_cast<char *>(out);
        size_t inLeft = count, outLeft = sizeof out;
        if (iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) || inLeft != 0 || sizeof out - outLeft != 4)
            return 0;
        return uint32_t(out[0]) | uint32_t(out[1]) << 8 | uint32_t(out[2]) << 16 | uint32_t(out[3]) << 24;
    }

private:
    const char *code_;
    iconv_t cd_;
};

void WriteArray(FILE *f, const char *name, const std::vector<uint8_t> &bytes) {
    std::fprintf(f, "const uint8_t %s[%zu] = {\n", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(f, "%u,%s", unsigned(bytes[i]), (i % 32 == 31 || i + 1 == bytes.size()) ? "\n" : "");
    std::fprintf(f, "};\n");
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vireo_fontgen UNIFONT_HEX OUTPUT_CPP\n");
        return 2;
    }
    std::unordered_map<uint32_t, Glyph> glyphs;
    if (!ReadUnifont(argv[1], &glyphs)) return 1;

    Converter western("CP1252"), chinese("GB2312");
    for (Converter *c : {&western, &chinese}) {
        if (!c->Ok()) {
            std::fprintf(stderr, "vireo_fontgen: the C library has no %s converter (iconv_open: %s)\n", c->Code(),
                         std::strerror(errno));
            return 1;
        }
    }

    // Control bytes stay blank: they are never meant to be drawn.
    std::vector<uint8_t> single(256 * 16, 0);
    int singleDrawn = 0;
    for (int b = 0x20; b < 256; ++b) {
        if (b == 0x7F) continue;
        const uint8_t byte = uint8_t(b);
        const uint32_t cp = b < 0x80 ? uint32_t(b) : western.CodePoint(&byte, 1);
        if (cp == 0) continue;  // unassigned in Windows-1252
        auto it = glyphs.find(cp);
        if (it == glyphs.end() || it->second.width != 8) {
            // Unifont draws a few invisible characters (the soft hyphen) as wide code boxes.
            if (b >= 0x80) continue;
            std::fprintf(stderr, "vireo_fontgen: no 8 x 16 glyph for U+%04X (byte 0x%02X)\n", cp, b);
            return 1;
        }
        std::memcpy(&single[size_t(b) * 16], it->second.rows.data(), 16);
        ++singleDrawn;
    }

    std::vector<uint8_t> dbcs(94 * 94 * 32, 0);
    int mapped = 0;
    for (int row = 0; row < 94; ++row) {
        for (int cell = 0; cell < 94; ++cell) {
            const uint8_t pair[2] = {uint8_t(0xA1 + row), uint8_t(0xA1 + cell)};
            const uint32_t cp = chinese.CodePoint(pair, 2);
            if (cp == 0) continue;  // an empty cell of the code
            auto it = glyphs.find(cp);
            if (it == glyphs.end()) {
                std::fprintf(stderr, "vireo_fontgen: no glyph for U+%04X (GB2312 %02X%02X)\n", cp, pair[0], pair[1]);
                return 1;
            }
            uint8_t *out = &dbcs[(size_t(row) * 94 + size_t(cell)) * 32];
            const Glyph &g = it->second;
            for (int y = 0; y < 16; ++y) {
                if (g.width == 16) {
                    out[2 * y] = g.rows[2 * size_t(y)];
                    out[2 * y + 1] = g.rows[2 * size_t(y) + 1];
                } else {
                    // A narrow glyph sits in the middle of its full-width cell.
                    const unsigned wide = unsigned(g.rows[size_t(y)]) << 4;
                    out[2 * y] = uint8_t(wide >> 8);
                    out[2 * y + 1] = uint8_t(wide);
                }
            }
            ++mapped;
        }
    }

    // Written beside the target and renamed, so that a failed run leaves no half table behind.
    const std::string temporary = std::string(argv[2]) + ".tmp";
    FILE *f = std::fopen(temporary.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "vireo_fontgen: cannot write %s: %s\n", temporary.c_str(), std::strerror(errno));
        return 1;
    }
    std::fprintf(f,
                 "// Generated at build time by vireo_fontgen from GNU Unifont (%s) and the C library's\n"
                 "// Windows-1252 and GB2312 converters. Do not edit.\n"
                 "#include \"engine/video/font_tables.h\"\n\nnamespace vireo {\n\n",
                 argv[1]);
    WriteArray(f, "kSingleByteFont", single);
    WriteArray(f, "kDoubleByteFont", dbcs);
    std::fprintf(f, "\n}  // namespace vireo\n");
    if (std::fclose(f) != 0 || std::rename(temporary.c_str(), argv[2]) != 0) {
        std::fprintf(stderr, "vireo_fontgen: cannot write %s\n", argv[2]);
        std::remove(temporary.c_str());
        return 1;
    }
    std::printf("vireo_fontgen: %d single-byte glyphs, %d GB2312 glyphs\n", singleDrawn, mapped);
    return 0;
}
