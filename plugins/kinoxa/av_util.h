// Owning handles for the FFmpeg objects the library uses, so that every exit
// path releases them.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libswresample/swresample.h>
}

namespace kinoxa {

// The release calls that take a pointer's address also set that pointer to null. Here that is only
// the operator's own parameter; the unique_ptr has already given the object up.
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct CodecContextFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
// Closes the file as well as freeing the context, so this handle suits contexts from
// avformat_open_input only, not an output's context.
struct InputFree {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
// av_parser_close takes the pointer itself, so no address is passed, as with the audio FIFO below.
struct ParserFree {
    void operator()(AVCodecParserContext *p) const { av_parser_close(p); }
};
struct BsfFree {
    void operator()(AVBSFContext *b) const { av_bsf_free(&b); }
};
struct SwrFree {
    void operator()(SwrContext *s) const { swr_free(&s); }
};
struct FifoFree {
    void operator()(AVAudioFifo *f) const { av_audio_fifo_free(f); }
};

using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using InputPtr = std::unique_ptr<AVFormatContext, InputFree>;
using ParserPtr = std::unique_ptr<AVCodecParserContext, ParserFree>;
using BsfPtr = std::unique_ptr<AVBSFContext, BsfFree>;
using SwrPtr = std::unique_ptr<SwrContext, SwrFree>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoFree>;

// The handle is empty when memory runs out, so callers must test it, as MediaRemux::Run does.
inline PacketPtr NewPacket() {
    return PacketPtr(av_packet_alloc());
}
inline FramePtr NewFrame() {
    return FramePtr(av_frame_alloc());
}

// FFmpeg's text for an error code.
inline std::string AvError(int code) {
    // av_strerror writes a generic text even for a code it does not know.
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace kinoxa
