// libkinoxa.so loaded by path, as reelconv loads it, and sdvtool convert: the
// outputs hold the source's access units and pictures and the right audio, and
// failures leave nothing behind.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_format.h"
#include "tests/converter/media_probe.h"
#include "vireo/kinoxa.h"
#include "vireo/voice.h"

namespace fs = std::filesystem;
using namespace convtest;

namespace {

struct Kinoxa {
    VQ_AVICreatorInit_t init = nullptr;
    VQ_AVICreatorCreate_t create = nullptr;
    VQ_SDVtoAVI_t convert = nullptr;
    VQ_AVIGetSwitchPercent_t percent = nullptr;
    VQ_AVICreatorDelete_t remove = nullptr;
    VQ_AVIStartRecord_t startRecord = nullptr;
    VQ_AVIPutData_t putData = nullptr;
    VQ_AVIStopRecord_t stopRecord = nullptr;
    VQ_AVICreatorCleanup_t cleanup = nullptr;
    VQ_AVIGetSwitchState_t state = nullptr;
};

const Kinoxa &Lib() {
    static Kinoxa k = [] {
        Kinoxa l;
        void *h = dlopen(KINOXA_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!h) return l;
        auto get = [h](auto &fn, const char *name) {
            fn = reinterpret_cast<std::decay_t<decltype(fn)>>(dlsym(h, name));
        };
        get(l.init, "VQ_AVICreatorInit");
        get(l.create, "VQ_AVICreatorCreate");
        get(l.convert, "VQ_SDVtoAVI");
        get(l.percent, "VQ_AVIGetSwitchPercent");
        get(l.remove, "VQ_AVICreatorDelete");
        get(l.startRecord, "VQ_AVIStartRecord");
        get(l.putData, "VQ_AVIPutData");
        get(l.stopRecord, "VQ_AVIStopRecord");
        get(l.cleanup, "VQ_AVICreatorCleanup");
        get(l.state, "VQ_AVIGetSwitchState");
        return l;
    }();
    return k;
}

std::string Fixture(const std::string &name) {
    return std::string(CONVERTER_FIXTURES) + "/" + name;
}

Bytes ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string &path, const Bytes &b) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(b.data()), std::streamsize(b.size()));
}

// Offsets of the standard frames of an undamaged recording.
std::vector<size_t> FrameOffsets(const Bytes &file) {
    std::vector<size_t> at;
    for (size_t p = 88; p + 32 <= file.size();) {
        at.push_back(p);
        p += vireo::Le32(&file[p + 4]);
    }
    return at;
}

class Work : public ::testing::Test {
protected:
    void SetUp() override {
        const Kinoxa &k = Lib();
        ASSERT_TRUE(k.init && k.create && k.convert && k.percent && k.remove && k.startRecord && k.putData &&
                    k.stopRecord && k.cleanup && k.state)
            << "cannot load " << KINOXA_LIBRARY << ": " << dlerror();
        ASSERT_TRUE(fs::exists(Fixture("v21.sdv"))) << "fixtures missing";
        ASSERT_EQ(k.init(), 0);
        char tmpl[] = "/tmp/kinoxa-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string Out(const std::string &name) const { return dir + "/" + name; }
    // Files in the work folder other than the given ones (leftovers of a failure).
    std::vector<std::string> Leftovers(const std::vector<std::string> &expected) const {
        std::vector<std::string> extra;
        for (const auto &e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
        }
        return extra;
    }
    // Converts through the library and waits for the end; the final state.
    int Convert(const std::string &in, const std::string &out, std::string *why = nullptr) {
        const Kinoxa &k = Lib();
        const int id = k.create();
        EXPECT_GE(id, 0);
        int rc = k.convert(id, in.c_str(), out.c_str());
        if (rc == 0) {
            while ((rc = k.state(id, nullptr, 0)) == kRunningState)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        char text[256] = {};
        k.state(id, text, sizeof text);
        if (why) *why = text;
        k.remove(id);
        return rc;
    }
    static constexpr int kRunningState = 1;
    static constexpr int kFinishedState = 2;
    std::string dir;
};

// ---- What comes out -------------------------------------------------------------

struct Case {
    const char *source;     // a fixture
    const char *reference;  // what ffmpeg decodes as the source's pictures
    const char *extension;
    bool viaTool;  // sdvtool convert rather than the interface
    const char *videoCodec;
    const char *audioCodec;  // "" for none
};

void PrintTo(const Case &c, std::ostream *os) {
    *os << c.source << " -> ." << c.extension << (c.viaTool ? " (sdvtool)" : "");
}

// The units without parameter sets: AVI keeps them in the stream, MP4 beside it.
std::vector<Bytes> WithoutParameterSets(std::vector<Bytes> units) {
    std::erase_if(units, [](const Bytes &u) { return !u.empty() && ((u[0] & 0x1F) == 7 || (u[0] & 0x1F) == 8); });
    return units;
}

// The recording's audio as the voice kit decodes it, block after block; a
// change of codec resets the decoder.
std::vector<int16_t> KitPcm(const Recording &rec) {
    std::vector<int16_t> pcm;
    HI_VOICE_STATE state{};
    void *amr = nullptr;
    AMR_Decode_Init(&amr);
    int current = 0;
    for (const auto &[codec, block] : rec.audioBlocks) {
        int16_t out[HI_VOICE_MAX_SAMPLES];
        int32_t n = 0;
        if (codec == HI_VOICE_AMRNB) {
            if (AMR_Decode_Frame(amr, block.data(), out, 0) == 0) n = 160;
        } else {
            if (codec != current && HI_VOICE_DecReset(&state, codec) == 0) current = codec;
            HI_VOICE_DecodeFrame(&state, block.data(), out, &n);
        }
        pcm.insert(pcm.end(), out, out + std::max(n, 0));
    }
    AMR_Decode_Exit(&amr);
    return pcm;
}

std::string ReferencePath(const char *reference) {
    const std::string r = reference;
    return r.rfind("h264/", 0) == 0 ? std::string(VIREO_TEST_DATA) + "/" + r : Fixture(r);
}

class Conversion : public Work, public ::testing::WithParamInterface<Case> {};

TEST_P(Conversion, OutputHoldsTheSourcesPicturesAndSound) {
    const Case &c = GetParam();
    const std::string src = Fixture(c.source);
    const std::string out = Out(std::string("out.") + c.extension);
    if (c.viaTool) {
        int status = 0;
        const std::string text = convtest::Run(
            std::string(SDVTOOL) + " convert --quiet " + Quote(src) + " " + Quote(out) + " 2>&1", &status);
        ASSERT_EQ(status, 0) << text;
    } else {
        std::string why;
        ASSERT_EQ(Convert(src, out, &why), kFinishedState) << why;
    }
    const Media m = ReadMedia(out);
    ASSERT_TRUE(m.opened);
    EXPECT_TRUE(FfmpegPlays(out));
    EXPECT_EQ(m.video.codec, c.videoCodec);

    // Every packet is the source's access unit, unit for unit.
    const bool fromRecording = fs::path(src).extension() == ".sdv";
    std::vector<Bytes> sourceUnits;
    bool sourceLengthPrefixed = false;
    Recording rec;
    Media srcMedia;
    if (fromRecording) {
        rec = ReadRecording(src);
        sourceUnits = rec.video;
    } else {
        srcMedia = ReadMedia(src);
        sourceUnits = srcMedia.video.packets;
        sourceLengthPrefixed = srcMedia.video.lengthPrefixed;
    }
    ASSERT_EQ(m.video.packets.size(), sourceUnits.size());
    const bool setsMoved = sourceLengthPrefixed != m.video.lengthPrefixed;
    for (size_t i = 0; i < sourceUnits.size(); ++i) {
        if (std::string(c.videoCodec) != "h264") {
            ASSERT_EQ(m.video.packets[i], sourceUnits[i]) << "picture " << i;
            continue;
        }
        std::vector<Bytes> got = NalUnits(m.video.packets[i], m.video.lengthPrefixed);
        std::vector<Bytes> want = NalUnits(sourceUnits[i], sourceLengthPrefixed);
        if (setsMoved) {
            if (i == 0) {
                EXPECT_GE(got.size() - WithoutParameterSets(got).size(), 2u);  // SPS and PPS go in-band
            }
            got = WithoutParameterSets(got);
            want = WithoutParameterSets(want);
        }
        ASSERT_EQ(got, want) << "access unit " << i;
    }
    const std::vector<std::string> pictures = PictureMd5s(out);
    EXPECT_FALSE(pictures.empty());
    EXPECT_EQ(pictures, PictureMd5s(ReferencePath(c.reference)));
    if (std::string(c.extension) != "avi") {
        // Containers with time stamps show the pictures one frame period apart, in order.
        const std::vector<double> shown = PictureTimes(out);
        ASSERT_EQ(shown.size(), pictures.size());
        for (size_t i = 1; i < shown.size(); ++i) EXPECT_NEAR(shown[i] - shown[i - 1], shown[1] - shown[0], 1.5e-3);
        EXPECT_GT(shown[1], shown[0]);
    }

    const double fps = fromRecording ? (rec.frameRate ? rec.frameRate : 25) : 25;
    EXPECT_NEAR(m.duration, double(sourceUnits.size()) / fps, 1.0 / fps + 0.03);

    if (!*c.audioCodec) {
        EXPECT_FALSE(m.audio.present);
        return;
    }
    ASSERT_TRUE(m.audio.present);
    EXPECT_EQ(m.audio.codec, c.audioCodec);
    const std::string audio = c.audioCodec;
    const std::vector<int16_t> got = DecodedAudio(out);
    // The fixtures' sound is a pure tone: 440 Hz in recordings, 300 Hz in the MP4 file.
    EXPECT_NEAR(ZeroCrossingsPerSecond(got, m.audio.sampleRate), fromRecording ? 880 : 600, 60);
    if (!fromRecording) {
        EXPECT_NEAR(double(got.size()), double(DecodedAudioSamples(src)), 1100.0);  // an AAC frame's worth
        return;
    }
    EXPECT_EQ(m.audio.sampleRate, 8000);
    // What the player's voice kit makes of the recording's blocks.
    const std::vector<int16_t> want = KitPcm(rec);
    ASSERT_FALSE(want.empty());
    EXPECT_NEAR(double(want.size()) / 8000, double(sourceUnits.size()) / fps, 0.05);
    if (audio == "aac") {
        EXPECT_NEAR(double(got.size()), double(want.size()), 1100.0);
        return;
    }
    ASSERT_EQ(got.size(), want.size());
    const bool oneCodec = std::all_of(rec.audioBlocks.begin(), rec.audioBlocks.end(),
                                      [&](const auto &b) { return b.first == rec.audioBlocks[0].first; });
    if ((audio == "pcm_alaw" || audio == "pcm_mulaw") && oneCodec) {
        Bytes stored;  // G.711 is stored as it is
        for (const Bytes &p : m.audio.packets) stored.insert(stored.end(), p.begin(), p.end());
        EXPECT_EQ(stored, rec.audioPayload);
    }
    // Blocks of another law join a G.711 stream re-quantised; everything else is exact.
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    EXPECT_LE(worst, oneCodec || audio == "pcm_s16le" ? 0 : 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Kinoxa, Conversion,
    ::testing::Values(Case{"v21.sdv", "h264/BA1_Sony_D.jsv", "avi", false, "h264", ""},
                      Case{"a21.sdv", "h264/BA1_Sony_D.jsv", "avi", false, "h264", "pcm_alaw"},
                      Case{"u31.sdv", "h264/BA1_Sony_D.jsv", "avi", false, "h264", "pcm_mulaw"},
                      Case{"m11.sdv", "m.m4v", "avi", false, "mpeg4", ""},
                      Case{"src.mp4", "src.mp4", "avi", false, "h264", "pcm_s16le"},
                      Case{"b21.sdv", "h264/Cisco_Men_whisper_640x320_CABAC_Bframe_9.264", "mp4", true, "h264", ""},
                      Case{"a21.sdv", "h264/BA1_Sony_D.jsv", "mp4", true, "h264", "aac"},
                      Case{"u31.sdv", "h264/BA1_Sony_D.jsv", "mkv", true, "h264", "pcm_s16le"},
                      Case{"b21.sdv", "h264/Cisco_Men_whisper_640x320_CABAC_Bframe_9.264", "mkv", true, "h264", ""},
                      Case{"m11.sdv", "m.m4v", "mkv", true, "mpeg4", ""},
                      Case{"src.mp4", "src.mp4", "mp4", true, "h264", "aac"},
                      Case{"src.mp4", "src.mp4", "mkv", true, "h264", "pcm_s16le"},
                      Case{"voices.sdv", "voices.264", "avi", false, "h264", "pcm_s16le"},
                      Case{"voices.sdv", "voices.264", "mp4", true, "h264", "aac"},
                      Case{"mixed.sdv", "mixed.264", "avi", false, "h264", "pcm_alaw"},
                      Case{"mixed.sdv", "mixed.264", "mkv", true, "h264", "pcm_s16le"}),
    [](const ::testing::TestParamInfo<Case> &info) {
        std::string name = std::string(info.param.source) + "_" + info.param.extension;
        for (char &ch : name)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// ---- The interface ----------------------------------------------------------------

TEST_F(Work, InstancesComeAndGo) {
    const Kinoxa &k = Lib();
    const int a = k.create(), b = k.create();
    EXPECT_GE(a, 0);
    EXPECT_GE(b, 0);
    EXPECT_NE(a, b);
    EXPECT_EQ(k.remove(a), 0);
    EXPECT_EQ(k.remove(a), KINOXA_E_INSTANCE);
    EXPECT_EQ(k.percent(a), 0);  // an unknown instance has no progress
    EXPECT_EQ(k.convert(a, Fixture("v21.sdv").c_str(), Out("x.avi").c_str()), KINOXA_E_INSTANCE);
    EXPECT_EQ(k.cleanup(), 0);
    EXPECT_EQ(k.percent(b), 0);
    EXPECT_EQ(k.remove(b), KINOXA_E_INSTANCE);  // cleanup deleted it
    EXPECT_LT(k.create(), 0);                   // not ready until initialised again
    EXPECT_EQ(k.init(), 0);
    const int c = k.create();
    EXPECT_GE(c, 0);
    EXPECT_EQ(k.remove(c), 0);
}

TEST_F(Work, ConversionsThatCannotStartSaySoAtOnce) {
    const Kinoxa &k = Lib();
    WriteFile(Out("notes.sdv"), Bytes(4096, 'x'));
    const Bytes source = ReadFile(Fixture("v21.sdv"));
    WriteFile(Out("copy.sdv"), source);
    struct {
        std::string in, out;
        int code;
    } cases[] = {
        {Out("missing.sdv"), Out("a.avi"), KINOXA_E_SOURCE},
        {Out("notes.sdv"), Out("b.avi"), KINOXA_E_SOURCE},
        {Fixture("v21.sdv"), Out("c.xyz"), KINOXA_E_ARGUMENT},
        {Fixture("v21.sdv"), Out("no/such/folder/d.avi"), KINOXA_E_OUTPUT},
        {Out("copy.sdv"), Out("copy.sdv"), KINOXA_E_ARGUMENT},  // its extension is no output type
        {Out("copy.sdv"), Out("./copy.sdv"), KINOXA_E_ARGUMENT},
        {Fixture("v21.sdv"), "", KINOXA_E_ARGUMENT},
    };
    for (const auto &c : cases) {
        const int id = k.create();
        EXPECT_EQ(k.convert(id, c.in.c_str(), c.out.c_str()), c.code) << c.in << " -> " << c.out;
        EXPECT_EQ(k.percent(id), 0);
        k.remove(id);
    }
    // A source whose name ends in .avi is never overwritten by its own output.
    fs::copy_file(Fixture("v21.sdv"), Out("clip.sdv.avi"));
    fs::create_symlink(Out("clip.sdv.avi"), Out("link.avi"));
    for (const std::string &target : {Out("clip.sdv.avi"), Out("link.avi")}) {
        const int id = k.create();
        EXPECT_EQ(k.convert(id, Out("clip.sdv.avi").c_str(), target.c_str()), KINOXA_E_OUTPUT);
        k.remove(id);
    }
    EXPECT_EQ(ReadFile(Out("clip.sdv.avi")), source);
    EXPECT_EQ(ReadFile(Out("copy.sdv")), source);
    EXPECT_EQ(Leftovers({"notes.sdv", "copy.sdv", "clip.sdv.avi", "link.avi"}), std::vector<std::string>{});
    EXPECT_EQ(k.convert(-7, Fixture("v21.sdv").c_str(), Out("e.avi").c_str()), KINOXA_E_INSTANCE);
    const int id = k.create();
    EXPECT_EQ(k.convert(id, nullptr, Out("e.avi").c_str()), KINOXA_E_ARGUMENT);
    k.remove(id);
}

// A failure after the start reads as a conversion that makes no progress (the
// dialog's stall rule), and leaves no file behind; an earlier output survives.
TEST_F(Work, FailuresOnTheWayReadAsNoProgressAndKeepEarlierOutput) {
    const Bytes good = ReadFile(Fixture("v21.sdv"));
    const std::vector<size_t> at = FrameOffsets(good);
    Bytes noFrames(good.begin(), good.begin() + 88);
    noFrames.resize(8192, 0x5A);
    WriteFile(Out("noframes.sdv"), noFrames);
    Bytes enciphered = good;
    for (size_t p : at) enciphered[p + 30] = 2;
    WriteFile(Out("enciphered.sdv"), enciphered);
    const Bytes earlier = {'o', 'l', 'd'};
    struct {
        const char *name;
        const char *why;
    } cases[] = {{"noframes.sdv", "no key frame"}, {"enciphered.sdv", "enciphered"}};
    for (const auto &c : cases) {
        WriteFile(Out("out.avi"), earlier);
        const Kinoxa &k = Lib();
        const int id = k.create();
        ASSERT_EQ(k.convert(id, Out(c.name).c_str(), Out("out.avi").c_str()), 0);
        int state;
        while ((state = k.state(id, nullptr, 0)) == kRunningState) {
            EXPECT_LT(k.percent(id), 100);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        char why[256] = {};
        EXPECT_EQ(k.state(id, why, sizeof why), KINOXA_E_FAILED);
        EXPECT_NE(std::string(why).find(c.why), std::string::npos) << why;
        EXPECT_EQ(k.percent(id), 0);
        k.remove(id);
        EXPECT_EQ(ReadFile(Out("out.avi")), earlier) << c.name;
    }
    EXPECT_EQ(Leftovers({"noframes.sdv", "enciphered.sdv", "out.avi"}), std::vector<std::string>{});
}

// Garbage between frames and a frame cut by the end of the file cost only
// themselves, as they do in playback; frames before the first key frame and frames
// marked "not to be played" are left out.
TEST_F(Work, DamagedRecordingKeepsItsGoodFrames) {
    const Bytes good = ReadFile(Fixture("v21.sdv"));
    const std::vector<size_t> at = FrameOffsets(good);
    ASSERT_EQ(at.size(), 17u);
    Bytes damaged(good.begin(), good.begin() + 88);
    // A dependent frame before the key frame, garbage, the frames, one marked not to be played, half a frame.
    damaged.insert(damaged.end(), good.begin() + at[1], good.begin() + at[2]);
    damaged.insert(damaged.end(), 333, 0x00);
    damaged.insert(damaged.end(), good.begin() + at[0], good.begin() + at[16]);
    const size_t skipped = damaged.size() - (at[16] - at[15]);
    damaged[skipped + 30] = 8;  // bits 2 and 3 = 2
    damaged.insert(damaged.end(), good.begin() + at[16], good.begin() + at[16] + (good.size() - at[16]) / 2);
    WriteFile(Out("damaged.sdv"), damaged);
    std::string why;
    ASSERT_EQ(Convert(Out("damaged.sdv"), Out("out.avi"), &why), kFinishedState) << why;
    const Media m = ReadMedia(Out("out.avi"));
    const Recording rec = ReadRecording(Fixture("v21.sdv"));
    ASSERT_EQ(m.video.packets.size(), 15u);
    for (size_t i = 0; i < 15; ++i) EXPECT_EQ(m.video.packets[i], rec.video[i]);
    EXPECT_TRUE(FfmpegPlays(Out("out.avi")));
}

// Progress grows by bytes read and reaches 100 only when the output is complete;
// until then an earlier file of the output's name stays as it was.
TEST_F(Work, ProgressIsSteadyAndTheOutputAppearsWhole) {
    const Kinoxa &k = Lib();
    const Bytes earlier = {'o', 'l', 'd'};
    WriteFile(Out("long.avi"), earlier);
    const int id = k.create();
    ASSERT_EQ(k.convert(id, Fixture("long21.sdv").c_str(), Out("long.avi").c_str()), 0);
    EXPECT_EQ(k.convert(id, Fixture("v21.sdv").c_str(), Out("other.avi").c_str()), KINOXA_E_BUSY);
    std::vector<int> seen;
    for (;;) {
        const int state = k.state(id, nullptr, 0);
        const int p = k.percent(id);
        if (p > 0 && p < 90) {  // well before the end, the earlier file is still there
            EXPECT_EQ(ReadFile(Out("long.avi")), earlier);
        }
        if (seen.empty() || seen.back() != p) seen.push_back(p);
        if (state != kRunningState) break;
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    EXPECT_EQ(k.state(id, nullptr, 0), kFinishedState);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 100);
    EXPECT_EQ(ReadMedia(Out("long.avi")).video.packets.size(), 1700u);
    EXPECT_FALSE(fs::exists(Out("other.avi")));
    // An instance is used again once its conversion ended.
    ASSERT_EQ(k.convert(id, Fixture("v21.sdv").c_str(), Out("again.avi").c_str()), 0);
    while (k.state(id, nullptr, 0) == kRunningState) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(k.percent(id), 100);
    k.remove(id);
    EXPECT_EQ(Leftovers({"long.avi", "again.avi"}), std::vector<std::string>{});
}

TEST_F(Work, DeletingARunningConversionLeavesNothing) {
    const Kinoxa &k = Lib();
    const int id = k.create();
    ASSERT_EQ(k.convert(id, Fixture("long21.sdv").c_str(), Out("long.avi").c_str()), 0);
    EXPECT_EQ(k.remove(id), 0);
    EXPECT_EQ(Leftovers({}), std::vector<std::string>{});
}

// Frames pushed in pieces of any size make the same file as the conversion of
// the recording they come from; the header may come with the pushed bytes.
TEST_F(Work, PushedFramesMakeTheSameFile) {
    const Kinoxa &k = Lib();
    const Bytes rec = ReadFile(Fixture("a21.sdv"));
    ASSERT_EQ(Convert(Fixture("a21.sdv"), Out("file.avi")), kFinishedState);
    const Media expected = ReadMedia(Out("file.avi"));
    for (bool headerApart : {true, false}) {
        const std::string out = Out(headerApart ? "pushed1.avi" : "pushed2.avi");
        const int id = k.create();
        ASSERT_EQ(k.startRecord(id, out.c_str(), headerApart ? rec.data() : nullptr, headerApart ? 88 : 0), 0);
        size_t at = headerApart ? 88 : 0;
        for (size_t piece = 7; at < rec.size(); piece = piece * 3 % 4001 + 1) {
            const size_t n = std::min(piece, rec.size() - at);
            ASSERT_EQ(k.putData(id, rec.data() + at, int(n)), 0);
            at += n;
        }
        EXPECT_FALSE(fs::exists(out));
        ASSERT_EQ(k.stopRecord(id), 0);
        EXPECT_EQ(k.stopRecord(id), KINOXA_E_INSTANCE);  // not recording any more
        k.remove(id);
        const Media m = ReadMedia(out);
        EXPECT_EQ(m.video.packets, expected.video.packets);
        EXPECT_EQ(m.audio.packets, expected.audio.packets);
    }
    // Without a key frame there is nothing to write, and nothing is left behind.
    const std::vector<size_t> frames = FrameOffsets(rec);
    const int id = k.create();
    ASSERT_EQ(k.startRecord(id, Out("nokey.avi").c_str(), rec.data(), 88), 0);
    EXPECT_EQ(k.putData(id, rec.data() + frames[1], int(frames[3] - frames[1])), 0);
    EXPECT_EQ(k.stopRecord(id), KINOXA_E_FAILED);
    EXPECT_EQ(k.startRecord(id, Out("bad.avi").c_str(), Bytes(88, 0xEE).data(), 88), KINOXA_E_SOURCE);
    k.remove(id);
    EXPECT_EQ(Leftovers({"file.avi", "pushed1.avi", "pushed2.avi"}), std::vector<std::string>{});
}

}  // namespace
