// Runs every frame scan over arbitrary file contents: first and last frames,
// both key-frame searches and the frame locate must end without reading out of
// bounds, whatever the bytes.
#include <unistd.h>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/core/frame_scan.h"

using namespace vireo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const std::string path = "/tmp/vireo_fuzz_scan_" + std::to_string(getpid()) + ".sdv";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    SharedFile file;
    const bool opened = file.Open(path);
    unlink(path.c_str());  // the open descriptor keeps the contents
    if (!opened) return 0;
    const int mode = size > 7 ? (data[6] | (data[7] << 8)) : 21;
    FramePos first, last, prev;
    const bool haveFirst = GetFirstIFrameInfo(file, mode, &first);
    const bool haveLast = GetLastFrameInfo(file, mode, file.Size(), haveFirst ? first.number : 1, &last);
    ScanSource src;
    src.file = &file;
    src.headerMode = mode;
    src.dataLength = [&file] { return file.Size(); };
    file.Seek(file.Size());
    (void)GetPrevIFramePos(src, haveLast ? last.number : 0xFFFFFFFFu, &prev);
    file.Seek(0);
    while (FindNextIFramePos(src) >= 0) {
    }
    if (haveFirst && haveLast && last.number >= first.number) {
        const uint32_t count = last.number - first.number + 1;
        (void)LocateFrame(src, first.number + count / 2, first.number, last.number, count);
        (void)LocateFrame(src, last.number, first.number, last.number, count);
    }
    return 0;
}
