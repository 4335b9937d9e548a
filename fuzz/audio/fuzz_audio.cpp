// The audio blocks of a frame record, whatever their bytes: the module's block
// checks and every codec of the voice kit must end without reading or writing
// out of bounds. The first byte picks the codec written into the frame header.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/decode/h264/audio_codec_table.h"
#include "vireo/voice.h"

using namespace vireo::h264;

namespace {

const uint8_t kCodecs[] = {1, 2, 3, 4, 5, 6, 7, 21, 35, 36, 37, 38, 39, 9};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = CreateAudioCodecTable() == 0;
    if (!ready || size < 6) return 0;
    static InstanceAudio instance;
    // A frame record: 32-byte header (no video), then the input as audio blocks.
    std::vector<uint8_t> frame(32 + size - 6, 0);
    const uint32_t length = static_cast<uint32_t>(frame.size());
    std::memcpy(frame.data() + 4, &length, 4);
    frame[24] = data[1];  // block count
    frame[25] = data[2] & 1;
    frame[26] = data[3];  // block size
    frame[27] = data[4] & 7;
    frame[28] = kCodecs[data[0] % sizeof kCodecs];
    std::memcpy(frame.data() + 32, data + 6, size - 6);
    std::vector<int16_t> pcm(kMaxAudioPcmBytes / 2);
    DecodeFrameAudio(instance, frame.data(), static_cast<int32_t>(frame.size() - (data[5] & 3)), pcm.data());

    // The kit on its own, straight from the input.
    HI_VOICE_STATE state;
    if (HI_VOICE_DecReset(&state, frame[28]) == 0 && size >= 6 + HI_VOICE_MAX_FRAME_BYTES) {
        std::vector<int16_t> out(HI_VOICE_MAX_SAMPLES);
        int32_t n = 0;
        HI_VOICE_DecodeFrame(&state, data + 6, out.data(), &n);
    }
    return 0;
}
