// The voice kit on its own: frame layout, round trips against the source within
// each codec's error, damaged frames, and the same frames decoded by ffmpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "vireo/voice.h"

namespace {

// Two tones, 440 and 1170 Hz, under a loudness that swings between 0.2 and 1.0 three times a
// second. The sum stays below 9000, so nothing clips, and the same n gives the same samples on
// each run.
std::vector<int16_t> Speechlike(size_t n) {
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 8000.0;
        const double env = 0.6 + 0.4 * std::sin(2 * M_PI * 3 * t);
        v[i] = static_cast<int16_t>(env * (6000 * std::sin(2 * M_PI * 440 * t) + 3000 * std::sin(2 * M_PI * 1170 * t)));
    }
    return v;
}

// Signal-to-noise ratio in dB of `got` against `ref`, at the best lag up to maxLag.
double Snr(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, int maxLag = 0) {
    // Stays at this value when no samples overlap: the signal sum is then 0, its logarithm is
    // minus infinity, and any floor in these tests fails.
    double best = -1e9;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double s = 0, e = 0;
        // Leaves out the first 400 samples, 50 ms, so that the start of the stream, where adaptive
        // codecs still settle, does not count. A decoder that delays its output by 160 samples is
        // matched at lag 160.
        for (size_t i = 400; i + lag < got.size() && i < ref.size(); ++i) {
            const double d = static_cast<double>(got[i + lag]) - ref[i];
            s += static_cast<double>(ref[i]) * ref[i];
            e += d * d;
        }
        // The minimum of 1 avoids a division by zero when both signals are equal. An error a tenth
        // as large as the signal in RMS gives 20 dB.
        best = std::max(best, 10 * std::log10(s / std::max(e, 1.0)));
    }
    return best;
}

// A frame here includes its four leading bytes, which WritePayloads strips again; `decoded` is the
// output of all frames joined.
struct Framed {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<int16_t> decoded;
};

// Encodes the signal frame by frame with a fresh encoder and decodes the frames again.
Framed RoundTrip(int code, const std::vector<int16_t> &pcm, int perFrame) {
    Framed out;
    // One state per direction is kept across the whole signal, because the adaptive codecs carry
    // their prediction from frame to frame. Frames must therefore be decoded in the order they
    // were encoded.
    HI_VOICE_STATE enc, dec;
    EXPECT_EQ(HI_VOICE_EncReset(&enc, code), 0);
    EXPECT_EQ(HI_VOICE_DecReset(&dec, code), 0);
    // A tail shorter than a frame is dropped, so `decoded` can be shorter than the input: 16001
    // samples make 100 frames of 160, or 99 frames of 161.
    for (size_t at = 0; at + perFrame <= pcm.size(); at += perFrame) {
        uint8_t frame[HI_VOICE_MAX_FRAME_BYTES];
        EXPECT_EQ(HI_VOICE_EncodeFrame(&enc, pcm.data() + at, frame, perFrame), 0);
        // Byte 2 of the header counts 16-bit words after the 4 header bytes: 80 words make the
        // 164-byte G.711 frame.
        const size_t bytes = 4 + 2 * frame[2];
        out.frames.emplace_back(frame, frame + bytes);
        int16_t samples[HI_VOICE_MAX_SAMPLES];
        // A value no frame can have, so a decoder that leaves the count unwritten is noticed.
        int32_t n = -1;
        EXPECT_EQ(HI_VOICE_DecodeFrame(&dec, frame, samples, &n), 0);
        EXPECT_EQ(n, perFrame);
        out.decoded.insert(out.decoded.end(), samples, samples + n);
    }
    return out;
}

struct CodecCase {
    int code;
    int perFrame;    // samples per frame
    int frameBytes;  // header included
    // Lowest signal-to-noise ratio in dB that the round trip may reach.
    double snrFloor;
};

// Sizes follow from the bits per sample: G.726 at 24 kbit/s takes 3, so 160 samples are 60 bytes
// plus 4 of header. DVI4 has 40 bytes of 4-bit codes for 80 samples, and 4 bytes of predictor
// state besides the header, 48 in all. IMA's 88 bytes likewise leave 80 for codes, which is 160
// codes for 161 samples.
const CodecCase kCases[] = {
    {HI_VOICE_G711A, 160, 164, 35},       {HI_VOICE_G711U, 160, 164, 35},       {HI_VOICE_DVI4, 80, 48, 20},
    {HI_VOICE_G726_16K, 160, 44, 6},      {HI_VOICE_G726_24K, 160, 64, 13},     {HI_VOICE_G726_32K, 160, 84, 20},
    {HI_VOICE_G726_40K, 160, 104, 26},    {HI_VOICE_IMA, 161, 88, 20},          {HI_VOICE_G726_16K_MSB, 160, 44, 6},
    {HI_VOICE_G726_24K_MSB, 160, 64, 13}, {HI_VOICE_G726_32K_MSB, 160, 84, 20}, {HI_VOICE_G726_40K_MSB, 160, 104, 26},
};

TEST(VoiceKit, RoundTripsWithinEachCodecsError) {
    const std::vector<int16_t> src = Speechlike(8000 * 2 + 1);
    for (const CodecCase &c : kCases) {
        SCOPED_TRACE("codec " + std::to_string(c.code));
        const Framed f = RoundTrip(c.code, src, c.perFrame);
        ASSERT_FALSE(f.frames.empty());
        const std::vector<uint8_t> &first = f.frames[0];
        EXPECT_EQ(static_cast<int>(first.size()), c.frameBytes);
        EXPECT_EQ(first[0], 0);
        EXPECT_EQ(first[1], 1);
        EXPECT_EQ(first[3], 0);
        EXPECT_GE(Snr(src, f.decoded), c.snrFloor);
    }
}

// Decodes all 256 code bytes, then encodes and decodes the result once more. Samples are compared,
// not bytes, because mu-law has two codes for zero and the encoder can return only one of them.
TEST(VoiceKit, G711IsExactOnItsOwnGrid) {
    for (int code : {HI_VOICE_G711A, HI_VOICE_G711U}) {
        HI_VOICE_STATE dec, enc;
        ASSERT_EQ(HI_VOICE_DecReset(&dec, code), 0);
        ASSERT_EQ(HI_VOICE_EncReset(&enc, code), 0);
        // 128 words are the 256 code bytes that follow the header.
        uint8_t frame[4 + 256] = {0, 1, 128, 0};
        for (int i = 0; i < 256; ++i) frame[4 + i] = static_cast<uint8_t>(i);
        int16_t grid[HI_VOICE_MAX_SAMPLES];
        int32_t n = 0;
        ASSERT_EQ(HI_VOICE_DecodeFrame(&dec, frame, grid, &n), 0);
        ASSERT_EQ(n, 256);
        uint8_t again[4 + 256];
        ASSERT_EQ(HI_VOICE_EncodeFrame(&enc, grid, again, 256), 0);
        int16_t back[HI_VOICE_MAX_SAMPLES];
        ASSERT_EQ(HI_VOICE_DecodeFrame(&dec, again, back, &n), 0);
        EXPECT_EQ(std::vector<int16_t>(grid, grid + 256), std::vector<int16_t>(back, back + 256));
    }
}

TEST(VoiceKit, DamagedFramesAndBadArgumentsGiveErrorsAndNoSamples) {
    HI_VOICE_STATE s;
    int16_t pcm[HI_VOICE_MAX_SAMPLES] = {};
    uint8_t frame[HI_VOICE_MAX_FRAME_BYTES] = {};
    // Any value but 0 would do: the checks below want to see the decoder overwrite it with 0.
    int32_t n = 7;
    EXPECT_EQ(HI_VOICE_DecReset(&s, 21), HI_VOICE_ERR_CODEC);  // AMR is not framed
    EXPECT_EQ(HI_VOICE_DecReset(&s, 8), HI_VOICE_ERR_CODEC);
    EXPECT_EQ(HI_VOICE_DecReset(nullptr, 1), HI_VOICE_ERR_PARAM);
    ASSERT_EQ(HI_VOICE_DecReset(&s, HI_VOICE_G726_24K), 0);
    // The header 0, 1, 15, 0 would be valid: 30 bytes hold 80 samples of 3 bits. Each row breaks
    // one thing in it: the first, second or fourth byte, then the length. 16 words are 256 bits,
    // which 3 does not divide, and 0 words hold no samples.
    const uint8_t bad[][4] = {{1, 1, 15, 0}, {0, 0, 15, 0}, {0, 1, 15, 1}, {0, 1, 16, 0}, {0, 1, 0, 0}};
    for (const auto &h : bad) {
        std::copy(h, h + 4, frame);
        n = 7;
        EXPECT_EQ(HI_VOICE_DecodeFrame(&s, frame, pcm, &n), HI_VOICE_ERR_FRAME);
        EXPECT_EQ(n, 0);
    }
    ASSERT_EQ(HI_VOICE_DecReset(&s, HI_VOICE_DVI4), 0);
    // The 200 lies in the step index of the predictor state. The ADPCM step table has 89 entries,
    // so an index above 88 would read outside it.
    const uint8_t badStep[4 + 6] = {0, 1, 3, 0, 0, 0, 200, 0, 0, 0};
    EXPECT_EQ(HI_VOICE_DecodeFrame(&s, badStep, pcm, &n), HI_VOICE_ERR_FRAME);
    // Sample counts the codec cannot frame, and frames past 255 words.
    HI_VOICE_STATE e;
    ASSERT_EQ(HI_VOICE_EncReset(&e, HI_VOICE_G726_24K), 0);
    // 81 samples of 3 bits are 243 bits, not a whole number of bytes.
    EXPECT_EQ(HI_VOICE_EncodeFrame(&e, pcm, frame, 81), HI_VOICE_ERR_PARAM);
    ASSERT_EQ(HI_VOICE_EncReset(&e, HI_VOICE_G711A), 0);
    // 512 one-byte samples are 256 words, one more than the length byte can hold.
    EXPECT_EQ(HI_VOICE_EncodeFrame(&e, pcm, frame, 512), HI_VOICE_ERR_PARAM);
    EXPECT_EQ(HI_VOICE_EncodeFrame(&e, pcm, frame, 0), HI_VOICE_ERR_PARAM);
    // A zeroed state that was never reset has no usable codec, and the encoder has to say so
    // instead of writing a frame.
    HI_VOICE_STATE never{};
    EXPECT_EQ(HI_VOICE_EncodeFrame(&never, pcm, frame, 80), HI_VOICE_ERR_CODEC);
}

TEST(VoiceKit, Code3OfEightySamplesIsTheFortyEightByteFrame) {
    HI_VOICE_STATE e;
    ASSERT_EQ(HI_VOICE_EncReset(&e, HI_VOICE_DVI4), 0);
    const std::vector<int16_t> pcm = Speechlike(80);
    uint8_t frame[HI_VOICE_MAX_FRAME_BYTES];
    ASSERT_EQ(HI_VOICE_EncodeFrame(&e, pcm.data(), frame, 80), 0);
    EXPECT_EQ(frame[0], 0);
    EXPECT_EQ(frame[1], 1);
    // 4 + 2 * 22 = 48 bytes.
    EXPECT_EQ(frame[2], 22);
    EXPECT_EQ(frame[3], 0);
}

// The AMR calls work on handles, not on a state the caller owns: Init fills the pointer in and
// Exit takes its address, so that it can set it back to null.
TEST(VoiceKit, AmrRoundTripAndLengths) {
    void *enc = nullptr, *dec = nullptr;
    ASSERT_EQ(AMR_Encode_Init(&enc, 0), 0);
    ASSERT_EQ(AMR_Decode_Init(&dec), 0);
    const std::vector<int16_t> src = Speechlike(8000 * 2);
    std::vector<int16_t> out;
    // An AMR frame covers 160 samples, 20 ms, so two seconds make 100 frames.
    for (size_t at = 0; at + 160 <= src.size(); at += 160) {
        uint8_t frame[64];
        ASSERT_EQ(AMR_Encode_Frame(enc, src.data() + at, frame, AMR_MODE_MR122, 0), 0);
        int16_t pcm[160];
        ASSERT_EQ(AMR_Decode_Frame(dec, frame, pcm, 0), 0);
        out.insert(out.end(), pcm, pcm + 160);
    }
    // The codec delays the signal, so lags up to 400 samples are tried. The floor is low because
    // AMR models speech and does not follow the waveform closely.
    EXPECT_GE(Snr(src, out, 400), 8.0);
    // Lengths include the one-byte frame header: 31 + 1 bytes for 12.2 kbit/s and 12 + 1 for 4.75
    // kbit/s. Speech modes end at 7, so 8 has no length.
    EXPECT_EQ(AMR_Get_Length(7), 32);
    EXPECT_EQ(AMR_Get_Length(0), 13);
    EXPECT_EQ(AMR_Get_Length(8), -1);
    EXPECT_EQ(AMR_Encode_Exit(&enc), 0);
    EXPECT_EQ(enc, nullptr);
    EXPECT_EQ(AMR_Decode_Exit(&dec), 0);
    EXPECT_STREQ(HI_VOICE_GetVersion(), "HI_VOICE_VERSION=Hi3511_VOICELIB_V1.0.0.0");
    EXPECT_STREQ(HI_AMRNB_GetVersion(), "HI_AMRNB_VERSION=Hi3511_VOICELIB_V1.0.0.0");
}

// ---- ffmpeg decodes the same frames

std::string WorkDir() {
    // The process id keeps test runs at the same time out of each other's files.
    const std::string dir = testing::TempDir() + "voice_ffmpeg_" + std::to_string(getpid());
    std::system(("mkdir -p " + dir).c_str());
    return dir;
}

// Writes the decoded samples next to the input and reads them back. The options stand before -i
// because they describe the input, which for raw streams says nothing about itself.
std::vector<int16_t> FfmpegDecode(const std::string &input, const std::string &inputOptions) {
    const std::string out = input + ".s16";
    const std::string cmd =
        "ffmpeg -nostdin -loglevel error -y " + inputOptions + " -i " + input + " -f s16le -ac 1 -ar 8000 " + out;
    // Not fatal: when ffmpeg fails and leaves no output, the result is empty and the caller's size
    // check stops the test.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

// Joins the payloads without headers into one stream. That works for G.726 since 160 samples fill
// whole bytes at each rate, leaving no padding between frames.
void WritePayloads(const std::string &path, const Framed &f, const char *prefix = "") {
    std::ofstream o(path, std::ios::binary);
    o << prefix;
    for (const auto &fr : f.frames) o.write(reinterpret_cast<const char *>(fr.data() + 4), fr.size() - 4);
}

// G.711 decodes to the bit. ffmpeg's G.726 decoder is an implementation of its
// own that is not bit-exact: at 16, 24 and 32 kbit/s it stays within a few
// hundred of ours and as close to the source; at 40 kbit/s its code tables
// disagree with spandsp's (which pass the ITU test sequences), so ffmpeg
// decodes only its own 40 kbit/s streams well, and that rate is left out here.
TEST(VoiceKitFfmpeg, DecodersAgreeWithOurs) {
    const std::string dir = WorkDir();
    const std::vector<int16_t> src = Speechlike(8000 * 2);
    struct Ref {
        int code;
        const char *format;
        double agreement;  // dB between ffmpeg's decoding and ours; 0 = bit-exact
    };
    const Ref refs[] = {{HI_VOICE_G711A, "-f alaw -ar 8000 -ac 1", 0},
                        {HI_VOICE_G711U, "-f mulaw -ar 8000 -ac 1", 0},
                        {HI_VOICE_G726_16K, "-f g726le -code_size 2 -sample_rate 8000", 28},
                        {HI_VOICE_G726_24K, "-f g726le -code_size 3 -sample_rate 8000", 26},
                        {HI_VOICE_G726_32K, "-f g726le -code_size 4 -sample_rate 8000", 40},
                        {HI_VOICE_G726_16K_MSB, "-f g726 -code_size 2 -sample_rate 8000", 28},
                        {HI_VOICE_G726_24K_MSB, "-f g726 -code_size 3 -sample_rate 8000", 26},
                        {HI_VOICE_G726_32K_MSB, "-f g726 -code_size 4 -sample_rate 8000", 40}};
    for (const Ref &r : refs) {
        SCOPED_TRACE("codec " + std::to_string(r.code));
        const Framed f = RoundTrip(r.code, src, 160);
        const std::string path = dir + "/c" + std::to_string(r.code) + ".raw";
        WritePayloads(path, f);
        const std::vector<int16_t> theirs = FfmpegDecode(path, r.format);
        ASSERT_EQ(theirs.size(), f.decoded.size());
        // 0 selects the comparison bit by bit; it is not a floor of 0 dB.
        if (r.agreement == 0) {
            EXPECT_EQ(theirs, f.decoded);
        } else {
            EXPECT_GE(Snr(f.decoded, theirs), r.agreement);
            // Agreement alone does not show quality, so both decodings must also lie equally close
            // to the source, within 2 dB.
            EXPECT_NEAR(Snr(src, theirs), Snr(src, f.decoded), 2.0);
        }
    }
}

TEST(VoiceKitFfmpeg, AmrFramesDecodeAlikeInFfmpeg) {
    // ffmpeg's AMR-NB decoder is its own floating-point one, not opencore's: the
    // two agree closely but not to the bit.
    const std::string dir = WorkDir();
    const std::vector<int16_t> src = Speechlike(8000 * 2);
    void *enc = nullptr, *dec = nullptr;
    ASSERT_EQ(AMR_Encode_Init(&enc, 0), 0);
    ASSERT_EQ(AMR_Decode_Init(&dec), 0);
    Framed f;
    for (size_t at = 0; at + 160 <= src.size(); at += 160) {
        // The four spare bytes stand where the other codecs have their header, so that
        // WritePayloads can strip them here too. The 32 bytes after them are exactly one frame at
        // 12.2 kbit/s.
        std::vector<uint8_t> frame(4 + 32);
        ASSERT_EQ(AMR_Encode_Frame(enc, src.data() + at, frame.data() + 4, AMR_MODE_MR122, 0), 0);
        int16_t pcm[160];
        ASSERT_EQ(AMR_Decode_Frame(dec, frame.data() + 4, pcm, 0), 0);
        f.decoded.insert(f.decoded.end(), pcm, pcm + 160);
        f.frames.push_back(frame);
    }
    AMR_Encode_Exit(&enc);
    AMR_Decode_Exit(&dec);
    const std::string path = dir + "/speech.amr";
    // This signature makes the file a regular AMR file, which is why ffmpeg needs no input options
    // below.
    WritePayloads(path, f, "#!AMR\n");
    const std::vector<int16_t> theirs = FfmpegDecode(path, "");
    ASSERT_EQ(theirs.size(), f.decoded.size());
    // No lag is searched: both decoders read the same frames, so their outputs have to line up
    // sample by sample.
    EXPECT_GE(Snr(f.decoded, theirs), 20.0);
}

}  // namespace
