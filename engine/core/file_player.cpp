/*
 * Brings a player from a file name to a state ready to play, and releases it again.
 * InitFilePlayParam opens the handles, validates the file, hands the header to the player and
 * scans for the first and last frames; InitialCommon then sets up decoder and display. The main
 * handle feeds the read buffer while the search handle serves the frame scans, so searching does
 * not disturb reading. The play mode must be set before set-up starts, because length checks and
 * last-frame handling branch on it.
 */
#include "engine/core/file_player.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "engine/decode/decoder_manager.h"
#include "engine/video/display_pipeline.h"
#include "platform/log.h"

namespace vireo {

namespace {

bool OpenMain(CLS_Player *p, const char *name) {
    if (p->m_MainFile.Open(name, SharedFile::Mode::ReadWrite)) return true;
    // Only a refusal of write access is worth a second try; a missing file, for example, would
    // fail the same way in read mode.
    if (errno == EACCES || errno == EROFS || errno == EPERM) {
        EngineTrace("[CLS_Player::InitFilePlayParam] open ('rw' Mode)file failed, try ('r' mode).");
        if (p->m_MainFile.Open(name, SharedFile::Mode::Read)) {
            p->m_bReadOnly = true;
            return true;
        }
    }
    EngineLog("[CLS_Player::InitFilePlayParam] open file(%s) failed, Err(%d)\n", name, errno);
    return false;
}

// For mode 0 this also stores the file size in m_i64FileLen, which DataLength and the last-frame
// scan rely on, so it has to run before GetInfoFromFile.
bool IsValidFile(CLS_Player *p) {
    int64_t length;
    if (p->m_iPlayMode == 0) {
        p->m_i64FileLen = p->m_MainFile.Size();
        length = p->m_i64FileLen;
    } else {
        length = DataLength(p);
    }
    if (!IsValidFileLength(length, p->m_iPlayMode != 0)) return false;
    uint8_t head[kFileHeaderSize];
    if (p->m_MainFile.ReadAt(0, head, sizeof head) != sizeof head || !IsValidFileHeader(ParseFileHeader(head))) {
        EngineLog("[CLS_Player::InitialFilePlay] [IsValidFileHeader] Failed\n");
        return false;
    }
    return true;
}

// Needs m_FirstKey, so it runs after the first key frame is found. A short read leaves the
// header's sample rate in place.
void GetAudioType(CLS_Player *p) {
    if (p->m_iVideoMode != 31) return;
    uint8_t fh[kFrameHeaderSize];
    if (p->m_MainFile.ReadAt(p->m_FirstKey.offset, fh, sizeof fh) == sizeof fh)
        p->m_iSampleRate = Mode31SampleRate(fh[28], p->m_iSampleRate);
}

bool GetInfoFromFile(CLS_Player *p) {
    if (!GetFirstIFrameInfo(p->m_MainFile, p->m_iVideoMode, &p->m_FirstKey)) {
        EngineLog("[CLS_Player::InitialFilePlay] [GetFirstIFrameInfo] failed\n");
        return false;
    }
    // Play time counts from the first key frame even when play starts elsewhere
    // (a seek, key-frame stepping) and its picture is never decoded.
    if (!IsCompactMode(p->m_iVideoMode)) {
        p->m_uFirstTimestamp = ParseFrameHeader(p->m_FirstKey.header).timestamp;
        p->m_uCurTimestamp = p->m_uFirstTimestamp.load();  // nothing decoded yet: at the start
    }
    if (p->m_iPlayMode == 0) {
        // Marks are loaded first because the trailer's length is needed below to tell where frame
        // data ends.
        LoadMarks(p);
        if (!GetLastFrameInfo(p->m_MainFile, p->m_iVideoMode, p->m_i64FileLen, p->m_FirstKey.number, &p->m_LastFrame)) {
            EngineLog("[CLS_Player::InitialFilePlay] [GetLastFrameInfo] failed\n");
            return false;
        }
        p->m_uLastFrameNum = p->m_LastFrame.number;
        const int64_t trailer = p->m_MarkBlock.empty() ? 0 : static_cast<int64_t>(p->m_Marks.blockLength);
        const int64_t room = p->m_i64FileLen - trailer - p->m_LastFrame.offset;
        // The last frame must fit before the trailer. With a length of 10000, a 200-byte trailer
        // and the frame at 9000 there is room for 800 bytes; a 900-byte frame is incomplete, so
        // the number before it becomes the last.
        if (room < static_cast<int64_t>(FrameLength(p->m_LastFrame.header, p->m_iVideoMode))) --p->m_uLastFrameNum;
    } else {
        // No frames are counted yet; InitialKnownLengthFilePlay adds the count to this. With first
        // key frame 1 and 100 frames, 0 + 100 makes 100 the last number. ScanWindow does not
        // report frame 0, so the subtraction cannot wrap.
        p->m_uLastFrameNum = p->m_FirstKey.number - 1;
    }
    GetAudioType(p);
    return true;
}

}  // namespace

// Once a non-zero length is stored it is returned as is, and the file's growth is no longer seen.
// A failed size query counts as length 0.
int64_t DataLength(CLS_Player *p) {
    if (p->m_iPlayMode == 1 && p->m_i64FileLen == 0) {
        const int64_t size = p->m_SizeFile.IsOpen() ? p->m_SizeFile.Size() : p->m_MainFile.Size();
        return size < 0 ? 0 : size;
    }
    return p->m_i64FileLen;
}

// Bytes buffered but not yet consumed are subtracted from the handle's position: at 5000 with 2000
// filled and 500 read, the result is 3500.
int64_t MainPosition(const CLS_Player *p) {
    return p->m_MainFile.Tell() - static_cast<int64_t>(p->m_iFillLevel - p->m_iReadPos);
}

// Returns 0, -1 for an offset out of range, or -2 for a wrong mode, a closed handle or an unknown
// target. Mode 1 has no upper limit because its file may still grow, and kPosSearchToMain ignores
// the offset.
int SetPosition(CLS_Player *p, int64_t offset, int which) {
    if (p->m_iPlayMode != 0 && p->m_iPlayMode != 1) return -2;
    if (!p->m_MainFile.IsOpen() || !p->m_SearchFile.IsOpen()) return -2;
    if (p->m_iPlayMode == 0 && which != kPosSearchToMain && (offset < 0 || offset > DataLength(p))) return -1;
    if (offset < 0 && which != kPosSearchToMain) return -1;
    switch (which) {
        case kPosMain:
            p->m_MainFile.Seek(offset);
            // The buffered bytes belong to the old position; keeping them would feed stale data to
            // the reader and make MainPosition wrong.
            p->m_iReadPos = p->m_iFillLevel = 0;
            p->m_i64MainPos = offset;
            return 0;
        case kPosSearch: p->m_SearchFile.Seek(offset); return 0;
        case kPosSearchToMain: p->m_SearchFile.Seek(MainPosition(p)); return 0;
        default: return -2;
    }
}

// The length callback holds the bare player pointer, so the source must not outlive the player. It
// asks for the length at each call, which lets a search see a growing file.
ScanSource SearchSource(CLS_Player *p) {
    ScanSource s;
    s.file = &p->m_SearchFile;
    s.headerMode = p->m_iVideoMode;
    s.dataLength = [p] { return DataLength(p); };
    return s;
}

int InitFilePlayParam(CLS_Player *p, const char *fileName) {
    if (!fileName || std::strlen(fileName) > kMaxFileNameLength) {
        EngineLog("[CLS_Player::InitFilePlayParam] open file(%s) failed, Err(%d)\n", fileName ? "(too long)" : "",
                  ENAMETOOLONG);
        return -1;
    }
    if (!OpenMain(p, fileName)) return -1;
    if (!p->m_SearchFile.Open(fileName)) {
        EngineLog("[CLS_Player::InitFilePlayParam] open file(%s) failed - 2\n", fileName);
        TeardownPlayer(p);
        return -1;
    }
    // The result is not tested, because DataLength falls back to the main handle when this one is
    // not open.
    p->m_SizeFile.Open(fileName);
    if (!IsValidFile(p)) {
        EngineLog("[CLS_Player::InitFilePlayParam] [IsValidFile] failed\n");
        TeardownPlayer(p);
        return -1;
    }
    std::strncpy(p->m_szFileName, fileName, kMaxFileNameLength);
    // strncpy writes no terminator when the name has exactly kMaxFileNameLength characters.
    p->m_szFileName[kMaxFileNameLength] = 0;

    if (p->m_MainFile.ReadAt(0, p->m_RawHeader, kFileHeaderSize) != kFileHeaderSize) {
        TeardownPlayer(p);
        return -1;
    }
    // The player takes the header before GetInfoFromFile, whose scans depend on the header mode
    // and which may replace the sample rate.
    p->TakeHeader(ApplyReaderRules(ParseFileHeader(p->m_RawHeader)));

    if (!GetInfoFromFile(p)) {
        EngineLog("[CLS_Player::InitFilePlayParam] [GetInfoFromFile] failed\n");
        TeardownPlayer(p);
        return -1;
    }
    return 0;
}

bool InitialPlayerDecode(CLS_Player *p, std::vector<uint8_t> *frameBuffer) {
    CLS_Decoder *manager = DecoderManager();
    if (!manager) return false;
    DecodeSetup setup;
    setup.headerMode = p->m_iVideoMode;
    setup.idText36 = p->m_Header.header.idText;
    setup.frameRate = static_cast<uint16_t>(p->m_iFrameRate);
    setup.width = p->m_iWidth;
    setup.height = p->m_iHeight;
    return InitialDecodeParam(*manager, setup, p->m_Dec, frameBuffer);
}

// The display is set up only after the decoder has succeeded; on failure the caller does the
// clean-up.
bool InitialCommon(CLS_Player *p, VQ_HWND window) {
    return InitialPlayerDecode(p, &p->m_ReadBuffer) && InitialVShowParam(p, window, true);
}

int InitialFilePlay(CLS_Player *p, const char *fileName, VQ_HWND window) {
    if (InitFilePlayParam(p, fileName) != 0) {
        EngineLog("[CLS_Player::InitialFilePlay] [InitFilePlayParam] failed \n");
        TeardownPlayer(p);
        return -1;
    }
    if (!InitialCommon(p, window)) {
        EngineLog("[CLS_Player::InitialFilePlay] [InitialCommon] hWnd(0x%08x) failed \n",
                  static_cast<unsigned>(window));
        TeardownPlayer(p);
        return -1;
    }
    return 0;
}

int InitialKnownLengthFilePlay(CLS_Player *p, const char *fileName, VQ_HWND window, int32_t fileLength,
                               int32_t frameCount) {
    // Set before the common set-up, which would otherwise demand a complete file and look for its
    // last frame.
    p->m_iPlayMode = 1;
    if (InitialFilePlay(p, fileName, window) != 0) return -1;
    // The stored length is only ever raised. A fileLength of 0 leaves it alone, so DataLength goes
    // on following the file's present size if none was stored.
    if (fileLength > p->m_i64FileLen) p->m_i64FileLen = fileLength;
    // Without a given count, the header's frame count is used.
    p->m_uLastFrameNum += frameCount != 0 ? static_cast<uint32_t>(frameCount) : p->m_uFrameCount;
    return 0;
}

// Marks are saved before the handles close, and the changed flag is cleared so that a second call
// does not save them again.
void TeardownPlayer(CLS_Player *p) {
    if (p->m_bMarksChanged) {
        SaveMarks(p);
        p->m_bMarksChanged = false;
    }
    p->m_MainFile.Close();
    p->m_SearchFile.Close();
    p->m_SizeFile.Close();
    if (p->m_Dec.m_iDecoderHandle >= 0) {
        if (CLS_Decoder *manager = DecoderManager()) ReleaseDecoder(*manager, p->m_Dec);
    }
    ReleaseRenderers(p);
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(p->m_ReadBuffer);
    p->m_iReadPos = p->m_iFillLevel = 0;
    std::vector<uint8_t>().swap(p->m_pLastPicture);
    std::vector<uint8_t>().swap(p->m_pYUVBuffer);
}

}  // namespace vireo
