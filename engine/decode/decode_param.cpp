/*
 * Sets up, re-creates, flushes and releases one player's decoder instance through the entry points
 * the manager has bound to its index. InitialDecodeParam fills the index and handle in the
 * player's state, and the later calls work from that pair. A negative handle marks that there is
 * no instance to work on.
 */
#include "engine/decode/decode_param.h"

#include <algorithm>
#include <new>

#include "engine/core/file_format.h"
#include "engine/core/frame_interval.h"
#include "engine/decode/h264/module_internal.h"
#include "platform/log.h"

namespace vireo {

size_t FrameBufferSizeFor(int width) {
    if (width >= 2000) return 0xA00000;
    if (width >= 1440) return 0x400000;
    return 0x200000;
}

DecodeSizeRecord DecodeSizeFor(int width, int height) {
    if (width < 352 && height < 288) return {352, 288};
    // H.264 codes whole macroblocks of 16 lines: 1080 lines are 67.5 rows, so the size is raised
    // to 68 rows, 1088 lines.
    if (height == 1080) return {width, 1088};
    return {width, height};
}

bool InitialDecodeParam(const CLS_Decoder &manager, const DecodeSetup &setup, PlayerDecodeState &state,
                        std::vector<uint8_t> *frameBuffer) {
    static const uint8_t kNoTitle[36] = {};
    state.m_iDecoderIndex = DecoderIndexFor(setup.headerMode, setup.idText36 ? setup.idText36 : kNoTitle);
    if (!manager.IsDecoderOK(state.m_iDecoderIndex)) {
        EngineLog("[CLS_Player::InitialDecodeParam] [IsDecoderOK] failed\n");
        return false;
    }
    state.m_iFrameInterval = NominalFrameInterval(setup.frameRate);

    if (frameBuffer) {
        try {
            frameBuffer->assign(FrameBufferSizeFor(setup.width), 0);
        } catch (const std::bad_alloc &) {
            EngineLog("[CLS_Player::InitialDecodeParam] [malloc] failed\n");
            return false;
        }
    }

    const DecoderBinding &b = manager.Binding(state.m_iDecoderIndex);
    if (b.entries.Create(&state.m_iDecoderHandle, DecodeSizeFor(setup.width, setup.height)) != 0) {
        // Swapping with an empty vector gives the memory back at once, where clear() would keep
        // the capacity of several megabytes.
        if (frameBuffer) std::vector<uint8_t>().swap(*frameBuffer);
        EngineLog("[CLS_Player::InitialDecodeParam] [Create decoder] failed - 2\n");
        return false;
    }
    return true;
}

int RecreateDecoder(const CLS_Decoder &manager, int index, int32_t *handle, int width, int height) {
    // The cast turns a negative index into a huge number, so one comparison refuses both ends: -1
    // becomes 4294967295 with a 32-bit int.
    if (static_cast<unsigned>(index) >= kDecoderIndexCount) return -1;
    const DecoderBinding &b = manager.Binding(index);
    if (b.entries.Release) b.entries.Release(*handle);
    *handle = -1;
    return b.entries.Create(handle, DecodeSizeRecord{width, height});
}

int FlushDecoder(const CLS_Decoder &manager, PlayerDecodeState &state, const std::function<void()> &each) {
    if (static_cast<unsigned>(state.m_iDecoderIndex) >= kDecoderIndexCount || state.m_iDecoderHandle < 0) return 0;
    const DecoderBinding &b = manager.Binding(state.m_iDecoderIndex);
    // The Decode pointer tells whose handle this is. A handle made by another module means nothing
    // to the h264 functions, so it must not reach them.
    if (!b.loaded || b.entries.Decode != BuiltInDecoderModule().Decode) return 0;
    // A negative result counts as no pictures, so callers can use the return value as a count.
    return std::max(h264::Flush(state.m_iDecoderHandle, &state.m_DecOut, each), 0);
}

bool DecoderOutputsInDecodingOrder(const CLS_Decoder &manager, const PlayerDecodeState &state) {
    if (static_cast<unsigned>(state.m_iDecoderIndex) >= kDecoderIndexCount || state.m_iDecoderHandle < 0) return false;
    const DecoderBinding &b = manager.Binding(state.m_iDecoderIndex);
    if (!b.loaded || b.entries.Decode != BuiltInDecoderModule().Decode) return false;
    return h264::OutputsInDecodingOrder(state.m_iDecoderHandle);
}

void ReleaseDecoder(const CLS_Decoder &manager, PlayerDecodeState &state) {
    if (static_cast<unsigned>(state.m_iDecoderIndex) < kDecoderIndexCount && state.m_iDecoderHandle >= 0) {
        const DecoderBinding &b = manager.Binding(state.m_iDecoderIndex);
        if (b.entries.Release) b.entries.Release(state.m_iDecoderHandle);
    }
    // Set even when there was nothing to release. Being negative, it makes a second release or a
    // late flush do nothing.
    state.m_iDecoderHandle = -2;
}

}  // namespace vireo
