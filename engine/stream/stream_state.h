// What a stream player holds beyond the common player state: the stream buffer
// of raw pushed bytes, the frame list of whole frames with its counters, and
// the settings and play-thread state of stream-mode playing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/stream/buffer_pool.h"
#include "engine/stream/frame_list.h"
#include "engine/stream/frame_rate_estimator.h"
#include "platform/sync.h"
#include "vireo/vireo.h"

namespace vireo {

class CLS_Player;

constexpr int64_t kDefaultStreamBufferSize = 0x300000;
constexpr int64_t kDefaultFrameListSize = 0xA00000;

enum : int {
    kTimingBuffered = 16,
    kTimingLive = 17,
    kSmoothTwoStep = 32,
    kSmoothFourStep = 33,
};

// One pacing decision of the stream play thread, as a test sees it.
struct PacingSample {
    int queued = 0;     // frames left in the frame list
    int frameRate = 0;  // the rate the decision used
    int period = 0;     // the frame's interval: by its rate, or by the timestamps
    int interval = 0;   // the same after the previous overrun was taken off
    uint32_t due = 0;   // what the timers were armed with, in ms
    bool timestamped = false;
};
using PacingObserver = void (*)(const PacingSample &sample, void *user);

struct StreamState {
    explicit StreamState(CLS_BufferPool &pool = CLS_BufferPool::Instance()) : m_Pool(pool) {}
    ~StreamState();
    StreamState(const StreamState &) = delete;
    StreamState &operator=(const StreamState &) = delete;

    CLS_BufferPool &m_Pool;

    // ---- settings: plain stores by the interface, read by the play thread each cycle
    std::atomic<int> m_iTimingMode{kTimingLive};
    std::atomic<int> m_iSmoothRule{kSmoothFourStep};
    std::atomic<bool> m_bVoD{false};
    std::atomic<bool> m_bVoDOver{false};
    std::atomic<uint8_t> m_byStreamCtrl{1};  // kept for callers; playback does not depend on it
    std::atomic<int> m_iModeFlag{1};         // likewise

    // ---- stream buffer (m_csStreamBuffer): raw bytes not yet cut into frames
    CriticalSection m_csStreamBuffer;
    BufferBlock *m_pStreamBlock = nullptr;  // the buffer while it fits a pool block
    PoolBytes m_pLargeStreamBuffer;         // the buffer once it has grown beyond one
    uint8_t *m_pStreamData = nullptr;
    size_t m_iStreamCapacity = 0;
    size_t m_iStreamFill = 0;
    std::atomic<int64_t> m_iStreamBufferSize{kDefaultStreamBufferSize};

    // ---- frame list (m_csFrameList guards the list and the counters beside it)
    CriticalSection m_csFrameList;
    CLS_FrameList *m_pFrameList = nullptr;
    std::atomic<int64_t> m_iFrameListBytes{0};
    std::atomic<int64_t> m_iFrameListSize{kDefaultFrameListSize};
    std::atomic<int> m_iFrameCountLimit{-1};  // 0 or negative: none
    uint32_t m_uLastFrameNum = 0;             // 0: none accepted yet
    std::atomic<uint32_t> m_uFirstIFrameNum{0};
    std::atomic<uint32_t> m_uFirstIFrameTimestamp{0};

    // ---- raw frame callback, called on the play thread after every frame played
    CriticalSection m_csRawCallback;
    VQ_RAW_FRAME_CALLBACK m_pRawFrameCallback = nullptr;
    void *m_pRawFrameUser = nullptr;

    // ---- play thread only
    uint32_t m_uLastDecodedFrameNum = 0;
    int m_iOverrun = 0;
    FrameRateEstimator m_RateEstimator;

    // ---- test seam: sees every pacing decision
    std::atomic<PacingObserver> m_pPacingObserver{nullptr};
    std::atomic<void *> m_pPacingUser{nullptr};
};

// The stream state of a player that takes pushed frames; null for file players
// and raw picture players.
StreamState *StreamOf(const CLS_Player *p);

// Fill code of a frame list level against its size: -18 above 3/4, -19 below
// 1/4, else -20.
int FillCode(int64_t level, int64_t size);

}  // namespace vireo
