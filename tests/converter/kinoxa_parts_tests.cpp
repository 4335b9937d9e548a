// The conversion library's parts: cutting frames out of bytes that arrive in any
// pieces, reading audio blocks by the player's rules, and output types by name.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/file_format.h"
#include "plugins/kinoxa/audio_blocks.h"
#include "plugins/kinoxa/frame_cutter.h"
#include "plugins/kinoxa/media_writer.h"

using namespace kinoxa;
using Bytes = std::vector<uint8_t>;

namespace {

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
    FrameCutter cutter(mode);
    std::vector<std::pair<uint32_t, Bytes>> frames;
    for (size_t at = 0; at < bytes.size(); at += piece) {
        cutter.Push(bytes.data() + at, std::min(piece, bytes.size() - at));
        RecordingFrame f;
        while (cutter.Next(&f)) frames.emplace_back(f.number, Bytes(f.video.begin(), f.video.end()));
    }
    cutter.Finish();
    *skipped = cutter.SkippedBytes();
    return frames;
}

TEST(FrameCutter, FindsFramesInAnyPiecesAndSkipsDamage) {
    for (int mode : {21, 31, 11}) {
        const bool compact = mode == 11;
        Bytes stream;
        auto frame = [&](uint32_t n, bool key, size_t len) {
            const Bytes f = compact ? CompactFrame(n, key, len) : StandardFrame(n, key ? 0 : 1, len, 0, 0, 1, mode);
            stream.insert(stream.end(), f.begin(), f.end());
        };
        frame(1, true, 500);
        stream.insert(stream.end(), 77, 0xEE);  // damage between frames
        frame(2, false, 40);
        frame(3, false, 3000);
        const Bytes cut = compact ? CompactFrame(4, false, 100) : StandardFrame(4, 1, 100, 0, 0, 1, mode);
        stream.insert(stream.end(), cut.begin(), cut.begin() + 60);  // cut by the end
        for (size_t piece : {size_t(1), size_t(7), size_t(4096), stream.size()}) {
            uint64_t skipped = 0;
            const auto frames = Cut(stream, mode, piece, &skipped);
            ASSERT_EQ(frames.size(), 3u) << "mode " << mode << " piece " << piece;
            EXPECT_EQ(frames[0].first, 1u);
            EXPECT_EQ(frames[1].first, 2u);
            EXPECT_EQ(frames[2].first, 3u);
            EXPECT_EQ(frames[0].second.size(), 500u);
            EXPECT_EQ(frames[2].second.size(), 3000u);
            EXPECT_EQ(skipped, 77u + 60u);
        }
    }
}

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
            EXPECT_EQ(VoicePayload(a.blocks[0], c.codec).size(), c.size - 4u);
        }
    }
    // A block whose kit header is wrong ends the frame's audio; the blocks before it count.
    Bytes f = StandardFrame(1, 0, 50, 3, 164, 1);
    f[32 + 50 + 164 + 3] = 1;
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 1u);
    f = StandardFrame(1, 0, 50, 3, 164, 1);
    f[32 + 50 + 2] = 81;
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 0u);
    // AMR blocks carry no kit header.
    f = StandardFrame(1, 0, 50, 2, 32, 21);
    f[32 + 50 + 1] = 0x3C;
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 2u);
    EXPECT_EQ(VoicePayload(ReadAudioBlocks(f, 21).blocks[0], 21).size(), 32u);
    // Blocks that would run past the frame are not read; compact frames carry none.
    f = StandardFrame(1, 0, 50, 2, 164, 1);
    f.resize(f.size() - 1);
    EXPECT_EQ(ReadAudioBlocks(f, 21).blocks.size(), 1u);
    EXPECT_TRUE(ReadAudioBlocks(CompactFrame(1, true, 80), 11).blocks.empty());
}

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
