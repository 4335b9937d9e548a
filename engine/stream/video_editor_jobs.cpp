// The three editing jobs, run on the editor thread: cut, merge and remove audio.
// Bytes move in 32 KB chunks; the abort flag is looked at after every chunk and
// every frame. A read that comes back short (the source shrank) or a write that
// fails (a full disk) ends the job as failed: its output is emptied and the
// callback hears -1, never the 0 of a finished job.
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>

#include "engine/decode/decoder_manager.h"
#include "engine/stream/video_editor.h"
#include "platform/log.h"

namespace vireo {

namespace {

bool HasTimestamps(int headerMode) {
    return headerMode == 21 || headerMode == 31;
}

// Where the marks of the source land in the output, resolved as the bytes that
// hold the marked frames are written.
class MarkMap {
public:
    explicit MarkMap(const std::vector<uint8_t> &block) {
        if (block.empty() || !ParseMarkTrailer(block.data(), block.size(), &trailer_)) return;
        moved_.assign(trailer_.entries.size(), -1);
    }
    // Bytes copied unchanged: a mark keeps its place relative to them.
    void Linear(int64_t from, int64_t to, int64_t outFrom) {
        for (size_t i = 0; i < moved_.size(); ++i) {
            const int64_t at = trailer_.entries[i].frameOffset;
            if (at >= from && at < to) moved_[i] = outFrom + (at - from);
        }
    }
    // A rewritten frame: a mark anywhere in it points at its new header.
    void Frame(int64_t from, int64_t to, int64_t outFrom) {
        for (size_t i = 0; i < moved_.size(); ++i) {
            const int64_t at = trailer_.entries[i].frameOffset;
            if (at >= from && at < to) moved_[i] = outFrom;
        }
    }
    // The block with the new offsets; a mark whose frame was dropped is cleared.
    std::vector<uint8_t> Rewrite(std::vector<uint8_t> block, int64_t firstFrame) const {
        for (size_t i = 0; i < moved_.size(); ++i) {
            uint8_t *entry = block.data() + trailer_.entries[i].entryOffset;
            PutLe32(entry + 4, static_cast<uint32_t>(moved_[i] >= 0 ? moved_[i] : firstFrame));
            if (moved_[i] < 0) PutLe32(entry + 8, 0);
        }
        return block;
    }

private:
    MarkTrailer trailer_;
    std::vector<int64_t> moved_;
};

// A decoder instance for the frames whose audio only the decoder can find.
class SpanDecoder {
public:
    SpanDecoder(int decoderIndex, int width, int height) {
        CLS_Decoder *manager = DecoderManager();
        if (!manager || decoderIndex < 0 || decoderIndex >= kDecoderIndexCount) return;
        const DecoderBinding &b = manager->Binding(decoderIndex);
        if (!b.loaded || !b.entries.Create || !b.entries.Decode) return;
        entries_ = b.entries;
        if (entries_.Create(&handle_, DecodeSizeRecord{width, height}) != 0) handle_ = -1;
    }
    ~SpanDecoder() {
        if (handle_ >= 0 && entries_.Release) entries_.Release(handle_);
    }
    SpanDecoder(const SpanDecoder &) = delete;
    SpanDecoder &operator=(const SpanDecoder &) = delete;

    // The audio span [A, B) the decoder reports within the frame, or false.
    bool AudioSpan(const uint8_t *frame, uint32_t length, uint32_t *a, uint32_t *b) {
        if (handle_ < 0) return false;
        auto out = std::make_unique<DecOut>();
        std::memset(out.get(), 0, sizeof(DecOut));
        entries_.Decode(handle_, frame, static_cast<int32_t>(length), out.get());
        *a = static_cast<uint32_t>(out->reserved[0]);
        *b = static_cast<uint32_t>(out->reserved[1]);
        return *a < *b && *b <= length;
    }

private:
    DecoderModuleEntries entries_;
    int32_t handle_ = -1;
};

}  // namespace

struct StripContext {
    MarkMap marks;
    std::unique_ptr<SpanDecoder> decoder;
};

CLS_VideoEditor::JobEnd CLS_VideoEditor::Fail(const char *what, int64_t at) {
    EngineLog("[CLS_VideoEditor::ThreadVideoEditor] %s at offset %lld (%s)\n", what, static_cast<long long>(at),
              std::strerror(errno));
    return JobEnd::Failed;
}

bool CLS_VideoEditor::ReadSource(EditSource &s, int64_t at, uint8_t *buf, size_t n) {
    errno = 0;
    const bool ok = s.file.ReadAt(at, buf, n) == static_cast<int64_t>(n);
    if (!ok && errno == 0) errno = ENODATA;
    return ok;
}

bool CLS_VideoEditor::WriteOutput(int64_t at, const uint8_t *buf, size_t n) {
    return m_Output.WriteAt(at, buf, n) == static_cast<int64_t>(n);
}

CLS_VideoEditor::JobEnd CLS_VideoEditor::CopyRange(EditSource &s, int64_t from, int64_t to, int64_t *outAt, int stage) {
    uint8_t *buf = m_pWorkBuffer.get();
    for (int64_t at = from; at < to;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(kEditorChunk), to - at));
        m_iStage = stage;
        m_i64Position = at;
        if (!ReadSource(s, at, buf, n)) return Fail("the source is shorter than when the job started", at);
        if (!WriteOutput(*outAt, buf, n)) return Fail("writing the output failed", *outAt);
        at += static_cast<int64_t>(n);
        *outAt += static_cast<int64_t>(n);
        if (ChunkDone(*outAt)) return JobEnd::Aborted;
    }
    return JobEnd::Finished;
}

// The first offset in [from, limit) where a whole frame starts, its header copied
// out; limit when there is none. Bytes that are no frame are stepped over one by
// one, as every reader of the format does.
int64_t CLS_VideoEditor::NextFrame(SharedFile &file, int64_t from, int64_t limit, uint8_t *header) {
    const int mode = m_Source[0].headerMode;
    const size_t headerSize = FrameHeaderSize(mode);
    auto whole = [&](const uint8_t *p, size_t avail, int64_t at) {
        if (!IsValidFrameHeader(p, avail, mode)) return false;
        const uint32_t length = FrameLength(p, mode);
        return length >= headerSize && at + static_cast<int64_t>(length) <= limit;
    };
    uint8_t probe[kFrameHeaderSize];
    if (from + static_cast<int64_t>(headerSize) <= limit &&
        file.ReadAt(from, probe, headerSize) == static_cast<int64_t>(headerSize) && whole(probe, headerSize, from)) {
        std::memcpy(header, probe, headerSize);
        return from;
    }
    // The upper half of the work buffer; the lower half carries frame data.
    uint8_t *window = m_pWorkBuffer.get() + kEditorWorkBufferSize / 2;
    for (int64_t start = from + 1; start + static_cast<int64_t>(headerSize) <= limit;) {
        const size_t want = static_cast<size_t>(std::min<int64_t>(kScanWindow, limit - start));
        const int64_t got = file.ReadAt(start, window, want);
        if (got < static_cast<int64_t>(headerSize)) return limit;
        for (int64_t i = 0; i + static_cast<int64_t>(headerSize) <= got; ++i) {
            if (whole(window + i, static_cast<size_t>(got - i), start + i)) {
                std::memcpy(header, window + i, headerSize);
                return start + i;
            }
        }
        start += got - static_cast<int64_t>(headerSize) + 1;
    }
    return limit;
}

void CLS_VideoEditor::RunJob() {
    JobEnd end = JobEnd::Failed;
    switch (m_iAction.load()) {
        case kEditCut: end = RunCut(); break;
        case kEditMerge: end = RunMerge(); break;
        case kEditRemoveAudio: end = RunRemoveAudio(); break;
        default: break;
    }
    if (end == JobEnd::Failed) {
        // A partial file is no recording; emptying it also gives back the space.
        m_Output.Truncate(0);
        m_bFailed = true;
    }
    CloseJobFiles();
    if (end != JobEnd::Aborted) {
        if (VideoEditorCallback callback = m_pCallback.load()) callback(end == JobEnd::Finished ? 0 : -1);
    }
    m_iAction = kEditIdle;
}

CLS_VideoEditor::JobEnd CLS_VideoEditor::Finish(int lastStage) {
    const int64_t length = m_Output.Size();
    if (length < 0 || !m_Output.Sync()) return Fail("flushing the output failed", length);
    // The length goes in last, after the data is safe: a file that has it is whole.
    uint8_t field[4];
    PutLe32(field, static_cast<uint32_t>(length));
    if (!WriteOutput(80, field, sizeof field) || !m_Output.Sync()) return Fail("writing the output failed", 80);
    m_iStage = lastStage;
    return JobEnd::Finished;
}

CLS_VideoEditor::JobEnd CLS_VideoEditor::RunCut() {
    EditSource &s = m_Source[0];
    if (!m_Output.Truncate(0) || !WriteOutput(0, m_OutputHeader, kFileHeaderSize))
        return Fail("writing the output failed", 0);
    int64_t out = kFileHeaderSize;
    const JobEnd r = CopyRange(s, s.beginOffset, s.endOffset, &out, 1);
    return r == JobEnd::Finished ? Finish(2) : r;
}

CLS_VideoEditor::JobEnd CLS_VideoEditor::RunMerge() {
    EditSource &a = m_Source[0], &b = m_Source[1];
    if (!m_Output.Truncate(0) || !WriteOutput(0, m_OutputHeader, kFileHeaderSize))
        return Fail("writing the output failed", 0);
    int64_t out = kFileHeaderSize;
    JobEnd r = CopyRange(a, a.beginOffset, a.endOffset, &out, 1);
    if (r != JobEnd::Finished) return r;
    const int64_t range2At = out;
    r = CopyRange(b, b.beginOffset, b.endOffset, &out, 2);
    if (r != JobEnd::Finished) return r;
    r = RenumberRange2(range2At, out);
    return r == JobEnd::Finished ? Finish(4) : r;
}

// The second range continues the numbering of the first and, where frames carry
// time stamps the engine understands, follows it in time by the fixed gap.
CLS_VideoEditor::JobEnd CLS_VideoEditor::RenumberRange2(int64_t from, int64_t to) {
    EditSource &a = m_Source[0], &b = m_Source[1];
    const int mode = a.headerMode;
    const uint32_t numberShift = b.beginNumber - a.endNumber;
    bool shiftTime = false;
    uint32_t timeShift = 0;
    if (HasTimestamps(mode)) {
        const int64_t length = a.length;
        const ScanSource scan{&a.file, mode, [length] { return length; }};
        const uint32_t count = a.lastNumber - a.firstKey.number + 1;
        const int64_t lastAt = LocateFrame(scan, a.endNumber - 1, a.firstKey.number, a.lastNumber, count);
        uint8_t h1[kFrameHeaderSize], h2[kFrameHeaderSize];
        if (lastAt >= 0 && ReadSource(a, lastAt, h1, sizeof h1) && ReadSource(b, b.beginOffset, h2, sizeof h2) &&
            IsValidFrameHeader(h1, sizeof h1, mode) && IsValidFrameHeader(h2, sizeof h2, mode)) {
            timeShift = Le32(h2 + 16) - Le32(h1 + 16) - kMergeTimeGap;
            shiftTime = true;
        } else {
            EngineLog("[CLS_VideoEditor::ThreadVideoEditor] last frame of range 1 not found, time stamps kept\n");
        }
    }
    uint8_t header[kFrameHeaderSize];
    for (int64_t at = from; at < to;) {
        m_iStage = 3;
        m_i64Position = at;
        const int64_t frame = NextFrame(m_Output, at, to, header);
        if (frame >= to) break;
        SetFrameNumber(header, mode, FrameNumber(header, mode) - numberShift);
        if (shiftTime) PutLe32(header + 16, Le32(header + 16) - timeShift);
        if (!WriteOutput(frame, header, FrameHeaderSize(mode))) return Fail("writing the output failed", frame);
        at = frame + FrameLength(header, mode);
        if (ChunkDone(at)) return JobEnd::Aborted;
    }
    return JobEnd::Finished;
}

CLS_VideoEditor::JobEnd CLS_VideoEditor::StripFrame(int64_t at, const uint8_t *header, int64_t *outAt,
                                                    StripContext &ctx) {
    EditSource &s = m_Source[0];
    const int mode = s.headerMode;
    const uint32_t length = FrameLength(header, mode);
    if (IsCompactMode(mode)) {
        // No audio fields here: only the decoder knows where the audio lies. Where
        // it tells nothing the frame stays whole, rather than growing a stray byte.
        uint8_t *frame = m_pWorkBuffer.get();  // compact frames are below 64 KB
        if (!ReadSource(s, at, frame, length)) return Fail("the source is shorter than when the job started", at);
        uint32_t a = 0, b = 0;
        ctx.marks.Frame(at, at + length, *outAt);
        if (ctx.decoder && ctx.decoder->AudioSpan(frame, length, &a, &b) && a >= kCompactHeaderSize) {
            const uint8_t marker = 0xC0;
            SetFrameLength(frame, mode, length - (b - a) + 1);
            if (!WriteOutput(*outAt, frame, a) || !WriteOutput(*outAt + a, &marker, 1) ||
                !WriteOutput(*outAt + a + 1, frame + b, length - b))
                return Fail("writing the output failed", *outAt);
            *outAt += length - (b - a) + 1;
        } else {
            if (!WriteOutput(*outAt, frame, length)) return Fail("writing the output failed", *outAt);
            *outAt += length;
        }
        return ChunkDone(*outAt) ? JobEnd::Aborted : JobEnd::Finished;
    }
    // Standard frames say where their audio blocks are: video first, blocks after
    // it; a block counted in byte 25 lies before the video.
    const uint32_t video = Le32(header + 20);
    const uint16_t blockSize = Le16(header + 26);
    if (header[24] == 0 && header[25] == 0) {
        ctx.marks.Linear(at, at + length, *outAt);
        return CopyRange(s, at, at + length, outAt, 1);
    }
    ctx.marks.Frame(at, at + length, *outAt);
    uint8_t rewritten[kFrameHeaderSize];
    std::memcpy(rewritten, header, sizeof rewritten);
    PutLe32(rewritten + 4, static_cast<uint32_t>(kFrameHeaderSize) + video);
    rewritten[24] = 0;
    rewritten[25] = 0;
    if (!WriteOutput(*outAt, rewritten, sizeof rewritten)) return Fail("writing the output failed", *outAt);
    *outAt += kFrameHeaderSize;
    const int64_t videoAt = at + static_cast<int64_t>(kFrameHeaderSize) + (header[25] != 0 ? blockSize : 0);
    return CopyRange(s, videoAt, videoAt + video, outAt, 1);
}

CLS_VideoEditor::JobEnd CLS_VideoEditor::RunRemoveAudio() {
    EditSource &s = m_Source[0];
    if (!m_Output.Truncate(0) || !WriteOutput(0, m_OutputHeader, kFileHeaderSize))
        return Fail("writing the output failed", 0);
    StripContext ctx{MarkMap(s.trailer), nullptr};
    int64_t out = kFileHeaderSize;
    ctx.marks.Linear(s.firstKey.offset, s.beginOffset, out);
    JobEnd r = CopyRange(s, s.firstKey.offset, s.beginOffset, &out, 1);
    if (r != JobEnd::Finished) return r;
    if (IsCompactMode(s.headerMode)) {
        const FileHeader h = ParseFileHeader(s.header);
        ctx.decoder = std::make_unique<SpanDecoder>(DecoderIndexFor(h.headerMode, h.idText), h.width, h.height);
    }
    uint8_t header[kFrameHeaderSize];
    for (int64_t at = s.beginOffset; at < s.endOffset;) {
        m_iStage = 1;
        m_i64Position = at;
        const int64_t frame = NextFrame(s.file, at, s.endOffset, header);
        if (frame > at) {
            // Bytes that are no frame go across as they are.
            ctx.marks.Linear(at, frame, out);
            r = CopyRange(s, at, frame, &out, 1);
            if (r != JobEnd::Finished) return r;
            at = frame;
            continue;
        }
        r = StripFrame(at, header, &out, ctx);
        if (r != JobEnd::Finished) return r;
        at += FrameLength(header, s.headerMode);
    }
    const int64_t tailEnd = std::max(s.endOffset, s.trailerOffset);
    ctx.marks.Linear(s.endOffset, tailEnd, out);
    r = CopyRange(s, s.endOffset, tailEnd, &out, 1);
    if (r != JobEnd::Finished) return r;
    if (!s.trailer.empty()) {
        const std::vector<uint8_t> block = ctx.marks.Rewrite(s.trailer, kFileHeaderSize);
        if (!WriteOutput(out, block.data(), block.size())) return Fail("writing the output failed", out);
        out += static_cast<int64_t>(block.size());
    }
    return Finish(2);
}

}  // namespace vireo
