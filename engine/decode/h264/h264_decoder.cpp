#include "engine/decode/h264/h264_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace vireo::h264 {

namespace {

constexpr size_t kStagingSlack = 10240;
constexpr size_t kPcmBytes = 19200;
constexpr uint32_t kMaxRecordLength = 0x200000;
// Bounds the collecting loop against a core that never stops answering "picture
// delivered". A record of under 2 MB cannot carry this many pictures (each needs a
// slice of its own), so real input never reaches it.
constexpr int kMaxPicturesPerCall = 65536;

inline uint16_t Le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

int32_t MacroblocksFor(int32_t pixels) {
    return (pixels + 15) / 16;
}

template <typename T>
std::unique_ptr<T[]> Allocate(size_t n) {
    return std::unique_ptr<T[]>(new (std::nothrow) T[n]);
}

void CopyPlane(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height, int32_t stride) {
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(dst, src, static_cast<size_t>(width));
        dst += width;
        src += stride;
    }
}

}  // namespace

bool ParseUserDataBlock(const uint8_t *block, int32_t size, OverlayText *out) {
    if (!block || size < 6 || size > 254) return false;
    // Recorders' KVST user data shares the payload type; it is never an overlay text.
    if (std::memcmp(block, "KVST", 4) == 0) return false;
    const uint16_t textLength = Le16(block + 4);
    if (textLength >= 248) return false;
    // A length beyond the block would read past it; the block's own bytes are all there is.
    const size_t n = std::min<size_t>(textLength, static_cast<size_t>(size) - 6);
    std::memset(out->text, 0, sizeof out->text);
    std::memcpy(out->text, block + 6, n);
    out->x = Le16(block);
    out->y = Le16(block + 2);
    return true;
}

std::unique_ptr<CLS_H264Decoder> CLS_H264Decoder::Build(const CoreBinding &core, DecodeSizeRecord size,
                                                        int32_t referenceFrames, bool wholeStream) {
    // Sizes beyond any level the core accepts only risk overflowing the buffer arithmetic.
    if (size.width <= 0 || size.height <= 0 || size.width > 16384 || size.height > 16384) return nullptr;
    std::unique_ptr<CLS_H264Decoder> d(new (std::nothrow) CLS_H264Decoder(core));
    if (!d) return nullptr;

    CoreAttributes &a = d->m_Attributes;
    a.word[2] = MacroblocksFor(size.width);
    a.word[3] = MacroblocksFor(size.height);
    a.word[4] = referenceFrames;
    // Playing: the core deinterlaces field pairs with the kit (bit 4); a core that
    // hands fields over still gets them combined here (TakeField). Decoding a whole
    // stream to a file: field pairs as coded, both fields interleaved.
    a.word[5] = kCoreModeDeinterlace | (wholeStream ? (kCoreModeWholeStream | kCoreModeWeaveFields) : 0);
    if (core.create(a, &d->m_pCore) != 0 || !d->m_pCore) {
        d->m_pCore = nullptr;
        return nullptr;
    }

    const size_t pixels = static_cast<size_t>(size.width) * static_cast<size_t>(size.height);
    d->m_StagingSize = pixels * 3 / 2 + kStagingSlack;
    d->m_PictureCapacity = pixels * 3 / 2;
    d->m_DeinterlaceCapacity = 2 * pixels;
    d->m_pStaging = Allocate<uint8_t>(d->m_StagingSize);
    d->m_pPicture = Allocate<uint8_t>(d->m_PictureCapacity);
    d->m_pPcm = Allocate<int16_t>(kPcmBytes / sizeof(int16_t));
    d->m_pDeinterlace = Allocate<uint8_t>(d->m_DeinterlaceCapacity);
    // The destructor frees whatever was made, the core instance included.
    if (!d->m_pStaging || !d->m_pPicture || !d->m_pPcm || !d->m_pDeinterlace) return nullptr;
    return d;
}

CLS_H264Decoder::~CLS_H264Decoder() {
    if (m_pCore) m_Core.destroy(m_pCore);
    if (m_bDeinterlaceStarted) HI_ReleaseDeinterlace(m_hDeinterlace);
}

void CLS_H264Decoder::ClearBuf() {
    std::memset(m_pStaging.get(), 0, m_StagingSize);
    m_StagedLength = 0;
}

int CLS_H264Decoder::Decode(const uint8_t *frame, int32_t length, DecOut *out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    if (!frame || length < static_cast<int32_t>(sizeof m_FrameHeader)) return -1;
    std::memcpy(m_FrameHeader, frame, sizeof m_FrameHeader);

    const uint32_t frameLength = Le32(m_FrameHeader + 4);
    const uint32_t videoLength = Le32(m_FrameHeader + 20);
    if (frameLength > static_cast<uint32_t>(length) || frameLength >= kMaxRecordLength) return -1;
    if (videoLength > m_StagingSize) return -1;
    // The header may claim more video than the record carries: never read past the caller's bytes.
    if (sizeof m_FrameHeader + videoLength > static_cast<size_t>(length)) return -1;

    std::memcpy(m_pStaging.get(), frame + sizeof m_FrameHeader, videoLength);
    m_StagedLength = videoLength;

    const bool tookLast = CollectPictures(m_pStaging.get(), static_cast<int32_t>(m_StagedLength), 0, out, nullptr);

    m_PcmLength = DecodeFrameAudio(m_Audio, frame, length, m_pPcm.get());

    FillDecOut(out, tookLast);
    return tookLast ? 0 : -1;
}

int CLS_H264Decoder::FeedStream(const uint8_t *data, int32_t length, bool flush, const PictureSink &sink) {
    if (length > 0 && data) CollectPictures(data, length, 0, nullptr, &sink);
    if (flush) CollectPictures(nullptr, 0, kCoreFlagFlush, nullptr, &sink);
    return 0;
}

int CLS_H264Decoder::Flush(DecOut *out, const std::function<void()> &each) {
    std::memset(out, 0, sizeof *out);
    int taken = 0;
    const PictureSink sink = [&](const TakenPicture &) {
        ++taken;
        if (each) each();
    };
    CollectPictures(nullptr, 0, kCoreFlagFlush, out, &sink);
    return taken;
}

bool CLS_H264Decoder::CollectPictures(const uint8_t *data, int32_t length, int32_t flags, DecOut *out,
                                      const PictureSink *sink) {
    m_LastCorePicture = CorePicture{};
    int r = m_Core.decodeFrame(m_pCore, data, length, 0, &m_LastCorePicture, flags);
    bool tookLast = false;
    for (int n = 0; r != kCoreNeedMore && r != kCoreDrained && r != kCoreBadArgs && n < kMaxPicturesPerCall; ++n) {
        tookLast = r == kCoreOk && m_LastCorePicture.error == 0 && TakePicture(m_LastCorePicture);
        if (out) FillDecOut(out, tookLast);
        if (tookLast) {
            ParseUserDataBlock(m_LastCorePicture.userData, m_LastCorePicture.userDataSize, &m_Overlay);
            if (sink && *sink) (*sink)(m_LastTaken);
        }
        // Further pictures may already be complete inside the core.
        m_LastCorePicture = CorePicture{};
        r = m_Core.decodeFrame(m_pCore, nullptr, 0, 0, &m_LastCorePicture, flags);
    }
    return tookLast;
}

bool CLS_H264Decoder::TakePicture(const CorePicture &pic) {
    if (pic.structure == 1 || pic.structure == 2) return TakeField(pic);
    if (pic.structure != 0 || !pic.plane[0] || !pic.plane[1] || !pic.plane[2]) return false;
    const int32_t w = pic.width, h = pic.height;
    if (w <= 0 || h <= 0 || pic.strideY < w || pic.strideC < w / 2) return false;
    const size_t lumaSize = static_cast<size_t>(w) * static_cast<size_t>(h);
    const size_t chromaSize = static_cast<size_t>(w / 2) * static_cast<size_t>(h / 2);
    if (lumaSize + 2 * chromaSize > m_PictureCapacity) return false;

    uint8_t *dst = m_pPicture.get();
    CopyPlane(dst, pic.plane[0], w, h, pic.strideY);
    CopyPlane(dst + lumaSize, pic.plane[1], w / 2, h / 2, pic.strideC);
    CopyPlane(dst + lumaSize + chromaSize, pic.plane[2], w / 2, h / 2, pic.strideC);
    m_LastTaken = TakenPicture{
        dst, static_cast<int32_t>(lumaSize * 3 / 2), w, h, pic.cropLeft, pic.cropRight, pic.cropTop, pic.cropBottom};
    return true;
}

bool CLS_H264Decoder::TakeField(const CorePicture &pic) {
    const int32_t w = pic.width, h = pic.height;  // one field
    if (!pic.plane[0] || !pic.plane[1] || !pic.plane[2] || w <= 0 || h <= 0) return false;
    const size_t fieldPixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (3 * fieldPixels > m_DeinterlaceCapacity || 3 * fieldPixels > m_PictureCapacity) return false;

    const HI_DEINTERLACE_PARAM param{w, h, pic.strideY, pic.strideC, w, w / 2};
    if (m_bDeinterlaceStarted && std::memcmp(&param, &m_DeinterlaceParam, sizeof param) != 0) {
        // The field size changed under a running kit: its state no longer fits.
        HI_ReleaseDeinterlace(m_hDeinterlace);
        m_hDeinterlace = nullptr;
        m_bDeinterlaceStarted = false;
    }
    if (!m_bDeinterlaceStarted) {
        if (HI_InitDeinterlace(&m_hDeinterlace, param) != HI_DEINTERLACE_OK) return false;
        m_bDeinterlaceStarted = true;
        m_DeinterlaceParam = param;
    }
    uint8_t *base = m_pDeinterlace.get();
    m_DeinterlacePlanes = HI_DEINTERLACE_PLANES{base, base + 2 * fieldPixels, base + 2 * fieldPixels + fieldPixels / 2};
    if (HI_Deinterlace(m_hDeinterlace, m_DeinterlacePlanes, pic.plane[0], pic.plane[1], pic.plane[2], pic.structure) !=
        HI_DEINTERLACE_OK)
        return false;
    if (pic.structure != 2) return false;

    std::memcpy(m_pPicture.get(), base, 3 * fieldPixels);
    // Size and picture are a whole frame; so is the height handed out.
    m_LastTaken = TakenPicture{
        m_pPicture.get(), static_cast<int32_t>(3 * fieldPixels), w, 2 * h, pic.cropLeft, pic.cropRight, pic.cropTop,
        pic.cropBottom};
    return true;
}

void CLS_H264Decoder::FillDecOut(DecOut *out, bool withPicture) const {
    if (withPicture) {
        out->picture = m_pPicture.get();
        out->pictureSize = m_LastTaken.size;
        out->width = m_LastTaken.width;
        out->height = m_LastTaken.height;
        out->reserved0 = 0;
    }
    out->timestamp = Le32(m_FrameHeader + 16);
    out->pcm = m_pPcm.get();
    out->pcmLength = m_PcmLength;
    std::memcpy(out->text3, m_Overlay.text, sizeof out->text3);
    out->text3X = m_Overlay.x;
    out->text3Y = m_Overlay.y;
}

}  // namespace vireo::h264
