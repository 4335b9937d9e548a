// Writes a large recording fast: frames of a fixed size whose video data is left
// as a hole in the file (it reads as zeros, which never form a sync word), with
// real frame headers and audio blocks. A gigabyte takes a moment and no disk.
// Usage: editor_big_recording OUT.sdv FRAMES [FRAME_BYTES] [FIRST_NUMBER]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/file_format.h"
#include "platform/file.h"

using namespace vireo;

int main(int argc, char **argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: editor_big_recording OUT.sdv FRAMES [FRAME_BYTES] [FIRST_NUMBER]\n");
        return 2;
    }
    const long frames = std::atol(argv[2]);
    const long frameBytes = argc > 3 ? std::atol(argv[3]) : 1000000;
    const uint32_t first = argc > 4 ? static_cast<uint32_t>(std::atol(argv[4])) : 1;
    constexpr uint16_t kBlock = 164;
    if (frames < 1 || frameBytes < 1024 || frameBytes > static_cast<long>(kMaxFrameLength) || first < 1) return 2;
    SharedFile out;
    if (!out.Open(argv[1], SharedFile::Mode::Create)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    FileHeader h;
    h.frameRate = 25;
    h.width = 1920;
    h.height = 1080;
    h.headerMode = 21;
    h.audioFlag = 1;
    std::memcpy(h.idText, "LARGE TEST RECORDING", 21);
    h.audioChannels = 1;
    h.audioBits = 16;
    h.audioSampleRate = 8000;
    h.frameCount = static_cast<uint32_t>(frames);
    uint8_t head[kFileHeaderSize];
    WriteFileHeader(h, head);
    bool ok = out.WriteAt(0, head, sizeof head) == sizeof head;
    std::vector<uint8_t> audio(2 * kBlock, 0xD5);  // A-law silence behind each kit header
    for (int b = 0; b < 2; ++b) {
        audio[b * kBlock + 0] = 0;
        audio[b * kBlock + 1] = 1;
        audio[b * kBlock + 2] = (kBlock - 4) / 2;
        audio[b * kBlock + 3] = 0;
    }
    for (long i = 0; i < frames && ok; ++i) {
        const int64_t at = static_cast<int64_t>(kFileHeaderSize) + i * frameBytes;
        FrameHeader fh;
        fh.sync = 0x02000000;
        fh.frameLength = static_cast<uint32_t>(frameBytes);
        fh.frameType = i % 25 == 0 ? 0 : 1;
        fh.frameNumber = first + static_cast<uint32_t>(i);
        fh.timestamp = 1000 + 40 * static_cast<uint32_t>(i);
        fh.videoLength = static_cast<uint32_t>(frameBytes - kFrameHeaderSize - audio.size());
        fh.audioBlocks = 2;
        fh.audioBlockSize = kBlock;
        fh.audioCodec = 1;
        uint8_t fhBytes[kFrameHeaderSize];
        WriteFrameHeader(fh, fhBytes);
        ok = out.WriteAt(at, fhBytes, sizeof fhBytes) == sizeof fhBytes &&
             out.WriteAt(at + frameBytes - static_cast<int64_t>(audio.size()), audio.data(), audio.size()) ==
                 static_cast<int64_t>(audio.size());
    }
    if (!ok) {
        std::fprintf(stderr, "writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
