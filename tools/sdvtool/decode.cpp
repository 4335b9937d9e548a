// sdvtool decode: runs a recording (.sdv) or an H.264 Annex B stream through the
// built-in decoder module and writes every picture it delivers as planar I420.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/decode/decode_param.h"
#include "engine/decode/decoder_manager.h"
#include "engine/decode/h264/module_internal.h"
#include "tools/sdvtool/commands.h"

namespace sdvtool {

namespace {

using FilePtr = std::unique_ptr<FILE, int (*)(FILE *)>;

// Annex B input goes to the core in pieces of this size, as a network feed would.
constexpr size_t kStreamChunk = 4096;
// The size probe looks this far into an Annex B stream for its first SPS.
constexpr size_t kProbeWindow = 1 << 20;

class PictureWriter {
public:
    PictureWriter(FILE *out, bool crop) : out_(out), crop_(crop) {}

    bool Write(const uint8_t *data, int32_t width, int32_t height, const vireo::h264::TakenPicture &cropInfo) {
        int left = 0, right = 0, top = 0, bottom = 0;
        if (crop_) {
            // The reference checksums keep every plane 32-byte aligned: a left
            // crop is applied only in whole steps of 64 luma (32 chroma) pixels,
            // the rest of it stays in the picture.
            left = cropInfo.cropLeft & ~63;
            right = cropInfo.cropRight;
            top = cropInfo.cropTop;
            bottom = cropInfo.cropBottom;
        }
        const int w = width - left - right, h = height - top - bottom;
        if (w <= 0 || h <= 0) return false;
        const uint8_t *y = data;
        const uint8_t *cb = y + static_cast<size_t>(width) * height;
        const uint8_t *cr = cb + static_cast<size_t>(width / 2) * (height / 2);
        bool ok = WritePlane(y + static_cast<size_t>(top) * width + left, width, w, h);
        const size_t chromaOffset = static_cast<size_t>(top / 2) * (width / 2) + left / 2;
        ok = ok && WritePlane(cb + chromaOffset, width / 2, w / 2, h / 2);
        ok = ok && WritePlane(cr + chromaOffset, width / 2, w / 2, h / 2);
        if (ok) {
            ++pictures_;
            lastWidth_ = w;
            lastHeight_ = h;
        }
        return ok;
    }
    bool Write(const vireo::h264::TakenPicture &p) { return Write(p.data, p.width, p.height, p); }

    int pictures() const { return pictures_; }
    int lastWidth() const { return lastWidth_; }
    int lastHeight() const { return lastHeight_; }
    bool failed() const { return failed_; }

private:
    bool WritePlane(const uint8_t *src, int stride, int w, int h) {
        for (int row = 0; row < h; ++row) {
            if (std::fwrite(src + static_cast<size_t>(row) * stride, 1, static_cast<size_t>(w), out_) !=
                static_cast<size_t>(w)) {
                failed_ = true;
                return false;
            }
        }
        return true;
    }

    FILE *out_;
    bool crop_;
    bool failed_ = false;
    int pictures_ = 0;
    int lastWidth_ = 0, lastHeight_ = 0;
};

bool IsRecording(FILE *in) {
    uint8_t head[vireo::kFileHeaderSize + vireo::kFrameHeaderSize];
    const size_t n = std::fread(head, 1, sizeof head, in);
    std::rewind(in);
    if (n < sizeof head) return false;
    const int mode = vireo::Le16(head + 6);
    return (mode == 21 || mode == 22) &&
           vireo::IsValidFrameHeader(head + vireo::kFileHeaderSize, vireo::kFrameHeaderSize, mode);
}

int DecodeAnnexB(FILE *in, PictureWriter &writer) {
    std::vector<uint8_t> head(kProbeWindow);
    head.resize(std::fread(head.data(), 1, head.size(), in));
    std::rewind(in);
    vireo::ProbedSize size;
    if (!vireo::PictureSizeProbe(head.data(), head.size(), &size)) size = {1920, 1088};

    if (::Initial() != 0) return 1;
    int32_t handle = -1;
    // Streams from elsewhere may use up to 16 reference frames; recordings made for
    // the engine keep the module's own limit.
    // A whole stream is decoded: pictures may wait for the standard's order.
    if (vireo::h264::CreateWithReferenceFrames(&handle, size.width, size.height, 16, true) != 0) {
        std::fprintf(stderr, "sdvtool decode: cannot create a %dx%d decoder\n", size.width, size.height);
        ::Cleanup();
        return 1;
    }
    const vireo::h264::PictureSink sink = [&writer](const vireo::h264::TakenPicture &p) { writer.Write(p); };
    std::vector<uint8_t> chunk(kStreamChunk);
    size_t n;
    while (!writer.failed() && (n = std::fread(chunk.data(), 1, chunk.size(), in)) > 0)
        vireo::h264::FeedStream(handle, chunk.data(), static_cast<int32_t>(n), false, sink);
    // The last NAL unit waits for a start code that never comes: ask the core for everything it holds.
    vireo::h264::FeedStream(handle, nullptr, 0, true, sink);
    ::Release(handle);
    ::Cleanup();
    return writer.failed() ? 1 : 0;
}

// Plays the recording's frames through the decoder the way a file player does:
// decoder index from the header, size probe on key frames, one Decode per frame record.
int DecodeRecording(FILE *in, PictureWriter &writer) {
    uint8_t raw[vireo::kFileHeaderSize];
    if (std::fread(raw, 1, sizeof raw, in) != sizeof raw) return 1;
    const vireo::FileHeader header = vireo::ParseFileHeader(raw);
    const int mode = header.headerMode;

    vireo::CLS_Decoder manager;
    if (manager.LoadDll() != 0 || manager.Initial() != 0) return 1;
    vireo::DecodeSetup setup;
    setup.headerMode = mode;
    setup.idText36 = header.idText;
    setup.frameRate = header.frameRate;
    setup.width = header.width;
    setup.height = header.height;
    vireo::PlayerDecodeState state;
    std::vector<uint8_t> frame;
    if (!vireo::InitialDecodeParam(manager, setup, state, &frame)) {
        std::fprintf(stderr, "sdvtool decode: no decoder for this recording\n");
        return 1;
    }
    const vireo::DecoderBinding &decoder = manager.Binding(state.m_iDecoderIndex);
    int width = header.width, height = header.height;

    auto writeOut = [&](const DecOut &out) {
        if (out.pictureSize <= 0) return;
        vireo::h264::TakenPicture info;
        vireo::h264::LastTakenPicture(state.m_iDecoderHandle, &info);
        writer.Write(out.picture, out.width, out.height, info);
    };

    for (;;) {
        uint8_t fh[vireo::kFrameHeaderSize];
        if (std::fread(fh, 1, sizeof fh, in) != sizeof fh) break;
        if (!vireo::IsValidFrameHeader(fh, sizeof fh, mode)) break;  // end of frames (mark trailer or damage)
        const uint32_t length = vireo::FrameLength(fh, mode);
        if (frame.size() < length) frame.resize(length);
        std::memcpy(frame.data(), fh, sizeof fh);
        if (std::fread(frame.data() + sizeof fh, 1, length - sizeof fh, in) != length - sizeof fh) break;
        const vireo::FrameHeader h = vireo::ParseFrameHeader(frame.data());
        if (vireo::IsEnciphered(h.flags)) continue;  // unreadable without the key

        if ((mode == 21 || mode == 22) && h.frameType == 0) {
            vireo::ProbedSize probed;
            if (vireo::PictureSizeProbe(frame.data() + sizeof fh, h.videoLength, &probed) &&
                (probed.width != width || probed.height != height)) {
                vireo::RecreateDecoder(manager, state.m_iDecoderIndex, &state.m_iDecoderHandle, probed.width,
                                       probed.height);
                width = probed.width;
                height = probed.height;
            }
        }
        std::memset(&state.m_DecOut, 0, sizeof state.m_DecOut);
        decoder.entries.Decode(state.m_iDecoderHandle, frame.data(), static_cast<int32_t>(length), &state.m_DecOut);
        writeOut(state.m_DecOut);
        if (writer.failed()) break;
    }
    // The last frame's last slice is still pending inside the core.
    vireo::h264::FeedStream(state.m_iDecoderHandle, nullptr, 0, true,
                            [&writer](const vireo::h264::TakenPicture &p) { writer.Write(p); });
    vireo::ReleaseDecoder(manager, state);
    return writer.failed() ? 1 : 0;
}

}  // namespace

int CmdDecode(int argc, char **argv) {
    const char *input = nullptr;
    const char *output = nullptr;
    bool crop = false;
    for (int i = 0; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-o") && i + 1 < argc)
            output = argv[++i];
        else if (!std::strcmp(argv[i], "--crop"))
            crop = true;
        else if (!input && argv[i][0] != '-')
            input = argv[i];
        else {
            std::fprintf(stderr, "sdvtool decode: unexpected argument '%s'\n", argv[i]);
            return 2;
        }
    }
    if (!input || !output) {
        std::fprintf(stderr, "usage: sdvtool decode INPUT -o OUT.yuv [--crop]\n");
        return 2;
    }
    FilePtr in(std::fopen(input, "rb"), std::fclose);
    if (!in) {
        std::fprintf(stderr, "sdvtool decode: cannot open %s\n", input);
        return 1;
    }
    FilePtr out(std::fopen(output, "wb"), std::fclose);
    if (!out) {
        std::fprintf(stderr, "sdvtool decode: cannot write %s\n", output);
        return 1;
    }
    PictureWriter writer(out.get(), crop);
    const int rc = IsRecording(in.get()) ? DecodeRecording(in.get(), writer) : DecodeAnnexB(in.get(), writer);
    if (std::fflush(out.get()) != 0) return 1;
    std::fprintf(stderr, "%d pictures, %dx%d\n", writer.pictures(), writer.lastWidth(), writer.lastHeight());
    return rc;
}

}  // namespace sdvtool
