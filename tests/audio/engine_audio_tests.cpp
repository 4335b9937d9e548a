// The engine's audio path: the module decoding a frame's audio blocks, the
// engine playing recordings with sound (SDL's disk driver records what the card
// got), pause and stop, volume, microphone capture from a file, the
// decoded-audio callbacks, and a machine without any sound device.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include "engine/core/file_format.h"
#include "tests/audio/audio_test_util.h"
#include "vireo/audex.h"
#include "vireo/h264module.h"
#include "vireo/vireo.h"
#include "vireo/voice.h"

namespace {

using namespace vireo;
using namespace vireo::test;

// At 8000 Hz this is 80 ms of sound, as much as two frames of a recording carry at 320 samples
// apiece.
constexpr int kBlockSamples = 640;  // one Audex block of 1280 bytes

// ---- the module's audio half

struct AudioFrame {
    // The three numbers go into the record's header just as given, whatever `blocks` holds, so a
    // case can announce more blocks than it supplies or a size that the block's own header
    // contradicts.
    int count;
    int blockSize;
    int codec;
    std::vector<uint8_t> blocks;  // count * blockSize bytes (may be fewer: a cut record)
};

// Builds a record that carries sound and no picture data: a 32-byte header, then the blocks. The
// length at offset 4 counts the header too, so three A-law blocks of 164 bytes give 32 + 492 =
// 524. It is taken from the bytes really present, not from count * blockSize, which is how a cut
// record is made.
std::vector<uint8_t> FrameRecord(const AudioFrame &a) {
    std::vector<uint8_t> f(32, 0);
    PutLe32(f.data(), 0x02000000);
    PutLe32(f.data() + 4, static_cast<uint32_t>(32 + a.blocks.size()));
    PutLe16(f.data() + 24, static_cast<uint16_t>(a.count));
    PutLe16(f.data() + 26, static_cast<uint16_t>(a.blockSize));
    f[28] = static_cast<uint8_t>(a.codec);
    f.insert(f.end(), a.blocks.begin(), a.blocks.end());
    return f;
}

// Encodes one block and trims it to its real length. Byte 2 of the result counts the payload in
// 16-bit words after a 4-byte header: 160 A-law samples give 80, hence 4 + 2 * 80 = 164 bytes. The
// caller owns the encoder state and must have reset it for the same codec; it carries over from
// one call to the next.
std::vector<uint8_t> VoiceBlock(int codec, const std::vector<int16_t> &pcm, HI_VOICE_STATE *enc) {
    uint8_t frame[HI_VOICE_MAX_FRAME_BYTES];
    EXPECT_EQ(HI_VOICE_EncodeFrame(enc, pcm.data(), frame, static_cast<int32_t>(pcm.size())), 0);
    return std::vector<uint8_t>(frame, frame + 4 + 2 * frame[2]);
}

std::vector<uint8_t> Repeat(const std::vector<uint8_t> &block, int n) {
    std::vector<uint8_t> v;
    for (int i = 0; i < n; ++i) v.insert(v.end(), block.begin(), block.end());
    return v;
}

// Gives each test an initialised module with one decoder. The module's state belongs to the
// process, not to the fixture, so TearDown has to clean it up before another test calls Initial.
class ModuleAudio : public ::testing::Test {
protected:
    int32_t handle = -1;
    void SetUp() override {
        ASSERT_EQ(Initial(), 0);
        ASSERT_EQ(Create(&handle, DecodeSizeRecord{160, 120}), 0);
    }
    void TearDown() override { Cleanup(); }
    // Decodes one record and returns the size of its PCM in bytes, which is why the copy halves it
    // to count samples. Decode's own result is not looked at: refused audio shows up as a length
    // of 0. Decoder state stays in the handle, so the order of calls matters.
    int32_t PcmBytes(const std::vector<uint8_t> &record, std::vector<int16_t> *pcm = nullptr) {
        DecOut out{};
        Decode(handle, record.data(), static_cast<int32_t>(record.size()), &out);
        if (pcm) pcm->assign(out.pcm, out.pcm + out.pcmLength / 2);
        return out.pcmLength;
    }
};

TEST_F(ModuleAudio, BlockRulesDecideWhatPcmAFrameYields) {
    HI_VOICE_STATE alaw, g726;
    HI_VOICE_EncReset(&alaw, 1);
    HI_VOICE_EncReset(&g726, 4);
    const std::vector<uint8_t> a164 = VoiceBlock(1, NumberedBlocks(1, 160), &alaw);  // 0, 1, 80, 0
    ASSERT_EQ(a164.size(), 164u);
    // Both copies differ from the good block in a single header byte. With 79 in byte 2 the header
    // describes 4 + 2 * 79 = 162 bytes, while the record says 164.
    std::vector<uint8_t> bad3 = a164, bad2 = a164;
    bad3[3] = 1;
    bad2[2] = 79;
    // Codec 4 packs four samples into a byte, so 640 samples need 160 bytes of payload and 800
    // need 200, each plus the 4-byte header. The first sits exactly on the limit of 640 samples a
    // block, the second is over it.
    const std::vector<uint8_t> g640 = VoiceBlock(4, NumberedBlocks(1, 640), &g726);  // 164 bytes, 640 samples
    const std::vector<uint8_t> g800 = VoiceBlock(4, NumberedBlocks(1, 800), &g726);  // 204 bytes, 800 samples
    std::vector<uint8_t> big(1281, 0);
    big[1] = 1;
    struct Case {
        const char *what;
        AudioFrame frame;
        int32_t pcmBytes;
    };
    // An A-law block yields 160 samples, or 320 bytes. Too many blocks void the whole frame (31
    // give 0, not a shortened result), whereas a bad or cut block keeps what was decoded before
    // it: 320 and 640 bytes below. In the 19200 case a block yields 1280 bytes, so 15 of the 16
    // fit and the last is dropped.
    const Case cases[] = {
        {"one A-law frame of 164 bytes", {1, 164, 1, a164}, 320},
        {"three A-law frames", {3, 164, 1, Repeat(a164, 3)}, 960},
        {"31 blocks", {31, 164, 1, Repeat(a164, 31)}, 0},
        {"a block of 1281 bytes", {1, 1281, 1, big}, 0},
        {"byte 3 not 0", {1, 164, 1, bad3}, 0},
        {"byte 2 not the size", {1, 164, 1, bad2}, 0},
        {"a bad second block ends the audio",
         {2, 164, 1,
          [&] {
              auto v = a164;
              v.insert(v.end(), bad3.begin(), bad3.end());
              return v;
          }()},
         320},
        {"blocks past the record", {3, 164, 1, Repeat(a164, 2)}, 640},
        {"frames of more than 640 samples are skipped", {2, 204, 4, Repeat(g800, 2)}, 0},
        {"PCM stops at 19200 bytes", {16, 164, 4, Repeat(g640, 16)}, 19200},
        {"no blocks", {0, 164, 1, {}}, 0},
        {"a codec the kit lacks", {1, 164, 9, a164}, 0},
    };
    for (const Case &c : cases) {
        Cleanup();  // each case starts from a fresh module
        ASSERT_EQ(Initial(), 0);
        ASSERT_EQ(Create(&handle, DecodeSizeRecord{160, 120}), 0);
        EXPECT_EQ(PcmBytes(FrameRecord(c.frame)), c.pcmBytes) << c.what;
    }
}

TEST_F(ModuleAudio, ACodecChangeResetsTheDecoderOnce) {
    HI_VOICE_STATE g726, alaw;
    HI_VOICE_EncReset(&g726, 6);
    HI_VOICE_EncReset(&alaw, 1);
    // A G.726 frame decodes differently with the state its predecessor left.
    const std::vector<int16_t> tone = NumberedBlocks(1, 160);
    // Codec 6 takes 4 bits a sample: 160 samples make 80 bytes, 84 with the header. The very same
    // record is decoded three times below, so a difference in the output can come from nothing but
    // the decoder's state.
    const std::vector<uint8_t> g = FrameRecord({1, 84, 6, VoiceBlock(6, tone, &g726)});
    const std::vector<uint8_t> a = FrameRecord({1, 164, 1, VoiceBlock(1, tone, &alaw)});
    std::vector<int16_t> first, second, afterSwitch;
    PcmBytes(g, &first);
    PcmBytes(g, &second);
    EXPECT_NE(first, second);  // same codec: no reset
    EXPECT_EQ(PcmBytes(a), 320);
    PcmBytes(g, &afterSwitch);
    EXPECT_EQ(first, afterSwitch);  // back to G.726: a fresh decoder
}

TEST_F(ModuleAudio, AmrFramesDecodeTo160Samples) {
    void *enc = nullptr;
    ASSERT_EQ(AMR_Encode_Init(&enc, 0), 0);
    // Two slots of 32 bytes, zeroed first, so whatever a frame leaves unused in its slot is
    // defined. Each slot yields 160 samples, and 2 * 160 * 2 bytes is the 640 expected below.
    std::vector<uint8_t> blocks(64);
    const std::vector<int16_t> tone = NumberedBlocks(2, 160);
    AMR_Encode_Frame(enc, tone.data(), blocks.data(), 7, 0);
    AMR_Encode_Frame(enc, tone.data() + 160, blocks.data() + 32, 7, 0);
    AMR_Encode_Exit(&enc);
    EXPECT_EQ(PcmBytes(FrameRecord({2, 32, 21, blocks})), 640);
}

TEST(ModuleAudioEncoder, ResetAndEncodeCodes) {
    int16_t pcm[160] = {};
    uint8_t frame[640] = {};
    // An earlier test may have left the module initialised, and the first two checks need it not
    // to be. The calls that follow build on each other: without Initial the answer is -1, with the
    // module ready but no encoder chosen it is -3.
    Cleanup();
    EXPECT_EQ(AudioEncReset(3), -1);  // module not ready
    EXPECT_EQ(AudioEncEncode(pcm, frame, 80), -1);
    ASSERT_EQ(Initial(), 0);
    EXPECT_EQ(AudioEncEncode(pcm, frame, 80), -3);  // no encoder yet
    // Codes 8 and 22 name no codec. Being refused, they leave the encoder unset, and the valid
    // reset after them still works.
    EXPECT_EQ(AudioEncReset(8), -3);
    EXPECT_EQ(AudioEncReset(22), -3);
    EXPECT_EQ(AudioEncReset(3), 0);
    EXPECT_EQ(AudioEncReset(3), 0);
    EXPECT_EQ(AudioEncEncode(pcm, frame, 80), 0);
    // Byte 2 is 22 here: 44 bytes of payload and 4 of header for 80 samples.
    EXPECT_EQ(2 * frame[2] + 4, 48);
    EXPECT_EQ(AudioEncReset(21), 0);
    // The same 80 samples were accepted under codec 3 a moment ago; the reset to 21 changed what a
    // frame must hold.
    EXPECT_EQ(AudioEncEncode(pcm, frame, 80), -1);  // an AMR frame needs 160 samples
    EXPECT_EQ(AudioEncEncode(pcm, frame, 160), 0);
    // The shift binds tighter than the mask, so this reads bits 3 to 6: a byte of 0x3C gives 7.
    EXPECT_EQ(frame[0] >> 3 & 0xF, 7);  // AMR mode 7 in the table-of-contents byte
    Cleanup();
}

// ---- sdvtool make puts every codec's frames into recordings the module decodes

std::string Sdvtool() {
    return SDVTOOL_PATH;
}

// The PCM the module decodes from every frame of a recording, in order.
std::vector<int16_t> DecodeRecordingAudio(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm;
    int32_t handle = -1;
    // A module that cannot start gives an empty result, which the callers' size and SNR checks
    // then turn into a failure.
    if (Initial() != 0 || Create(&handle, DecodeSizeRecord{160, 120}) != 0) return pcm;
    // Walks the records by their own length fields. A length below the header size has to end the
    // loop, since a 0 would never move `at` forward, and one reaching past the file would make
    // Decode read beyond the buffer. One handle serves the whole file because the codecs carry
    // state from frame to frame.
    for (size_t at = kFileHeaderSize; at + kFrameHeaderSize <= file.size();) {
        const uint32_t len = Le32(file.data() + at + 4);
        if (len < kFrameHeaderSize || at + len > file.size()) break;
        DecOut out{};
        Decode(handle, file.data() + at, static_cast<int32_t>(len), &out);
        pcm.insert(pcm.end(), out.pcm, out.pcm + out.pcmLength / 2);
        at += len;
    }
    Cleanup();
    return pcm;
}

// Signal-to-noise ratio in dB of `got` against `ref`, tried at every shift from 0 to maxLag
// samples, keeping the best. The first 800 samples (100 ms) are left out, so a decoder's settling
// does not count. Flooring the error at 1 avoids dividing by zero on a perfect match. Where
// nothing overlaps the sum is 0, its logarithm is minus infinity, and the result stays at -1e9,
// below any floor used here.
double SnrAtBestLag(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, int maxLag) {
    double best = -1e9;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double s = 0, e = 0;
        for (size_t i = 800; i + static_cast<size_t>(lag) < got.size() && i < ref.size(); ++i) {
            const double d = static_cast<double>(got[i + static_cast<size_t>(lag)]) - ref[i];
            s += static_cast<double>(ref[i]) * ref[i];
            e += d * d;
        }
        best = std::max(best, 10 * std::log10(s / std::max(e, 1.0)));
    }
    return best;
}

TEST(SdvtoolMakeAudio, EveryCodecRoundTripsThroughARecording) {
    const std::string video = MakeVideo("testsrc2", "testsrc", 2);
    ASSERT_FALSE(video.empty());
    std::vector<int16_t> tone(16000);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000) +
                                       2000 * std::sin(2 * M_PI * 1300 * static_cast<double>(i) / 8000));
    struct Case {
        // `floor` is the lowest SNR accepted, in dB, and `lag` the largest delay in samples
        // searched for. Codec 21, the AMR one, is given 400 samples (50 ms) because its output
        // comes back delayed; the others must line up exactly.
        int codec;
        double floor;
        int lag;
    };
    const Case cases[] = {{1, 35, 0},   {2, 35, 0},  {3, 20, 0}, {4, 6, 0},   {5, 13, 0},  {6, 20, 0}, {7, 26, 0},
                          {21, 6, 400}, {35, 20, 0}, {36, 6, 0}, {37, 13, 0}, {38, 20, 0}, {39, 26, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE("codec " + std::to_string(c.codec));
        const std::string file = MakeRecording(Sdvtool(), "codec" + std::to_string(c.codec), video, tone, c.codec);
        ASSERT_FALSE(file.empty());
        const std::vector<int16_t> pcm = DecodeRecordingAudio(file);
        // The allowance is added on the left because the sizes are unsigned: subtracting 200 from
        // a small size would wrap around to a huge one.
        EXPECT_GE(pcm.size() + 200, tone.size());  // the last block may be padded
        EXPECT_GE(SnrAtBestLag(tone, pcm, c.lag), c.floor);
    }
    // Refused: an unknown codec, and audio that is not 16-bit mono 8000 Hz.
    EXPECT_TRUE(MakeRecording(Sdvtool(), "codec8", video, tone, 8).empty());
    const std::string wav = TempPath("stereo.wav"), out = TempPath("stereo.sdv");
    // The rate is the right 8000 Hz, so the two channels are what the tool has to refuse. ffmpeg
    // must succeed here, or the failure expected next would prove nothing.
    ASSERT_EQ(
        std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=d=1:sample_rate=8000 -ac 2 " + wav).c_str()),
        0);
    EXPECT_NE(std::system((Sdvtool() + " make " + video + " -o " + out + " --size 160x120 --audio " + wav +
                           " --codec 1 2>/dev/null")
                              .c_str()),
              0);
}

// ---- the engine plays recordings

// Decoded PCM of an A-law track, as the module decodes it: the source through the codec.
std::vector<int16_t> AlawRoundTrip(const std::vector<int16_t> &src) {
    // Encoder and decoder are each reset once and then run through the whole source in steps of
    // 160 samples. A remainder shorter than 160 would be dropped; the 32000 samples of the engine
    // tests divide evenly into 200 steps.
    HI_VOICE_STATE e, d;
    HI_VOICE_EncReset(&e, 1);
    HI_VOICE_DecReset(&d, 1);
    std::vector<int16_t> out;
    for (size_t at = 0; at + 160 <= src.size(); at += 160) {
        uint8_t f[HI_VOICE_MAX_FRAME_BYTES];
        HI_VOICE_EncodeFrame(&e, src.data() + at, f, 160);
        int16_t p[HI_VOICE_MAX_SAMPLES];
        int32_t n = 0;
        HI_VOICE_DecodeFrame(&d, f, p, &n);
        out.insert(out.end(), p, p + n);
    }
    return out;
}

// Matches the card's output against the expected PCM block by block from the
// sample `first`, letting through the underrun rule's repeats (a block played
// again from the last read, which may have been up to four blocks long).
// Returns the expected blocks found in order, and the repeats.
struct Match {
    size_t blocks = 0;
    int repeats = 0;
};
Match MatchBlocks(const std::vector<int16_t> &played, const std::vector<int16_t> &expected, size_t first = 0) {
    Match m;
    size_t e = first, p = 0;
    auto same = [](const int16_t *a, const int16_t *b) { return std::equal(a, a + kBlockSamples, b); };
    auto repeat = [&](size_t at) {
        // Looks back from one to four blocks, and never before the start of the recording: at the
        // first block there is nothing to compare with and the answer is false.
        for (size_t back = 1; back <= 4 && back * kBlockSamples <= at; ++back)
            if (same(&played[at], &played[at - back * kBlockSamples])) return true;
        return false;
    };
    // A block that fits the expected sound advances both positions; a repeat advances only the
    // played one, so the expected block is still waited for. Expected A B C against played A B B C
    // gives 3 blocks and 1 repeat. Anything else ends the match, so a lost block shows as a low
    // count. The expected block is tried first, before the repeat rule.
    while (e + kBlockSamples <= expected.size() && p + kBlockSamples <= played.size()) {
        if (same(&played[p], &expected[e])) {
            ++m.blocks;
            e += kBlockSamples;
        } else if (repeat(p)) {
            ++m.repeats;
        } else {
            break;
        }
        p += kBlockSamples;
    }
    return m;
}

// Counts the end-of-play events. The count is static because the engine takes a plain function,
// and atomic because the test polls it while the engine may be calling in.
struct EngineEvents {
    static std::atomic<int> ends;
    static int32_t OnEvent(int32_t, uint32_t code, void *) {
        if (code == LPARAM_PLAY_END) ++ends;
        return 0;
    }
};
std::atomic<int> EngineEvents::ends{0};

// Plays a 4-second A-law recording through the engine, with the expected card output ready in
// `decoded`. The derived fixtures pick the sound driver through a member, which is constructed
// before SetUp runs, so the choice stands by the time the system is created.
class EngineSound : public ::testing::Test {
protected:
    std::string out = TempPath("engine_out.raw");
    std::vector<int16_t> source = NumberedBlocks(4 * 25 / 2, kBlockSamples);  // 4 s: 50 blocks of 80 ms
    std::vector<int16_t> decoded;
    std::string recording;
    // Negative means there is no player to delete. Tests that delete it themselves must set this
    // back to -1, or TearDown would delete it a second time.
    int id = -1;
    void SetUp() override {
        const std::string video = MakeVideo("testsrc4", "testsrc", 4);
        ASSERT_FALSE(video.empty());
        recording = MakeRecording(Sdvtool(), "alaw4", video, source, 1);
        ASSERT_FALSE(recording.empty());
        decoded = AlawRoundTrip(source);
        // Output left by an earlier run, and the static count of ends below, would otherwise be
        // taken for this test's results.
        std::remove(out.c_str());
        EngineEvents::ends = 0;
        ASSERT_EQ(VQ_CreateSystem(), 0);
        id = VQ_CreatePlayerFromFile(0, recording.c_str(), 0, 0, 0, 0, 0);
        ASSERT_GE(id, 0);
        VQ_RegisterCommonEventCallBack_V4(id, EngineEvents::OnEvent, nullptr);
    }
    // Runs even when an assertion in SetUp failed, hence the check on id. The player goes before
    // the system that holds it.
    void TearDown() override {
        if (id >= 0) VQ_DeletePlayer(id);
        VQ_DeleteSystem();
        std::remove(out.c_str());
    }
};

class EngineDisk : public EngineSound {
protected:
    // Declared in the derived class, so it is built after `out`, whose path it takes, and is
    // destroyed only after TearDown has closed the system.
    SoundDriver driver{"disk", out};
};

TEST_F(EngineDisk, TheCardGetsTheDecodedPcmInOrder) {
    ASSERT_EQ(VQ_PlayAudio(id), 0);
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([] { return EngineEvents::ends > 0; }, 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // the sound still queued
    // The player is deleted before the file is read, so that the comparison works on finished
    // output.
    VQ_DeletePlayer(id);
    id = -1;
    const std::vector<int16_t> played = AfterSilence(ReadPcm(out));
    const Match m = MatchBlocks(played, decoded);
    // 32000 samples make 50 blocks, and every one must turn up in order; repeats may come between
    // them, up to the limit below.
    EXPECT_EQ(m.blocks, decoded.size() / kBlockSamples) << "repeats " << m.repeats;
    EXPECT_LE(m.repeats, 6);
    std::printf("engine to disk: %zu blocks in order, %d underrun repeats\n", m.blocks, m.repeats);
}

TEST_F(EngineDisk, PauseDropsTheQueueAndPlayResumesWithTheFramesAfter) {
    ASSERT_EQ(VQ_PlayAudio(id), 0);
    ASSERT_EQ(VQ_Play(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    ASSERT_EQ(VQ_Pause(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Read half a second after the pause, when the play thread has had time to stop, so the number
    // no longer moves.
    const int pausedAt = VQ_GetPlayingFrameNum(id);
    int32_t pending = -1;
    // Index of the audio player: the only one, so 0.
    EXPECT_EQ(AudexGetBufferSize(0, &pending, nullptr, nullptr), 0);
    // The queued sound was dropped when the call came: what is left is at most the
    // frame the play thread was handing over then and the one it read before it saw
    // the pause (640 bytes each).
    EXPECT_LE(pending, 2 * 640);
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([] { return EngineEvents::ends > 0; }, 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    VQ_DeletePlayer(id);
    id = -1;
    // The device was set up again at the pause, so its output starts there: the
    // sound of the frames after the pause, in order.
    const std::vector<int16_t> played = AfterSilence(ReadPcm(out));
    ASSERT_GE(played.size(), static_cast<size_t>(kBlockSamples));
    // Frames carry 320 samples each: find the frame the sound starts again with.
    constexpr size_t kFrameSamples = 320;
    // Searches in steps of one frame, since a resume can fall in the middle of an 80 ms block. Had
    // it resumed at frame 31, `first` would be 9920 and (32000 - 9920) / 640 = 34 whole blocks
    // would remain, the odd half block being left out of the count.
    size_t first = 0;
    while (first + kBlockSamples <= decoded.size() &&
           !std::equal(played.begin(), played.begin() + kBlockSamples, decoded.begin() + static_cast<long>(first)))
        first += kFrameSamples;
    const Match m = MatchBlocks(played, decoded, first);
    // A value of 0 would mean that play had started over from the beginning instead of going on
    // from the pause.
    EXPECT_GT(first, 0u);
    EXPECT_NEAR(static_cast<double>(first / kFrameSamples), pausedAt, 3);
    EXPECT_EQ(m.blocks, (decoded.size() - first) / kBlockSamples);
}

TEST_F(EngineDisk, VolumeOfEachPlayerAndTheFirst) {
    uint16_t v = 0;
    EXPECT_EQ(VQ_GetAudioVolumeEx(id, &v), -1);  // no audio player yet
    ASSERT_EQ(VQ_PlayAudio(id), 0);
    EXPECT_EQ(VQ_SetAudioVolumeEx(id, 32767), 0);
    EXPECT_EQ(VQ_GetAudioVolumeEx(id, &v), 0);
    EXPECT_EQ(v, 32767);
    EXPECT_EQ(VQ_SetAudioVolume(0x10000 + 6553), 0);  // low 16 bits, first audio player
    EXPECT_EQ(VQ_GetAudioVolumeEx(id, &v), 0);
    EXPECT_EQ(v, 6553);
    // A refused volume has its own code, -14, apart from the -1 that stands for a player or
    // pointer that is not there.
    EXPECT_EQ(VQ_SetAudioVolumeEx(id, 500), -14);
    EXPECT_EQ(VQ_GetAudioVolumeEx(id, nullptr), -1);
    EXPECT_EQ(VQ_SetAudioVolumeEx(999, 1), -1);
    EXPECT_EQ(VQ_SetAudioPlayParam(999, 1, 8000, 16), -1);
    // Setting the parameters replaces the audio player, so the 6553 set above is lost with the old
    // one.
    EXPECT_EQ(VQ_SetAudioPlayParam(id, 1, 8000, 16), 0);
    EXPECT_EQ(VQ_GetAudioVolumeEx(id, &v), 0);
    EXPECT_EQ(v, 65535);  // a new audio player
    EXPECT_EQ(VQ_StopAudio(id), 0);
    EXPECT_EQ(VQ_StopAudio(999), -1);
    EXPECT_EQ(VQ_PlayAudio(999), -1);
}

// Collects what the two callbacks deliver. They run while the test waits, so the vectors are
// filled and read under one lock.
struct AudioCallbacks {
    static std::mutex lock;
    static std::vector<VQ_DECAV_INFO> av;
    static std::vector<VQ_AUDIO_LEVEL> levels;
    static std::vector<int> frameKinds;
    static int32_t OnAV(int32_t, const VQ_DECAV_INFO *info) {
        std::lock_guard<std::mutex> g(lock);
        // Kind 1 marks audio here. The level is copied by value next to the info, because the
        // stored info merely points to it and that memory is the engine's.
        if (info->kind == 1) {
            av.push_back(*info);
            levels.push_back(*info->extra->level);
        }
        return 0;
    }
    static int32_t OnFrame(int32_t, const uint8_t *, int32_t size, const VQ_DEC_FRAME_INFO *info, void *) {
        std::lock_guard<std::mutex> g(lock);
        // Audio arrives at this callback as kind 0 with a width of 0 and an audio description of
        // 28 bytes; calls for pictures fail the test and are not counted.
        if (info->kind == 0 && info->audio && info->audio->size == 28 && info->width == 0) frameKinds.push_back(size);
        return 0;
    }
};
std::mutex AudioCallbacks::lock;
std::vector<VQ_DECAV_INFO> AudioCallbacks::av;
std::vector<VQ_AUDIO_LEVEL> AudioCallbacks::levels;
std::vector<int> AudioCallbacks::frameKinds;

TEST_F(EngineDisk, DecodedAudioReachesTheCallbacksWithItsLevel) {
    ASSERT_EQ(VQ_RegisterNotifyGetDecAV(id, AudioCallbacks::OnAV, 1), 0);
    ASSERT_EQ(VQ_SetDecCallBack(id, AudioCallbacks::OnFrame, nullptr), 0);
    ASSERT_EQ(VQ_Play(id), 0);  // audio off: the callbacks get the PCM all the same
    ASSERT_TRUE(WaitFor([] { return EngineEvents::ends > 0; }, 15000));
    // Held until the end of the test body and so released before TearDown deletes the player; a
    // callback waiting for it cannot block that deletion.
    std::lock_guard<std::mutex> g(AudioCallbacks::lock);
    // Four seconds at 25 frames a second, each with sound of its own: 320 samples, the 640 bytes
    // checked below.
    ASSERT_EQ(AudioCallbacks::av.size(), 100u);
    EXPECT_EQ(AudioCallbacks::frameKinds.size(), 100u);
    const VQ_DECAV_INFO &first = AudioCallbacks::av.front();
    EXPECT_EQ(first.size, 640);
    EXPECT_EQ(first.width, 0);
    EXPECT_EQ(first.extraSize, static_cast<int32_t>(sizeof(VQ_DECAV_EXTRA)));
    // The level is a whole number on a scale of 300: 1199 * 300 / 32768 is 10.98, cut to 10. A-law
    // rounds that peak to 1184, which still gives 10.
    const VQ_AUDIO_LEVEL &l = AudioCallbacks::levels.front();
    EXPECT_EQ(l.channels, 1);
    // Samples of the first frame run from 1000 to 1199: peak 1199 * 300 / 32768.
    EXPECT_EQ(l.level1[0], 1199 * 300 / 32768);
    // The track is mono, so the second channel's level stays 0.
    EXPECT_EQ(l.level1[1], 0);
    EXPECT_EQ(l.level2[0], 0);
}

// ---- no sound device at all

class EngineNoDevice : public EngineSound {
protected:
    SoundDriver driver{"pulseaudio"};
    void SetUp() override {
        // Has to come before the base SetUp creates the system, so that the driver looks for a
        // server at a path where none exists. TearDown unsets it only after the system is gone,
        // and later tests can then reach a real server.
        setenv("PULSE_SERVER", "unix:/nonexistent/vireo-no-server", 1);
        EngineSound::SetUp();
    }
    void TearDown() override {
        EngineSound::TearDown();
        unsetenv("PULSE_SERVER");
    }
};

TEST_F(EngineNoDevice, VideoPlaysAndAudioCallsFail) {
    // Turning sound on succeeds even without a device; the lack shows in the volume and capture
    // calls, which return -1.
    EXPECT_EQ(VQ_PlayAudio(id), 0);
    uint16_t v = 0;
    EXPECT_EQ(VQ_GetAudioVolumeEx(id, &v), -1);
    EXPECT_EQ(VQ_SetAudioVolumeEx(id, 100), -1);
    EXPECT_EQ(VQ_StartAudioCapture(0, 1, 0), -1);
    EXPECT_EQ(VQ_StopAudioCapture(0), -1);
    ASSERT_EQ(VQ_Play(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(VQ_Pause(id), 0);
    EXPECT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([] { return EngineEvents::ends > 0; }, 15000));
    // The last of the 100 frames is reached with a pause in between, so the picture's timing does
    // not depend on a running sound device.
    EXPECT_EQ(VQ_GetPlayingFrameNum(id), 100);
}

// ---- microphone capture from a file

struct Captured {
    // Gathers both forms of the captured sound, raw PCM and encoded frames, under one lock, since
    // the test looks at the size while capture is still running.
    static std::mutex lock;
    static std::vector<int> voiceLengths;
    static std::vector<uint8_t> voice;
    static std::vector<std::vector<uint8_t>> frames;
    static void OnVoice(const uint8_t *pcm, int32_t length) {
        std::lock_guard<std::mutex> g(lock);
        voiceLengths.push_back(length);
        voice.insert(voice.end(), pcm, pcm + length);
    }
    static void OnFrame(const uint8_t *frame, int32_t length, void *user) {
        std::lock_guard<std::mutex> g(lock);
        // Frames are kept only when the pointer given at registration comes back unchanged;
        // otherwise the count check at the end fails.
        if (user == &frames) frames.emplace_back(frame, frame + length);
    }
};
std::mutex Captured::lock;
std::vector<int> Captured::voiceLengths;
std::vector<uint8_t> Captured::voice;
std::vector<std::vector<uint8_t>> Captured::frames;

TEST(EngineCapture, FileAsMicrophoneGivesBlocksAndVoiceFrames) {
    const std::string in = TempPath("mic.raw");
    std::vector<int16_t> mic(8000 * 3);
    for (size_t i = 0; i < mic.size(); ++i)
        mic[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000) + 100);
    WriteFile(in, mic.data(), mic.size() * 2);
    SoundDriver driver("disk", TempPath("mic_unused_out.raw"), in);
    ASSERT_EQ(VQ_CreateSystem(), 0);
    EXPECT_EQ(VQ_StartAudioCapture(0, 0, 0), 0);  // mode 0 captures nothing
    EXPECT_EQ(VQ_StartAudioCapture(0, 2, 0), -1);
    // Both callbacks are registered before capture starts. The first block would otherwise be lost
    // and the comparison with the file's beginning would fail.
    ASSERT_EQ(VQ_RegisterNotifyGetVoice(Captured::OnVoice), 0);
    ASSERT_EQ(VQ_RegisterNotifyAudioCapture(Captured::OnFrame, &Captured::frames), 0);
    ASSERT_EQ(VQ_StartAudioCapture(0, 1, 0), 0);
    ASSERT_TRUE(WaitFor(
        [] {
            std::lock_guard<std::mutex> g(Captured::lock);
            // 16000 bytes are one second of 16-bit sound, or 25 blocks of 640 bytes, well inside
            // the three seconds the file holds.
            return Captured::voice.size() >= 16000;
        },
        5000));
    EXPECT_EQ(VQ_StopAudioCapture(0), 0);
    VQ_DeleteSystem();
    std::remove(in.c_str());
    std::lock_guard<std::mutex> g(Captured::lock);
    // Every block is 640 bytes, and together they are the file from its start.
    ASSERT_FALSE(Captured::voiceLengths.empty());
    EXPECT_TRUE(
        std::all_of(Captured::voiceLengths.begin(), Captured::voiceLengths.end(), [](int n) { return n == 640; }));
    // Must precede the comparison, which reads as many bytes from `mic` as were captured.
    ASSERT_LE(Captured::voice.size(), mic.size() * 2);
    EXPECT_EQ(std::memcmp(Captured::voice.data(), mic.data(), Captured::voice.size()), 0);
    // Four 48-byte code-3 frames per block, in time order, decoding back to the input.
    ASSERT_EQ(Captured::frames.size(), 4 * Captured::voiceLengths.size());
    // One decoder state runs through all frames, as the encoder's did. A block of 640 bytes is 320
    // samples, and at 80 samples a frame that makes the four frames counted above.
    HI_VOICE_STATE dec;
    HI_VOICE_DecReset(&dec, 3);
    double signal = 0, noise = 0;
    for (size_t f = 0; f < Captured::frames.size(); ++f) {
        const std::vector<uint8_t> &fr = Captured::frames[f];
        ASSERT_EQ(fr.size(), 48u);
        EXPECT_EQ(fr[2], 22);
        int16_t pcm[HI_VOICE_MAX_SAMPLES];
        int32_t n = 0;
        ASSERT_EQ(HI_VOICE_DecodeFrame(&dec, fr.data(), pcm, &n), 0);
        ASSERT_EQ(n, 80);
        for (int i = 0; i < 80; ++i) {
            // Frame f covers the samples from f * 80 on: frame 5 starts at 400. The counts checked
            // above keep this index inside `mic`.
            const double ref = mic[f * 80 + static_cast<size_t>(i)];
            signal += ref * ref;
            noise += (pcm[i] - ref) * (pcm[i] - ref);
        }
    }
    // 20 dB means that the error holds at most a hundredth of the signal's power.
    EXPECT_GE(10 * std::log10(signal / noise), 20.0);
}

}  // namespace
