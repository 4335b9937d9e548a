// Shared pieces of the stream player tests: an engine with the stand-in decoder
// module, stream bytes made by the recording builder, and waiting helpers.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/stream_state.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/poll_until.h"
#include "vireo/vireo.h"

namespace vireo::test {

inline bool WaitFor(const std::function<bool()> &done, int ms = 5000) {
    return test::PollUntil(done, ms, 2);
}

// The 88-byte header and the frames behind it.
struct StreamBytes {
    std::vector<uint8_t> header;
    std::vector<uint8_t> body;
};
inline StreamBytes Split(RecordingBuilder &b) {
    std::vector<uint8_t> all = b.Bytes();
    StreamBytes s;
    s.header.assign(all.begin(), all.begin() + kFileHeaderSize);
    s.body.assign(all.begin() + kFileHeaderSize, all.end());
    return s;
}
// One frame's bytes (header included), as the builder writes it.
inline std::vector<uint8_t> OneFrame(uint32_t number, uint8_t type, uint32_t timestamp = 1000,
                                     uint32_t videoLength = 100) {
    RecordingBuilder b;
    b.Frame(number, type, timestamp, videoLength);
    return Split(b).body;
}

// Pushes the bytes in one call; the fill code.
inline int32_t Push(int id, const std::vector<uint8_t> &bytes) {
    return VQ_PutStreamToPlayer(id, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Frame numbers seen by the decoded-frame callback, in order.
struct Seen {
    std::mutex lock;
    std::vector<uint32_t> frames;
    std::vector<uint32_t> Get() {
        std::lock_guard<std::mutex> g(lock);
        return frames;
    }
    size_t Size() {
        std::lock_guard<std::mutex> g(lock);
        return frames.size();
    }
};
inline Seen &SeenFrames() {
    static Seen s;
    return s;
}
inline int32_t RecordFrameNumber(int32_t, const uint8_t *data, int32_t, const VQ_DEC_FRAME_INFO *info, void *) {
    if (info->kind == 1) {
        std::lock_guard<std::mutex> g(SeenFrames().lock);
        SeenFrames().frames.push_back(Le32(data));
    }
    return 0;
}

// Events by code, from every player.
inline std::atomic<int> *EventCounts() {
    static std::atomic<int> counts[8];
    return counts;
}
inline int32_t CountEvent(int32_t, uint32_t code, void *) {
    if (code < 8) ++EventCounts()[code];
    return 0;
}

// The engine with the stand-in decoder; players made here are deleted afterwards.
class StreamTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(VQ_CreateSystem(), 0);
        DecoderManager()->LoadDll(FakeDecoderModule());
        ASSERT_EQ(DecoderManager()->Initial(), 0);
        VQ_RegisterCommonEventCallBackEx(CountEvent, nullptr);
        for (int i = 0; i < 8; ++i) EventCounts()[i] = 0;
        std::lock_guard<std::mutex> g(SeenFrames().lock);
        SeenFrames().frames.clear();
    }
    void TearDown() override {
        for (int id : ids) VQ_DeletePlayer(id);
        VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
    }
    // A stream player for the header; its decoded frames are recorded.
    int Live(const std::vector<uint8_t> &header) { return Keep(VQ_CreatePlayerFromStream(0, header.data(), 88)); }
    int Vod(const std::vector<uint8_t> &header) { return Keep(VQ_CreatePlayerFromVoD(0, header.data(), 88)); }
    int Keep(int id) {
        if (id >= 0) {
            ids.push_back(id);
            VQ_SetDecCallBack(id, RecordFrameNumber, nullptr);
        }
        return id;
    }
    static StreamState &State(int id) { return *PlayerOf(id)->m_pStream; }
    static int Queued(int id) {
        StreamState &s = State(id);
        ScopedLock g(s.m_csFrameList);
        return s.m_pFrameList->Count();
    }
    std::vector<int> ids;
};

}  // namespace vireo::test
