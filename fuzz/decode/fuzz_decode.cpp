// The built-in decoder module's Decode over an Annex B stream cut into frame
// records where the input says: a record may end inside a NAL unit or hold
// several, and its header may claim more or less than it carries. The stream
// comes first (a raw .264 file is a good input as it stands); the cut sizes and
// the knobs are read from the input's last bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/core/file_format.h"
#include "vireo/h264module.h"

using namespace vireo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const bool ready = Initial() == 0;
    if (!ready || size < 3) return 0;
    const uint8_t knobs = data[size - 1];
    const size_t cuts = std::min<size_t>(1 + data[size - 2] % 32, size - 2);
    const uint8_t *cutSizes = data + size - 2 - cuts;
    const size_t length = size - 2 - cuts;

    int32_t handle = -1;
    // Small instances too: a picture larger than the instance must be refused.
    const DecodeSizeRecord dims = (knobs & 1) ? DecodeSizeRecord{176, 144} : DecodeSizeRecord{352, 288};
    if (Create(&handle, dims) != 0) return 0;
    std::vector<uint8_t> record;
    DecOut out;
    volatile uint32_t sink = 0;
    auto touch = [&] {
        // The picture and the PCM stay valid until the next call: read their ends.
        if (out.pictureSize > 0) sink = sink + out.picture[0] + out.picture[out.pictureSize - 1];
        if (out.pcmLength > 1) sink = sink + static_cast<uint16_t>(out.pcm[out.pcmLength / 2 - 1]);
    };
    for (size_t at = 0, i = 0; at < length; ++i) {
        const size_t unit = (knobs & 2) ? 61 : 7;
        const size_t n = std::min<size_t>(1 + cutSizes[i % cuts] * unit, length - at);
        FrameHeader h;
        h.sync = static_cast<uint32_t>(SyncWordForMode(21));
        h.frameType = (i == 0) ? 0 : 1;
        h.frameNumber = static_cast<uint32_t>(i + 1);
        h.timestamp = static_cast<uint32_t>(40 * i);
        h.videoLength = static_cast<uint32_t>(n);
        h.frameLength = static_cast<uint32_t>(kFrameHeaderSize + n);
        // Now and then a header that lies about its lengths.
        if ((knobs & 4) && cutSizes[i % cuts] % 5 == 0) h.videoLength += cutSizes[(i + 1) % cuts];
        if ((knobs & 8) && cutSizes[i % cuts] % 7 == 0) h.frameLength -= std::min<uint32_t>(h.frameLength, 40);
        record.assign(kFrameHeaderSize, 0);
        WriteFrameHeader(h, record.data());
        record.insert(record.end(), data + at, data + at + n);
        // Exactly the record's size, so that a read past it is caught.
        std::vector<uint8_t> exact(record);
        if (Decode(handle, exact.data(), static_cast<int32_t>(exact.size()), &out) == 0) touch();
        if ((knobs & 16) && i % 9 == 8) ClearBuf(handle);
        at += n;
    }
    Release(handle);
    return static_cast<int>(sink & 0);
}
