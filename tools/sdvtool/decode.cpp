// sdvtool decode: runs a recording (.sdv) through a decode-only player, or an
// H.264 Annex B stream through the built-in decoder module, and writes every
// picture as planar I420.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/decode/decode_param.h"
#include "engine/decode/decoder_manager.h"
#include "engine/decode/h264/module_internal.h"
#include "engine/stream/special_players.h"
#include "tools/sdvtool/commands.h"
#include "tools/sdvtool/key_option.h"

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
        // Whole rows lie back to back: one write instead of one per row.
        if (w == stride) {
            const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h);
            if (std::fwrite(src, 1, bytes, out_) != bytes) failed_ = true;
            return !failed_;
        }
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

int32_t WritePicture(int32_t slot, const uint8_t *data, int32_t, const VQ_DEC_FRAME_INFO *info, void *user) {
    if (info->kind != 1) return 0;
    vireo::h264::TakenPicture crop;
    if (vireo::CLS_Player *p = vireo::PlayerOf(slot)) vireo::h264::LastTakenPicture(p->m_Dec.m_iDecoderHandle, &crop);
    static_cast<PictureWriter *>(user)->Write(data, info->width, info->height, crop);
    return 0;
}

// Raised when the recording is enciphered and the key is missing or does not fit.
std::atomic<uint32_t> g_keyEvent{0};
int32_t OnKeyEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_NEED_DECRYPT_KEY || code == LPARAM_DECRYPT_KEY_FAILED) g_keyEvent = code;
    return 0;
}

// A decode-only player decodes the recording as fast as the decoder allows, the
// way any program would through the interface; its pictures come to the
// decoded-frame callback.
int DecodeRecording(const char *path, PictureWriter &writer, const KeyOption &key) {
    if (VQ_CreateSystem() != 0) {
        std::fprintf(stderr, "sdvtool decode: the engine did not start\n");
        return 1;
    }
    // The callback is in place before the first frame is decoded.
    const int id = vireo::Inner_CreatePlayerForSpecialNeeds(
        0, path, static_cast<int32_t>(std::strlen(path)), [&writer, &key](int32_t slot) {
            VQ_SetDecCallBack(slot, WritePicture, &writer);
            VQ_RegisterCommonEventCallBack_V4(slot, OnKeyEvent, nullptr);
            if (key.Given()) VQ_SetVideoDecryptKey(slot, key.Key().data(), static_cast<int32_t>(key.Key().size()));
        });
    if (id < 0) {
        std::fprintf(stderr, "sdvtool decode: the engine does not play %s (error %d; VIREO_LOG=stderr says why)\n",
                     path, id);
        VQ_DeleteSystem();
        return 1;
    }
    // The player ends its thread at the end of the file, after the pictures the
    // decoder still held.
    vireo::CLS_Player *p = vireo::PlayerOf(id);
    // Without the right key it rests on the first enciphered frame instead.
    while (!p->m_bExited && g_keyEvent == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    VQ_DeletePlayer(id);
    VQ_DeleteSystem();
    if (const uint32_t k = g_keyEvent; k != 0) {
        std::fprintf(stderr, "sdvtool decode: %s\n", KeyEventText(k));
        return 1;
    }
    return writer.failed() ? 1 : 0;
}

}  // namespace

int CmdDecode(int argc, char **argv) {
    const char *input = nullptr;
    const char *output = nullptr;
    bool crop = false;
    KeyOption keyOption;
    for (int i = 0; i < argc; ++i) {
        std::string keyError;
        if (keyOption.Parse(argc, argv, &i, &keyError)) {
            if (keyError.empty()) continue;
            std::fprintf(stderr, "sdvtool decode: %s\n", keyError.c_str());
            return 2;
        }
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
        std::fprintf(stderr, "usage: sdvtool decode INPUT -o OUT.yuv [--crop] [--key-file FILE | --key PASS]\n%s",
                     kKeyOptionUsage);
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
    const auto start = std::chrono::steady_clock::now();
    const bool recording = IsRecording(in.get());
    if (recording) in.reset();
    const int rc = recording ? DecodeRecording(input, writer, keyOption) : DecodeAnnexB(in.get(), writer);
    if (std::fflush(out.get()) != 0) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "%d pictures, %dx%d, %.1f pictures per second\n", writer.pictures(), writer.lastWidth(),
                 writer.lastHeight(), seconds > 0 ? writer.pictures() / seconds : 0.0);
    return rc;
}

}  // namespace sdvtool
