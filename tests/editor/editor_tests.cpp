// The editor on synthetic recordings with audio: refusals and their codes, the
// bytes a cut, a merge and an audio removal write, progress, abort and teardown.
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>

#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "platform/log.h"
#include "tests/editor/editor_test_util.h"

using namespace vireo;
using namespace vireo::test;

namespace {

// The range is half open, [from, to), so a frame's own offset and the offset of the next one cut
// out exactly that frame. Both must lie within the vector.
std::vector<uint8_t> Slice(const std::vector<uint8_t> &v, int64_t from, int64_t to) {
    return std::vector<uint8_t>(v.begin() + from, v.begin() + to);
}

// The temporary stream is closed at the end of the statement, so the text is on disk before the
// caller goes on. Binary mode keeps the bytes as given.
void WriteText(const std::string &path, const std::string &text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Looks at the path itself and does not follow a link, so a symbolic link counts as existing even
// when its target is gone.
bool Exists(const std::string &path) {
    return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// The output a job should write: the source header with its count and length set,
// then the given bytes.
std::vector<uint8_t> Expected(const std::vector<uint8_t> &source, uint32_t count, const std::vector<uint8_t> &body) {
    // Every header byte other than the two fields set below is expected to equal the source's. A
    // test that expects another difference, such as a cleared audio flag, patches the result
    // itself.
    std::vector<uint8_t> out(source.begin(), source.begin() + kFileHeaderSize);
    PutLe32(out.data() + 84, count);
    // The length at byte 80 covers the whole file, header included, not just the frames.
    PutLe32(out.data() + 80, static_cast<uint32_t>(kFileHeaderSize + body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

}  // namespace

// Builds one source for each reason to refuse, then runs a table of calls against them. Each call
// must return its code and leave the output path as it was, whether that path held an older file,
// led to a source or did not exist.
TEST_F(EditorTest, RefusalsCarryTheirCodesAndLeaveTheOutputAsItWas) {
    const Built good = Synthetic("good.sdv");  // 40 frames from the first key frame
    const std::string g = good.path, other = Synthetic("other.sdv").path;
    const std::string fps30 = Synthetic("fps30.sdv", {.fps = 30}).path;
    const std::string silent = Synthetic("silent.sdv", {.audio = false}).path;
    // A single small frame keeps this file under the 2048 bytes that its case needs.
    RecordingBuilder tiny;
    tiny.Frame(1, 0, 0, 50);
    const std::string shortFile = tiny.Write(Path("short.sdv"));
    const std::string mode22 = Synthetic("mode22.sdv", {.mode = 22}).path;
    RecordingBuilder keyless;
    // Thirty frames of type 1 carry 3000 bytes of video, so this file is past the 2048-byte limit
    // and is refused for its missing key frame, not for its size.
    for (uint32_t i = 1; i <= 30; ++i) keyless.Frame(i, 1, 40 * i, 100);
    const std::string noKey = keyless.Write(Path("nokey.sdv"));
    const std::string missing = Path("missing.sdv");
    // Three other ways to name a source are prepared: a symbolic link, a hard link, and a folder
    // that lets "sub/../good.sdv" resolve. Comparing path strings would miss all of them, and a
    // job that emptied its output on opening it would destroy the source.
    ASSERT_EQ(symlink(g.c_str(), Path("link.sdv").c_str()), 0);
    ASSERT_EQ(link(other.c_str(), Path("hard.sdv").c_str()), 0);
    std::filesystem::create_directory(dir / "sub");
    const std::string out = Path("out.sdv"), fresh = Path("fresh.sdv");
    WriteText(out, "an older file that must survive");

    using Call = std::function<int32_t(const char *)>;
    // The output is kept apart from the call so that the loop can inspect that path before and
    // after. The null output case ignores its argument but still has a file to watch.
    struct Case {
        const char *what;
        std::string output;
        Call call;
        int32_t code;
    };
    // The table's lambdas use this pointer when they are called, so g must stay unchanged until
    // the loop is done.
    const char *G = g.c_str();
    // Frame indexes count from 1, the end frame is not copied and 0 leaves a side open. With 40
    // frames, 41 is therefore refused on either side, and 0/1 is empty because it starts at frame
    // 1 and stops before it. A reversed range such as 10/5 gives -1 for a cut but -5 for an audio
    // removal, while 5/5 gives -5 for a cut.
    const Case cases[] = {
        {"null output", out, [&](const char *) { return VQ_SegmentToFile(nullptr, G, 0, 0); }, -1},
        {"null source", out, [&](const char *o) { return VQ_SegmentToFile(o, nullptr, 0, 0); }, -1},
        {"negative begin", out, [&](const char *o) { return VQ_SegmentToFile(o, G, -1, 0); }, -1},
        {"merge without a second source", out, [&](const char *o) { return VQ_Combine(o, G, 0, 0, nullptr, 0, 0); },
         -1},
        {"cut 10/5", out, [&](const char *o) { return VQ_SegmentToFile(o, G, 10, 5); }, -1},
        {"cut 5/5", out, [&](const char *o) { return VQ_SegmentToFile(o, G, 5, 5); }, -5},
        {"remove audio 10/5", out, [&](const char *o) { return VQ_RemoveAudio(o, G, 10, 5); }, -5},
        {"begin above the frame count", out, [&](const char *o) { return VQ_SegmentToFile(o, G, 41, 0); }, -5},
        {"end above the frame count", out, [&](const char *o) { return VQ_SegmentToFile(o, G, 0, 41); }, -5},
        {"empty range", out, [&](const char *o) { return VQ_SegmentToFile(o, G, 0, 1); }, -5},
        {"second range out of bounds", out, [&](const char *o) { return VQ_Combine(o, G, 0, 0, other.c_str(), 3, 45); },
         -5},
        {"output is the source", g, [&](const char *o) { return VQ_SegmentToFile(o, G, 0, 0); }, -2},
        {"output is a link to the source", Path("link.sdv"),
         [&](const char *o) { return VQ_SegmentToFile(o, G, 0, 0); }, -2},
        {"output spells the source another way", Path("sub/../good.sdv"),
         [&](const char *o) { return VQ_RemoveAudio(o, G, 0, 0); }, -2},
        {"output is a hard link to the first merge source", Path("hard.sdv"),
         [&](const char *o) { return VQ_Combine(o, other.c_str(), 0, 0, G, 0, 0); }, -2},
        {"missing source", out, [&](const char *o) { return VQ_SegmentToFile(o, missing.c_str(), 0, 0); }, -3},
        {"output folder missing", Path("nodir/out.sdv"), [&](const char *o) { return VQ_SegmentToFile(o, G, 0, 0); },
         -3},
        {"source under 2048 bytes", out, [&](const char *o) { return VQ_SegmentToFile(o, shortFile.c_str(), 0, 0); },
         -4},
        {"Header Mode 22", out, [&](const char *o) { return VQ_SegmentToFile(o, mode22.c_str(), 0, 0); }, -4},
        {"no key frame", out, [&](const char *o) { return VQ_SegmentToFile(o, noKey.c_str(), 0, 0); }, -4},
        {"frame rates differ", fresh, [&](const char *o) { return VQ_Combine(o, G, 0, 0, fps30.c_str(), 0, 0); }, -6},
        {"no audio to remove", out, [&](const char *o) { return VQ_RemoveAudio(o, silent.c_str(), 0, 0); }, -7},
        {"no audio to remove, new output", fresh,
         [&](const char *o) { return VQ_RemoveAudio(o, silent.c_str(), 0, 0); }, -7},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Existence is checked besides the content because ReadAll returns no bytes for a missing
        // file as well as for an empty one; a newly created empty file would otherwise go
        // unnoticed. For the link cases ReadAll reads through to the source, so the comparison
        // guards the source too.
        const bool existed = Exists(c.output);
        const std::vector<uint8_t> before = ReadAll(c.output);
        EXPECT_EQ(c.call(c.output.c_str()), c.code);
        EXPECT_EQ(Exists(c.output), existed) << "a refused job creates no file";
        EXPECT_EQ(ReadAll(c.output), before) << "a refused job changes no file";
    }
    // A refusal is told by the return code alone: no job is left running and the completion
    // callback is not made.
    EXPECT_EQ(WaitJob(), 0);
    EXPECT_EQ(Completions().calls, 0);
}

// Either result pointer may be null, but not both. The variables start at 7 so that the zeros
// checked below must have been written by the calls. Abort is refused both before and after the
// cleanup, as there is no job to stop.
TEST_F(EditorTest, StateAndAbortWithoutAJob) {
    EXPECT_EQ(VQ_GetVEState(nullptr, nullptr), -1);
    int32_t state = 7, progress = 7;
    EXPECT_EQ(VQ_GetVEState(&state, nullptr), 0);
    EXPECT_EQ(VQ_GetVEState(nullptr, &progress), 0);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(progress, 0);
    EXPECT_EQ(VQ_VEAbort(), -1);
    EXPECT_EQ(VQ_VECleanup(), 0);
    EXPECT_FALSE(VideoEditorExists());
    EXPECT_EQ(VQ_VEAbort(), -1);
}

// Cuts several ranges out of one recording and compares each whole output file with bytes sliced
// from the source, then does the same for a recording whose last frame is incomplete. The editor's
// log lines are collected along the way and checked at the end.
TEST_F(EditorTest, CutCopiesTheRangeUnchanged) {
    std::vector<std::string> log;
    std::mutex logLock;
    // The sink can be called from the job's thread, hence the lock. The first 16 characters of
    // each line are dropped so that the stored text starts at "{Vireo}", which the prefix checks
    // below rely on.
    SetLogSink([&](const char *line) {
        std::lock_guard<std::mutex> g(logLock);
        log.emplace_back(line + 16);
    });
    // Marks at the end: a trailer, whose offsets mean nothing in another file, stays behind.
    const Built src = Synthetic("src.sdv", {.marks = {3, 25}});
    const std::vector<uint8_t> bytes = ReadAll(src.path);
    // The end of the last frame is worked out from its parts: the frame header, 100 bytes of video
    // and two audio blocks of 164, so 428 bytes after the header. The mark trailer starts here and
    // must not be copied.
    const int64_t dataEnd = src.offsets.back() + static_cast<int64_t>(kFrameHeaderSize + 100 + 2 * kAudioBlockSize);
    // Turns an index counted from 1 into a file offset. Index 41, one past the last frame, gives
    // the end of the frame data, so a range reaching the last frame needs no special case.
    auto offsetOf = [&](int index) { return index <= 40 ? src.offsets[index - 1] : dataEnd; };
    struct Range {
        // The first two are passed to the cut; the other two are the first frame and the number of
        // frames expected. For 5/0 that is frame 5 and 36 frames, so the slice ends at index 41,
        // the end of the data.
        int begin, end, first, count;
    };
    // begin 0 / end 0 reach from the first key frame to the end of the last whole frame.
    const Range ranges[] = {{0, 0, 1, 40}, {11, 21, 11, 10}, {5, 0, 5, 36}, {40, 0, 40, 1}, {1, 2, 1, 1}};
    for (const Range &r : ranges) {
        SCOPED_TRACE(testing::Message() << "begin " << r.begin << " end " << r.end);
        // All ranges write to the same file. The 40-frame result is followed by one of 10 frames,
        // so bytes left over from the longer output would show up in the comparison.
        const std::string out = Path("cut.sdv");
        const int calls = Completions().calls;
        ASSERT_EQ(VQ_SegmentToFile(out.c_str(), src.path.c_str(), r.begin, r.end), 0);
        ASSERT_EQ(WaitJob(), 0);
        EXPECT_EQ(Completions().calls, calls + 1);
        EXPECT_EQ(Completions().last, 0);
        EXPECT_EQ(ReadAll(out), Expected(bytes, r.count, Slice(bytes, offsetOf(r.first), offsetOf(r.first + r.count))));
    }
    // A last frame cut short is left out, and so is its number.
    const Built torn = Synthetic("torn.sdv", {.cutTail = 50});
    // Cutting 50 bytes off the end spoils only frame 40. The expected body therefore stops where
    // that frame starts, at offsets[39], and the count is 39.
    const std::vector<uint8_t> tornBytes = ReadAll(torn.path);
    ASSERT_EQ(VQ_SegmentToFile(Path("cut2.sdv").c_str(), torn.path.c_str(), 0, 0), 0);
    ASSERT_EQ(WaitJob(), 0);
    EXPECT_EQ(ReadAll(Path("cut2.sdv")), Expected(tornBytes, 39, Slice(tornBytes, torn.offsets[0], torn.offsets[39])));
    EXPECT_EQ(ReadAll(src.path), bytes) << "the source is only read";

    // The sink is removed before the list is read, since the checks below walk it without the
    // lock.
    SetLogSink(nullptr);
    // Compares only the start of a line, because what follows "Param(0x" is a value that the test
    // cannot know.
    auto logged = [&](const std::string &start) {
        for (const std::string &l : log)
            if (l.rfind(start, 0) == 0) return true;
        return false;
    };
    EXPECT_TRUE(logged("{Vireo} [ThreadVideoEditor] Enter here .................. Param(0x"));
    EXPECT_TRUE(logged("{Vireo} [ThreadVideoEditor] Action == IDLE, will break now,  ---------   Param(0x"));
    EXPECT_TRUE(logged("{Vireo} [ThreadVideoEditor] Quit here (3).................. Param(0x"));
    EXPECT_TRUE(logged("{Vireo} [InitalCommon] Wait for ThreadVideoEditor - Quit -------------------- Okay !!!"));
}

// A range of A (numbers 11..) and a range of B (numbers 501..) in each Header Mode:
// B's frames continue A's numbering; in modes 21 and 31 its first frame is stamped
// 40000 after A's last, the rest keeping their spacing.
TEST_F(EditorTest, MergeRenumbersTheSecondRangeAndShiftsItsTime) {
    // Takes frames 1 to 30 of A, numbered 11 to 40, and frames 11 to 30 of B, numbered 511 to 530.
    // The merged file must hold 50 frames numbered 11 to 60.
    for (int mode : {21, 31, 32, 11}) {
        SCOPED_TRACE(testing::Message() << "Header Mode " << mode);
        const Built a = Synthetic("a" + std::to_string(mode) + ".sdv", {.mode = mode});
        const Built b = Synthetic("b" + std::to_string(mode) + ".sdv",
                                  {.mode = mode, .firstNumber = 501, .firstTime = 900000, .audio = false});
        const std::string out = Path("m" + std::to_string(mode) + ".sdv");
        ASSERT_EQ(VQ_Combine(out.c_str(), a.path.c_str(), 1, 31, b.path.c_str(), 11, 31), 0);
        ASSERT_EQ(WaitJob(), 0);
        EXPECT_EQ(Completions().last, 0);
        const std::vector<uint8_t> merged = ReadAll(out);
        const std::vector<uint8_t> aBytes = ReadAll(a.path), bBytes = ReadAll(b.path);
        ASSERT_GE(merged.size(), kFileHeaderSize);
        EXPECT_EQ(Le32(merged.data() + 84), 50u);
        EXPECT_EQ(Le32(merged.data() + 80), merged.size());
        // Only A was built with audio, so a flag taken from B alone would be 0 here.
        EXPECT_EQ(Le16(merged.data() + 8), 1) << "audio when either source has it";
        const std::vector<ParsedFrame> fa = ParseFrames(aBytes, mode), fb = ParseFrames(bBytes, mode);
        const std::vector<ParsedFrame> fm = ParseFrames(merged, mode);
        // Each source parses to 41 frames: the 40 asked for and the dependent frame in front of
        // them. This is why the indexes into fa and fb below are one higher than the position in
        // the recording.
        ASSERT_EQ(fa.size(), 41u);
        ASSERT_EQ(fb.size(), 41u);
        ASSERT_EQ(fm.size(), 50u);
        for (size_t i = 0; i < fm.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            EXPECT_EQ(fm[i].number, 11 + i);
            if (i < 30) {
                EXPECT_EQ(fm[i].bytes, fa[i + 1].bytes) << "range 1 is copied as it is";
                continue;
            }
            // The first frame of range 2 has i = 30 and so comes from fb[11], which is B's 11th
            // frame, number 511. It must arrive as number 41.
            const ParsedFrame &src = fb[i - 30 + 11];  // fb[0] is the frame before the first key frame
            std::vector<uint8_t> expect = src.bytes;
            SetFrameNumber(expect.data(), mode, static_cast<uint32_t>(11 + i));
            // Byte 16 holds the timestamp. A's last copied frame, fa[30], is stamped 1000 + 29 *
            // 40 = 2160, so B's first frame moves from 900400 to 42160 and the next to 42200. In
            // the other two modes the frame must match the source except for its number.
            if (mode == 21 || mode == 31) PutLe32(expect.data() + 16, fa[30].timestamp + 40000 + 40 * (i - 30));
            EXPECT_EQ(fm[i].bytes, expect);
        }
    }
    // A file merged with itself into a third file.
    const Built a = Synthetic("self.sdv");
    // The same ten frames, 11 to 20, are used twice. The second copy must still become 21 to 30
    // and be moved in time, although its source numbers are those of the first copy.
    ASSERT_EQ(VQ_Combine(Path("twice.sdv").c_str(), a.path.c_str(), 1, 11, a.path.c_str(), 1, 11), 0);
    ASSERT_EQ(WaitJob(), 0);
    const std::vector<ParsedFrame> twice = ParseFrames(ReadAll(Path("twice.sdv")), 21);
    ASSERT_EQ(twice.size(), 20u);
    for (size_t i = 0; i < twice.size(); ++i) EXPECT_EQ(twice[i].number, 11 + i);
    EXPECT_EQ(twice[10].timestamp, twice[9].timestamp + 40000);
}

// Frames 11 to 20 lose their audio blocks; the rest keep theirs; the marks follow
// their frames although the frames before them shrank and the junk before the
// first key frame was dropped.
TEST_F(EditorTest, RemoveAudioStripsTheRangeAndTheMarksFollowTheirFrames) {
    for (int mode : {21, 31, 32, 41}) {
        SCOPED_TRACE(testing::Message() << "Header Mode " << mode);
        // The marks sit before, inside and after the stripped range. Positions count from 0 and
        // numbers from 11, so positions 3, 14 and 29 are the frames numbered 14, 25 and 40 that
        // are looked for at the end.
        const Built src = Synthetic("ra" + std::to_string(mode) + ".sdv", {.mode = mode, .marks = {3, 14, 29}});
        const std::string out = Path("ra_out" + std::to_string(mode) + ".sdv");
        ASSERT_EQ(VQ_RemoveAudio(out.c_str(), src.path.c_str(), 11, 21), 0);
        ASSERT_EQ(WaitJob(), 0);
        EXPECT_EQ(Completions().last, 0);
        const std::vector<uint8_t> in = ReadAll(src.path), result = ReadAll(out);
        ASSERT_GE(result.size(), kFileHeaderSize);
        // The flag is cleared for the whole file even though only ten frames are stripped and the
        // other thirty still carry audio.
        EXPECT_EQ(Le16(result.data() + 8), 0) << "audio flag";
        EXPECT_EQ(Le32(result.data() + 84), Le32(in.data() + 84)) << "the count stays";
        EXPECT_EQ(Le32(result.data() + 80), result.size());
        const std::vector<ParsedFrame> before = ParseFrames(in, mode), after = ParseFrames(result, mode);
        ASSERT_EQ(before.size(), 41u);
        ASSERT_EQ(after.size(), 40u);
        for (size_t i = 0; i < after.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "frame " << i);
            // The source's first parsed frame is the dependent one before the key frame, which the
            // output leaves out, so output frame i is source frame i + 1.
            const ParsedFrame &was = before[i + 1];
            EXPECT_EQ(after[i].number, was.number);
            EXPECT_EQ(after[i].timestamp, was.timestamp);
            EXPECT_EQ(after[i].video, was.video);
            // The call's range 11/21 counts from 1 and leaves out its end, which makes positions
            // 10 to 19 here.
            const bool inRange = i >= 10 && i < 20;
            EXPECT_EQ(after[i].audioBlocks, inRange ? 0 : 2);
            if (inRange)
                EXPECT_EQ(after[i].bytes.size(), kFrameHeaderSize + was.video.size());
            else
                EXPECT_EQ(after[i].bytes, was.bytes);
        }
        // The trailer is found from the end of the file: its last 8 bytes give the length of the
        // block, which is then parsed from that many bytes before the end.
        uint32_t blockLength = 0;
        ASSERT_TRUE(TrailerTail(result.data() + result.size() - 8, result.size(), &blockLength));
        MarkTrailer t;
        ASSERT_TRUE(ParseMarkTrailer(result.data() + result.size() - blockLength, blockLength, &t));
        ASSERT_EQ(t.entries.size(), 3u);
        const uint32_t want[] = {14, 25, 40};
        for (size_t k = 0; k < 3; ++k) {
            // The offset is checked against the file size before anything is read through it. The
            // mark on position 29 must have moved back by ten times 328 bytes of audio, besides
            // what was dropped in front of the first key frame, so an offset copied from the
            // source would miss its frame.
            ASSERT_LT(t.entries[k].frameOffset + kFrameHeaderSize, result.size());
            EXPECT_TRUE(IsValidFrameHeader(result.data() + t.entries[k].frameOffset, kFrameHeaderSize, mode));
            EXPECT_EQ(FrameNumber(result.data() + t.entries[k].frameOffset, mode), want[k]);
            EXPECT_EQ(t.entries[k].state, 1u);
        }
    }
    // A block counted in byte 25 lies before the video.
    RecordingBuilder b(21);
    b.header.audioFlag = 1;
    std::vector<uint8_t> video(3000, 0x42);
    // Each frame gets one audio block on either side of the video, and only the first is a key
    // frame. With no junk in front, all three frames must come out.
    for (uint32_t n = 1; n <= 3; ++n) AvFrame(b, n, n == 1 ? 0 : 1, 40 * n, video, 1, 1);
    const std::string src = b.Write(Path("before.sdv"));
    ASSERT_EQ(VQ_RemoveAudio(Path("before_out.sdv").c_str(), src.c_str(), 0, 0), 0);
    ASSERT_EQ(WaitJob(), 0);
    const std::vector<ParsedFrame> stripped = ParseFrames(ReadAll(Path("before_out.sdv")), 21);
    ASSERT_EQ(stripped.size(), 3u);
    for (const ParsedFrame &f : stripped) {
        EXPECT_EQ(f.audioBlocks, 0);
        // If the front block or its count were left behind, the video would be read from the wrong
        // place or with the wrong bytes, and this comparison would fail.
        EXPECT_EQ(f.video, video);
    }
}

// Compact frames have no audio fields; only a decoder module can point at their
// audio. The built-in one cannot, so the frames go across whole; a module that
// reports a span has it replaced by one byte 0xC0.
TEST_F(EditorTest, RemoveAudioOfCompactFramesAsksTheDecoderModule) {
    const Built src = Synthetic("compact.sdv", {.mode = 11});
    const std::vector<uint8_t> in = ReadAll(src.path);
    // A compact frame's length includes its header, and each was built 100 bytes long, so the data
    // ends 100 bytes after the last offset.
    const int64_t dataEnd = src.offsets.back() + 100;
    ASSERT_EQ(VQ_CreateSystem(), 0);
    ASSERT_EQ(VQ_RemoveAudio(Path("whole.sdv").c_str(), src.path.c_str(), 0, 0), 0);
    ASSERT_EQ(WaitJob(), 0);
    std::vector<uint8_t> expect = Expected(in, Le32(in.data() + 84), Slice(in, src.offsets[0], dataEnd));
    // The audio flag is cleared even though no audio was found and the frames are copied
    // unchanged.
    PutLe16(expect.data() + 8, 0);
    EXPECT_EQ(ReadAll(Path("whole.sdv")), expect);

    DecoderModuleEntries standIn;
    standIn.Initial = []() -> int32_t { return 0; };
    standIn.Create = [](int32_t *handle, DecodeSizeRecord) -> int32_t {
        *handle = 3;
        return 0;
    };
    // The span is handed back in the two reserved fields as a begin and an end, here bytes 20 to
    // 39 of the frame. The result is -1 in every case, so the editor has to use the span although
    // the decode itself reports no success. Frames of 60 bytes or fewer get no span.
    standIn.Decode = [](int32_t, const uint8_t *, int32_t length, DecOut *out) -> int32_t {
        if (length > 60) {
            out->reserved[0] = 20;
            out->reserved[1] = 40;
        }
        return -1;
    };
    standIn.ClearBuf = [](int32_t) -> int32_t { return 0; };
    standIn.Release = [](int32_t) {};
    standIn.Cleanup = []() {};
    ASSERT_EQ(DecoderManager()->LoadDll(standIn), 0);
    ASSERT_EQ(DecoderManager()->Initial(), 0);
    ASSERT_EQ(VQ_RemoveAudio(Path("span.sdv").c_str(), src.path.c_str(), 11, 21), 0);
    ASSERT_EQ(WaitJob(), 0);
    const std::vector<ParsedFrame> before = ParseFrames(in, 11), after = ParseFrames(ReadAll(Path("span.sdv")), 11);
    ASSERT_EQ(before.size(), 41u);
    ASSERT_EQ(after.size(), 40u);
    for (size_t i = 0; i < after.size(); ++i) {
        std::vector<uint8_t> want = before[i + 1].bytes;
        if (i >= 10 && i < 20) {
            // Builds the expected frame: 20 bytes kept, one byte 0xC0, then the 60 bytes from 40
            // on. A frame of 100 bytes becomes 81, and its length field must say so for the frames
            // after it to be found.
            std::vector<uint8_t> cut(want.begin(), want.begin() + 20);
            cut.push_back(0xC0);
            cut.insert(cut.end(), want.begin() + 40, want.end());
            SetFrameLength(cut.data(), 11, static_cast<uint32_t>(cut.size()));
            want = cut;
        }
        EXPECT_EQ(after[i].bytes, want) << "frame " << i;
    }
}

// The abort is seen after the chunk during which it came: not one byte more is
// written, the header keeps its unset length, no callback is made, and the next
// job runs as usual.
TEST_F(EditorTest, AbortStopsAtTheNextChunkWithoutTheCallback) {
    const Built src = Synthetic("big.sdv", {.frames = 200, .videoBytes = 5000});
    const std::string out = Path("aborted.sdv"), second = Path("second.sdv");
    // The observer only records what it sees, and the checks follow once the job is over. The
    // starting values differ from the expected ones, so an observer that never reached its third
    // call would be noticed.
    int chunks = 0, secondRc = 0, abortRc = -9;
    int32_t state = 0, progress = -1;
    int64_t abortedAt = 0;
    CLS_VideoEditor::SetChunkObserver([&](int64_t outAt) {
        // Acts once, on the third chunk. The state, the refused second job and the abort are all
        // tried from within the running job.
        if (++chunks != 3) return;
        VQ_GetVEState(&state, &progress);
        secondRc = VQ_SegmentToFile(second.c_str(), src.path.c_str(), 0, 0);
        abortRc = VQ_VEAbort();
        abortedAt = outAt;
    });
    ASSERT_EQ(VQ_SegmentToFile(out.c_str(), src.path.c_str(), 0, 0), 0);
    // An aborted job ends in state 0, just as a finished one does. What sets it apart is the
    // missing callback and the length of 0 in the output's header.
    EXPECT_EQ(WaitJob(), 0);
    // The observer refers to this test's local variables and has to be removed before they go
    // away; the next job below also runs without it.
    CLS_VideoEditor::SetChunkObserver(nullptr);
    EXPECT_EQ(state, 1);
    EXPECT_GT(progress, 0);
    EXPECT_LT(progress, 100);
    EXPECT_EQ(secondRc, -1) << "one job at a time";
    EXPECT_FALSE(Exists(second));
    EXPECT_EQ(abortRc, 0);
    EXPECT_EQ(chunks, 3);
    const std::vector<uint8_t> partial = ReadAll(out);
    EXPECT_EQ(static_cast<int64_t>(partial.size()), abortedAt);
    EXPECT_EQ(abortedAt, static_cast<int64_t>(kFileHeaderSize + 3 * kEditorChunk));
    EXPECT_EQ(Le32(partial.data() + 80), 0u) << "the length of an unfinished file stays unset";
    EXPECT_EQ(Completions().calls, 0);

    // Writes over the partial file, so this also shows that an aborted output can be used again
    // and then gets its proper length.
    ASSERT_EQ(VQ_SegmentToFile(out.c_str(), src.path.c_str(), 0, 0), 0);
    EXPECT_EQ(WaitJob(), 0);
    EXPECT_EQ(Completions().last, 0);
    EXPECT_EQ(Le32(ReadAll(out).data() + 80), std::filesystem::file_size(out));
}

// Samples the progress at each chunk of a merge of two recordings of equal size. The values may
// repeat but must not fall when the job passes from one stage to the next.
TEST_F(EditorTest, MergeProgressClimbsThroughItsStages) {
    const Built a = Synthetic("pa.sdv", {.frames = 100, .videoBytes = 3000});
    const Built b = Synthetic("pb.sdv", {.frames = 100, .videoBytes = 3000});
    std::vector<int> seen;
    CLS_VideoEditor::SetChunkObserver([&](int64_t) {
        int32_t p = 0;
        VQ_GetVEState(nullptr, &p);
        seen.push_back(p);
    });
    ASSERT_EQ(VQ_Combine(Path("pm.sdv").c_str(), a.path.c_str(), 0, 0, b.path.c_str(), 0, 0), 0);
    ASSERT_EQ(WaitJob(), 0);
    ASSERT_GT(seen.size(), 20u);
    EXPECT_LT(seen.front(), 5);
    // With equal ranges the copy of A, the copy of B and the renumbering each make one third.
    // Copying alone would end near 67, so a last value above 90 shows that the renumbering reports
    // its chunks too.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    // Both ranges copied make two thirds (range 2 counts twice); the renumbering walk the rest.
    EXPECT_GT(seen.back(), 90);
    EXPECT_LE(seen.back(), 100);
    // Once the job is over the progress goes back to 0 instead of staying at 100, so a caller has
    // to tell the end from the state or the callback.
    int32_t state = 9, progress = 9;
    VQ_GetVEState(&state, &progress);
    EXPECT_EQ(state, 0);
    EXPECT_EQ(progress, 0);
}

namespace {
// The callback receives only the result and no user pointer, so what it learns is kept in globals.
// Both start at 0, which differs from the 1 and the -1 that the test expects.
int32_t g_stateInCallback = 0, g_cleanupInCallback = 0;
void PollingCallback(int32_t) {
    VQ_GetVEState(&g_stateInCallback, nullptr);
    g_cleanupInCallback = VQ_VECleanup();
}
}  // namespace

TEST_F(EditorTest, TheCallbackMayPollButNotDestroyTheEditor) {
    const Built src = Synthetic("cb.sdv");
    ASSERT_EQ(VQ_RegisterVECallBackEx(PollingCallback), 0);
    ASSERT_EQ(VQ_SegmentToFile(Path("cb_out.sdv").c_str(), src.path.c_str(), 0, 0), 0);
    // Because the job still counts as running during its callback, this wait cannot end before the
    // callback has returned. The globals are therefore set when they are read, and the other tests
    // can count callbacks right after waiting.
    EXPECT_EQ(WaitJob(), 0);
    EXPECT_EQ(g_stateInCallback, 1) << "the job counts as running during its callback";
    EXPECT_EQ(g_cleanupInCallback, -1);
    EXPECT_TRUE(VideoEditorExists());
}

TEST_F(EditorTest, DeleteSystemStopsARunningJobAndTheEditor) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    const Built src = Synthetic("ds.sdv", {.frames = 200, .videoBytes = 5000});
    std::atomic<bool> running{false};
    // Sleeping 10 ms at each chunk stretches the job, so that it is still copying when the system
    // is deleted. The flag is atomic because it is set in the job and polled by the test.
    CLS_VideoEditor::SetChunkObserver([&](int64_t) {
        running = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    const std::string out = Path("ds_out.sdv");
    ASSERT_EQ(VQ_SegmentToFile(out.c_str(), src.path.c_str(), 0, 0), 0);
    // Waits up to about two seconds for the first chunk. Deleting the system earlier could meet a
    // job that had not yet written anything.
    for (int i = 0; i < 1000 && !running; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(running);
    EXPECT_EQ(VQ_DeleteSystem(), 0);
    EXPECT_FALSE(VideoEditorExists());
    // The stopped job leaves what an abort leaves: no callback, an output shorter than its source
    // and a header length of 0.
    EXPECT_EQ(Completions().calls, 0);
    EXPECT_LT(std::filesystem::file_size(out), std::filesystem::file_size(src.path));
    EXPECT_EQ(Le32(ReadAll(out).data() + 80), 0u);
}
