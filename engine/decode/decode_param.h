// The player's side of decoding: choosing a decoder index, creating the
// player's decoder instance, and re-creating it when a key frame announces a
// new picture size. The player object keeps the state; these functions work on
// the pieces of it they need, so file and stream players share them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/decode/decoder_manager.h"
#include "vireo/h264module.h"

namespace vireo {

// What InitialDecodeParam reads from the player's file or stream header.
struct DecodeSetup {
    int headerMode = 0;
    const uint8_t *idText36 = nullptr;  // the header's 36-byte title field
    uint16_t frameRate = 0;
    int width = 0;
    int height = 0;
};

// Per-player decoding state.
struct PlayerDecodeState {
    int m_iDecoderIndex = -1;
    int32_t m_iDecoderHandle = -1;  // -1 not created, -2 released
    int m_iFrameInterval = 40;      // nominal frame period in ms
    DecOut m_DecOut{};
};

// Growable frame buffer size of file players: 10 MB from width 2000, 4 MB from 1440, else 2 MB.
size_t FrameBufferSizeFor(int width);
// Size a player's decoder is created for: at least 352 x 288, and 1080 lines become 1088.
DecodeSizeRecord DecodeSizeFor(int width, int height);

// Chooses the decoder index, checks it, sets the frame period, sizes the frame
// buffer and creates the decoder instance. Players that keep a growable frame
// buffer pass it in `frameBuffer`; stream players take theirs from the buffer
// pool and pass null. False (logged) on any failure.
bool InitialDecodeParam(const CLS_Decoder &manager, const DecodeSetup &setup, PlayerDecodeState &state,
                        std::vector<uint8_t> *frameBuffer);

// Releases the instance behind *handle and creates a new one of exactly the
// given size through the index's Create. Returns Create's result; *handle stays
// -1 when it failed.
int RecreateDecoder(const CLS_Decoder &manager, int index, int32_t *handle, int width, int height);

// At the end of a file: asks the player's decoder for the pictures it still
// holds (the last frame's last slice waits for a start code that never comes).
// Each goes into state.m_DecOut in turn and `each` runs. The exported module
// interface has no such call, so only the built-in module is asked; with any
// other nothing happens. Returns the number of pictures.
int FlushDecoder(const CLS_Decoder &manager, PlayerDecodeState &state, const std::function<void()> &each);

// True when the player's decoder is the built-in module and its stream leaves in
// decoding order (see h264::OutputsInDecodingOrder); other modules say nothing.
bool DecoderOutputsInDecodingOrder(const CLS_Decoder &manager, const PlayerDecodeState &state);

// Releases the player's decoder (handle becomes -2).
void ReleaseDecoder(const CLS_Decoder &manager, PlayerDecodeState &state);

// Picture size announced by the first sequence parameter set in a key frame's
// video payload: macroblock-aligned, cropping not applied. False when there is
// no complete SPS or it cannot be parsed.
struct ProbedSize {
    int width = 0;
    int height = 0;
};
bool PictureSizeProbe(const uint8_t *video, size_t length, ProbedSize *out);

}  // namespace vireo
