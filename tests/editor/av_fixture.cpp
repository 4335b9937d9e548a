// Writes a recording with audio for the sdvtool tests: demo pictures
// [FROM, FROM + COUNT) numbered from FIRST, two audio blocks per frame, junk and a
// dependent frame before the first key frame, and marks on positions 10 and 60.
// Usage: av_fixture DEMO.sdv OUT.sdv FROM COUNT FIRST
#include <cstdio>
#include <cstdlib>

#include "tests/editor/av_recording.h"

using namespace vireo;
using namespace vireo::test;

int main(int argc, char **argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: av_fixture DEMO.sdv OUT.sdv FROM COUNT FIRST\n");
        return 2;
    }
    const std::vector<ParsedFrame> demo = ParseFrames(ReadAll(argv[1]), 21);
    const int from = std::atoi(argv[3]), count = std::atoi(argv[4]);
    const uint32_t first = static_cast<uint32_t>(std::atol(argv[5]));
    if (from < 0 || count < 61 || first < 2 || static_cast<size_t>(from + count) > demo.size()) {
        std::fprintf(stderr, "av_fixture: range outside the %zu demo frames\n", demo.size());
        return 1;
    }
    RecordingBuilder b(21, 25, 352, 288);
    b.header.audioFlag = 1;
    b.Garbage(100);
    AvFrame(b, first - 1, 1, 960, demo[static_cast<size_t>(from + 1)].video, 2);
    std::vector<std::pair<uint32_t, uint32_t>> marks;
    for (int i = 0; i < count; ++i) {
        const ParsedFrame &f = demo[static_cast<size_t>(from + i)];
        const int64_t at = AvFrame(b, first + static_cast<uint32_t>(i), static_cast<uint8_t>(f.type),
                                   1000 + 40u * static_cast<uint32_t>(i), f.video, 2);
        if (i == 10 || i == 60) marks.emplace_back(static_cast<uint32_t>(at), 1);
    }
    b.Trailer(marks);
    b.Write(argv[2]);
    return 0;
}
