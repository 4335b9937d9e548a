/*
 * Turns the bytes of recordings and pushed streams into structs and back, and decides which
 * headers and trailers are accepted. A file header is first parsed as stored; ApplyReaderRules
 * then makes the copy a player works with, replacing unusable audio values and choosing the
 * decoder and the frame count. Frame headers are read in place with a branch on the header mode,
 * because mode 11 packs its fields into 9 bytes. The functions keep no state, and the field
 * accessors check no length, so IsValidFrameHeader has to come before them.
 */
#include "engine/core/file_format.h"

#include <algorithm>
#include <cstring>

#include "platform/log.h"

namespace vireo {

// Nothing is checked here. The ID bytes need not end in a zero, so idText is not a C string. The
// extended count, its marker and the sample rate are cast to signed so that stored all-ones values
// compare equal to -1 in ApplyReaderRules.
FileHeader ParseFileHeader(const uint8_t *p) {
    FileHeader h;
    h.frameRate = Le16(p + 0);
    h.width = Le16(p + 2);
    h.height = Le16(p + 4);
    h.headerMode = Le16(p + 6);
    h.audioFlag = Le16(p + 8);
    for (int i = 0; i < 6; ++i) h.startTime[i] = Le16(p + 10 + 2 * i);
    h.reserved22 = Le16(p + 22);
    std::memcpy(h.idText, p + 24, 36);
    h.extendedFrameCount = static_cast<int32_t>(Le32(p + 60));
    std::memcpy(h.reserved64, p + 64, 8);
    h.extendedCountMarker = static_cast<int16_t>(Le16(p + 72));
    h.audioChannels = p[74];
    h.audioBits = p[75];
    h.audioSampleRate = static_cast<int32_t>(Le32(p + 76));
    h.fileLength = Le32(p + 80);
    h.frameCount = Le32(p + 84);
    return h;
}

// Must keep the same offsets as ParseFileHeader. Reserved bytes are carried through, so a header
// that is parsed and written again comes out byte for byte the same.
void WriteFileHeader(const FileHeader &h, uint8_t *p) {
    PutLe16(p + 0, h.frameRate);
    PutLe16(p + 2, h.width);
    PutLe16(p + 4, h.height);
    PutLe16(p + 6, h.headerMode);
    PutLe16(p + 8, h.audioFlag);
    for (int i = 0; i < 6; ++i) PutLe16(p + 10 + 2 * i, h.startTime[i]);
    PutLe16(p + 22, h.reserved22);
    std::memcpy(p + 24, h.idText, 36);
    PutLe32(p + 60, static_cast<uint32_t>(h.extendedFrameCount));
    std::memcpy(p + 64, h.reserved64, 8);
    PutLe16(p + 72, static_cast<uint16_t>(h.extendedCountMarker));
    p[74] = h.audioChannels;
    p[75] = h.audioBits;
    PutLe32(p + 76, static_cast<uint32_t>(h.audioSampleRate));
    PutLe32(p + 80, h.fileLength);
    PutLe32(p + 84, h.frameCount);
}

HeaderInfo ApplyReaderRules(const FileHeader &raw, int knownWidth, int knownHeight) {
    HeaderInfo info;
    FileHeader &h = info.header;
    h = raw;
    if (knownWidth != 0 && knownHeight != 0) {
        h.width = static_cast<uint16_t>(knownWidth);
        h.height = static_cast<uint16_t>(knownHeight);
    }
    // Rounds up to a multiple of 16, so 350 becomes 352 and 352 stays. This comes after the known
    // size is taken, so that size is rounded as well.
    if (h.headerMode == 41) h.width = static_cast<uint16_t>((h.width + 15) & ~15);
    // Copies 16 of the 17 bytes; the last one keeps its zero from the initialiser and ends the
    // string.
    std::memcpy(info.title, h.idText, 16);
    info.decoderIndex = DecoderIndexFor(h.headerMode, h.idText);
    info.frameCount = h.frameCount;

    // An ID text with neither a 0 nor a 0xFF in its 36 bytes is taken to mean that the extended
    // count and audio fields hold nothing usable, so fixed defaults replace them and the plain
    // frame count stands.
    const bool textEnded = std::any_of(h.idText, h.idText + 36, [](uint8_t b) { return b == 0 || b == 0xFF; });
    if (!textEnded) {
        h.audioSampleRate = 8000;
        h.audioChannels = 1;
        h.audioBits = 16;
        h.extendedFrameCount = -1;
        return info;
    }
    if (h.audioSampleRate == -1 || h.audioSampleRate == 0 || h.audioSampleRate > 128000) h.audioSampleRate = 8000;
    if (h.audioChannels != 1 && h.audioChannels != 2) h.audioChannels = 1;
    if (h.audioBits == 0 || h.audioBits % 8 != 0) h.audioBits = 16;
    // Both fields must differ from -1 for the extended count to matter, and then the larger count
    // wins: 1000 stored with 5000 extended gives 5000. When the plain count is at least as large,
    // the extended one is set to -1 so that later readers see it as absent.
    if (h.extendedFrameCount != -1 && h.extendedCountMarker != -1) {
        if (h.frameCount < static_cast<uint32_t>(h.extendedFrameCount))
            info.frameCount = static_cast<uint32_t>(h.extendedFrameCount);
        else
            h.extendedFrameCount = -1;
    }
    return info;
}

// A rate of 0 passes. Mode 22 has a sync word and a decoder index below but is refused here.
bool IsValidFileHeader(const FileHeader &h) {
    if (h.frameRate > 30) {
        EngineLog("[IsValidFileHeader] FrameRate > 30\n");
        return false;
    }
    switch (h.headerMode) {
        case 11:
        case 21:
        case 31:
        case 32:
        case 41: return true;
        default: EngineLog("[IsValidFileHeader] Header Mode is invalid\n"); return false;
    }
}

bool IsValidFileLength(int64_t length, bool mayGrow) {
    if (length < (mayGrow ? static_cast<int64_t>(kFileHeaderSize) : 2048)) {
        EngineLog("[CLS_Player::InitialFilePlay] [IsValidFile] FileLen < 2048\n");
        return false;
    }
    return true;
}

int32_t Mode31SampleRate(uint8_t audioCodecType, int32_t headerRate) {
    return audioCodecType == 14 ? 16000 : headerRate;
}

// The result is 64 bits wide so that -1 stays distinct from every 32-bit sync word; test the sign
// before narrowing.
int64_t SyncWordForMode(int headerMode) {
    switch (headerMode) {
        case 11: return 0x00800000;
        case 21:
        case 22:
        case 41: return 0x02000000;
        case 31: return 0x03000000;
        case 32: return 0x04000000;
        default: return -1;
    }
}

int DecoderIndexForMode(int headerMode) {
    switch (headerMode) {
        case 11: return 2;
        case 21: return 0;
        case 22: return 3;
        case 31: return 1;
        case 32: return 5;
        case 41: return 5;
        default: return -1;
    }
}

// Modes 41 and 11 are settled before the title is looked at, so a title cannot move them to
// decoder 3. For the others it overrides the mode table: mode 21 with a title starting "S MULTI-"
// gives 3 instead of 0.
int DecoderIndexFor(int headerMode, const uint8_t *idText36) {
    if (headerMode == 41) return 5;
    if (headerMode == 11) return 2;
    if (std::memcmp(idText36, "S MULTI-", 8) == 0 || std::memcmp(idText36, "DVR MULTI-", 10) == 0) return 3;
    return DecoderIndexForMode(headerMode);
}

size_t FrameHeaderSize(int headerMode) {
    return IsCompactMode(headerMode) ? kCompactHeaderSize : kFrameHeaderSize;
}

bool IsValidFrameHeader(const uint8_t *p, size_t avail, int headerMode) {
    if (IsCompactMode(headerMode)) {
        // The mask leaves out the low two bits of byte 2 and all of byte 3, because they carry
        // frame number bits. The length test stands first so that Le32 does not read past a short
        // buffer.
        return avail >= kCompactHeaderSize && (Le32(p) & 0x00FCFFFFu) == 0x00800000u;
    }
    const int64_t sync = SyncWordForMode(headerMode);
    if (sync < 0 || avail < kFrameHeaderSize || Le32(p) != static_cast<uint32_t>(sync)) return false;
    const uint32_t frameLength = Le32(p + 4);
    const uint32_t videoLength = Le32(p + 20);
    if (frameLength > kMaxFrameLength || videoLength > kMaxFrameLength) return false;
    // The total must equal header, video and audio exactly, which weeds out sync words that occur
    // by chance in picture data. With 1000 video bytes and 2 + 0 audio blocks of 40 bytes, the
    // length must be 32 + 1000 + 80 = 1112. The sum is done in 64 bits so that it cannot wrap.
    const uint64_t audio = static_cast<uint64_t>(p[24] + p[25]) * Le16(p + 26);
    return static_cast<uint64_t>(frameLength) == kFrameHeaderSize + static_cast<uint64_t>(videoLength) + audio;
}

int FrameType(const uint8_t *p, int headerMode) {
    if (IsCompactMode(headerMode)) return (p[8] >> 2) & 1;
    return p[8];
}

// The compact number has 22 bits, spread from high to low over byte 7 (bits 2 to 5), byte 2 (low
// two bits), byte 3 and byte 4. Number 0x50203 is stored as 1, 1, 0x02 and 0x03.
uint32_t FrameNumber(const uint8_t *p, int headerMode) {
    if (IsCompactMode(headerMode)) {
        return (static_cast<uint32_t>((p[7] >> 2) & 0x0F) << 18) | (static_cast<uint32_t>(p[2] & 3) << 16) |
               (static_cast<uint32_t>(p[3]) << 8) | p[4];
    }
    return Le32(p + 12);
}

// The compact length is 16 bits with the high byte first, unlike the little-endian standard
// fields: 0x12, 0x34 means 4660.
uint32_t FrameLength(const uint8_t *p, int headerMode) {
    if (IsCompactMode(headerMode)) return static_cast<uint32_t>((p[5] << 8) | p[6]);
    return Le32(p + 4);
}

// Inverse of FrameNumber. In compact mode bytes 2 and 7 are shared with other fields, so their
// remaining bits are kept; clearing them in byte 2 would destroy the sync pattern. Numbers above
// 4194303 lose their upper bits.
void SetFrameNumber(uint8_t *p, int headerMode, uint32_t number) {
    if (IsCompactMode(headerMode)) {
        p[2] = static_cast<uint8_t>((p[2] & ~3u) | ((number >> 16) & 3));
        p[3] = static_cast<uint8_t>(number >> 8);
        p[4] = static_cast<uint8_t>(number);
        p[7] = static_cast<uint8_t>((p[7] & ~0x3Cu) | (((number >> 18) & 0x0F) << 2));
        return;
    }
    PutLe32(p + 12, number);
}

// Compact mode keeps the low 16 bits. In the standard layout only the total changes, so the video
// and audio sizes must be brought into line or IsValidFrameHeader will reject the frame.
void SetFrameLength(uint8_t *p, int headerMode, uint32_t length) {
    if (IsCompactMode(headerMode)) {
        p[5] = static_cast<uint8_t>(length >> 8);
        p[6] = static_cast<uint8_t>(length);
        return;
    }
    PutLe32(p + 4, length);
}

FrameHeader ParseFrameHeader(const uint8_t *p) {
    FrameHeader h;
    h.sync = Le32(p);
    h.frameLength = Le32(p + 4);
    h.frameType = p[8];
    h.frameNumber = Le32(p + 12);
    h.timestamp = Le32(p + 16);
    h.videoLength = Le32(p + 20);
    h.audioBlocks = p[24];
    h.audioBlocks2 = p[25];
    h.audioBlockSize = Le16(p + 26);
    h.audioCodec = p[28];
    h.flags = p[30];
    return h;
}

// Bytes 9 to 11, 29 and 31 have no field in FrameHeader and are written as zero, so parsing and
// rewriting a header does not preserve them.
void WriteFrameHeader(const FrameHeader &h, uint8_t *p) {
    std::memset(p, 0, kFrameHeaderSize);
    PutLe32(p, h.sync);
    PutLe32(p + 4, h.frameLength);
    p[8] = h.frameType;
    PutLe32(p + 12, h.frameNumber);
    PutLe32(p + 16, h.timestamp);
    PutLe32(p + 20, h.videoLength);
    p[24] = h.audioBlocks;
    p[25] = h.audioBlocks2;
    PutLe16(p + 26, h.audioBlockSize);
    p[28] = h.audioCodec;
    p[30] = h.flags;
}

void BuildDefaultHeader(uint8_t *out, int width, int height, const std::tm &utc) {
    std::memset(out + 2, 0, kFileHeaderSize - 2);
    PutLe16(out + 0, 25);
    PutLe16(out + 2, static_cast<uint16_t>(width));
    PutLe16(out + 4, static_cast<uint16_t>(height));
    PutLe16(out + 6, 21);
    PutLe16(out + 8, 1);
    // std::tm counts years from 1900 and months from 0, while the header stores calendar values.
    const int when[6] = {utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec};
    for (int i = 0; i < 6; ++i) PutLe16(out + 10 + 2 * i, static_cast<uint16_t>(when[i]));
    PutLe16(out + 22, 255);
    // The 0xFF fill reaches past the ID text over the extended count, its marker and the audio
    // fields. ApplyReaderRules reads these as absent and puts in 8000 Hz, one channel and 16 bits.
    std::memset(out + 24, 0xFF, 80 - 24);
    static const char kTitle[] = "S MULTI-MEDIA STREAM (H.264)";
    // The copy includes the terminating zero, which ApplyReaderRules needs to find the text ended.
    std::memcpy(out + 24, kTitle, sizeof kTitle);
}

bool TrailerTail(const uint8_t *last8, uint64_t fileLength, uint32_t *blockLength) {
    // A trailer takes at least 52 bytes, the 44 fixed ones plus the 8-byte tail. On any failure
    // blockLength is left unwritten.
    if (fileLength <= 51) return false;
    if (Le32(last8) != kTrailerTailMarker) return false;
    const uint32_t length = Le32(last8 + 4);
    if (length >= fileLength) return false;
    *blockLength = length;
    return true;
}

bool ParseMarkTrailer(const uint8_t *block, size_t blockLength, MarkTrailer *out) {
    out->entries.clear();
    // Too short to hold its own fixed part and tail: not a trailer.
    if (blockLength < kTrailerFixedSize + 8 || Le32(block) != kTrailerSync) return false;
    out->blockLength = static_cast<uint32_t>(blockLength);
    const uint32_t count = Le32(block + 32);
    const uint32_t size = Le32(block + 36);
    // An entry needs 12 bytes for its state word at offset 8. Smaller sizes, including a 0 that
    // would divide by zero below, give a valid trailer without entries.
    if (size <= 11) return true;
    // Entries that would run into the tail (a damaged count) are not read.
    const size_t room = (blockLength - kTrailerFixedSize - 8) / size;
    // For a 100-byte block with 12-byte entries the room is (100 - 44 - 8) / 12 = 4, so a count of
    // 1000 is cut to 4.
    const size_t n = std::min<size_t>(count, room);
    out->entries.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t at = kTrailerFixedSize + i * size;
        MarkEntry e;
        e.entryOffset = at;
        e.frameOffset = Le32(block + at + 4);
        e.state = Le32(block + at + 8);
        out->entries.push_back(e);
    }
    return true;
}

// Only the state words are touched. The block must be the one the entries were parsed from, since
// entryOffset is used unchecked.
void StoreMarkStates(const MarkTrailer &t, uint8_t *block) {
    for (const MarkEntry &e : t.entries) PutLe32(block + e.entryOffset + 8, e.state);
}

}  // namespace vireo
