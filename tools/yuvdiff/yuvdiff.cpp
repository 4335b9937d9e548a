// yuvdiff A.yuv B.yuv WIDTH HEIGHT: names the first picture, macroblock and plane
// where two planar I420 files differ.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: yuvdiff A.yuv B.yuv WIDTH HEIGHT\n");
        return 2;
    }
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
        bool found = false;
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
                        break;
                    }
                }
            }
        }
        if (found) {
            result = 1;
            break;
        }
    }
    std::fclose(fa);
    std::fclose(fb);
    return result;
}
