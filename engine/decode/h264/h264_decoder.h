// CLS_H264Decoder: one instance of the built-in module. It wraps one H264Core
// instance, turns the core's strided pictures into packed 4:2:0 pictures in a
// DecOut, and combines separately delivered fields with the deinterlace kit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/decode/h264/audio_codec_table.h"
#include "engine/decode/h264/core/h264core.h"
#include "engine/decode/h264/module_internal.h"
#include "vireo/deinterlace.h"
#include "vireo/h264module.h"

namespace vireo::h264 {

// The core operations the module calls, bound once by Initial.
struct CoreBinding {
    int (*create)(const CoreAttributes &, H264Core **) = nullptr;
    void (*destroy)(H264Core *) = nullptr;
    int (*decodeFrame)(H264Core *, const uint8_t *, int32_t, int64_t, CorePicture *, int32_t) = nullptr;
    bool (*outputsInDecodingOrder)(const H264Core *) = nullptr;  // optional
};

// Text, position and validity of a user-data block carried in the stream.
struct OverlayText {
    char text[256] = {};
    int32_t x = 0;
    int32_t y = 0;
};
// Accepts a block of 6 to 254 bytes whose text length is below 248.
bool ParseUserDataBlock(const uint8_t *block, int32_t size, OverlayText *out);

class CLS_H264Decoder {
public:
    // Null when the core instance or a buffer cannot be made.
    // wholeStream: the core may hold pictures back for the standard's order (a
    // whole file is decoded, and delay costs nothing).
    static std::unique_ptr<CLS_H264Decoder> Build(const CoreBinding &core, DecodeSizeRecord size,
                                                  int32_t referenceFrames = 4, bool wholeStream = false);
    virtual ~CLS_H264Decoder();
    CLS_H264Decoder(const CLS_H264Decoder &) = delete;
    CLS_H264Decoder &operator=(const CLS_H264Decoder &) = delete;

    int Decode(const uint8_t *frame, int32_t length, DecOut *out);
    void ClearBuf();
    // Feeds raw byte stream straight to the core and reports every picture taken.
    int FeedStream(const uint8_t *data, int32_t length, bool flush, const PictureSink &sink);
    // Takes every picture the core still holds into `out`, one at a time, running
    // `each` after each. Returns how many were taken.
    int Flush(DecOut *out, const std::function<void()> &each);
    const TakenPicture &LastTaken() const { return m_LastTaken; }
    bool OutputsInDecodingOrder() const {
        return m_Core.outputsInDecodingOrder && m_pCore && m_Core.outputsInDecodingOrder(m_pCore);
    }

private:
    explicit CLS_H264Decoder(const CoreBinding &core) : m_Core(core) {}
    // Runs decode-frame calls until the core has nothing more, taking every
    // clean picture. True when the last delivered picture was taken.
    bool CollectPictures(const uint8_t *data, int32_t length, int32_t flags, DecOut *out, const PictureSink *sink);
    bool TakePicture(const CorePicture &pic);
    bool TakeField(const CorePicture &pic);
    void FillDecOut(DecOut *out, bool withPicture) const;

    const CoreBinding &m_Core;
    H264Core *m_pCore = nullptr;
    CoreAttributes m_Attributes{};

    std::unique_ptr<uint8_t[]> m_pStaging;
    size_t m_StagingSize = 0;
    size_t m_StagedLength = 0;
    std::unique_ptr<uint8_t[]> m_pPicture;
    size_t m_PictureCapacity = 0;
    std::unique_ptr<uint8_t[]> m_pDeinterlace;
    size_t m_DeinterlaceCapacity = 0;

    HI_DEINTERLACE_HANDLE m_hDeinterlace = nullptr;
    bool m_bDeinterlaceStarted = false;
    HI_DEINTERLACE_PARAM m_DeinterlaceParam{};
    HI_DEINTERLACE_PLANES m_DeinterlacePlanes{};

    uint8_t m_FrameHeader[32] = {};
    CorePicture m_LastCorePicture{};

    // Audio: the last codec seen, the voice decoder state and the decoded PCM.
    InstanceAudio m_Audio;
    std::unique_ptr<int16_t[]> m_pPcm;
    int32_t m_PcmLength = 0;

    OverlayText m_Overlay;
    TakenPicture m_LastTaken;  // the picture now in the picture buffer
};

}  // namespace vireo::h264
