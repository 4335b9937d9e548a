// Capture of what a player plays (recording, WAV and MP3 files) and the
// program-stream output through libmuxel.so, with the real decoder on pictures of
// the bundled demo recording. The MP3 and the program stream are checked by
// decoding them with ffmpeg.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/player.h"
#include "engine/core/slots.h"
#include "engine/stream/capture.h"
#include "engine/stream/muxel_binding.h"
#include "platform/log.h"
#include "tests/editor/av_recording.h"
#include "tests/poll_until.h"
#include "vireo/vireo.h"

using namespace vireo;
using namespace vireo::test;

namespace {

bool WaitFor(const std::function<bool()> &done, int ms = 30000) {
    return test::PollUntil(done, ms, 5);
}

// Each byte is xored in and the sum multiplied by the 64-bit FNV prime, wrapping on overflow, so
// both the values and their order matter. Runs are compared by these 8-byte digests instead of by
// stored pictures.
uint64_t Digest(const uint8_t *data, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 1099511628211ull;
    return h;
}

// What a player hands to its decoded-frame callback: picture digests and the PCM.
struct Played {
    // OnDecoded holds the lock while it appends to the two lists. The ended flag is atomic because
    // the waiting test polls it without the lock, and the lists are read after the run has ended.
    std::mutex lock;
    std::vector<uint64_t> pictures;
    std::vector<int16_t> pcm;
    std::atomic<bool> ended{false};
};
// OnEvent is registered with a null user pointer, so it finds the current run here. It must be set
// before the player can reach its end and is null between runs.
Played *g_played = nullptr;

// Runs on behalf of the player and must find its Played alive until the player is deleted. Kind 1
// is a picture, and every other kind is stored as 16-bit PCM.
int32_t OnDecoded(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *info, void *user) {
    auto *p = static_cast<Played *>(user);
    std::lock_guard<std::mutex> g(p->lock);
    if (info->kind == 1) {
        p->pictures.push_back(Digest(data, static_cast<size_t>(size)));
    } else {
        const size_t at = p->pcm.size();
        // Sizes are in bytes and the list is in samples: 640 bytes append 320 samples. An odd last
        // byte would be left out, since the copy length is rounded down to whole samples.
        p->pcm.resize(at + static_cast<size_t>(size) / 2);
        std::memcpy(p->pcm.data() + at, data, static_cast<size_t>(size / 2) * 2);
    }
    return 0;
}
// A recording and a fed stream end with different codes, so both count as the end. The null check
// covers events that arrive while no run is set.
int32_t OnEvent(int32_t, uint32_t code, void *) {
    if ((code == LPARAM_PLAY_END || code == LPARAM_STREAM_OVER) && g_played) g_played->ended = true;
    return 0;
}

// Program-stream packets as the callback delivers them, concatenated.
struct Packets {
    // One instance is shared by the tests that register OnPacket, so each calls Reset first. The
    // callback notes wrong arguments in badInfo, which sticks until the next Reset, and the test
    // checks it afterwards.
    std::mutex lock;
    std::vector<uint8_t> bytes;
    int video = 0, audio = 0, keys = 0, calls = 0;
    bool badInfo = false;
    void Reset() {
        std::lock_guard<std::mutex> g(lock);
        bytes.clear();
        video = audio = keys = calls = 0;
        badInfo = false;
    }
};
Packets g_packets;
void OnPacket(int32_t, const uint8_t *packet, int32_t length, const VQ_MUXEL_INFO *info, void *user) {
    std::lock_guard<std::mutex> g(g_packets.lock);
    ++g_packets.calls;
    if (user != &g_packets || !info || length <= 0) g_packets.badInfo = true;
    // A width other than 0 marks a video packet, and the rest count as audio. Both kinds go into
    // the same byte list in the order of their delivery, which is what makes it a playable program
    // stream.
    if (info && info->width) {
        ++g_packets.video;
        g_packets.keys += info->encoderValue == 1;
        if (info->width != 352 || info->height != 288) g_packets.badInfo = true;
    } else {
        ++g_packets.audio;
    }
    g_packets.bytes.insert(g_packets.bytes.end(), packet, packet + length);
}

// G.711 A-law of one 16-bit sample.
uint8_t Alaw(int16_t sample) {
    // Takes 1000 as an example: v is 125, which passes the limits 31 and 63 but not 127, so the
    // segment is 2. The code is 0x20 | (125 >> 2 & 15) = 0x2F, with the sign bit 0xAF, and after
    // the final xor 0xFA.
    int v = sample >> 3;  // 13 bits
    uint8_t sign = 0x80;
    if (v < 0) {
        sign = 0;
        // Maps -1 to 0 and -4096 to 4095, so the most negative sample keeps the same range as the
        // positive side and cannot overflow.
        v = -v - 1;
    }
    int segment = 0;
    for (int limit = 0x1F; v > limit && segment < 8; limit = (limit << 1) | 1) ++segment;
    uint8_t code;
    if (segment >= 8)
        code = 0x7F;
    else
        code = static_cast<uint8_t>((segment << 4) | ((segment < 2 ? v >> 1 : v >> segment) & 0x0F));
    return static_cast<uint8_t>((sign | code) ^ 0x55);
}

// Demo pictures with two G.711 A-law blocks of a gliding tone in every frame.
std::vector<uint8_t> AudioVideoRecording(const std::vector<ParsedFrame> &demo, int count) {
    RecordingBuilder b(21, 25, 352, 288);
    b.header.audioFlag = 1;
    double phase = 0;
    int n = 0;
    // The index is not checked, so count must not exceed the demo's 200 pictures. Frames are
    // renumbered from 1 with 40 ms between timestamps, which matches 25 pictures a second.
    for (int i = 0; i < count; ++i) {
        const ParsedFrame &f = demo[static_cast<size_t>(i)];
        FrameHeader fh;
        fh.sync = static_cast<uint32_t>(SyncWordForMode(21));
        fh.frameType = static_cast<uint8_t>(f.type);
        fh.frameNumber = 1 + static_cast<uint32_t>(i);
        fh.timestamp = 1000 + 40u * static_cast<uint32_t>(i);
        fh.videoLength = static_cast<uint32_t>(f.video.size());
        fh.audioBlocks = 2;
        fh.audioBlockSize = kAudioBlockSize;
        fh.audioCodec = 1;
        // The length covers the header, the picture and both audio blocks. It must equal the bytes
        // appended below, or the next frame would be looked for in the wrong place.
        fh.frameLength = static_cast<uint32_t>(kFrameHeaderSize + f.video.size() + 2 * kAudioBlockSize);
        const size_t at = b.bytes.size();
        b.bytes.resize(at + kFrameHeaderSize);
        WriteFrameHeader(fh, b.bytes.data() + at);
        b.bytes.insert(b.bytes.end(), f.video.begin(), f.video.end());
        for (int block = 0; block < 2; ++block) {
            std::vector<uint8_t> a(kAudioBlockSize, 0);
            // The first four bytes of a block are its own header, and the other 160 are A-law
            // samples of one byte. Two blocks give 320 samples, 40 ms at 8000 Hz, as long as one
            // picture is shown.
            a[1] = 1;
            a[2] = static_cast<uint8_t>((kAudioBlockSize - 4) / 2);
            // n and phase run on across blocks and frames, so the tone has no jumps. It glides
            // from 300 Hz to about 1100 Hz over 16000 samples, which lets the correlation peak at
            // one delay, where a steady tone would match again every period.
            for (size_t s = 4; s < a.size(); ++s, ++n) {
                phase += 2 * M_PI * (300.0 + n * 0.05) / 8000.0;
                a[s] = Alaw(static_cast<int16_t>(9000 * std::sin(phase)));
            }
            b.bytes.insert(b.bytes.end(), a.begin(), a.end());
        }
        // The frame was appended to the bytes directly, past the builder's own Frame method, so
        // its count has to be raised by hand.
        ++b.frames;
    }
    return b.Bytes();
}

// A failed ASSERT here returns from this helper alone. The calling test is marked as failed but
// goes on running.
void WriteFile(const std::string &path, const std::vector<uint8_t> &bytes) {
    FILE *f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

// Wraps the text in single quotes so the shell takes it literally. A quote inside closes the
// string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a command and returns its standard output (the test's own tools only).
std::string Shell(const std::string &command, int *status = nullptr) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // The status is what pclose reports, with 0 for a normal exit without error. For a
        // pipeline it is that of the last command, and error messages appear in the result just
        // when the command redirects them.
        const int rc = pclose(p);
        if (status) *status = rc;
    } else if (status) {
        *status = -1;
    }
    return out;
}

// from is an offset in bytes, such as 44 to step over a WAV header, and must not exceed the size.
// A last odd byte is dropped, and samples are copied in the machine's own byte order.
std::vector<int16_t> Samples(const std::vector<uint8_t> &bytes, size_t from = 0) {
    std::vector<int16_t> s((bytes.size() - from) / 2);
    std::memcpy(s.data(), bytes.data() + from, s.size() * 2);
    return s;
}

// The best normalised correlation of `b` against `a` over lags 0 to maxLag.
double BestCorrelation(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int maxLag, int *lagOut) {
    double best = -1;
    for (int lag = 0; lag <= maxLag && static_cast<size_t>(lag) < b.size(); ++lag) {
        // A lag skips that many samples at the start of b, where a decoder's delay would sit. With
        // 16000 samples in a, 16100 in b and a lag of 200, the overlap is 15900.
        const size_t n = std::min(a.size(), b.size() - static_cast<size_t>(lag));
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i < n; ++i) {
            const double x = a[i], y = b[i + static_cast<size_t>(lag)];
            ab += x * y;
            aa += x * x;
            bb += y * y;
        }
        // Dividing by the energies keeps the result between -1 and 1 whatever the volume. If
        // either side is silent the value is 0, which avoids a division by zero.
        const double c = aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
        // The comparison is strict, so the smallest of several equally good lags wins. With an
        // empty b the loop does not run: the result is -1 and the caller's lag stays as it was.
        if (c > best) {
            best = c;
            *lagOut = lag;
        }
    }
    return best;
}

// Gives each test its own folder, a copy of the log and the parsed demo recording. It does not
// start the engine: tests call VQ_CreateSystem themselves, because some must choose the packer
// library's name before that.
class CaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::path(::testing::TempDir()) /
              ("capture_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        // The folder name holds the test's name and the process id, so parallel runs do not meet.
        // Leftovers are removed first, since some tests count the files in it.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        SetLogSink([this](const char *line) {
            std::lock_guard<std::mutex> g(logLock);
            // Drops the first 16 characters of the line, so searches see the text after that
            // prefix. The sink holds this fixture's address and must be removed before the fixture
            // is destroyed.
            log.emplace_back(line + 16);
        });
        const std::vector<uint8_t> file = ReadAll(VIREO_SOURCE_DIR "/data/demo.sdv");
        demo = ParseFrames(file, 21);
        ASSERT_EQ(demo.size(), 200u) << "the bundled demo recording";
        // Copies of the demo's first 88 bytes serve as the stream header throughout. They still
        // carry the demo's own length and frame count, which the tests overwrite when they build
        // an expected file.
        demoHeader.assign(file.begin(), file.begin() + kFileHeaderSize);
    }
    void TearDown() override {
        // The callbacks go first, then the engine is shut down until its start count is back to 0.
        // The log sink goes after that, so lines written during the shutdown still reach a living
        // fixture.
        VQ_RegisterMuxelCallBack(nullptr, nullptr);
        VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        SetMuxelLibraryNameForTest(nullptr);
        SetLogSink(nullptr);
        // Setting CAPTURE_KEEP in the environment leaves the folder in place, so the captured
        // files can be examined after the run.
        if (!std::getenv("CAPTURE_KEEP")) std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string &name) const { return (dir / name).string(); }
    // Searches what was logged since the start of the test or the last clear. A test that expects
    // the same message repeatedly must empty the log in between.
    bool Logged(const std::string &text) {
        std::lock_guard<std::mutex> g(logLock);
        for (const std::string &l : log)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    // Plays a recording file to its end; `during` runs once the player exists.
    void PlayFile(const std::string &path, Played *out, bool fast, const std::function<void(int)> &during = {}) {
        g_played = out;
        VQ_RegisterCommonEventCallBackEx(OnEvent, nullptr);
        const int32_t id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
        ASSERT_GE(id, 0) << path;
        // Registered before playback begins, so the first picture is not missed. For the same
        // reason during runs here: a capture started in it covers the recording from its first
        // frame.
        VQ_SetDecCallBack(id, OnDecoded, out);
        if (during) during(id);
        // Fast playback still delivers every picture, as the exact counts in the tests show. The
        // tests that compare sound play at normal speed.
        if (fast)
            VQ_FastForward(id, 3);
        else
            VQ_Play(id);
        EXPECT_TRUE(WaitFor([&] { return out->ended.load(); })) << path << " played to its end";
        // Deleting the player also finishes a capture that is still running, so its file can be
        // read as soon as this helper returns.
        VQ_DeletePlayer(id);
        g_played = nullptr;
    }

    // A player to drive Record and RecordAudio directly: a stream player that is
    // never fed, with the demo's header.
    CLS_NVSChannelCtrl &Idle(int *idOut = nullptr) {
        const int id = VQ_CreatePlayerFromStream(0, demoHeader.data(), 88);
        // EXPECT is used because a gtest ASSERT returns without a value and cannot stand in a
        // function that returns one. The returned reference is reached through the player and must
        // not be used after that player is deleted.
        EXPECT_GE(id, 0);
        if (idOut) *idOut = id;
        return *PlayerOf(id)->m_pCapture;
    }

    std::filesystem::path dir;
    std::mutex logLock;
    std::vector<std::string> log;
    std::vector<ParsedFrame> demo;
    std::vector<uint8_t> demoHeader;
};

TEST_F(CaptureTest, StreamCaptureStartsAtTheNextKeyFrameAndPlaysBackItsPictures) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    // Key frames every 25 pictures: pushing from picture 5 on, the capture's first
    // frame is picture 25.
    std::vector<uint8_t> source = demoHeader;
    for (int i = 0; i < 100; ++i) source.insert(source.end(), demo[i].bytes.begin(), demo[i].bytes.end());
    // Checks the demo's layout the test depends on. Masking with 0x7F treats type 128 like type 0,
    // so pictures 5 to 24 hold no key frame of either kind.
    ASSERT_EQ(demo[25].type, 0);
    for (int i = 5; i < 25; ++i) ASSERT_NE(demo[i].type & 0x7F, 0);
    WriteFile(Path("source.sdv"), source);
    Played whole;
    // Playing the first 100 pictures from a file gives the reference digests. The captured file is
    // later compared with the last 75 of them.
    PlayFile(Path("source.sdv"), &whole, true);
    ASSERT_EQ(whole.pictures.size(), 100u);

    Played streamed;
    g_played = &streamed;
    VQ_RegisterCommonEventCallBackEx(OnEvent, nullptr);
    const int id = VQ_CreatePlayerFromStream(0, demoHeader.data(), 88);
    ASSERT_GE(id, 0);
    // Drained at full speed; the count limit keeps the backlog from dropping frames.
    ASSERT_EQ(VQ_SetModeRule(id, 32), 0);
    // A limit of 40 waiting frames stays below the 50 from which a key frame cuts a live backlog.
    // A full queue therefore refuses the push, and no frame is lost.
    ASSERT_EQ(VQ_SetFrameListBufferSize(id, 0xA00000, 40), 0);
    VQ_SetDecCallBack(id, OnDecoded, &streamed);
    const std::string capture = Path("capture.sdv");
    ASSERT_EQ(VQ_StartCaptureFile(id, capture.c_str(), 0), 0);
    VQ_Play(id);
    for (int i = 5; i < 100; ++i) {
        const std::vector<uint8_t> &f = demo[i].bytes;
        int32_t code;
        // A push refused with -11 keeps nothing, so the whole frame can be offered again without
        // doubling any part of it.
        while ((code = VQ_PutStreamToPlayer(id, f.data(), static_cast<int32_t>(f.size()))) == -11)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_LT(code, -17);
    }
    // Announces that no more data will come, so the player can end once the queue has been played.
    // Stopping the capture before that end would cut off the frames still waiting.
    ASSERT_EQ(VQ_SetVoDPlayerOver(id), 0);
    ASSERT_TRUE(WaitFor([&] { return streamed.ended.load(); }));
    ASSERT_EQ(VQ_StopCaptureFile(id), 0);
    VQ_DeletePlayer(id);
    g_played = nullptr;

    const std::vector<uint8_t> file = ReadAll(capture);
    std::vector<uint8_t> want = demoHeader;
    for (int i = 25; i < 100; ++i) want.insert(want.end(), demo[i].bytes.begin(), demo[i].bytes.end());
    ASSERT_EQ(file.size(), want.size());
    EXPECT_EQ(Le32(file.data() + 80), file.size()) << "its length";
    EXPECT_EQ(Le32(file.data() + 84), 75u) << "its frame count";
    // The expected header was copied from the demo, so its length at offset 80 and its frame count
    // at 84 are replaced by those of the capture. The 75 frames are pictures 25 to 99.
    PutLe32(want.data() + 80, static_cast<uint32_t>(file.size()));
    PutLe32(want.data() + 84, 75);
    EXPECT_TRUE(file == want) << "the header, then the frames from the key frame on, as pushed";

    Played replay;
    PlayFile(capture, &replay, true);
    // Decoding that begins at the captured key frame must give the same pictures as decoding from
    // the start of the source.
    EXPECT_EQ(replay.pictures, std::vector<uint64_t>(whole.pictures.begin() + 25, whole.pictures.end()));
}

TEST_F(CaptureTest, WavHoldsTheDecodedAudioAndMp3DecodesToIt) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    const std::string source = Path("av.sdv");
    WriteFile(source, AudioVideoRecording(demo, 50));

    Played wavRun;
    const std::string wav = Path("capture.wav");
    // Format 4 asks for a WAV file. The capture starts before playback, so it should hold the same
    // samples the decoded-frame callback receives.
    PlayFile(source, &wavRun, false, [&](int id) { ASSERT_EQ(VQ_StartCaptureFile(id, wav.c_str(), 4), 0); });
    // The player's deletion ends the capture and writes the header.
    ASSERT_EQ(wavRun.pcm.size(), 50u * 320) << "two blocks of 160 samples in each of 50 frames";
    const std::vector<uint8_t> w = ReadAll(wav);
    // 16000 samples of 2 bytes behind a 44-byte header make 32044 bytes. The RIFF size leaves out
    // its first 8 bytes, giving 32036, and the data size is 32000.
    ASSERT_EQ(w.size(), 44 + wavRun.pcm.size() * 2);
    auto text = [&](size_t at) { return std::string(reinterpret_cast<const char *>(w.data() + at), 4); };
    EXPECT_EQ(text(0), "RIFF");
    EXPECT_EQ(Le32(w.data() + 4), w.size() - 8);
    EXPECT_EQ(text(8), "WAVE");
    EXPECT_EQ(text(12), "fmt ");
    EXPECT_EQ(Le32(w.data() + 16), 16u);
    // Format 1 is plain PCM, followed by one channel. The later fields must agree with each other:
    // 8000 samples a second times 2 bytes give the 16000 bytes a second, and 2 is the size of one
    // sample.
    EXPECT_EQ(Le16(w.data() + 20), 1);
    EXPECT_EQ(Le16(w.data() + 22), 1);
    EXPECT_EQ(Le32(w.data() + 24), 8000u);
    EXPECT_EQ(Le32(w.data() + 28), 16000u);
    EXPECT_EQ(Le16(w.data() + 32), 2);
    EXPECT_EQ(Le16(w.data() + 34), 16);
    EXPECT_EQ(text(36), "data");
    EXPECT_EQ(Le32(w.data() + 40), w.size() - 44);
    EXPECT_TRUE(Samples(w, 44) == wavRun.pcm) << "the PCM is the decoded audio";

    Played mp3Run;
    const std::string mp3 = Path("capture.mp3");
    int id = -1;
    PlayFile(source, &mp3Run, false, [&](int i) {
        id = i;
        ASSERT_EQ(VQ_StartCaptureFile(i, mp3.c_str(), 5), 0);
    });
    // Both runs must decode to the same samples, or the MP3 would be judged against a different
    // source than the WAV file.
    ASSERT_EQ(mp3Run.pcm, wavRun.pcm);
    const std::string raw = Path("mp3.raw");
    int status = 0;
    const std::string errors =
        Shell("ffmpeg -nostdin -v error -y -i " + Quote(mp3) + " -f s16le -ac 1 " + Quote(raw) + " 2>&1", &status);
    ASSERT_EQ(status, 0) << errors;
    const std::string probe = Shell(
        "ffprobe -v error -show_entries stream=codec_name,sample_rate,channels,bit_rate -of csv=p=0 " + Quote(mp3));
    // 64 kbit/s, except at 8000 Hz, where Shine's frames stay whole only up to 40.
    EXPECT_EQ(probe, "mp3,8000,1,40000\n");
    EXPECT_EQ(Shell("ffmpeg -nostdin -v error -i " + Quote(mp3) + " -f null - 2>&1"), "") << "every frame decodes";
    const std::vector<int16_t> decoded = Samples(ReadAll(raw));
    int lag = 0;
    // MP3 coding shifts the sound a little, so lags up to 2400 samples, 0.3 s at 8000 Hz, are
    // tried. The coding is lossy, hence a correlation above 0.9 and not an exact match.
    const double correlation = BestCorrelation(mp3Run.pcm, decoded, 2400, &lag);
    const double sourceSeconds = mp3Run.pcm.size() / 8000.0, mp3Seconds = decoded.size() / 8000.0;
    std::printf("MP3 capture: correlation %.4f at lag %d samples; duration %.3f s against %.3f s of source\n",
                correlation, lag, mp3Seconds, sourceSeconds);
    EXPECT_GT(correlation, 0.9);
    // The source lasts 16000 / 8000 = 2 s. The tolerance of 0.1 s is 800 samples, room for one MP3
    // frame of 576 samples.
    EXPECT_NEAR(mp3Seconds, sourceSeconds, 0.1);
}

TEST_F(CaptureTest, RecordStartsAtKeyFramesAndStopsBeforeTheSizeLimit) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    const std::vector<uint8_t> key = demo[0].bytes, next = demo[1].bytes;
    // Frame types a recording may begin with (low seven bits 0, or 5), each after
    // dependent frames that are skipped.
    for (int first : {0, 128, 5}) {
        SCOPED_TRACE(first);
        int id = -1;
        CLS_NVSChannelCtrl &c = Idle(&id);
        const std::string path = Path("types.sdv");
        ASSERT_EQ(VQ_StartCaptureFile(id, path.c_str(), 0), 0);
        // The type comes from the argument, not from the frame's bytes: the same key picture is
        // passed as 0, 128 and 5. The two dependent frames before it must leave no trace in the
        // file.
        c.Record(next.data(), static_cast<uint32_t>(next.size()), 1);
        c.Record(next.data(), static_cast<uint32_t>(next.size()), 3);
        c.Record(key.data(), static_cast<uint32_t>(key.size()), first);
        c.Record(next.data(), static_cast<uint32_t>(next.size()), 1);
        ASSERT_EQ(VQ_StopCaptureFile(id), 0);
        std::vector<uint8_t> want = demoHeader;
        want.insert(want.end(), key.begin(), key.end());
        want.insert(want.end(), next.begin(), next.end());
        PutLe32(want.data() + 80, static_cast<uint32_t>(want.size()));
        PutLe32(want.data() + 84, 2);
        EXPECT_TRUE(ReadAll(path) == want);
        VQ_DeletePlayer(id);
    }

    // The file counts as so much longer that the third frame would reach
    // 2^31 - 10 MB: it is not written and the capture ends.
    int id = -1;
    CLS_NVSChannelCtrl &c = Idle(&id);
    const std::string path = Path("limit.sdv");
    ASSERT_EQ(VQ_StartCaptureFile(id, path.c_str(), 0), 0);
    const int64_t n = static_cast<int64_t>(next.size());
    // The limit is 2147483648 - 10485760 = 2136997888. With this extra length the header, the key
    // frame and one dependent frame count as the limit less n, so one more frame of n bytes lands
    // exactly on it and is refused.
    c.SetExtraLengthForTest((int64_t{1} << 31) - 10485760 - (88 + static_cast<int64_t>(key.size())) - 2 * n);
    c.Record(key.data(), static_cast<uint32_t>(key.size()), 0);
    c.Record(next.data(), static_cast<uint32_t>(next.size()), 1);
    EXPECT_FALSE(Logged("exceed size"));
    c.Record(next.data(), static_cast<uint32_t>(next.size()), 1);
    EXPECT_TRUE(Logged("[CLS_NVSChannelCtrl::Record] exceed size,and will stop,this=0x"));
    EXPECT_FALSE(c.IsOpen());
    // Once the capture has ended by itself, even a key frame does not start it again, and the file
    // keeps its two frames.
    c.Record(key.data(), static_cast<uint32_t>(key.size()), 0);
    const std::vector<uint8_t> file = ReadAll(path);
    ASSERT_EQ(file.size(), 88 + key.size() + next.size());
    // The length in the header is the real file size. The extra length set for the test counts
    // towards the limit alone.
    EXPECT_EQ(Le32(file.data() + 80), file.size());
    EXPECT_EQ(Le32(file.data() + 84), 2u);
    EXPECT_EQ(VQ_StopCaptureFile(id), 0) << "stopped already";

    // A capture that never met a key frame leaves no file behind.
    const std::string empty = Path("never.sdv");
    ASSERT_EQ(VQ_StartCaptureFile(id, empty.c_str(), 0), 0);
    c.Record(next.data(), static_cast<uint32_t>(next.size()), 1);
    ASSERT_EQ(VQ_StopCaptureFile(id), 0);
    EXPECT_FALSE(std::filesystem::exists(empty));
}

TEST_F(CaptureTest, ModesPathsAndResults) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    int id = -1;
    CLS_NVSChannelCtrl &c = Idle(&id);
    const std::vector<uint8_t> key = demo[0].bytes;
    // Ids without a player, including a negative one and one as large as 300, are answered with
    // -1. An existing player without a running capture answers 0 to a stop.
    EXPECT_EQ(VQ_StartCaptureFile(127, Path("x.sdv").c_str(), 0), -1);
    EXPECT_EQ(VQ_StartCaptureFile(-1, Path("x.sdv").c_str(), 0), -1);
    EXPECT_EQ(VQ_StopCaptureFile(300), -1);
    EXPECT_EQ(VQ_StopCaptureFile(id), 0) << "mode 0 without a file";

    // Modes 1 to 3 record nothing and create nothing; 1 and 2 answer the stop with -1.
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        const std::string path = Path("mode" + std::to_string(mode));
        ASSERT_EQ(VQ_StartCaptureFile(id, path.c_str(), mode), 0);
        c.Record(key.data(), static_cast<uint32_t>(key.size()), 0);
        // The unlisted samples are zero. RecordAudio is given the size in bytes, 320 for these 160
        // samples.
        const int16_t pcm[160] = {1, 2, 3};
        c.RecordAudio(pcm, sizeof pcm);
        EXPECT_EQ(VQ_StopCaptureFile(id), mode == 3 ? 0 : -1);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
    // A new start after mode 2 works as usual.
    ASSERT_EQ(VQ_StartCaptureFile(id, Path("after.sdv").c_str(), 0), 0);
    c.Record(key.data(), static_cast<uint32_t>(key.size()), 0);
    ASSERT_EQ(VQ_StopCaptureFile(id), 0);
    EXPECT_EQ(ReadAll(Path("after.sdv")).size(), 88 + key.size());

    // The path is taken as it stands: no expansion, nothing created elsewhere.
    const std::string odd = Path("a $HOME;`x` *.sdv");
    ASSERT_EQ(VQ_StartCaptureFile(id, odd.c_str(), 0), 0);
    c.Record(key.data(), static_cast<uint32_t>(key.size()), 0);
    ASSERT_EQ(VQ_StopCaptureFile(id), 0);
    EXPECT_EQ(ReadAll(odd).size(), 88 + key.size());
    // Two entries are after.sdv and the oddly named file. The count would also reveal a file left
    // by modes 1 to 3 or one made by expanding the name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 2);

    // Outputs that cannot be made: the start succeeds, the log says so, nothing is written.
    for (const std::string &bad : {Path("missing/folder/c.sdv"), Path(""), std::string()}) {
        SCOPED_TRACE(bad);
        {
            // Each round expects the same message, so the lines of the round before must go or
            // they would satisfy the check.
            std::lock_guard<std::mutex> g(logLock);
            log.clear();
        }
        // The three cases are a folder that does not exist, the test's own folder, which cannot be
        // opened as a file, and a null path passed for the empty string. A start that returns 0
        // therefore does not prove that a file is open.
        ASSERT_EQ(VQ_StartCaptureFile(id, bad.empty() ? nullptr : bad.c_str(), 0), 0);
        EXPECT_TRUE(Logged("[vireo]:failed to apply for memory lines:(5729),function("));
        EXPECT_FALSE(c.IsOpen());
        c.Record(key.data(), static_cast<uint32_t>(key.size()), 0);
        EXPECT_EQ(VQ_StopCaptureFile(id), 0);
    }
    EXPECT_FALSE(std::filesystem::exists(Path("missing")));

    EXPECT_EQ(VQ_RawStreamToPackStream(), 0);
    EXPECT_EQ(VQ_PackStreamToRawStream(), 0);
}

TEST_F(CaptureTest, CaptureThatCannotWriteStopsAndSaysSo) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    int id = -1;
    CLS_NVSChannelCtrl &c = Idle(&id);
    const std::vector<uint8_t> key = demo[0].bytes, next = demo[1].bytes;
    const std::string path = Path("full.sdv");
    ASSERT_EQ(VQ_StartCaptureFile(id, path.c_str(), 0), 0);
    c.Record(key.data(), static_cast<uint32_t>(key.size()), 0);
    // A file size limit stands in for a full disk.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the capture can handle.
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Leaves room for the header, the key frame and half of the next one, so the failure comes in
    // mid-frame. Just the soft limit is lowered, which allows the old value to be set again.
    small.rlim_cur = static_cast<rlim_t>(88 + key.size() + next.size() / 2);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    c.Record(next.data(), static_cast<uint32_t>(next.size()), 1);
    // The limit and the signal setting apply to the whole process, so both are put back right
    // after the one write they are meant for.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(Logged("[CLS_NVSChannelCtrl::Record] write failed"));
    EXPECT_FALSE(c.IsOpen());
    const std::vector<uint8_t> file = ReadAll(path);
    // Whatever part of the second frame reached the disk must be cut off again. The header then
    // has to describe the single frame that is left, or a reader would look for a second one.
    ASSERT_EQ(file.size(), 88 + key.size()) << "whole frames only";
    EXPECT_EQ(Le32(file.data() + 80), file.size());
    EXPECT_EQ(Le32(file.data() + 84), 1u);
}

TEST_F(CaptureTest, PackerCreationRecordsAreByteForByte) {
    MUXEL_VIDEO_RECORD video;
    MUXEL_AUDIO_RECORD audio;
    FillMuxelRecords(704, 576, &video, &audio);
    // Starts from zeros, so every byte not listed below must be zero as well, padding included.
    // The pairs are a byte offset and a little-endian 32-bit value, with the given 704 and 576 at
    // offsets 12 and 16.
    std::vector<uint8_t> want(1236, 0);
    const std::pair<int, uint32_t> values[] = {
        {8, 2},     {12, 704},  {16, 576},  {44, 150},   {48, 100},   {1100, 100}, {1108, 1}, {1112, 1},
        {1156, 1},  {1168, 20}, {1184, 16}, {1188, 100}, {1192, 100}, {1196, 800}, {1200, 2}, {1204, 1},
        {1208, 25}, {1212, 2},  {1216, 31}, {1220, 2},   {1224, 31},  {1228, 2},   {1232, 31}};
    for (const auto &[at, v] : values) PutLe32(want.data() + at, v);
    // The rate at offset 52 is stored as a float, so its bytes are copied instead of going through
    // PutLe32.
    const float rate = 25.0f;
    std::memcpy(want.data() + 52, &rate, 4);
    EXPECT_EQ(std::memcmp(&video, want.data(), want.size()), 0);
    uint8_t a[16] = {};
    PutLe32(a, 1);
    PutLe32(a + 4, 3);
    PutLe32(a + 8, 16000);
    PutLe32(a + 12, 32);
    EXPECT_EQ(std::memcmp(&audio, a, sizeof a), 0);
}

TEST_F(CaptureTest, PacketsFormAProgramStreamThatFfmpegDecodes) {
    // The name must be set before VQ_CreateSystem, which is when the library is loaded, as the
    // check after it shows.
    SetMuxelLibraryNameForTest(MUXEL_LIBRARY);
    ASSERT_EQ(VQ_CreateSystem(), 0);
    ASSERT_TRUE(MuxelLoaded()) << MUXEL_LIBRARY;
    g_packets.Reset();
    ASSERT_EQ(VQ_RegisterMuxelCallBack(OnPacket, &g_packets), 0);
    const std::string source = Path("av.sdv");
    WriteFile(source, AudioVideoRecording(demo, 50));
    Played run;
    PlayFile(source, &run, false);
    // Once the callback is removed, the collected packets can be copied, still under their lock.
    VQ_RegisterMuxelCallBack(nullptr, nullptr);
    ASSERT_EQ(run.pictures.size(), 50u);
    std::vector<uint8_t> stream;
    {
        std::lock_guard<std::mutex> g(g_packets.lock);
        EXPECT_FALSE(g_packets.badInfo);
        EXPECT_EQ(g_packets.video, 50) << "one packet for every shown picture";
        // 576-sample MP3 frames from 320-sample blocks: a pack for every block that completes one.
        EXPECT_EQ(g_packets.audio, 50 * 320 / 576);
        // The demo has a key frame every 25 pictures, so 50 pictures hold two, numbers 0 and 25.
        EXPECT_GE(g_packets.keys, 2);
        stream = g_packets.bytes;
    }
    const std::string ps = Path("out.ps");
    WriteFile(ps, stream);
    // The output is sorted because the order in which ffprobe lists the streams does not matter
    // here. The final 50 is the number of pictures it could really read, not a count from a
    // header.
    const std::string streams = Shell(
        "ffprobe -v error -count_frames -show_entries stream=codec_type,codec_name,width,height,nb_read_frames "
        "-of csv=p=0 " +
        Quote(ps) + " | sort");
    std::printf("ffprobe of the program stream:\n%s", streams.c_str());
    EXPECT_NE(streams.find("h264,video,352,288,50"), std::string::npos);
    EXPECT_NE(streams.find("mp3,audio"), std::string::npos);
    int status = 0;
    const std::string errors = Shell("ffmpeg -nostdin -v error -i " + Quote(ps) + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    // The audio decodes to what was played.
    const std::string raw = Path("ps_audio.raw");
    Shell("ffmpeg -nostdin -v error -y -i " + Quote(ps) + " -map 0:a -f s16le -ac 1 -ar 8000 " + Quote(raw));
    const std::vector<int16_t> audio = Samples(ReadAll(raw));
    // 27 whole MP3 frames hold 15552 of the 16000 samples, and the last 448 do not fill another.
    // The difference must therefore stay within one frame of 576.
    EXPECT_NEAR(static_cast<double>(audio.size()), static_cast<double>(run.pcm.size()), 576);
    int lag = 0;
    const double correlation = BestCorrelation(run.pcm, audio, 2400, &lag);
    std::printf("program-stream audio: correlation %.4f at lag %d; %zu samples against %zu played\n", correlation, lag,
                audio.size(), run.pcm.size());
    EXPECT_GT(correlation, 0.9);
}

TEST_F(CaptureTest, WithoutTheLibraryNoCallbackIsMadeAndPlayGoesOn) {
    SetMuxelLibraryNameForTest("libmuxel-absent.so");
    ASSERT_EQ(VQ_CreateSystem(), 0);
    EXPECT_FALSE(MuxelLoaded());
    EXPECT_TRUE(Logged("[LoadMuxelDll] Can not load Muxel.dll, Muxel will not be supported !!!\n\n"));
    g_packets.Reset();
    // Registration succeeds even though the library is absent, so a caller cannot tell from this
    // result whether packets will come.
    ASSERT_EQ(VQ_RegisterMuxelCallBack(OnPacket, &g_packets), 0);
    const std::string source = Path("av.sdv");
    WriteFile(source, AudioVideoRecording(demo, 30));
    Played run;
    PlayFile(source, &run, true);
    EXPECT_EQ(run.pictures.size(), 30u);
    std::lock_guard<std::mutex> g(g_packets.lock);
    // Counts every call of the callback, video or audio, so a single packet would show. The 30
    // pictures above prove that playback itself went on.
    EXPECT_EQ(g_packets.calls, 0);
}

}  // namespace
