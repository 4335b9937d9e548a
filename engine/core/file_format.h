// The recording format (".sdv", and the identical pushed stream): the 88-byte
// file header, the 32-byte standard frame header, the compact frame header of
// Header Mode 11, and the mark trailer. Pure functions over byte buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <vector>

namespace vireo {

constexpr size_t kFileHeaderSize = 88;
constexpr size_t kFrameHeaderSize = 32;
constexpr size_t kCompactHeaderSize = 9;
constexpr uint32_t kMaxFrameLength = 0x300000;
constexpr uint32_t kTrailerTailMarker = 0x0123ABCD;
constexpr uint32_t kTrailerSync = 0x02000000;
constexpr size_t kTrailerFixedSize = 44;  // header part before the entries

// Little-endian field access.
inline uint16_t Le16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void PutLe16(uint8_t *p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The 88-byte file header, field by field as stored.
struct FileHeader {
    uint16_t frameRate = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t headerMode = 0;
    uint16_t audioFlag = 0;
    uint16_t startTime[6] = {};  // year, month, day, hour, minute, second
    uint16_t reserved22 = 0;
    uint8_t idText[36] = {};
    int32_t extendedFrameCount = -1;
    uint8_t reserved64[8] = {};
    int16_t extendedCountMarker = -1;
    uint8_t audioChannels = 0;
    uint8_t audioBits = 0;
    int32_t audioSampleRate = 0;
    uint32_t fileLength = 0;
    uint32_t frameCount = 0;
};

FileHeader ParseFileHeader(const uint8_t *p);             // p holds 88 bytes
void WriteFileHeader(const FileHeader &h, uint8_t *out);  // writes 88 bytes

// The header as a reader keeps it after applying the reader rules.
struct HeaderInfo {
    FileHeader header;    // the reader's copy, with the rules applied
    char title[17] = {};  // the first 16 bytes of the ID text
    int decoderIndex = -1;
    uint32_t frameCount = 0;  // what the player counts (the extended count when it wins)
};

// Applies the rules every reader applies. knownWidth/knownHeight, when both are
// non-zero, replace the header's size.
HeaderInfo ApplyReaderRules(const FileHeader &raw, int knownWidth = 0, int knownHeight = 0);

// Frame rate <= 30 and a playable Header Mode; logs why not.
bool IsValidFileHeader(const FileHeader &h);
// A complete file needs 2048 bytes; one that may still grow needs the header.
bool IsValidFileLength(int64_t length, bool mayGrow);
// Header Mode 31: audio codec type 14 in the first key frame means 16000 Hz.
int32_t Mode31SampleRate(uint8_t audioCodecType, int32_t headerRate);

// Sync word of a Header Mode (compact modes: the masked value), or -1.
int64_t SyncWordForMode(int headerMode);
// Default decoder index of a Header Mode, or -1.
int DecoderIndexForMode(int headerMode);
// Decoder index after the title test ("S MULTI-" / "DVR MULTI-" select 3).
int DecoderIndexFor(int headerMode, const uint8_t *idText36);
inline bool IsCompactMode(int headerMode) {
    return headerMode == 11;
}

// Frame headers. `avail` is how many bytes p holds; too few means not a frame.
bool IsValidFrameHeader(const uint8_t *p, size_t avail, int headerMode);
size_t FrameHeaderSize(int headerMode);
int FrameType(const uint8_t *p, int headerMode);  // standard: byte 8; compact: 0 key, 1 dependent
uint32_t FrameNumber(const uint8_t *p, int headerMode);
uint32_t FrameLength(const uint8_t *p, int headerMode);
void SetFrameNumber(uint8_t *p, int headerMode, uint32_t number);
void SetFrameLength(uint8_t *p, int headerMode, uint32_t length);

// The standard frame header, field by field.
struct FrameHeader {
    uint32_t sync = 0;
    uint32_t frameLength = 0;
    uint8_t frameType = 0;
    uint32_t frameNumber = 0;
    uint32_t timestamp = 0;
    uint32_t videoLength = 0;
    uint8_t audioBlocks = 0;
    uint8_t audioBlocks2 = 0;
    uint16_t audioBlockSize = 0;
    uint8_t audioCodec = 0;
    uint8_t flags = 0;
};
FrameHeader ParseFrameHeader(const uint8_t *p);  // p holds 32 bytes
void WriteFrameHeader(const FrameHeader &h, uint8_t *out);
inline bool IsKeyFrameType(int type) {
    return type == 0 || type == 5;
}
inline bool IsEnciphered(uint8_t flags) {
    return (flags & 3) == 2;
}
inline bool IsSkipped(uint8_t flags) {
    return ((flags >> 2) & 3) == 2;
}

// The header the engine builds for streams that come without one.
void BuildDefaultHeader(uint8_t *out88, int width, int height, const std::tm &utc);

// Mark trailer.
struct MarkEntry {
    uint32_t frameOffset = 0;  // file offset of the marked frame's header
    uint32_t state = 0;        // 1 = set
    size_t entryOffset = 0;    // where the entry lies in the block
};
struct MarkTrailer {
    uint32_t blockLength = 0;
    std::vector<MarkEntry> entries;
};
// From the file's last 8 bytes: the block length when the tail can belong to a trailer.
bool TrailerTail(const uint8_t *last8, uint64_t fileLength, uint32_t *blockLength);
// Parses a whole block (blockLength bytes); false when it is not a trailer.
bool ParseMarkTrailer(const uint8_t *block, size_t blockLength, MarkTrailer *out);
// Writes the entries' states back into the block.
void StoreMarkStates(const MarkTrailer &t, uint8_t *block);

}  // namespace vireo
