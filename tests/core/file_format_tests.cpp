/*
 * Checks, on bytes held in memory, the readers and writers for file headers, frame headers and the
 * mark trailer. A file header passes through two steps: parsing gives the raw fields, then the
 * reader rules return a corrected copy with fallbacks, frame count, title and decoder index. Frame
 * functions take the header mode, which selects both sync word and layout: mode 21 uses a 32-byte
 * header, mode 11 a compact one of 9 bytes. Many tests start from a valid header or frame and
 * change one field at a time, so a result can be traced to that field.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/file_format.h"
#include "platform/log.h"

using namespace vireo;

namespace {

// tm counts years from 1900 and months from 0, so these values mean 2 January 2026.
std::vector<uint8_t> DefaultHeaderBytes() {
    std::vector<uint8_t> h(kFileHeaderSize);
    std::tm t{};
    t.tm_year = 126;
    t.tm_mon = 0;
    t.tm_mday = 2;
    BuildDefaultHeader(h.data(), 2448, 2048, t);
    return h;
}

// Builds a mode 21 frame whose length obeys the rule header + video + blocks * blockSize: 1000, 2
// and 160 give 32 + 1000 + 320 = 1352. The payload stays zero.
std::vector<uint8_t> Frame(uint32_t videoLength, uint8_t blocks, uint16_t blockSize, uint32_t number = 1) {
    FrameHeader h;
    h.sync = 0x02000000;
    h.videoLength = videoLength;
    h.audioBlocks = blocks;
    h.audioBlockSize = blockSize;
    h.frameLength = static_cast<uint32_t>(kFrameHeaderSize + videoLength + blocks * blockSize);
    h.frameNumber = number;
    std::vector<uint8_t> f(h.frameLength);
    WriteFrameHeader(h, f.data());
    return f;
}

}  // namespace

TEST(FileHeader, EngineBuiltHeaderReadsBackWithTheFallbacks) {
    auto bytes = DefaultHeaderBytes();
    FileHeader h = ParseFileHeader(bytes.data());
    EXPECT_EQ(h.frameRate, 25);
    EXPECT_EQ(h.width, 2448);
    EXPECT_EQ(h.height, 2048);
    EXPECT_EQ(h.headerMode, 21);
    EXPECT_EQ(h.audioFlag, 1);
    EXPECT_EQ(h.startTime[0], 2026);
    EXPECT_EQ(h.startTime[2], 2);
    EXPECT_EQ(h.reserved22, 255);
    EXPECT_STREQ(reinterpret_cast<const char *>(h.idText), "S MULTI-MEDIA STREAM (H.264)");
    EXPECT_EQ(h.fileLength, 0u);
    // The fallbacks appear only in the returned copy; h keeps the raw fields, which is why h is
    // the one written back below.
    HeaderInfo info = ApplyReaderRules(h);
    EXPECT_EQ(info.header.extendedFrameCount, -1);
    EXPECT_EQ(info.header.audioSampleRate, 8000);
    EXPECT_EQ(info.header.audioChannels, 1);
    EXPECT_EQ(info.header.audioBits, 16);
    EXPECT_EQ(info.decoderIndex, 3) << "the title selects decoder index 3";
    EXPECT_STREQ(info.title, "S MULTI-MEDIA ST");
    EXPECT_TRUE(IsValidFileHeader(info.header));

    uint8_t again[kFileHeaderSize];
    WriteFileHeader(h, again);
    EXPECT_EQ(std::memcmp(again, bytes.data(), kFileHeaderSize), 0) << "parse and write are inverse";
}

TEST(FileHeader, ValidityRulesAndTheirMessages) {
    std::vector<std::string> log;
    SetLogSink([&](const char *l) { log.emplace_back(l + 16); });
    FileHeader h = ParseFileHeader(DefaultHeaderBytes().data());
    const struct {
        int rate, mode;
        bool valid;
        const char *message;
    } cases[] = {{31, 21, false, "[IsValidFileHeader] FrameRate > 30\n"},
                 {0, 21, true, nullptr},
                 {30, 22, false, "[IsValidFileHeader] Header Mode is invalid\n"},
                 {25, 12, false, "[IsValidFileHeader] Header Mode is invalid\n"},
                 {25, 11, true, nullptr},
                 {25, 31, true, nullptr},
                 {25, 32, true, nullptr},
                 {25, 41, true, nullptr}};
    for (const auto &c : cases) {
        log.clear();
        h.frameRate = static_cast<uint16_t>(c.rate);
        h.headerMode = static_cast<uint16_t>(c.mode);
        EXPECT_EQ(IsValidFileHeader(h), c.valid) << c.rate << "/" << c.mode;
        if (c.message) {
            EXPECT_EQ(log, std::vector<std::string>{c.message});
        }
    }
    log.clear();
    EXPECT_FALSE(IsValidFileLength(2047, false));
    EXPECT_EQ(log, std::vector<std::string>{"[CLS_Player::InitialFilePlay] [IsValidFile] FileLen < 2048\n"});
    EXPECT_TRUE(IsValidFileLength(2048, false));
    EXPECT_FALSE(IsValidFileLength(87, true));
    EXPECT_TRUE(IsValidFileLength(88, true));
    SetLogSink(nullptr);
}

TEST(FileHeader, ReaderRulesForAudioCountsSizeAndTitle) {
    FileHeader base = ParseFileHeader(DefaultHeaderBytes().data());
    base.idText[28] = 0;  // ended text: bytes 60..79 honoured
    base.extendedFrameCount = -1;
    base.extendedCountMarker = -1;
    // These differ from the fallbacks 1 and 16, so a value that was kept can be told from one that
    // was replaced.
    base.audioChannels = 2;
    base.audioBits = 8;

    FileHeader h = base;
    h.audioSampleRate = 128000;
    EXPECT_EQ(ApplyReaderRules(h).header.audioSampleRate, 128000);
    // 128000 is the last rate kept. A bad rate falls back alone: channels and bits keep 2 and 8.
    h.audioSampleRate = 128001;
    EXPECT_EQ(ApplyReaderRules(h).header.audioSampleRate, 8000);
    h.audioSampleRate = -1;
    EXPECT_EQ(ApplyReaderRules(h).header.audioSampleRate, 8000);
    EXPECT_EQ(ApplyReaderRules(h).header.audioChannels, 2);
    EXPECT_EQ(ApplyReaderRules(h).header.audioBits, 8);
    h.audioChannels = 255;
    h.audioBits = 12;
    EXPECT_EQ(ApplyReaderRules(h).header.audioChannels, 1);
    EXPECT_EQ(ApplyReaderRules(h).header.audioBits, 16);

    // Extended frame count: wins only when larger than the count at 84.
    h = base;
    h.frameCount = 100;
    // 250 beats 100 and becomes the count. Against 300 it loses, and the extended field is then
    // reset to -1.
    h.extendedFrameCount = 250;
    h.extendedCountMarker = 0;
    HeaderInfo info = ApplyReaderRules(h);
    EXPECT_EQ(info.frameCount, 250u);
    EXPECT_EQ(info.header.extendedFrameCount, 250);
    h.frameCount = 300;
    info = ApplyReaderRules(h);
    EXPECT_EQ(info.frameCount, 300u);
    EXPECT_EQ(info.header.extendedFrameCount, -1);

    // A 36-character title without terminator: bytes 60..79 are not trusted.
    h = base;
    std::memset(h.idText, 'A', sizeof h.idText);
    // Rate, channels and bits would pass with a terminated title, so their fallbacks below come
    // from the missing terminator alone.
    h.audioSampleRate = 44100;
    h.audioChannels = 2;
    h.audioBits = 8;
    h.extendedFrameCount = 999;
    h.extendedCountMarker = 0;
    info = ApplyReaderRules(h);
    EXPECT_EQ(info.header.audioSampleRate, 8000);
    EXPECT_EQ(info.header.audioChannels, 1);
    EXPECT_EQ(info.header.audioBits, 16);
    EXPECT_EQ(info.header.extendedFrameCount, -1);
    EXPECT_EQ(info.frameCount, h.frameCount);

    // Known size wins; mode 41 rounds the width up.
    h = base;
    h.headerMode = 41;
    // 351 becomes 352. A caller's 704 by 576 replaces the header's size, but 704 by 0 is ignored
    // and the rounded width returns.
    h.width = 351;
    EXPECT_EQ(ApplyReaderRules(h).header.width, 352);
    EXPECT_EQ(ApplyReaderRules(h).decoderIndex, 5) << "mode 41 ignores the title";
    EXPECT_EQ(ApplyReaderRules(h, 704, 576).header.width, 704);
    EXPECT_EQ(ApplyReaderRules(h, 704, 0).header.width, 352) << "both sides must be known";
    EXPECT_EQ(Mode31SampleRate(14, 8000), 16000);
    EXPECT_EQ(Mode31SampleRate(1, 8000), 8000);
}

TEST(FileHeader, DecoderIndexByModeAndTitle) {
    uint8_t plain[36] = "RECORDER";
    uint8_t dvr[36] = "DVR MULTI-X";
    // The second title gives index 3 for modes 21, 22, 31 and 32, and even for 12, which has no
    // index of its own (-1). Modes 11 and 41 ignore the title.
    const struct {
        int mode, plainIndex, dvrIndex;
    } cases[] = {{11, 2, 2}, {21, 0, 3}, {22, 3, 3}, {31, 1, 3}, {32, 5, 3}, {41, 5, 5}, {12, -1, 3}};
    for (const auto &c : cases) {
        EXPECT_EQ(DecoderIndexFor(c.mode, plain), c.plainIndex) << c.mode;
        EXPECT_EQ(DecoderIndexFor(c.mode, dvr), c.dvrIndex) << c.mode;
        EXPECT_EQ(DecoderIndexForMode(c.mode), c.plainIndex) << c.mode;
    }
    uint8_t lower[36] = "s multi-media";
    EXPECT_EQ(DecoderIndexFor(21, lower), 0) << "the title test is case-sensitive";
    EXPECT_EQ(SyncWordForMode(21), 0x02000000);
    EXPECT_EQ(SyncWordForMode(31), 0x03000000);
    EXPECT_EQ(SyncWordForMode(32), 0x04000000);
    EXPECT_EQ(SyncWordForMode(7), -1);
}

TEST(FrameHeader, LengthRuleAndLimits) {
    auto f = Frame(1000, 2, 160);
    EXPECT_TRUE(IsValidFrameHeader(f.data(), f.size(), 21));
    EXPECT_FALSE(IsValidFrameHeader(f.data(), f.size(), 31)) << "sync word of another mode";
    EXPECT_FALSE(IsValidFrameHeader(f.data(), 31, 21)) << "a cut header is no frame";

    // Offset 4 holds the frame length: 1353 no longer equals the sum 1352.
    PutLe32(f.data() + 4, Le32(f.data() + 4) + 1);
    EXPECT_FALSE(IsValidFrameHeader(f.data(), f.size(), 21)) << "one byte too long";

    f = Frame(10, 0, 0);
    f[25] = 1;  // the second block count joins the length rule
    // One block of 20 bytes raises the sum from 42 to 62, so the stored 42 fails until it is
    // rewritten. The buffer stays at 42 bytes: the check needs the header, not the whole frame.
    PutLe16(f.data() + 26, 20);
    EXPECT_FALSE(IsValidFrameHeader(f.data(), f.size(), 21));
    PutLe32(f.data() + 4, 32 + 10 + 20);
    EXPECT_TRUE(IsValidFrameHeader(f.data(), f.size(), 21));

    std::vector<uint8_t> big(kFrameHeaderSize);
    FrameHeader h;
    h.sync = 0x02000000;
    h.videoLength = kMaxFrameLength - 32;
    h.frameLength = kMaxFrameLength;
    WriteFrameHeader(h, big.data());
    EXPECT_TRUE(IsValidFrameHeader(big.data(), big.size(), 21));
    h.videoLength = 0xFFFFFFFFu - 31;  // wraps to 0 when added to 32 in 32 bits
    // Matches the wrapped sum of 0xFFFFFFE0 + 32, so a check adding in 32 bits would accept a
    // frame shorter than its own header.
    h.frameLength = 0;
    WriteFrameHeader(h, big.data());
    EXPECT_FALSE(IsValidFrameHeader(big.data(), big.size(), 21));
}

TEST(FrameHeader, FieldsAndFlags) {
    auto f = Frame(4, 0, 0, 1234);
    f[8] = 5;
    f[30] = 0x0A;  // enciphered and skipped
    PutLe32(f.data() + 16, 40000);
    FrameHeader h = ParseFrameHeader(f.data());
    EXPECT_EQ(FrameType(f.data(), 21), 5);
    EXPECT_TRUE(IsKeyFrameType(h.frameType));
    EXPECT_EQ(FrameNumber(f.data(), 21), 1234u);
    EXPECT_EQ(FrameLength(f.data(), 21), 36u);
    EXPECT_EQ(h.timestamp, 40000u);
    EXPECT_TRUE(IsEnciphered(h.flags));
    // Qualified because the test class inherits a static IsSkipped from testing::Test, which an
    // unqualified name would find first.
    EXPECT_TRUE(vireo::IsSkipped(h.flags));
    EXPECT_FALSE(IsEnciphered(0x01));
    EXPECT_FALSE(vireo::IsSkipped(0x04));
    // The setters patch their field alone: 99 is stored although the frame is 36 bytes long.
    SetFrameNumber(f.data(), 21, 77);
    SetFrameLength(f.data(), 21, 99);
    EXPECT_EQ(FrameNumber(f.data(), 21), 77u);
    EXPECT_EQ(FrameLength(f.data(), 21), 99u);
}

TEST(CompactHeader, ExampleAndWriters) {
    // Number and length are stored high byte first: bytes 3 and 4 give 0x1234, bytes 5 and 6 give
    // 0x0100 = 256. The number's upper six bits, 0x3F, are split between the two lowest bits of
    // byte 2 (0x83) and bits 2 to 5 of byte 7 (0x3C).
    uint8_t c[9] = {0x00, 0x00, 0x83, 0x12, 0x34, 0x01, 0x00, 0x3C, 0x04};
    EXPECT_TRUE(IsValidFrameHeader(c, sizeof c, 11));
    EXPECT_EQ(FrameNumber(c, 11), 0x3F1234u);
    EXPECT_EQ(FrameLength(c, 11), 256u);
    EXPECT_EQ(FrameType(c, 11), 1) << "bit 2 of byte 8: dependent";
    EXPECT_FALSE(IsValidFrameHeader(c, 8, 11));

    c[7] = 0xC3;  // bits outside the number stay as they are
    c[2] = 0x80;
    SetFrameNumber(c, 11, 0x2A5678);
    EXPECT_EQ(FrameNumber(c, 11), 0x2A5678u);
    EXPECT_EQ(c[7] & 0xC3, 0xC3);
    EXPECT_EQ(c[2] & 0xFC, 0x80);
    SetFrameLength(c, 11, 0x1234);
    EXPECT_EQ(FrameLength(c, 11), 0x1234u);

    // 0x84 changes byte 2 above its two number bits, so this is no frame start although the length
    // 9 fits.
    const uint8_t other[9] = {0x00, 0x00, 0x84, 0, 0, 0, 9, 0, 0};
    EXPECT_FALSE(IsValidFrameHeader(other, 9, 11));
}

TEST(MarkTrailer, PresenceRulesAndEntries) {
    const uint32_t S = 16;
    // Layout: sync word at 0, entry count at 32, entry size at 36, entries from 44 with the frame
    // offset at +4 and the state at +8, and in the last 8 bytes a tail marker and the length of
    // the whole block.
    std::vector<uint8_t> block(kTrailerFixedSize + 2 * S + 8, 0);
    PutLe32(block.data(), kTrailerSync);
    PutLe32(block.data() + 32, 2);
    PutLe32(block.data() + 36, S);
    PutLe32(block.data() + 44 + 4, 88);
    PutLe32(block.data() + 44 + 8, 1);
    PutLe32(block.data() + 44 + S + 4, 500);
    PutLe32(block.data() + 44 + S + 8, 7);
    PutLe32(block.data() + block.size() - 8, kTrailerTailMarker);
    PutLe32(block.data() + block.size() - 4, static_cast<uint32_t>(block.size()));
    const uint8_t *tail = block.data() + block.size() - 8;

    uint32_t length = 0;
    EXPECT_TRUE(TrailerTail(tail, 5000, &length));
    EXPECT_EQ(length, block.size());
    EXPECT_FALSE(TrailerTail(tail, block.size(), &length)) << "block length must be below the file length";
    EXPECT_FALSE(TrailerTail(tail, 51, &length)) << "files of 51 bytes or less have no trailer";

    MarkTrailer t;
    ASSERT_TRUE(ParseMarkTrailer(block.data(), block.size(), &t));
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0].frameOffset, 88u);
    EXPECT_EQ(t.entries[0].state, 1u);
    EXPECT_EQ(t.entries[1].state, 7u);
    t.entries[1].state = 1;
    StoreMarkStates(t, block.data());
    EXPECT_EQ(Le32(block.data() + 44 + S + 8), 1u);

    // The state ends 12 bytes into an entry, so 11 is too short; the trailer itself still parses.
    PutLe32(block.data() + 36, 11);
    ASSERT_TRUE(ParseMarkTrailer(block.data(), block.size(), &t));
    EXPECT_TRUE(t.entries.empty()) << "entries of 11 bytes or less are not honoured";
    PutLe32(block.data() + 36, S);
    PutLe32(block.data() + 32, 1000000);
    ASSERT_TRUE(ParseMarkTrailer(block.data(), block.size(), &t));
    EXPECT_EQ(t.entries.size(), 2u) << "a damaged count reads only what the block holds";
    PutLe32(block.data(), 0x03000000);
    EXPECT_FALSE(ParseMarkTrailer(block.data(), block.size(), &t));
    EXPECT_FALSE(ParseMarkTrailer(block.data(), 20, &t));
}
