// Debugging aid: decodes an Annex B file through the core and writes cropped I420.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "decode_util.h"

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: h264dec IN.264 [OUT.yuv | -] [chunk]\n");
        return 2;
    }
    auto data = vireo::h264::test::ReadFile(argv[1]);
    size_t chunk = argc > 3 ? size_t(std::atol(argv[3])) : 4096;
    // OUT "-": decode only (timing), no hash and no file.
    bool timing = argc > 2 && std::string(argv[2]) == "-";
    auto r = vireo::h264::test::DecodeBuffer(data, chunk, argc > 2 && !timing, false, !timing);
    if (argc > 2 && !timing) {
        FILE *f = std::fopen(argv[2], "wb");
        if (f) {
            std::fwrite(r.yuv.data(), 1, r.yuv.size(), f);
            std::fclose(f);
        }
    }
    std::printf("%s %d pictures (%d damaged) %dx%d\n", r.md5.c_str(), r.pictures, r.damaged, r.width, r.height);
    return 0;
}
