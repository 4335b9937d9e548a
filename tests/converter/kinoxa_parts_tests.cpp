// The conversion library's parts: cutting frames out of bytes that arrive in any
// pieces, reading audio blocks by the player's rules, output types by name, and
// the stream set-up probed from a key frame.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine/core/file_format.h"
#include "plugins/kinoxa/audio_blocks.h"
#include "plugins/kinoxa/frame_cutter.h"
#include "plugins/kinoxa/media_writer.h"
#include "plugins/kinoxa/video_track.h"

using namespace kinoxa;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds a 32-byte header, the video bytes and then the audio blocks, with a frame length that
// covers all three. blockSize includes the block's own 4-byte kit header, so it must be at least 4
// when there are blocks. A size of 164 gives (164 - 4) / 2 = 80 as the word count. The kit header
// is written for each codec, AMR too.
Bytes StandardFrame(uint32_t number, uint8_t type, size_t video, uint16_t blocks = 0, uint16_t blockSize = 0,
                    uint8_t codec = 1, int mode = 21) {
    vireo::FrameHeader h;
    h.sync = static_cast<uint32_t>(vireo::SyncWordForMode(mode));
    h.frameType = type;
    h.frameNumber = number;
    h.videoLength = static_cast<uint32_t>(video);
    h.audioBlocks = static_cast<uint8_t>(blocks);
    h.audioBlockSize = blockSize;
    h.audioCodec = codec;
    h.frameLength = static_cast<uint32_t>(32 + video + size_t(blocks) * blockSize);
    Bytes f(32);
    vireo::WriteFrameHeader(h, f.data());
    for (size_t i = 0; i < video; ++i) f.push_back(static_cast<uint8_t>(0x40 + i % 13));
    for (uint16_t b = 0; b < blocks; ++b) {
        const uint8_t kit[4] = {0, 1, static_cast<uint8_t>((blockSize - 4) / 2), 0};
        f.insert(f.end(), kit, kit + 4);
        for (int i = 4; i < blockSize; ++i) f.push_back(static_cast<uint8_t>(b * 16 + i));
    }
    return f;
}

// Builds the mode 11 form: a 9-byte header and the data, with the length counting both. Byte 8 is
// what marks a key frame: 0 for a key, 4 for any other.
Bytes CompactFrame(uint32_t number, bool key, size_t data) {
    Bytes f(9, 0);
    f[2] = 0x80;
    vireo::SetFrameNumber(f.data(), 11, number);
    vireo::SetFrameLength(f.data(), 11, static_cast<uint32_t>(9 + data));
    f[8] = key ? 0 : 4;
    for (size_t i = 0; i < data; ++i) f.push_back(static_cast<uint8_t>(0x31 + i % 5));
    return f;
}

// Feeds the bytes in pieces of the given size; the frames that come out.
std::vector<std::pair<uint32_t, Bytes>> Cut(const Bytes &bytes, int mode, size_t piece, uint64_t *skipped) {
    // One cutter sees all pieces, so a frame split between two of them has to be held until the
    // rest arrives. `piece` must not be 0, or the loop would not advance.
    FrameCutter cutter(mode);
    std::vector<std::pair<uint32_t, Bytes>> frames;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        cutter.Push(bytes.data() + at, std::min(piece, bytes.size() - at));
        RecordingFrame f;
        while (cutter.Next(&f)) frames.emplace_back(f.number, Bytes(f.video.begin(), f.video.end()));
    }
    // Tells the cutter that no more bytes follow. The count is read after this, since a frame cut
    // off at the end can only then be known as lost.
    cutter.Finish();
    *skipped = cutter.SkippedBytes();
    return frames;
}

TEST(FrameCutter, FindsFramesInAnyPiecesAndSkipsDamage) {
    for (int mode : {21, 31, 11}) {
        const bool compact = mode == 11;
        Bytes stream;
        // Appends a frame in the form the mode calls for, so the same damage is tried on both
        // layouts.
        auto frame = [&](uint32_t n, bool key, size_t len) {
            const Bytes f = compact ? CompactFrame(n, key, len) : StandardFrame(n, key ? 0 : 1, len, 0, 0, 1, mode);
            stream.insert(stream.end(), f.begin(), f.end());
        };
        frame(1, true, 500);
        stream.insert(stream.end(), 77, 0xEE);  // damage between frames
        frame(2, false, 40);
        frame(3, false, 3000);
        const Bytes cut = compact ? CompactFrame(4, false, 100) : StandardFrame(4, 1, 100, 0, 0, 1, mode);
        // 60 bytes hold the whole header in both layouts but not the frame, which is 132 bytes
        // long, or 109 in compact form.
        stream.insert(stream.end(), cut.begin(), cut.begin() + 60);  // cut by the end
        // Pieces of one byte split each header across pushes, while the whole stream at once makes
        // a single push yield all three frames.
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), stream.size()}) {
            uint64_t skipped = 0;
            const auto frames = Cut(stream, mode, piece, &skipped);
            ASSERT_EQ(frames.size(), 3u) << "mode " << mode << " piece " << piece;
            EXPECT_EQ(frames[0].first, 1u);
            EXPECT_EQ(frames[1].first, 2u);
            EXPECT_EQ(frames[2].first, 3u);
            EXPECT_EQ(frames[0].second.size(), 500u);
            EXPECT_EQ(frames[2].second.size(), 3000u);
            // The 77 damaged bytes and the 60 of the unfinished frame, the same total however the
            // stream was cut up.
            EXPECT_EQ(skipped, 77u + 60u);
        }
    }
}

// In standard frames types 0 and 5 both count as keys. Compact frames are built here as key for
// type 0 only, so their third answer differs. All four carry number 9, and a repeated number must
// not make the cutter drop a frame.
TEST(FrameCutter, KeyFlagsAndMarks) {
    for (int mode : {21, 11}) {
        Bytes s;
        for (int type : {0, 1, 5, 2}) {
            const Bytes f = mode == 11 ? CompactFrame(9, type == 0, 10) : StandardFrame(9, uint8_t(type), 10);
            s.insert(s.end(), f.begin(), f.end());
        }
        FrameCutter cutter(mode);
        cutter.Push(s.data(), s.size());
        std::vector<bool> keys;
        RecordingFrame f;
        while (cutter.Next(&f)) keys.push_back(f.key);
        const std::vector<bool> expected =
            mode == 11 ? std::vector<bool>{true, false, false, false} : std::vector<bool>{true, false, true, false};
        EXPECT_EQ(keys, expected);
    }
}

TEST(AudioBlocks, ReadAsThePlayerReadsThem) {
    struct {
        // The number and size of blocks in the frame, the codec, and how many blocks the reader
        // should return.
        uint16_t blocks, size;
        uint8_t codec;
        size_t expect;
    } cases[] = {
        {2, 164, 1, 2},  {30, 84, 2, 30}, {31, 84, 1, 0},  // more than 30 blocks: none
        {1, 1281, 1, 0},                                   // larger than 1280 bytes: none
        {0, 164, 1, 0},
    };
    for (const auto &c : cases) {
        const Bytes f = StandardFrame(1, 0, 50, c.blocks, c.size, c.codec);
        const AudioBlocks a = ReadAudioBlocks(f, 21);
        EXPECT_EQ(a.blocks.size(), c.expect) << c.blocks << " x " << c.size;
        if (!a.blocks.empty()) {
            // The payload is the block without its 4-byte kit header: 160 bytes of a 164-byte
            // block.
            EXPECT_EQ(VoicePayload(a.blocks[0], c.codec).size(), c.size - 4u);
        }
    }
    // A block whose kit header is wrong ends the frame's audio; the blocks before it count.
    Bytes f = StandardFrame(1, 0, 50, 3, 164, 1);
    // 32 + 50 + 164 is the start of the second block, and its byte 3 must be 0. The third block is
    // intact but is not reached.
    f[32 + 50 + 164 + 3] = 1;
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 1u);
    f = StandardFrame(1, 0, 50, 3, 164, 1);
    // Byte 2 of the first block now claims 81 words where its size allows 80, so not even one
    // block is left.
    f[32 + 50 + 2] = 81;
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 0u);
    // AMR blocks carry no kit header.
    f = StandardFrame(1, 0, 50, 2, 32, 21);
    // With another codec this byte would spoil the kit header. Here it is plain AMR data, so both
    // blocks count and the payload is the full 32 bytes.
    f[32 + 50 + 1] = 0x3C;
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 2u);
    EXPECT_EQ(VoicePayload(ReadAudioBlocks(f, 21).blocks[0], 21).size(), 32u);
    // Blocks that would run past the frame are not read; compact frames carry none.
    f = StandardFrame(1, 0, 50, 2, 164, 1);
    // One missing byte costs the second block only. The header still states the full length, so
    // the reader has to go by the bytes it was given.
    f.resize(f.size() - 1);
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 1u);
    EXPECT_TRUE(ReadAudioBlocks(CompactFrame(1, true, 80), 11).blocks.empty());
}

// Upper and lower case are alike, and .mov is written as MP4. In "/a.avi/noext" the dot belongs to
// a folder, so it is not an extension. For unknown names the last column is a filler that is not
// checked.
TEST(MediaWriter, OutputTypeFollowsTheExtension) {
    struct {
        const char *path;
        bool known;
        Container c;
    } cases[] = {{"/a/b.avi", true, Container::Avi},      {"/a/B.AVI", true, Container::Avi},
                 {"x.mp4", true, Container::Mp4},         {"x.MOV", true, Container::Mp4},
                 {"x.mkv", true, Container::Matroska},    {"x.sdv", false, Container::Avi},
                 {"/a.avi/noext", false, Container::Avi}, {"", false, Container::Avi}};
    for (const auto &c : cases) {
        Container got = Container::Avi;
        EXPECT_EQ(ContainerFor(c.path, &got), c.known) << c.path;
        if (c.known) {
            EXPECT_EQ(got, c.c) << c.path;
        }
    }
}

}  // namespace

// A key frame at the very end of readable memory, with an unreadable page right
// after it: the probe must not read a byte past the frame, however it is cut.
TEST(ProbeVideo, ReadsNothingPastTheKeyFrame) {
    // Sequence and picture parameter sets of a 32x32 picture, and the start of its
    // IDR slice.
    static const uint8_t kKey[] = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0xC0, 0x0A, 0xD9, 0x09, 0x68, 0x40, 0x00, 0x00,
                                   0x03, 0x00, 0x40, 0x00, 0x00, 0x0C, 0xA3, 0xC4, 0x89, 0x92, 0x00, 0x00, 0x00, 0x01,
                                   0x68, 0xCB, 0x83, 0xCB, 0x20, 0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x0C, 0x70,
                                   0xC6, 0x00, 0x13, 0x41, 0xB1, 0x7F, 0x70, 0x29, 0xF0, 0xF7, 0x09, 0xFF, 0xA0, 0x9B,
                                   0xFE, 0x00, 0x06, 0x3D, 0x6D, 0xF2, 0x9B, 0x8C, 0x77, 0xB6, 0xF8, 0x1A};
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    auto *mem =
        static_cast<uint8_t *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(mem, MAP_FAILED);
    // Any read in the second page now faults and ends the test process, so an overrun of a single
    // byte cannot go unnoticed.
    ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
    for (size_t n = 1; n <= sizeof kKey; ++n) {
        // Places the piece so that its last byte is the last one of the readable page.
        uint8_t *at = mem + page - n;
        std::memcpy(at, kKey, n);
        // The 16 x 16 passed in differs from the picture's 32 x 32, so the size checks below
        // cannot be met by handing these values back.
        const VideoSetup v = ProbeVideo(AV_CODEC_ID_H264, std::span<const uint8_t>(at, n), 16, 16);
        // Shorter pieces may lack the parameter sets or the slice, so for them the only demand is
        // that the probe stays inside the piece.
        if (n == sizeof kKey) {
            EXPECT_EQ(v.width, 32);
            EXPECT_EQ(v.height, 32);
        }
    }
    munmap(mem, 2 * page);
}
