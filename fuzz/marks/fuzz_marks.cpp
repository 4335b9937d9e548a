// The mark trailer, parsed on its own and as a player reads it: a short valid
// recording with the input behind it as the trailer. Whatever the block says,
// the marks calls answer and the write-back when the player goes stays inside
// the trailer: the recording before it is never changed.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/file_format.h"
#include "tests/core/recording_builder.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

std::vector<uint8_t> ReadAll(const std::string &path) {
    std::vector<uint8_t> out;
    if (FILE *f = std::fopen(path.c_str(), "rb")) {
        uint8_t buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
        std::fclose(f);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t knobs = data[0];
    std::vector<uint8_t> block(data + 1, data + size);
    // Help the input past the first checks half the time: a true tail and sync word.
    if ((knobs & 1) && block.size() >= 8) {
        PutLe32(block.data() + block.size() - 8, kTrailerTailMarker);
        PutLe32(block.data() + block.size() - 4, static_cast<uint32_t>(block.size()));
    }
    if ((knobs & 2) && block.size() >= 4) PutLe32(block.data(), kTrailerSync);

    MarkTrailer parsed;
    if (ParseMarkTrailer(block.data(), block.size(), &parsed)) {
        for (const MarkEntry &e : parsed.entries)
            if (e.entryOffset + 12 > block.size()) __builtin_trap();
        StoreMarkStates(parsed, block.data());
    }
    if (!(knobs & 4)) return 0;

    static const bool ready = VQ_CreateSystem() == 0;
    if (!ready) return 0;
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/vireo_fuzz_marks_" + std::to_string(getpid()) + ".sdv";
    test::RecordingBuilder b;
    for (uint32_t i = 0; i < 12; ++i) b.Frame(1 + i, i % 4 == 0 ? 0 : 1, 1000 + 40 * i, 60);
    const std::vector<uint8_t> recording = b.Bytes();
    std::vector<uint8_t> file(recording);
    file.insert(file.end(), block.begin(), block.end());
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    const int id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
    if (id >= 0) {
        int32_t indexes[8];
        (void)VQ_GetMarkInfo(id, indexes, sizeof indexes);
        (void)VQ_GetMarkInfo(id, nullptr, 0);
        (void)VQ_SetMarkInfo(id, static_cast<int32_t>(knobs >> 4) - 2, 1);
        (void)VQ_SetMarkInfo(id, static_cast<int32_t>(knobs >> 5), 0);
        VQ_DeletePlayer(id);
    }
    const std::vector<uint8_t> after = ReadAll(path);
    unlink(path.c_str());
    if (after.size() != file.size() || std::memcmp(after.data(), recording.data(), recording.size()) != 0)
        __builtin_trap();
    return 0;
}
