// Starting, watching and stopping editing jobs. The jobs themselves are in
// video_editor_jobs.cpp.
#include "engine/stream/video_editor.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "platform/log.h"

namespace vireo {

namespace {

// Never destroyed: a job still running while the process exits may reach them
// after this file's statics are gone.
std::mutex &ObserverLock() {
    static auto *lock = new std::mutex;
    return *lock;
}
std::function<void(int64_t)> &ChunkObserver() {
    static auto *observer = new std::function<void(int64_t)>;
    return *observer;
}

// Two names of one existing file: a link, a relative spelling, "..", a hard link.
bool SameExistingFile(const char *a, const char *b) {
    // When the output does not exist yet, stat fails and the two names count as different files.
    struct stat sa {
    }, sb{};
    return ::stat(a, &sa) == 0 && ::stat(b, &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Runs once per source because the EditSource slots are reused between jobs: the old trailer goes
// first, then the block is kept only if both its last 8 bytes and the whole block parse. On every
// other path the trailer stays empty and trailerOffset equals the file length, which later code
// reads as "no trailer".
void LoadTrailer(EditSource &s) {
    s.trailer.clear();
    s.trailerOffset = s.length;
    uint8_t tail[8];
    uint32_t blockLength = 0;
    if (s.length < 8 || s.file.ReadAt(s.length - 8, tail, 8) != 8 ||
        !TrailerTail(tail, static_cast<uint64_t>(s.length), &blockLength))
        return;
    std::vector<uint8_t> block(blockLength);
    MarkTrailer t;
    if (s.file.ReadAt(s.length - blockLength, block.data(), block.size()) != blockLength ||
        !ParseMarkTrailer(block.data(), block.size(), &t))
        return;
    s.trailer = std::move(block);
    s.trailerOffset = s.length - blockLength;
}

}  // namespace

void CLS_VideoEditor::SetChunkObserver(std::function<void(int64_t)> observer) {
    std::lock_guard<std::mutex> g(ObserverLock());
    ChunkObserver() = std::move(observer);
}

// Copies the observer under the lock and calls it outside, so an observer may call
// SetChunkObserver without deadlocking. The result is the abort flag: the jobs end as Aborted when
// it is true.
bool CLS_VideoEditor::ChunkDone(int64_t outAt) {
    std::function<void(int64_t)> observer;
    {
        std::lock_guard<std::mutex> g(ObserverLock());
        observer = ChunkObserver();
    }
    if (observer) observer(outAt);
    return m_bAbort.load();
}

// The thread is joined first, because a running job still reads and writes the files closed after
// it.
CLS_VideoEditor::~CLS_VideoEditor() {
    StopThread();
    CloseJobFiles();
}

// A thread whose job has ended stays joinable until it is joined, and destroying a joinable
// std::thread terminates the process. The wait lasts until the job next looks at m_bAbort. Must
// not run on the editor thread, which cannot join itself.
void CLS_VideoEditor::StopThread() {
    if (!m_Thread.joinable()) return;
    m_bQuit = true;
    m_bAbort = true;
    m_Thread.join();
}

void CLS_VideoEditor::CloseJobFiles() {
    for (EditSource &s : m_Source) s.file.Close();
    m_Output.Close();
}

int32_t CLS_VideoEditor::SegmentToFile(const char *output, const char *source, int32_t begin, int32_t end) {
    const char *sources[] = {source};
    return StartJob(kEditCut, output, sources, 1, &begin, &end);
}

int32_t CLS_VideoEditor::Combine(const char *output, const char *source1, int32_t begin1, int32_t end1,
                                 const char *source2, int32_t begin2, int32_t end2) {
    const char *sources[] = {source1, source2};
    const int32_t begins[] = {begin1, begin2}, ends[] = {end1, end2};
    return StartJob(kEditMerge, output, sources, 2, begins, ends);
}

int32_t CLS_VideoEditor::RemoveAudio(const char *output, const char *source, int32_t begin, int32_t end) {
    const char *sources[] = {source};
    return StartJob(kEditRemoveAudio, output, sources, 1, &begin, &end);
}

// Fills one source with everything the job needs: -3 when it cannot be opened, -4 when it is no
// usable recording, -5 when the range does not fit. The files stay open on failure; StartJob
// closes them.
int32_t CLS_VideoEditor::PrepareSource(EditSource &s, int32_t begin, int32_t end) {
    if (!s.file.Open(s.path)) return -3;
    s.file.GetIdentity(&s.identity);
    s.length = s.file.Size();
    if (s.length < 2048 || s.file.ReadAt(0, s.header, kFileHeaderSize) != static_cast<int64_t>(kFileHeaderSize))
        return -4;
    const FileHeader h = ParseFileHeader(s.header);
    if (!IsValidFileHeader(h)) return -4;
    s.headerMode = h.headerMode;
    if (!GetFirstIFrameInfo(s.file, s.headerMode, &s.firstKey)) return -4;
    if (!GetLastFrameInfo(s.file, s.headerMode, s.length, s.firstKey.number, &s.last)) return -4;
    LoadTrailer(s);

    // The range ends with the last complete frame: a frame cut short and the mark
    // trailer, whose offsets point into this file, stay behind.
    const int64_t lastEnd = s.last.offset + FrameLength(s.last.header, s.headerMode);
    s.lastNumber = s.last.number;
    s.dataEnd = lastEnd;
    // With the trailer at 10000 and a last frame of 300 bytes at 9800, the frame would end at
    // 10100, so it is dropped: dataEnd becomes 9800 and lastNumber goes down by one.
    if (lastEnd > s.trailerOffset) {
        --s.lastNumber;
        s.dataEnd = s.last.offset;
    }
    const uint32_t first = s.firstKey.number;
    if (s.lastNumber < first) return -4;
    const int64_t count = static_cast<int64_t>(s.lastNumber) - first + 1;
    // Positions count from 1, and 0 means the start or the end of the recording. The end position
    // itself is not copied: with frames 100 to 149, begin 10 and end 20 give beginNumber 109,
    // endNumber 119 and 10 frames. So end == count leaves out the last frame, while end == 0
    // includes it.
    if (begin > count || end > count || (end != 0 && end <= begin)) return -5;

    const int64_t length = s.length;
    const ScanSource scan{&s.file, s.headerMode, [length] { return length; }};
    auto locate = [&](uint32_t number) {
        return LocateFrame(scan, number, first, s.lastNumber, static_cast<uint32_t>(count));
    };
    if (begin == 0) {
        s.beginNumber = first;
        s.beginOffset = s.firstKey.offset;
    } else {
        s.beginNumber = first + static_cast<uint32_t>(begin) - 1;
        s.beginOffset = locate(s.beginNumber);
        if (s.beginOffset < 0) return -5;
    }
    if (end == 0) {
        s.endNumber = s.lastNumber + 1;
        s.endOffset = s.dataEnd;
    } else {
        s.endNumber = first + static_cast<uint32_t>(end) - 1;
        s.endOffset = locate(s.endNumber);
        if (s.endOffset < 0) return -5;
    }
    // Also catches begin 0 with end 1, an empty range that the test on positions lets through.
    if (s.endOffset <= s.beginOffset) return -5;
    s.frameCount = s.endNumber - s.beginNumber;
    return 0;
}

// Sets *created as soon as the file is made, so that StartJob can remove it again even when a
// later check here fails.
int32_t CLS_VideoEditor::OpenOutput(const char *path, int sourceCount, bool *created) {
    // Opened without truncating: if it turns out to be a source, nothing is lost.
    *created = false;
    if (!m_Output.Open(path, SharedFile::Mode::ReadWrite)) {
        // Only a missing file leads to creating one; errno has to be read before another call can
        // change it.
        if (errno != ENOENT || !m_Output.Open(path, SharedFile::Mode::CreateNew)) return -3;
        *created = true;
    }
    SharedFile::Identity id;
    if (!m_Output.GetIdentity(&id) || !id.regular) return -3;
    // The names were compared already; this catches a link made since then.
    for (int i = 0; i < sourceCount; ++i)
        if (id == m_Source[i].identity) return -2;
    m_strOutput = path;
    return 0;
}

// Only prepares the header in memory; the job writes it after emptying the output.
void CLS_VideoEditor::BuildOutputHeader(EditorAction action, int sourceCount) {
    uint8_t *h = m_OutputHeader;
    std::memcpy(h, m_Source[0].header, kFileHeaderSize);
    // Written when the job ends: a length of 0 marks an unfinished file.
    PutLe32(h + 80, 0);
    // This job also copies the frames outside the range, so the source's frame count still holds
    // and only the audio field is cleared.
    if (action == kEditRemoveAudio) {
        PutLe16(h + 8, 0);
        return;
    }
    uint32_t count = 0;
    bool audio = false;
    for (int i = 0; i < sourceCount; ++i) {
        count += m_Source[i].frameCount;
        audio = audio || Le16(m_Source[i].header + 8) != 0;
    }
    PutLe32(h + 84, count);
    if (action == kEditMerge && audio) PutLe16(h + 8, 1);
    // A larger extended count copied from the source would win over the new count
    // in every reader.
    if (static_cast<int32_t>(Le32(h + 60)) != -1 && static_cast<int16_t>(Le16(h + 72)) != -1) PutLe32(h + 60, ~0u);
}

// Checks run from cheap to costly, and nothing is written to an existing output before the thread
// starts. The paths are copied, so the caller's strings need not outlive the call.
int32_t CLS_VideoEditor::StartJob(EditorAction action, const char *output, const char *const *sources, int sourceCount,
                                  const int32_t *begins, const int32_t *ends) {
    // RunJob goes idle only after the completion callback, and m_bExited follows later still. A
    // job started from inside that callback therefore gets -1.
    if (m_iAction.load() != kEditIdle || (m_Thread.joinable() && !m_bExited.load())) return -1;
    if (!output) return -1;
    for (int i = 0; i < sourceCount; ++i) {
        if (!sources[i] || begins[i] < 0 || ends[i] < 0) return -1;
        if (action == kEditCut && ends[i] != 0 && ends[i] < begins[i]) return -1;
    }
    for (int i = 0; i < sourceCount; ++i)
        if (std::strcmp(output, sources[i]) == 0 || SameExistingFile(output, sources[i])) return -2;

    m_bFailed = false;
    CloseJobFiles();
    m_iSourceCount = sourceCount;
    bool created = false;
    // Undoes a partial start. The output is deleted only if this call created it; a file that was
    // there before is kept.
    auto refuse = [&](int32_t code) {
        CloseJobFiles();
        m_pWorkBuffer.reset();
        if (created) ::unlink(output);
        return code;
    };
    for (int i = 0; i < sourceCount; ++i) {
        m_Source[i].path = sources[i];
        if (const int32_t rc = PrepareSource(m_Source[i], begins[i], ends[i])) return refuse(rc);
    }
    // A merge measures the two ranges it copies; the other jobs measure the whole source, even for
    // a short range.
    if (action == kEditMerge) {
        const int64_t l1 = m_Source[0].RangeLength(), l2 = m_Source[1].RangeLength();
        if (l1 >= kEditorSizeLimit || l2 >= kEditorSizeLimit || l1 + l2 > kEditorSizeLimit) return refuse(-10);
    } else if (m_Source[0].length >= kEditorSizeLimit) {
        return refuse(-10);
    }
    // Checked before the output is opened, so that a refused job leaves it as it was.
    if (action == kEditMerge) {
        // The merged file carries only the first source's header, so the first 8 header bytes of
        // both must agree.
        for (int offset : {0, 2, 4, 6})
            if (Le16(m_Source[0].header + offset) != Le16(m_Source[1].header + offset)) return refuse(-6);
    }
    if (action == kEditRemoveAudio && Le16(m_Source[0].header + 8) == 0) return refuse(-7);
    if (const int32_t rc = OpenOutput(output, sourceCount, &created)) return refuse(rc);
    BuildOutputHeader(action, sourceCount);

    if (!m_pWorkBuffer) {
        m_pWorkBuffer.reset(new (std::nothrow) uint8_t[kEditorWorkBufferSize]);
        if (!m_pWorkBuffer) return refuse(-8);
    }
    // The previous thread has finished but was not joined; assigning a new std::thread over a
    // joinable one would terminate the process.
    if (m_Thread.joinable()) {
        m_bQuit = true;
        m_bAbort = true;
        m_Thread.join();
        EngineLog("{Vireo} [InitalCommon] Wait for ThreadVideoEditor - Quit -------------------- Okay !!!\n");
    }
    // All of this is set before the thread exists, since RunJob picks its job from m_iAction.
    // Stage 0 matches no case in GetState, so progress reads 0 until the first chunk.
    m_iAction = action;
    m_iStage = 0;
    m_i64Position = m_Source[0].beginOffset;
    m_bAbort = false;
    m_bQuit = false;
    m_bExited = false;
    try {
        m_Thread = std::thread(ThreadVideoEditor, this);
    } catch (const std::system_error &) {
        EngineLog("{Vireo} [InitialCommon] ThreadVideoEditro created with failure ------------  \n");
        m_iAction = kEditIdle;
        return refuse(-9);
    }
    return 0;
}

void CLS_VideoEditor::GetState(int32_t *state, int32_t *progress) const {
    const int action = m_iAction.load();
    int32_t st = action != kEditIdle ? 1 : (m_bFailed.load() ? -1 : 0);
    double pct = 0;
    if (action != kEditIdle) {
        const int stage = m_iStage.load();
        const double p = static_cast<double>(m_i64Position.load());
        const EditSource &a = m_Source[0], &b = m_Source[1];
        const double l1 = static_cast<double>(a.RangeLength());
        if (action == kEditCut) {
            if (stage == 1 && l1 > 0) pct = (p - a.beginOffset) / l1 * 100;
            if (stage == 2) pct = 100;
        } else if (action == kEditMerge) {
            const double l2 = static_cast<double>(b.RangeLength());
            // The second range counts twice, once copied and once renumbered. With ranges of 100
            // and 50 bytes the total is 200: stage 1 runs from 0 to 50 percent, stage 2 to 75 and
            // stage 3 to 100.
            const double total = l1 + 2 * l2;
            if (total > 0) {
                if (stage == 1) pct = (p - a.beginOffset) / total * 100;
                if (stage == 2) pct = (l1 + p - b.beginOffset) / total * 100;
                // In stage 3 the position is an output offset that already includes the file
                // header and the first range, so only l2 is added.
                if (stage == 3) pct = (l2 + p - kFileHeaderSize) / total * 100;
            }
            if (stage == 4) pct = 100;
        } else if (action == kEditRemoveAudio) {
            if (stage == 1 && a.length > 0) pct = (p - a.firstKey.offset) / static_cast<double>(a.length) * 100;
            if (stage == 2) pct = 100;
        }
    }
    if (pct < 0) pct = 0;
    if (pct > 100) pct = 100;
    if (state) *state = st;
    if (progress) *progress = static_cast<int32_t>(pct);
}

// Returns at once; the job stops at its next look at the flag. An aborted job makes no callback
// and ends in state 0, not -1.
int32_t CLS_VideoEditor::Abort() {
    if (m_iAction.load() == kEditIdle) return -1;
    m_bAbort = true;
    return 0;
}

void ThreadVideoEditor(void *param) {
    const unsigned tag = static_cast<unsigned>(reinterpret_cast<uintptr_t>(param));
    EngineLog("{Vireo} [ThreadVideoEditor] Enter here .................. Param(0x%08x)\n", tag);
    auto *editor = static_cast<CLS_VideoEditor *>(param);
    if (!editor) {
        EngineLog("{Vireo} [ThreadVideoEditor] Quit here (1).................. Param(0x%08x)\n", tag);
        return;
    }
    if (!editor->m_pWorkBuffer) {
        editor->m_iAction = kEditIdle;
        editor->m_bExited = true;
        EngineLog("{Vireo} [ThreadVideoEditor] Quit here (2).................. Param(0x%08x)\n", tag);
        return;
    }
    editor->RunJob();
    editor->m_bAbort = false;
    if (editor->m_iAction.load() == kEditIdle)
        EngineLog("{Vireo} [ThreadVideoEditor] Action == IDLE, will break now,  ---------   Param(0x%08x)\n", tag);
    // Raised after m_bAbort is cleared: StartJob refuses until then, so the clearing cannot wipe
    // out an abort meant for the next job.
    editor->m_bExited = true;
    EngineLog("{Vireo} [ThreadVideoEditor] Quit here (3).................. Param(0x%08x)\n", tag);
}

}  // namespace vireo
