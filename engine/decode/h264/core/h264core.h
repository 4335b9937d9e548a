// H264Core: our own H.264 decoder. This header is the whole surface the
// module layer (CLS_H264Decoder) sees: create, destroy and decode-frame.
#pragma once

#include <cstdint>

namespace vireo::h264 {

// Eight 32-bit words handed to CoreCreate.
//  [2] width in macroblocks (below 2 or above 352: 120)
//  [3] height in macroblocks (below 6 or above 256: 68)
//  [4] reference frame count (0: 4, above 16: 16)
//  [5] work mode bits (0x01: a whole stream is decoded, so pictures may wait for
//      the standard's order at no cost; 0x02: field pairs are delivered as one
//      frame of both fields interleaved, as coded; 0x10: field pairs are
//      deinterlaced inside the core; 0x20: worker threads, never set by the module).
//      Without 0x02 or 0x10 a field pair is delivered as two pictures: the top
//      field (structure 1), then the bottom field (structure 2), whatever order
//      they were coded in. Frames (MBAFF included) are always delivered as frames.
//  [0], [1], [6], [7] not read
struct CoreAttributes {
    int32_t word[8];
};

// One picture delivered by CoreDecodeFrame. Planes belong to the core and stay
// valid until the next call on the same instance.
struct CorePicture {
    uint8_t *plane[3];                                 // Y, Cb, Cr; null when no picture
    int32_t width;                                     // pixels (coded width, before cropping)
    int32_t height;                                    // pixels (coded height of this picture/field)
    int32_t strideY;                                   // luma row stride in bytes
    int32_t strideC;                                   // chroma row stride in bytes
    int32_t structure;                                 // 0 frame, 1 top field, 2 bottom field (completes a pair)
    int32_t error;                                     // nonzero: picture could not be decoded cleanly
    const uint8_t *userData;                           // latest SEI payload type 240 block of the stream, or null
    int32_t userDataSize;                              // its size in bytes (the SEI payload size byte)
    int32_t cropLeft, cropRight, cropTop, cropBottom;  // in luma pixels
    int64_t pts;
    int32_t pictureNumber;
    int32_t bufferIndex;
};

class H264Core;

enum : int {
    kCoreOk = 0,         // a picture was delivered
    kCoreNeedMore = -1,  // all input used, no picture ready
    kCoreDrained = -2,   // flush requested and nothing left
    kCoreBadArgs = -3,   // instance or output record missing
};

enum : int {
    kCoreModeWholeStream = 0x01,  // work mode bit 0: see CoreAttributes
    kCoreModeWeaveFields = 0x02,  // bit 1
    kCoreModeDeinterlace = 0x10,  // bit 4
};

enum : int {
    kCoreFlagFlush = 1,  // flags bit 0: input ends here, deliver what is held
};

// Returns 0 and sets *out, or a negative value (bad attributes, no memory,
// processor unsupported).
int CoreCreate(const CoreAttributes &attrs, H264Core **out);
void CoreDestroy(H264Core *core);

// Feeds len bytes of Annex B byte stream (may be 0 / null to collect pictures
// the core can already deliver) and delivers at most one picture into *pic.
int CoreDecodeFrame(H264Core *core, const uint8_t *data, int32_t len, int64_t pts, CorePicture *pic, int32_t flags);

// True when the active sequence is progressive and cannot reorder, so that each
// picture leaves in decoding order with no delay that depends on earlier input.
bool CoreOutputsInDecodingOrder(const H264Core *core);

}  // namespace vireo::h264
