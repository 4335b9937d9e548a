// Feeds arbitrary bytes to the conversion library's readers: the header rules,
// the frame cutter in uneven pieces, the audio blocks of every frame, and the
// stream headers taken from key frames; then, for half the inputs, the whole
// reader as a caller of libkinoxa.so drives it: a push recording into a file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <unistd.h>

#include "engine/core/file_format.h"
#include "plugins/kinoxa/audio_blocks.h"
#include "plugins/kinoxa/frame_cutter.h"
#include "plugins/kinoxa/video_track.h"
#include "vireo/kinoxa.h"

using namespace kinoxa;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < vireo::kFileHeaderSize) return 0;
    const vireo::HeaderInfo info = vireo::ApplyReaderRules(vireo::ParseFileHeader(data));
    static const int kModes[] = {11, 21, 31, 32, 41};
    const int mode = vireo::IsValidFileHeader(info.header) ? info.header.headerMode : kModes[data[0] % 5];
    FrameCutter cutter(mode);
    volatile size_t sink = 0;
    size_t at = vireo::kFileHeaderSize, piece = 1 + data[1] % 97;
    bool probed = false;
    while (at < size) {
        const size_t n = std::min(piece, size - at);
        cutter.Push(data + at, n);
        at += n;
        piece = piece * 7 % 1013 + 1;
        RecordingFrame f;
        while (cutter.Next(&f)) {
            const AudioBlocks a = ReadAudioBlocks(f.bytes, mode);
            for (std::span<const uint8_t> block : a.blocks) sink = sink + VoicePayload(block, a.codec).size();
            sink = sink + HasIdrSlice(f.video);
            if (f.key && !probed) {
                probed = true;
                const VideoSetup v = ProbeVideo(VideoCodecForMode(mode), f.video, 16, 16);
                sink = sink + v.extradata.size() + static_cast<size_t>(v.width);
            }
        }
    }
    cutter.Finish();

    if (!(data[1] & 0x80)) return 0;
    static const bool ready = VQ_AVICreatorInit() == 0;
    static const int instance = ready ? VQ_AVICreatorCreate() : -1;
    if (instance < 0) return 0;
    static const std::string output = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                      "/vireo_fuzz_kinoxa_" + std::to_string(getpid()) + ".avi";
    if (VQ_AVIStartRecord(instance, output.c_str(), data, static_cast<int>(vireo::kFileHeaderSize)) == 0) {
        for (size_t from = vireo::kFileHeaderSize, n = 1 + data[2] % 251; from < size; from += n, n = n * 5 % 509 + 1)
            (void)VQ_AVIPutData(instance, data + from, static_cast<int>(std::min(n, size - from)));
        (void)VQ_AVIStopRecord(instance);
    }
    unlink(output.c_str());
    return 0;
}
