/*
 * Writes one capture file at a time for a player, as frames, WAV or MP3. Start opens the file,
 * Record or RecordAudio appends to it, and the stop fills in the header fields that depend on the
 * final size. m_i64Length is both the next write position and the mark up to which the file is
 * whole, so a failed write is undone by cutting back to it. The exported functions at the end
 * reach the capture through the player's slot.
 */
#include "engine/stream/capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "engine/core/file_format.h"
#include "engine/core/player.h"
#include "engine/core/slots.h"
#include "engine/stream/mp3_encoder.h"
#include "engine/stream/wav_header.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

// The RIFF sizes are 32-bit: a WAV file stops growing before they would wrap.
constexpr int64_t kWavSizeLimit = 0xFFFFFFFFLL;

// Keeps the low 32 bits, to match the %08x in the log lines.
unsigned AddressOf(const void *p) {
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

bool IsCaptureMode(int mode) {
    return mode == kCaptureFrames || mode == kCaptureWav || mode == kCaptureMp3;
}

// The open file and the one a name leads to are the same.
bool SameFile(const SharedFile::Identity &id, const struct stat &st) {
    return id.device == static_cast<uint64_t>(st.st_dev) && id.inode == static_cast<uint64_t>(st.st_ino);
}

// The mask drops bit 7 before the test for 0, so 0x80 passes like 0; 5 is compared unmasked, so
// 0x85 does not.
bool StartsRecording(int frameType) {
    return (frameType & 0x7F) == 0 || frameType == 5;
}

}  // namespace

CLS_NVSChannelCtrl::CLS_NVSChannelCtrl(CLS_Player *player) : player_(player) {}

CLS_NVSChannelCtrl::~CLS_NVSChannelCtrl() {
    ScopedLock g(m_csCapture);
    StopLocked();
}

int CLS_NVSChannelCtrl::Mode() {
    ScopedLock g(m_csCapture);
    return m_iMode;
}

bool CLS_NVSChannelCtrl::IsOpen() {
    ScopedLock g(m_csCapture);
    return m_File.IsOpen();
}

uint32_t CLS_NVSChannelCtrl::FramesWritten() {
    ScopedLock g(m_csCapture);
    return m_uFramesWritten;
}

void CLS_NVSChannelCtrl::SetExtraLengthForTest(int64_t bytes) {
    ScopedLock g(m_csCapture);
    m_i64ExtraLength = bytes;
}

int CLS_NVSChannelCtrl::Start(const char *path, int mode) {
    ScopedLock g(m_csCapture);
    // Has to come before m_iMode and m_uFramesWritten change: the stop picks the header by the old
    // mode and stores the old count.
    if (m_File.IsOpen()) StopLocked();
    m_iMode = mode;
    InitializeRecord(path);
    m_uFramesWritten = 0;
    m_bStarted = false;
    return 0;
}

int CLS_NVSChannelCtrl::Stop() {
    ScopedLock g(m_csCapture);
    return StopLocked();
}

// Inner_InitializeRecord: the output exists only once this succeeds.
void CLS_NVSChannelCtrl::InitializeRecord(const char *path) {
    m_pMp3.reset();
    m_i64Length = 0;
    if (!IsCaptureMode(m_iMode)) return;
    auto refuse = [](const char *why) {
        EngineLog("[vireo]:failed to apply for memory lines:(%d),function(%s)", 5729,
                  "?Inner_InitializeRecord@CLS_Player@@QAEHPAD@Z");
        EngineLog("[CLS_Player::Inner_InitializeRecord] no capture: %s\n", why);
    };
    if (!path || !*path) return refuse("no path");
    // The path is used as given: created or emptied there, never expanded.
    struct stat st {};
    if (::stat(path, &st) == 0) {
        // Its header is written last, in place: only a plain file can take that.
        if (!S_ISREG(st.st_mode)) return refuse("not a plain file");
        // Compared by device and inode, so a link or another spelling of the playing file is
        // caught too. This must precede Open, which would empty that file under the player.
        SharedFile::Identity source;
        if (player_->m_MainFile.IsOpen() && player_->m_MainFile.GetIdentity(&source) && SameFile(source, st))
            return refuse("the output is the file being played");
    }
    if (m_iMode == kCaptureMp3) {
        // Made before the file is opened, so an unsupported rate leaves an existing file at the
        // path untouched.
        m_pMp3 = Mp3Encoder::Create(player_->m_iSampleRate);
        if (!m_pMp3) return refuse("MP3 cannot be encoded at the player's sample rate");
    }
    if (!m_File.Open(path, SharedFile::Mode::Create)) {
        // Saved first, since the calls that follow may overwrite errno.
        const int error = errno;
        m_pMp3.reset();
        return refuse(std::strerror(error));
    }
    try {
        m_Path = path;
    } catch (const std::bad_alloc &) {
        m_File.Close();
        m_pMp3.reset();
        return refuse("out of memory");
    }
}

// The caller holds the capture lock. Besides Stop, this ends a capture at the size limit or after
// a failed write, and it returns 0 even when the file had to be removed.
int CLS_NVSChannelCtrl::StopLocked() {
    if (m_iMode == 1 || m_iMode == 2) return -1;
    if (!m_File.IsOpen()) return 0;
    if (m_iMode == kCaptureMp3 && m_pMp3) {
        m_Mp3Out.clear();
        // Audio the encoder still holds has to reach the file before the length is judged below.
        m_pMp3->Finish(&m_Mp3Out);
        m_pMp3.reset();
        if (!m_Mp3Out.empty() && !Append(m_Mp3Out.data(), m_Mp3Out.size())) {
            EngineLog("[CLS_NVSChannelCtrl::StopRecord] write failed (%s), the last frames are lost\n",
                      std::strerror(errno));
            m_File.Truncate(m_i64Length);
        }
    }
    // An MP3 capture can have taken in audio and yet produced no bytes, so its length alone
    // decides.
    if (m_i64Length == 0 || (m_iMode != kCaptureMp3 && !m_bStarted)) {
        Discard();
        return 0;
    }
    bool done = true;
    if (m_iMode == kCaptureFrames) {
        uint8_t v[8];
        // Bytes 80 to 83 take the file length, header included, and 84 to 87 the frame count, over
        // what was copied from the player's header.
        PutLe32(v, static_cast<uint32_t>(m_i64Length));
        PutLe32(v + 4, m_uFramesWritten);
        done = m_File.WriteAt(80, v, sizeof v) == static_cast<int64_t>(sizeof v);
    } else if (m_iMode == kCaptureWav) {
        uint8_t h[kWavHeaderSize];
        // m_i64Length counts the header, but the data size in it must not.
        MakeWavHeader(h, Mp3Encoder::EffectiveRate(player_->m_iSampleRate),
                      static_cast<uint32_t>(m_i64Length - kWavHeaderSize));
        done = m_File.WriteAt(0, h, sizeof h) == static_cast<int64_t>(sizeof h);
    }
    if (!done) {
        // Without its header the file is no recording at all.
        EngineLog("[CLS_NVSChannelCtrl::StopRecord] header not written (%s), capture file removed\n",
                  std::strerror(errno));
        Discard();
        return 0;
    }
    m_File.Close();
    return 0;
}

bool CLS_NVSChannelCtrl::Append(const void *data, size_t n) {
    // A short write does not move m_i64Length, so its stray bytes lie past the mark, where
    // Truncate removes them.
    if (m_File.WriteAt(m_i64Length, data, n) != static_cast<int64_t>(n)) return false;
    m_i64Length += static_cast<int64_t>(n);
    return true;
}

// A short or failed write (a full disk, a removed medium): the part written
// last goes, what was whole before it stays, and the capture stops.
void CLS_NVSChannelCtrl::WriteFailed(const char *where) {
    EngineLog("[CLS_NVSChannelCtrl::%s] write failed (%s), capture stops, this=0x%08x\n", where, std::strerror(errno),
              AddressOf(player_));
    // Before the start the file holds at most a header with nothing after it, and length 0 makes
    // StopLocked discard it. Later, the whole frames stay and StopLocked still completes their
    // header.
    if (!m_bStarted) m_i64Length = 0;
    m_File.Truncate(m_i64Length);
    m_pMp3.reset();  // its last frames could not be written either
    StopLocked();
}

// Removes the file this capture created, if the name still leads to it.
void CLS_NVSChannelCtrl::Discard() {
    // Needs the file still open, since its identity is read from it; hence the close comes last.
    SharedFile::Identity mine;
    struct stat st {};
    if (m_File.GetIdentity(&mine) && ::stat(m_Path.c_str(), &st) == 0 && SameFile(mine, st)) ::unlink(m_Path.c_str());
    m_File.Close();
}

// Tells whether `more` bytes would take the file too far. A WAV may reach exactly 4294967295
// bytes. Otherwise the total must stay under 2147483648 - 10485760 = 2136997888: at 2136000000
// bytes a frame of 997887 still fits and one of 997888 ends the capture.
bool CLS_NVSChannelCtrl::LimitReached(int64_t more) const {
    const int64_t length = m_i64Length + m_i64ExtraLength + more;
    return m_iMode == kCaptureWav ? length > kWavSizeLimit : length + kCaptureReserve >= kCaptureSizeLimit;
}

void CLS_NVSChannelCtrl::Record(const uint8_t *frame, uint32_t length, int frameType) {
    ScopedLock g(m_csCapture);
    if (m_iMode != kCaptureFrames || !m_File.IsOpen()) return;
    if (!m_bStarted) {
        // A recording begins with a picture that needs no other.
        if (!StartsRecording(frameType)) return;
        if (!Append(player_->m_RawHeader, kFileHeaderSize) || !Append(frame, length)) return WriteFailed("Record");
        m_uFramesWritten = 1;
        m_bStarted = true;
        return;
    }
    if (LimitReached(length)) {
        EngineLog("[CLS_NVSChannelCtrl::Record] exceed size,and will stop,this=0x%08x", AddressOf(player_));
        // This closes the file, so later frames end at the IsOpen test above until the next Start.
        StopLocked();
        return;
    }
    if (!Append(frame, length)) return WriteFailed("Record");
    ++m_uFramesWritten;
}

void CLS_NVSChannelCtrl::RecordAudio(const int16_t *pcm, int32_t bytes) {
    ScopedLock g(m_csCapture);
    if (!pcm || bytes <= 0 || !m_File.IsOpen()) return;
    // An odd last byte is dropped: 641 bytes become 640, which is 320 samples.
    const size_t n = static_cast<size_t>(bytes) & ~size_t{1};  // whole samples
    if (m_iMode == kCaptureWav) {
        if (!m_bStarted) {
            // The header is written at the stop; until then its place holds zeros.
            const uint8_t zeros[kWavHeaderSize] = {};
            if (!Append(zeros, sizeof zeros)) return WriteFailed("RecordAudio");
            m_bStarted = true;
        }
        if (LimitReached(static_cast<int64_t>(n))) {
            EngineLog("[CLS_NVSChannelCtrl::RecordAudio] exceed size,and will stop,this=0x%08x", AddressOf(player_));
            StopLocked();
            return;
        }
        if (!Append(pcm, n)) return WriteFailed("RecordAudio");
    } else if (m_iMode == kCaptureMp3 && m_pMp3) {
        m_Mp3Out.clear();
        m_pMp3->Encode(pcm, n / 2, &m_Mp3Out);
        m_bStarted = true;
        if (!m_Mp3Out.empty() && !Append(m_Mp3Out.data(), m_Mp3Out.size())) return WriteFailed("RecordAudio");
    }
}

}  // namespace vireo

using namespace vireo;

extern "C" {

// A result of 0 does not mean that a file was opened, as Start only logs a refusal. -1 stands for
// a bad id or a missing player or capture, -5 for memory running out.
VQ_API int32_t VQ_StartCaptureFile(int32_t id, const char *path, int32_t mode) {
    if (!IsValidId(id)) return -1;
    try {
        // Under the slot lock the player cannot be deleted meanwhile.
        ScopedLock g(Engine().slotLock[SlotOf(id)]);
        CLS_Player *p = PlayerOf(id);
        if (!p || !p->m_pCapture) return -1;
        return p->m_pCapture->Start(path, mode);
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_StartCaptureFile");
        return -5;
    }
}

// Takes the locks in the same order as the start, slot before capture. Besides a bad id or missing
// player, -1 also comes back in modes 1 and 2.
VQ_API int32_t VQ_StopCaptureFile(int32_t id) {
    if (!IsValidId(id)) return -1;
    try {
        ScopedLock g(Engine().slotLock[SlotOf(id)]);
        CLS_Player *p = PlayerOf(id);
        if (!p || !p->m_pCapture) return -1;
        return p->m_pCapture->Stop();
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE("_VQ_StopCaptureFile");
        return -5;
    }
}

VQ_API int32_t VQ_RawStreamToPackStream(void) {
    return 0;
}

VQ_API int32_t VQ_PackStreamToRawStream(void) {
    return 0;
}

}  // extern "C"
