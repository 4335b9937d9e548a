// Audex: the ring's rules, the volume scale, the result codes, and what reaches
// the sound card (SDL's disk driver writes every played sample to a file).
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "audex/audex_log.h"
#include "audex/cycle_buffer.h"
#include "audex/ds_wave_in.h"
#include "audex/ds_wave_out.h"
#include "audex/sound_device.h"
#include "platform/log.h"
#include "tests/audio/audio_test_util.h"
#include "vireo/audex.h"

namespace {

using namespace vireo;
using namespace vireo::audex;
using namespace vireo::test;

// 640 samples of 16 bits, 80 ms of mono sound at 8000 Hz. The waits in the tests below are
// reckoned from this.
constexpr int kBlock = 1280;
// Exactly 50 blocks, or four seconds of sound.
constexpr int kRing = 64000;

// The values count up and wrap at 256, so a different first byte makes a different block.
std::vector<uint8_t> Bytes(int n, uint8_t first) {
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<size_t>(i)] = static_cast<uint8_t>(first + i);
    return v;
}

// Collects log lines for as long as it lives. The mutex lets a line arrive from another thread
// while a test searches the list.
struct LogCapture {
    std::mutex lock;
    std::vector<std::string> lines;
    LogCapture() {
        SetLogSink([this](const char *line) {
            std::lock_guard<std::mutex> g(lock);
            lines.emplace_back(line);
        });
    }
    // The sink holds a pointer to this object, so it must be taken out before the object goes.
    ~LogCapture() { SetLogSink({}); }
    bool Has(const std::string &text) {
        std::lock_guard<std::mutex> g(lock);
        for (const auto &l : lines)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }
};

TEST(CycleBuffer, AcceptsWhatFitsAndRepeatsTheLastReadFourTimes) {
    CLS_CycleBuffer ring(kRing);
    ASSERT_TRUE(ring.Valid());
    const std::vector<uint8_t> big = Bytes(kRing + 500, 1);
    EXPECT_EQ(ring.Write(big.data(), 1000), 1000);
    EXPECT_EQ(ring.Write(big.data(), kRing), kRing - 1000);  // the free space, the rest dropped
    EXPECT_EQ(ring.Write(big.data(), 10), 0);                // full
    // Empties the full ring, so that the block written next fits whole.
    ring.Reset();

    const std::vector<uint8_t> a = Bytes(kBlock, 7);
    ASSERT_EQ(ring.Write(a.data(), kBlock), kBlock);
    std::vector<uint8_t> out(kBlock);
    ASSERT_EQ(ring.Read(out.data(), kBlock), kBlock);
    EXPECT_EQ(out, a);
    // Dry: the last read comes again four times, then nothing.
    for (int i = 0; i < 4; ++i) {
        // Cleared before each read, so a match shows that this read filled the buffer.
        std::fill(out.begin(), out.end(), 0);
        EXPECT_EQ(ring.Read(out.data(), kBlock), kBlock) << i;
        EXPECT_EQ(out, a);
    }
    EXPECT_EQ(ring.Read(out.data(), kBlock), 0);
    // Too little pending is an underrun as well; it is kept for later.
    ring.Write(a.data(), 100);
    // 100 bytes cannot fill a block and the four repeats are used up, so nothing is returned.
    EXPECT_EQ(ring.Read(out.data(), kBlock), 0);
    EXPECT_EQ(ring.Pending(), 100);
    EXPECT_EQ(ring.Read(nullptr, kBlock), 0);
    EXPECT_EQ(ring.Read(out.data(), 0), 0);
}

TEST(CycleBuffer, ReadsWrapAndCountsStayNormalised) {
    CLS_CycleBuffer ring(kRing);
    std::vector<uint8_t> out(kBlock);
    // 120 blocks are 153600 bytes, or 2.4 laps. The first byte changes with each block, so data
    // left from an earlier lap would not match.
    for (int i = 0; i < 120; ++i) {  // more than two laps
        const std::vector<uint8_t> b = Bytes(kBlock, static_cast<uint8_t>(i));
        ASSERT_EQ(ring.Write(b.data(), kBlock), kBlock);
        ASSERT_EQ(ring.Read(out.data(), kBlock), kBlock);
        ASSERT_EQ(out, b) << i;
    }
    int pending = -1, written = -1, read = -1;
    ring.Counts(&pending, &written, &read);
    EXPECT_EQ(pending, 0);
    // The raw total of 153600 would fail here: the count has to be brought back below the ring
    // size.
    EXPECT_LT(written, kRing);
    EXPECT_EQ(written, read);
}

TEST(CycleBuffer, BacklogOverHalfTheRingIsCutToEightBlocks) {
    LogCapture log;
    CLS_CycleBuffer ring(kRing);
    std::vector<uint8_t> all(40 * kBlock, 3), out(kBlock);
    // 51200 bytes, well over the 32000 that make half the ring.
    ASSERT_EQ(ring.Write(all.data(), 40 * kBlock), 40 * kBlock);
    ASSERT_EQ(ring.Read(out.data(), kBlock), kBlock);
    // One read leaves 39 blocks, 49920 bytes. Cutting them to 10240 drops 39680, the number
    // expected in the log line.
    EXPECT_EQ(ring.Pending(), 10240);
    EXPECT_TRUE(log.Has("Audex info_: "));
    EXPECT_TRUE(log.Has("> [Read] adjust size(" + std::to_string(39 * kBlock - 10240) + ")"));
}

// The nonzero rows fit 5000 * log10(volume / 65535) cut toward zero: 6553 gives -5000 and 656
// gives -9997. Zero has no logarithm and is pinned to -10000. The way back is not exact: 65534 and
// 65535 share attenuation 0, so both read back as 65535.
TEST(AudexVolume, MappingExamples) {
    struct Case {
        int volume;
        int32_t attenuation;
        int readBack;
    };
    const Case cases[] = {{656, -9997, 655}, {6553, -5000, 6553}, {32767, -1505, 32767},
                          {65534, 0, 65535}, {65535, 0, 65535},   {0, -10000, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(VolumeToAttenuation(c.volume), c.attenuation) << c.volume;
        EXPECT_EQ(AttenuationToVolume(c.attenuation), c.readBack) << c.volume;
    }
    EXPECT_LT(VolumeToAttenuation(500), -10000);  // beyond the device's range
    // 655 falls just below the range, while 656 in the table is still inside it.
    EXPECT_LT(VolumeToAttenuation(655), -10000);
    EXPECT_FLOAT_EQ(GainOf(0), 1.0f);
    // Full attenuation must be true silence. By the scale of the next check, a tenth for -2000, it
    // would still leave 0.00001.
    EXPECT_FLOAT_EQ(GainOf(-10000), 0.0f);
    EXPECT_NEAR(GainOf(-2000), 0.1f, 1e-6);
}

// Runs against SDL's dummy driver, which needs no sound card. Players outlive a test unless
// deleted, and a leftover one would hold slot 0, which ResultCodes expects to get.
class AudexDummy : public ::testing::Test {
protected:
    SoundDriver driver{"dummy"};
    void TearDown() override { AudexDeletePlayer(AUDEX_ALL_PLAYERS); }
};

TEST_F(AudexDummy, ResultCodes) {
    uint8_t pcm[16] = {};
    int32_t v = 0;
    // Ids out of range give -1, whereas the empty slot 5 below gives -3.
    for (int32_t bad : {-1, 64, 1000}) {
        EXPECT_EQ(AudexPlayAudio(bad, pcm, 16, nullptr), -1);
        EXPECT_EQ(AudexPauseAudio(bad), -1);
        EXPECT_EQ(AudexResumeAudio(bad), -1);
        EXPECT_EQ(AudexStopAudio(bad), -1);
        EXPECT_EQ(AudexSetVolume(bad, 100), -1);
        EXPECT_EQ(AudexGetVolume(bad, &v), -1);
        EXPECT_EQ(AudexGetBufferSize(bad, nullptr, nullptr, nullptr), -1);
    }
    // An empty slot.
    EXPECT_EQ(AudexPlayAudio(5, pcm, 16, nullptr), -3);
    EXPECT_EQ(AudexStopAudio(5), -3);
    // A marker value: the query of an empty slot reports success but must leave the output alone.
    int32_t pending = 77;
    EXPECT_EQ(AudexGetBufferSize(5, &pending, nullptr, nullptr), 0);
    EXPECT_EQ(pending, 77);
    EXPECT_EQ(AudexDeletePlayer(64), 0);
    EXPECT_EQ(AudexDeletePlayer(0xFFFE), 0);
    EXPECT_EQ(AudexRotate(), 0);
    EXPECT_EQ(AudexFrame(), 0);

    EXPECT_EQ(AudexCreatePlayer(320, 1, 8000, 24), -3);  // no such output format
    // Id 0 also shows that the failed creation above took no slot.
    const int id = AudexCreatePlayer(320, 1, 8000, 16);
    ASSERT_EQ(id, 0);
    // A live player still refuses a null buffer, a zero length and a null result pointer.
    EXPECT_EQ(AudexPlayAudio(id, nullptr, 16, nullptr), -1);
    EXPECT_EQ(AudexPlayAudio(id, pcm, 0, nullptr), -1);
    EXPECT_EQ(AudexGetVolume(id, nullptr), -1);
    AudexDeletePlayer(id);
    EXPECT_EQ(AudexCreatePlayer(320, 1, 8000, 16), 0);  // the freed slot is used again
}

TEST_F(AudexDummy, VolumeOnTheDevice) {
    const int id = AudexCreatePlayer(320, 1, 8000, 16);
    ASSERT_GE(id, 0);
    int32_t v = -1;
    EXPECT_EQ(AudexSetVolume(id, 32767), 0);
    EXPECT_EQ(AudexGetVolume(id, &v), 0);
    EXPECT_EQ(v, 32767);
    // 500 maps to less than -10000 and is refused, yet 0 below is accepted because it maps to
    // exactly -10000.
    EXPECT_EQ(AudexSetVolume(id, 500), -14);  // below the device's range: the volume stays
    EXPECT_EQ(AudexGetVolume(id, &v), 0);
    EXPECT_EQ(v, 32767);
    EXPECT_EQ(AudexSetVolume(id, 0), 0);
    EXPECT_EQ(AudexGetVolume(id, &v), 0);
    EXPECT_EQ(v, 0);
    // Values above the scale are limited to 65535 rather than refused.
    EXPECT_EQ(AudexSetVolume(id, 70000), 0);
    EXPECT_EQ(AudexGetVolume(id, &v), 0);
    EXPECT_EQ(v, 65535);
}

TEST_F(AudexDummy, NothingPlaysBeforeFourBlocks) {
    const int id = AudexCreatePlayer(320, 1, 8000, 16);
    ASSERT_GE(id, 0);
    const std::vector<uint8_t> block(kBlock, 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(AudexPlayAudio(id, const_cast<uint8_t *>(block.data()), kBlock, nullptr), kBlock);
    // Two and a half blocks of time, enough for a start that came too early to show up in the read
    // count.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    int32_t pending = 0, written = 0, read = 0;
    EXPECT_EQ(AudexGetBufferSize(id, &pending, &written, &read), 0);
    EXPECT_EQ(pending, 3 * kBlock);
    EXPECT_EQ(read, 0);
    // The fourth block is what starts playback.
    EXPECT_EQ(AudexPlayAudio(id, const_cast<uint8_t *>(block.data()), kBlock, nullptr), kBlock);
    EXPECT_TRUE(WaitFor(
        [&] {
            AudexGetBufferSize(id, &pending, &written, &read);
            return read >= 4 * kBlock;
        },
        2000));
    // A push larger than the free space is cut to it.
    std::vector<uint8_t> huge(2 * kRing, 2);
    // Uses the pending count from the last poll above. A refill in between would free more room,
    // so nothing slow may go between the two.
    EXPECT_EQ(AudexPlayAudio(id, huge.data(), 2 * kRing, nullptr), kRing - pending);
}

// ---- what the sound card gets

class AudexDisk : public ::testing::Test {
protected:
    // Must be declared before the driver, which takes this path while the members are initialised
    // in order.
    std::string out = TempPath("disk_out.raw");
    SoundDriver driver{"disk", out};
    int id = -1;
    void SetUp() override {
        // A file left by an earlier run would be mistaken for this test's output.
        std::remove(out.c_str());
        id = AudexCreatePlayer(320, 1, 8000, 16);
        ASSERT_GE(id, 0);
    }
    void TearDown() override {
        // The player goes first, so it is no longer writing when the file is removed.
        AudexDeletePlayer(AUDEX_ALL_PLAYERS);
        std::remove(out.c_str());
    }
    // Requires the whole push to be accepted. A failed assertion here leaves this helper but not
    // the calling test.
    void Push(const std::vector<int16_t> &pcm) {
        ASSERT_EQ(AudexPlayAudio(id, reinterpret_cast<unsigned char *>(const_cast<int16_t *>(pcm.data())),
                                 static_cast<int32_t>(pcm.size() * 2), nullptr),
                  static_cast<int32_t>(pcm.size() * 2));
    }
    int ReadCount() {
        int32_t r = 0;
        AudexGetBufferSize(id, nullptr, nullptr, &r);
        return r;
    }
};

TEST_F(AudexDisk, QueuedBlocksPlayInOrderThenTheLastRepeatsFourTimesThenSilence) {
    // 20 blocks are 25600 bytes, under half the ring, so the backlog cut does not drop any of
    // them.
    const int blocks = 20, samples = kBlock / 2;
    const std::vector<int16_t> pcm = NumberedBlocks(blocks, samples);
    Push(pcm);
    // 20 blocks, four repeats and a little silence: about two seconds of sound.
    std::this_thread::sleep_for(std::chrono::milliseconds(2600));
    AudexDeletePlayer(id);
    // The numbered samples are never 0, so this strips the lead-in silence without touching the
    // first block.
    const std::vector<int16_t> played = AfterSilence(ReadPcm(out));
    // Four repeats and one silent block must follow the queued sound.
    ASSERT_GE(played.size(), pcm.size() + 5 * samples);
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
    const std::vector<int16_t> last(pcm.end() - samples, pcm.end());
    for (int r = 0; r < 4; ++r)
        EXPECT_TRUE(std::equal(last.begin(), last.end(), played.begin() + static_cast<long>(pcm.size()) + r * samples))
            << "repeat " << r;
    // Where the fourth repeat ends. A fifth one would show up here as nonzero samples.
    const auto tail = played.begin() + static_cast<long>(pcm.size()) + 4 * samples;
    EXPECT_TRUE(std::all_of(tail, tail + samples, [](int16_t s) { return s == 0; }));
}

TEST_F(AudexDisk, PauseHoldsTheSoundAndResumeGoesOn) {
    const int blocks = 12, samples = kBlock / 2;
    const std::vector<int16_t> pcm = NumberedBlocks(blocks, samples);
    Push(pcm);
    // Waits until sound is running with blocks still queued, so that the pause has something to
    // hold back.
    ASSERT_TRUE(WaitFor([&] { return ReadCount() >= 6 * kBlock; }, 3000));
    EXPECT_EQ(AudexPauseAudio(id), 0);
    const int held = ReadCount();
    // Five blocks of time, in which a player that was not paused would have gone on reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(ReadCount(), held);  // no refills while paused
    EXPECT_EQ(AudexResumeAudio(id), 0);
    // Longer than all 12 blocks take (960 ms), so whatever was left at the pause has time to play.
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    AudexDeletePlayer(id);
    // Paused sound is silence on the card; with it taken out, every block came in order.
    std::vector<int16_t> played = ReadPcm(out);
    // Safe for the comparison, because no numbered sample is 0 and so just silence is removed.
    played.erase(std::remove(played.begin(), played.end(), int16_t{0}), played.end());
    ASSERT_GE(played.size(), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
}

TEST_F(AudexDisk, StopDropsTheQueueAndTheNextFourBlocksStartAfresh) {
    const int samples = kBlock / 2;
    Push(NumberedBlocks(10, samples));
    // Half of the blocks are read by now and the rest wait, so the stop has a queue to drop.
    ASSERT_TRUE(WaitFor([&] { return ReadCount() >= 5 * kBlock; }, 3000));
    EXPECT_EQ(AudexStopAudio(id), 0);
    // Start at -1, so the zeros checked below must have been written by the call.
    int32_t pending = -1, written = -1, read = -1;
    EXPECT_EQ(AudexGetBufferSize(id, &pending, &written, &read), 0);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(written, 0);
    // The device was set up anew (its output starts over); new data plays after four blocks.
    std::vector<int16_t> again = NumberedBlocks(14, samples);
    // Keeps blocks 10 to 13, whose values start at 4000. The blocks pushed before the stop end at
    // 3899, so old sound cannot pass for new.
    again.erase(again.begin(), again.begin() + 10 * samples);
    // One block short of the start, so the read count must stay at 0 during the wait.
    Push(std::vector<int16_t>(again.begin(), again.begin() + 3 * samples));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ReadCount(), 0);
    // Brings the fourth block, and playback begins.
    Push(std::vector<int16_t>(again.begin() + 3 * samples, again.end()));
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    AudexDeletePlayer(id);
    const std::vector<int16_t> played = AfterSilence(ReadPcm(out));
    ASSERT_GE(played.size(), again.size());
    EXPECT_TRUE(std::equal(again.begin(), again.end(), played.begin()));
}

// The engine's pause: a stop, then a pause; its play: a resume, then new sound.
// The resumed buffer plays silence until four blocks are queued; the notifications
// it passed meanwhile must not count as refills due, or the writer runs blocks
// ahead of the cursor and the sound comes that much later.
TEST_F(AudexDisk, ResumeAfterAStopStartsTheNewSoundFourBlocksAhead) {
    const int samples = kBlock / 2;
    Push(NumberedBlocks(6, samples));
    // Lets the first sound run before the stop, so that the player being resumed has already
    // played.
    ASSERT_TRUE(WaitFor([&] { return ReadCount() >= 5 * kBlock; }, 3000));
    ASSERT_EQ(AudexStopAudio(id), 0);
    ASSERT_EQ(AudexPauseAudio(id), 0);
    ASSERT_EQ(AudexResumeAudio(id), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(800));  // ten blocks of silence
    const std::vector<int16_t> pcm = NumberedBlocks(12, samples);
    Push(pcm);
    ASSERT_TRUE(WaitFor([&] { return ReadCount() >= 4 * kBlock; }, 3000));
    // Shorter than one block, so at most one refill should come due in this wait. The limit of six
    // blocks below leaves room for one more.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // One refill per block played: the next is due 80 ms after the start.
    EXPECT_LE(ReadCount(), 6 * kBlock);
    // 12 blocks last 960 ms, so the new sound is through before the player is deleted.
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    AudexDeletePlayer(id);
    const std::vector<int16_t> played = AfterSilence(ReadPcm(out));
    ASSERT_GE(played.size(), pcm.size());
    EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), played.begin()));
}

TEST_F(AudexDisk, VolumeScalesTheSamples) {
    ASSERT_EQ(AudexSetVolume(id, 6553), 0);  // -50 dB... on the 0..65535 scale: -5000, a tenth of -100 dB
    // A constant level, so the sample picked for the check need not line up with a block.
    std::vector<int16_t> pcm(8 * kBlock / 2, 20000);
    Push(pcm);
    std::this_thread::sleep_for(std::chrono::milliseconds(900));
    AudexDeletePlayer(id);
    const std::vector<int16_t> played = AfterSilence(ReadPcm(out));
    ASSERT_GE(played.size(), 100u);
    // The attenuation is in hundredths of a decibel: -5000 is -50 dB, a gain of about 0.00316, so
    // 20000 comes out near 63. The tolerance of 1 covers rounding to whole samples.
    EXPECT_NEAR(played[50], 20000 * GainOf(-5000), 1.0);
}

// The dump is switched by an environment variable that takes effect on a player already made.
// Three blocks are played and two expected in the file, as the first came before the variable was
// set.
TEST(AudexPcmDump, OffUnlessAskedFor) {
    const std::string dump = TempPath("dump.pcm");
    std::remove(dump.c_str());
    SoundDriver driver("dummy");
    const int id = AudexCreatePlayer(320, 1, 8000, 16);
    ASSERT_GE(id, 0);
    std::vector<uint8_t> block = Bytes(kBlock, 9);
    AudexPlayAudio(id, block.data(), kBlock, nullptr);
    EXPECT_NE(access(dump.c_str(), F_OK), 0);
    setenv("AUDEX_PCM_DUMP", dump.c_str(), 1);
    AudexPlayAudio(id, block.data(), kBlock, nullptr);
    AudexPlayAudio(id, block.data(), kBlock, nullptr);
    EXPECT_EQ(AudexStopAudio(id), 0);  // closes the dump
    unsetenv("AUDEX_PCM_DUMP");
    AudexDeletePlayer(AUDEX_ALL_PLAYERS);
    std::vector<uint8_t> two(block);
    two.insert(two.end(), block.begin(), block.end());
    std::ifstream f(dump, std::ios::binary);
    // The extra parentheses keep this from being read as a function declaration.
    const std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, two);
    std::remove(dump.c_str());
}

TEST(AudexLogFile, ErrorLinesAlsoGoToTheLogFolder) {
    // Neither of the two folder levels is made here, so the logger has to create both.
    const std::string dir = TempPath("logs") + "/nested";
    setenv("AUDEX_LOG_DIR", dir.c_str(), 1);
    LogCapture log;
    AudexLog(kAudexInfo, "only the sink %d\n", 1);
    EXPECT_NE(access(dir.c_str(), F_OK), 0);  // no error yet, no file
    AudexLog(kAudexError, "Init wavein failed.\n");
    unsetenv("AUDEX_LOG_DIR");
    EXPECT_TRUE(log.Has("Audex error: "));
    EXPECT_TRUE(log.Has(" > Init wavein failed.\n"));
    std::string found;
    if (FILE *p = popen(("ls '" + dir + "'").c_str(), "r")) {
        char name[256] = {};
        // The file's full name is not known beforehand, so the first entry of the listing is
        // taken. fgets keeps the newline at its end.
        if (fgets(name, sizeof name, p)) found = name;
        pclose(p);
    }
    // Checks that the name begins with the prefix. It also stops the test on an empty name, which
    // the substr below could not handle.
    ASSERT_EQ(found.rfind("Audex ", 0), 0u) << found;
    EXPECT_NE(found.find(".log"), std::string::npos);
    std::ifstream f(dir + "/" + found.substr(0, found.size() - 1));
    std::string line;
    // The first line must already be the error, which shows that the info line did not go to the
    // file.
    std::getline(f, line);
    EXPECT_NE(line.find("Audex error: "), std::string::npos);
    EXPECT_NE(line.find("> Init wavein failed."), std::string::npos);
    std::system(("rm -rf '" + TempPath("logs") + "'").c_str());
}

// A block of 640 bytes is handed over while more than 640 are held, so a remainder of exactly one
// block waits for the next read.
TEST(AudexCapture, HandOverKeepsARemainderOfExactlyOneBlock) {
    struct Sink {
        std::vector<int> lengths;
        // A plain function pointer carries no object, so the sink travels through the user
        // argument.
        static void Cb(unsigned char *, int32_t len, void *user) { static_cast<Sink *>(user)->lengths.push_back(len); }
    };
    std::vector<uint8_t> data(2000, 1);
    {
        Sink sink;
        CDSWaveIn in;
        in.SetCallback(&Sink::Cb, &sink);
        in.PrepareHandOver(2000);
        in.HandOver(data.data(), 1280);  // exactly two blocks: only the first goes
        EXPECT_EQ(sink.lengths, std::vector<int>{640});
        EXPECT_EQ(in.HeldBytes(), 640);
    }
    // 2000-byte capture blocks: three blocks a read and 80 bytes kept, until the
    // remainders make room for a fourth.
    Sink sink;
    CDSWaveIn in;
    in.SetCallback(&Sink::Cb, &sink);
    in.PrepareHandOver(2000);
    std::vector<size_t> perRead;
    // Each read adds 80 bytes to the remainder. After the eighth it is exactly 640, which is kept;
    // the ninth makes 2640, giving four blocks and 80 left over.
    for (int r = 0; r < 9; ++r) {
        const size_t before = sink.lengths.size();
        in.HandOver(data.data(), 2000);
        perRead.push_back(sink.lengths.size() - before);
    }
    EXPECT_EQ(perRead, (std::vector<size_t>{3, 3, 3, 3, 3, 3, 3, 3, 4}));
    EXPECT_EQ(in.HeldBytes(), 80);
    EXPECT_TRUE(std::all_of(sink.lengths.begin(), sink.lengths.end(), [](int n) { return n == 640; }));
}

// No sound server and no card: every call fails with its code and nothing waits.
TEST(AudexNoDevice, CallsFailWithTheirCodes) {
    SoundDriver driver("pulseaudio");
    // Points the client at a socket that does not exist, so the connection fails at once whether
    // or not the machine runs a server.
    setenv("PULSE_SERVER", "unix:/nonexistent/vireo-no-server", 1);
    EXPECT_EQ(AudexCreatePlayer(320, 1, 8000, 16), -3);
    EXPECT_EQ(AudexStartRecord(0, 1, 8000, 16), -1);
    EXPECT_EQ(AudexStopRecord(0), -1);
    EXPECT_EQ(AudexSetAudioCapCallback(0, nullptr, nullptr), -1);
    // Reports failure but still changes the state: setting the callback, refused before it,
    // succeeds afterwards.
    EXPECT_EQ(AudexStartup(), -1);
    EXPECT_EQ(AudexStartRecord(0, 1, 8000, 16), -1);
    EXPECT_EQ(AudexSetAudioCapCallback(0, nullptr, nullptr), 0);
    EXPECT_EQ(AudexCleanup(), 0);
    EXPECT_EQ(AudexCleanup(), 0);  // more cleanups than start-ups do nothing
    unsetenv("PULSE_SERVER");
}

}  // namespace
