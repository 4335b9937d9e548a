// yuvdiff A.yuv B.yuv WIDTH HEIGHT [--all]: names the first picture, macroblock and
// plane where two planar I420 files differ. --all goes on through every picture and
// prints per picture how many macroblocks differ (in any plane) and the first of them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Exit code 0 means no difference was found, 1 a difference, and 2 bad arguments or an unreadable
// input.
int main(int argc, char **argv) {
    bool all = argc == 6 && std::strcmp(argv[5], "--all") == 0;
    if (argc != 5 && !all) {
        std::fprintf(stderr, "usage: yuvdiff A.yuv B.yuv WIDTH HEIGHT [--all]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, which the range check then rejects.
    int w = std::atoi(argv[3]), h = std::atoi(argv[4]);
    if (w <= 0 || h <= 0 || w > 16384 || h > 16384) {
        std::fprintf(stderr, "yuvdiff: bad picture size\n");
        return 2;
    }
    FILE *fa = std::fopen(argv[1], "rb"), *fb = std::fopen(argv[2], "rb");
    if (!fa || !fb) {
        std::fprintf(stderr, "yuvdiff: cannot open input\n");
        if (fa) std::fclose(fa);
        if (fb) std::fclose(fb);
        return 2;
    }
    // Chroma sizes round up: a 5x3 picture has 3x2 chroma planes and takes 15 + 2 * 6 = 27 bytes.
    int cw = (w + 1) / 2, ch = (h + 1) / 2;
    size_t frame = size_t(w) * h + 2 * size_t(cw) * ch;
    std::vector<unsigned char> a(frame), b(frame);
    static const char *kPlane[3] = {"Y", "U", "V"};
    int result = 0;
    for (long pic = 0;; ++pic) {
        size_t na = std::fread(a.data(), 1, frame, fa);
        size_t nb = std::fread(b.data(), 1, frame, fb);
        if (na != frame || nb != frame) {
            if (na != nb || (na != 0 && na != frame)) {
                std::printf("length differs at picture %ld (%s has fewer pictures)\n", pic, na < nb ? "A" : "B");
                result = 1;
            } else {
                std::printf("equal (%ld pictures)\n", pic);
            }
            break;
        }
        if (all) {
            int mbw = (w + 15) / 16, mbh = (h + 15) / 16;
            std::vector<unsigned char> bad(size_t(mbw) * mbh, 0);
            int first = -1;
            for (int p = 0; p < 3; ++p) {
                // A macroblock covers 16x16 luma but 8x8 chroma samples, so the shifts 4 and 3
                // bring all planes to the same macroblock grid.
                int pw = p ? cw : w, ph = p ? ch : h, shift = p ? 3 : 4;
                size_t off = p == 0 ? 0 : p == 1 ? size_t(w) * h : size_t(w) * h + size_t(cw) * ch;
                for (int y = 0; y < ph; ++y)
                    for (int x = 0; x < pw; ++x)
                        if (a[off + size_t(y) * pw + x] != b[off + size_t(y) * pw + x]) {
                            // Raster index of the macroblock: with mbw 4, chroma sample (9, 17)
                            // lies in column 1, row 2, so m is 9.
                            int m = (y >> shift) * mbw + (x >> shift);
                            bad[size_t(m)] = 1;
                            // The lowest index has to be searched for, because samples are scanned
                            // by row and plane: row 0 may differ in macroblock 3 and row 1 in
                            // macroblock 0.
                            if (first < 0 || m < first) first = m;
                        }
            }
            int count = 0;
            // Entries are 0 or 1, so the sum counts each macroblock once, even if it differs in
            // several planes.
            for (unsigned char v : bad) count += v;
            if (count) {
                std::printf("picture %ld: %d macroblocks differ, first (%d, %d)\n", pic, count, first % mbw,
                            first / mbw);
                result = 1;
            } else {
                std::printf("picture %ld: equal\n", pic);
            }
            continue;
        }
        bool found = false;
        // Planes are searched one after the other, so a luma difference anywhere in the picture is
        // named before a chroma one. The sample position printed is in the plane's own
        // coordinates.
        for (int p = 0; p < 3 && !found; ++p) {
            int pw = p ? cw : w, ph = p ? ch : h;
            size_t off = p == 0 ? 0 : p == 1 ? size_t(w) * h : size_t(w) * h + size_t(cw) * ch;
            int mbSize = p ? 8 : 16;
            for (int y = 0; y < ph && !found; ++y) {
                for (int x = 0; x < pw; ++x) {
                    size_t i = off + size_t(y) * pw + x;
                    if (a[i] != b[i]) {
                        std::printf("picture %ld differs: macroblock (%d, %d) plane %s, sample (%d, %d): %d vs %d\n",
                                    pic, x / mbSize, y / mbSize, kPlane[p], x, y, a[i], b[i]);
                        found = true;
                        // This leaves only the innermost loop; found stops the two around it.
                        break;
                    }
                }
            }
        }
        // Without --all the first differing picture ends the run, and later ones are not read.
        if (found) {
            result = 1;
            break;
        }
    }
    std::fclose(fa);
    std::fclose(fb);
    return result;
}
