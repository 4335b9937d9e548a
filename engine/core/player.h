// CLS_Player: one player of the engine, with the state every part of playback
// shares. The play thread owns most of it; the interface's threads touch only
// the action queue, the speed, the resume flag, the pending jump and the
// fields the queries read, which are atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "engine/core/action_queue.h"
#include "engine/core/file_format.h"
#include "engine/core/frame_scan.h"
#include "engine/decode/decode_param.h"
#include "engine/stream/decrypt_key.h"
#include "engine/stream/user_data.h"
#include "engine/stream/vca_state.h"
#include "engine/video/overlay_state.h"
#include "platform/file.h"
#include "platform/sync.h"
#include "vireo/vireo.h"

namespace vireo {

class CLS_Draw;
class CLS_NVSChannelCtrl;
class CLS_StepBackCache;
struct StreamState;

constexpr int kMaxPlayers = 128;
constexpr int kMaxViews = 2;
constexpr size_t kFileNameSize = 256;
constexpr size_t kMaxFileNameLength = 254;

struct PlayerView {
    bool exists = false;
    bool active = false;
    VQ_HWND window = 0;
};

class CLS_Player {
public:
    explicit CLS_Player(int slot);
    virtual ~CLS_Player();
    CLS_Player(const CLS_Player &) = delete;
    CLS_Player &operator=(const CLS_Player &) = delete;

    int ActiveViewCount() const;
    // Keeps the header as the reader rules gave it, with the fields taken from it.
    void TakeHeader(const HeaderInfo &info);

    // ---- identity and kind
    int m_iIdBase;            // the slot number
    int m_iPlayMode = 0;      // 0 complete file, 1 file of known or growing length, 2 stream
    int m_iSpecialKind = -1;  // -1 ordinary, 0 decode-only file, 1 decode-only stream, 2 raw pictures
    int m_iKeepLastPicture = 1;
    PlayerView m_View[kMaxViews];

    // ---- picture and audio format, from the header after the reader rules
    HeaderInfo m_Header;                        // the reader's copy
    uint8_t m_RawHeader[kFileHeaderSize] = {};  // as read, for capture to file
    int m_iVideoMode = 0;
    int m_iFrameRate = 0;
    std::atomic<int> m_iWidth{0};  // the size probe changes them on the play thread
    std::atomic<int> m_iHeight{0};
    uint32_t m_uFrameCount = 0;  // declared (or extended) frame count
    int m_iSampleRate = 8000;
    int m_iChannels = 1;
    int m_iBitsPerSample = 16;

    // ---- file
    char m_szFileName[kFileNameSize] = {};
    SharedFile m_MainFile;     // sequential frame reading
    SharedFile m_SearchFile;   // scans; never moves the main handle
    SharedFile m_SizeFile;     // present size of a growing file
    int64_t m_i64FileLen = 0;  // kind 0: measured; kind 1: given, or 0 = look it up each time
    bool m_bReadOnly = false;

    // ---- marks
    std::vector<uint8_t> m_MarkBlock;  // the trailer as read
    MarkTrailer m_Marks;
    std::vector<int> m_MarkIndexes;  // one per entry, in entry order
    bool m_bMarksChanged = false;

    // ---- read buffer and decoding
    std::vector<uint8_t> m_ReadBuffer;
    size_t m_iReadPos = 0;
    size_t m_iFillLevel = 0;
    PlayerDecodeState m_Dec;

    // ---- frame positions
    FramePos m_FirstKey;
    FramePos m_LastFrame;  // number may differ from the header's (cut last frame, kind 1 count)
    uint32_t m_uLastFrameNum = 0;
    std::atomic<int64_t> m_iCurFrameNum{-1};
    std::atomic<uint32_t> m_uStreamFirstKey{0};  // stream mode: the first key frame's number, for the callers' queries
    std::atomic<uint32_t> m_uCurTimestamp{0};
    std::atomic<uint32_t> m_uFirstTimestamp{0};
    uint32_t m_uPrevFrameNum = 0;  // 0 = none, for lost-frame detection
    int m_iKeyFrameInterval = 300;
    uint32_t m_uPrevKeyTimestamp = 0;
    std::atomic<int> m_iSeekTarget{0};
    std::atomic<int64_t> m_i64LocateOffset{0};
    std::atomic<int> m_iPlayTime{0};
    // Where the next frame will be read, as the play thread last left it: a locate
    // searches back from here on a descriptor of its own.
    std::atomic<int64_t> m_i64MainPos{0};
    CriticalSection m_csLocate;  // one locate at a time on the size descriptor
    // A jump to a mark: the interface leaves it here, the play thread makes it
    // before its next pass (only the play thread moves the read position).
    CriticalSection m_csJump;
    int64_t m_i64JumpOffset = -1;  // -1: none pending
    int64_t m_i64JumpFrameNum = 0;

    // ---- playback control
    std::atomic<int> m_iCurAction{0};
    ActionQueue m_Actions;
    std::atomic<int> m_iSpeed{0};
    std::atomic<int> m_lResume{1};
    bool m_bAudioPaused = false;
    int m_iLastOverrun = 0;
    int m_iAudioOn = 0;
    int m_iAudioOutId = -1;
    std::atomic<int> m_iDecryptState{0};  // of the frame in hand; 0 and -3 let it play
    int m_iPrevDecryptState = 0;          // what the next report compares with (play thread)
    CLS_DecryptKey m_DecryptKey;          // set by the caller, read by the play thread
    // play-thread state kept between passes
    uint32_t m_uPacingRef = 0;  // timestamp of the last decoded picture
    // When the last paced play pass was due to end (its arming time plus its
    // period); the overrun is taken from it when the next pass arms the timers.
    uint32_t m_uPacingDue = 0;
    bool m_bPacingDue = false;
    bool m_bGoEndBefore = false;
    const uint8_t *m_pCurFrame = nullptr;
    uint32_t m_uCurFrameLen = 0;
    uint32_t m_uCurFrameNo = 0;
    int64_t m_i64CurFrameOffset = -1;  // file offset of the frame last taken

    // ---- pictures: the play thread fills the ring, the display thread draws
    std::vector<uint8_t> m_pLastPicture;  // the picture the renderers draw
    std::vector<uint8_t> m_pYUVBuffer;    // the ring of three pictures
    int m_iRingRead = 0;
    int m_iRingWrite = 0;
    std::atomic<bool> m_bNewPicture{false};  // the display thread looks before taking DisplayLock
    std::atomic<bool> m_bPictureSizeChanged{false};
    std::atomic<bool> m_bPictureShown{false};
    std::atomic<int> m_iDisplay{1};
    bool m_bBlackPending = false;  // under DisplayLock: the display thread blanks m_pLastPicture
    OverlayState m_Overlay;
    CriticalSection m_csDisplay;  // DisplayLock
    CriticalSection m_csRendererReset;
    std::unique_ptr<CLS_Draw> m_pDraw[kMaxViews];
    std::vector<uint8_t> m_Snapshot;  // grows to the largest snapshot taken

    // ---- decoded-frame callbacks
    CriticalSection m_csCallback;
    std::atomic<VQ_DECAV_CALLBACK> m_pDecAVCallback{nullptr};  // stored without the lock
    VQ_DEC_CALLBACK m_pDecCallback = nullptr;
    void *m_pDecUser = nullptr;

    // ---- event callback of this player
    VQ_EVENT_CALLBACK m_pEventCallBack = nullptr;
    void *m_pEventUser = nullptr;

    // ---- threads
    std::thread m_PlayThread;
    std::thread m_DisplayThread;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bExited{false};
    std::atomic<bool> m_bStarted{false};
    Event m_StopEvent{true, false};  // wakes every wait of the play thread at once
    WaitableTimer m_Timer[2];

    CriticalSection m_csPlayer;  // the player's own lock

    // ---- user data carried in the video, and the content searches over it
    UserDataState m_UserData;
    VcaSearchState m_Vca;

    // ---- stream input: buffers, counters and stream-mode settings (stream players only)
    std::unique_ptr<StreamState> m_pStream;

    // ---- capture of what is played (engine/stream/capture.h); stops as the player goes
    std::unique_ptr<CLS_NVSChannelCtrl> m_pCapture;

    // ---- decoded pictures kept for stepping back (engine/core/cached_steps.h)
    std::unique_ptr<CLS_StepBackCache> m_pStepBack;
};

}  // namespace vireo
