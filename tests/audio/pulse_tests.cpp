// Sound through a real sound server: the tests start PulseAudio with a null
// sink, play recordings through the engine with SDL's pulseaudio driver, and
// record the sink's monitor to check what came out.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/audio/audio_test_util.h"
#include "tests/audio/pulse_util.h"
#include "vireo/vireo.h"

namespace {

using namespace vireo::test;

// Run lengths in the tests are counted in these windows, so the demand for at least 10 windows
// means one second of steady sound.
constexpr int kWindow = 800;  // 100 ms

// Cuts the recording into back-to-back windows and drops a partial tail: 2000 samples give two
// values and the last 400 are ignored. Value k covers the samples from k * kWindow on, which is
// how the test gets back from a window to its samples.
std::vector<double> WindowRms(const std::vector<int16_t> &s) {
    std::vector<double> rms;
    for (size_t at = 0; at + kWindow <= s.size(); at += kWindow) {
        double sum = 0;
        for (size_t i = at; i < at + kWindow; ++i) sum += static_cast<double>(s[i]) * s[i];
        rms.push_back(std::sqrt(sum / kWindow));
    }
    return rms;
}

// Frequency from the upward zero crossings of a stretch of samples.
double Frequency(const std::vector<int16_t> &s, size_t from, size_t count) {
    // The range from..from + count must lie inside s, as nothing here checks it. Eight windows are
    // 6400 samples or 0.8 s, in which 440 Hz crosses upward 352 times: 352 * 8000 / 6400 = 440.
    // One crossing more or less moves the result by 1.25 Hz, inside the tolerance of 2.
    int crossings = 0;
    for (size_t i = from + 1; i < from + count; ++i) crossings += s[i - 1] < 0 && s[i] >= 0;
    return crossings * 8000.0 / static_cast<double>(count);
}

// Global because the callback below ignores its user pointer, and atomic so that it can be raised
// on another thread while the test polls it. SetUp clears it for each test.
std::atomic<int> g_Ends{0};
int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END) ++g_Ends;
    return 0;
}

// Members are built in order, so the server has put its address into the environment before the
// driver is chosen and before SetUp creates the system. At the end TearDown deletes the system
// first, while the server object still exists.
class PulseSound : public ::testing::Test {
protected:
    PulseServer server;
    SoundDriver driver{"pulseaudio"};
    void SetUp() override {
        ASSERT_TRUE(server.Ready()) << "pulseaudio did not start";
        ASSERT_EQ(VQ_CreateSystem(), 0);
        g_Ends = 0;
    }
    void TearDown() override { VQ_DeleteSystem(); }
};

// Plays six seconds in three parts: about two at full volume, two lowered and the rest muted. The
// sleeps only place the changes roughly; the checks look for the three levels in that order
// instead of at fixed times.
TEST_F(PulseSound, TheToneComesOutAndVolumeAndMuteChangeIt) {
    const int seconds = 6;
    std::vector<int16_t> tone(8000 * seconds);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(i) / 8000));
    const std::string video = MakeVideo("testsrc6", "testsrc", seconds);
    const std::string file = MakeRecording(SDVTOOL_PATH, "tone", video, tone, 1);
    ASSERT_FALSE(file.empty());
    // Started before playback so that the beginning of the tone is recorded too. The silence this
    // puts in front is skipped by the search for the loud stretch.
    MonitorRecorder recorder;
    const int id = VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    VQ_RegisterCommonEventCallBack_V4(id, OnEvent, nullptr);
    ASSERT_EQ(VQ_PlayAudio(id), 0);
    uint16_t v = 0;
    ASSERT_EQ(VQ_GetAudioVolumeEx(id, &v), 0) << "no audio player on the sound server";
    ASSERT_EQ(VQ_Play(id), 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(VQ_SetAudioVolumeEx(id, 32767), 0);  // -15.05 dB
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(VQ_SetAudioVolumeEx(id, 0), 0);  // mute
    ASSERT_TRUE(WaitFor([] { return g_Ends > 0; }, 10000));
    // Gives sound still on its way through the server time to reach the monitor before the
    // recorder stops.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    VQ_DeletePlayer(id);
    recorder.Stop();

    const std::vector<int16_t> s = recorder.Samples();
    const std::vector<double> rms = WindowRms(s);
    // Full level: a sine of amplitude 8000 (A-law keeps it within a fraction of a dB).
    const double full = 8000 / std::sqrt(2.0);
    // Finds the first stretch of windows at or after `from` whose level lies in lo..hi, and
    // returns its start and length. It takes the first match, not the longest. `end` receives the
    // window after the stretch, so the next search starts there; with no match the length is 0 and
    // `end` is the number of windows.
    auto run = [&](size_t from, double lo, double hi, size_t *end) {
        size_t i = from;
        while (i < rms.size() && !(rms[i] >= lo && rms[i] <= hi)) ++i;
        size_t n = 0;
        while (i + n < rms.size() && rms[i + n] >= lo && rms[i + n] <= hi) ++n;
        *end = i + n;
        return std::make_pair(i, n);
    };
    size_t end = 0;
    const auto loud = run(0, 0.93 * full, 1.07 * full, &end);
    // Fatal, because the lines below index the recording by this stretch. Ten windows also leave
    // room for the eight that the frequency is measured over.
    ASSERT_GE(loud.second, 10u) << "no stretch of the tone at full level";
    EXPECT_NEAR(Frequency(s, loud.first * kWindow, 8 * kWindow), 440, 2);
    // The exponent is hundredths of a dB over 20 * 100: 10^(-0.7525) is about 0.177, so the full
    // level of about 5657 drops to about 1000.
    const double gain = std::pow(10.0, -1505 / 2000.0);
    const auto quiet = run(end, 0.9 * gain * full, 1.1 * gain * full, &end);
    EXPECT_GE(quiet.second, 10u) << "no stretch at the lowered volume";
    EXPECT_NEAR(Frequency(s, quiet.first * kWindow, 8 * kWindow), 440, 2);
    // Searching from the end of the quiet stretch keeps the silence before playback from passing
    // as the mute.
    const auto muted = run(end, 0, 0.005 * full, &end);
    EXPECT_GE(muted.second, 10u) << "no muted stretch";
    std::printf("full %.0f (%zu windows), lowered %.0f (%zu), muted (%zu)\n", rms[loud.first + 2], loud.second,
                rms[quiet.first + 2], quiet.second, muted.second);
}

// Player a is both created first and given sound first, so the test does not tell which of the two
// makes it the first audio player.
TEST_F(PulseSound, SetAudioVolumeChangesTheFirstAudioPlayerOnly) {
    const std::string video = MakeVideo("testsrc2", "testsrc", 2);
    const std::string file = MakeRecording(SDVTOOL_PATH, "two", video, std::vector<int16_t>(16000, 100), 2);
    ASSERT_FALSE(file.empty());
    const int a = VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0);
    const int b = VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_EQ(VQ_PlayAudio(a), 0);
    ASSERT_EQ(VQ_PlayAudio(b), 0);
    EXPECT_EQ(VQ_SetAudioVolume(6553), 0);
    // Both start at 0, a value neither check accepts, so a getter that writes nothing cannot pass.
    uint16_t va = 0, vb = 0;
    EXPECT_EQ(VQ_GetAudioVolumeEx(a, &va), 0);
    EXPECT_EQ(VQ_GetAudioVolumeEx(b, &vb), 0);
    EXPECT_EQ(va, 6553);
    EXPECT_EQ(vb, 65535);
    VQ_DeletePlayer(a);
    VQ_DeletePlayer(b);
}

TEST_F(PulseSound, TheServerKilledWhilePlayingLeavesThePlayerWorking) {
    const std::string video = MakeVideo("testsrc4", "testsrc", 4);
    const std::string file = MakeRecording(SDVTOOL_PATH, "killed", video, std::vector<int16_t>(32000, 3000), 1);
    ASSERT_FALSE(file.empty());
    std::atomic<int> pictures{0};
    // A lambda without captures converts to the plain function pointer the call takes, so the
    // counter travels through the user pointer. It is declared before the player and outlives the
    // deletion below.
    const auto count = [](int32_t, const uint8_t *, int32_t, const VQ_DEC_FRAME_INFO *info, void *user) -> int32_t {
        if (info->kind == 1) ++*static_cast<std::atomic<int> *>(user);
        return 0;
    };
    const int id = VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    VQ_SetDecCallBack(id, count, &pictures);
    ASSERT_EQ(VQ_PlayAudio(id), 0);
    ASSERT_EQ(VQ_Play(id), 0);
    ASSERT_TRUE(WaitFor([&] { return pictures > 10; }, 10000));
    server.Kill();
    // Pictures go on without the sound, and every call still returns.
    const int before = pictures;
    // The count was read after Kill had reaped the server, so these further pictures come without
    // it.
    EXPECT_TRUE(WaitFor([&] { return pictures > before + 10; }, 10000)) << "play stopped with the sound server";
    uint16_t volume = 0;
    // The results of these two calls are left open; what is tested is that they return.
    VQ_GetAudioVolumeEx(id, &volume);
    VQ_SetAudioVolumeEx(id, 1000);
    EXPECT_EQ(VQ_StopAudio(id), 0);
    VQ_PlayAudio(id);  // no server to play to: refused or silent, never a hang
    EXPECT_EQ(VQ_GoBegin(id), 0);
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
    // A player made now has video without sound.
    const int again = VQ_CreatePlayerFromFile(0, file.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(again, 0);
    VQ_PlayAudio(again);
    EXPECT_EQ(VQ_DeletePlayer(again), 0);
}

}  // namespace
