// CLS_VideoEditor: cuts, merges and strips the audio of recordings on a thread
// of its own (ThreadVideoEditor), one job at a time, without decoding video.
// Every check that can refuse a job runs before the thread starts; once started
// a job reports only its progress, its end state and the completion callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/core/frame_scan.h"
#include "platform/file.h"

namespace vireo {

using VideoEditorCallback = void (*)(int32_t result);

constexpr size_t kEditorWorkBufferSize = 0x100000;
constexpr size_t kEditorChunk = 0x8000;
constexpr uint32_t kMergeTimeGap = 40000;  // between the two ranges of a merge
constexpr int64_t kEditorSizeLimit = 0x7FFFFFFF;

enum EditorAction : int { kEditIdle = 0, kEditCut = 1, kEditMerge = 2, kEditRemoveAudio = 3 };

// One source of a job: the file, what its scans found and the range to copy.
struct EditSource {
    std::string path;
    SharedFile file;
    SharedFile::Identity identity;
    int64_t length = 0;
    uint8_t header[kFileHeaderSize] = {};
    int headerMode = 0;
    FramePos firstKey;
    FramePos last;
    uint32_t lastNumber = 0;    // one lower when the last frame is cut short
    int64_t dataEnd = 0;        // end of the last complete frame
    int64_t trailerOffset = 0;  // where the mark trailer starts (the length when there is none)
    std::vector<uint8_t> trailer;
    uint32_t beginNumber = 0, endNumber = 0;
    int64_t beginOffset = 0, endOffset = 0;
    uint32_t frameCount = 0;

    int64_t RangeLength() const { return endOffset - beginOffset; }
};

struct StripContext;

class CLS_VideoEditor {
public:
    CLS_VideoEditor() = default;
    virtual ~CLS_VideoEditor();
    CLS_VideoEditor(const CLS_VideoEditor &) = delete;
    CLS_VideoEditor &operator=(const CLS_VideoEditor &) = delete;

    int32_t SegmentToFile(const char *output, const char *source, int32_t begin, int32_t end);
    int32_t Combine(const char *output, const char *source1, int32_t begin1, int32_t end1, const char *source2,
                    int32_t begin2, int32_t end2);
    int32_t RemoveAudio(const char *output, const char *source, int32_t begin, int32_t end);

    // state 1 while a job runs, -1 after a failed job, else 0; progress 0 to 100.
    void GetState(int32_t *state, int32_t *progress) const;
    int32_t Abort();
    void SetCallback(VideoEditorCallback callback) { m_pCallback.store(callback); }
    bool OnEditorThread() const { return m_Thread.get_id() == std::this_thread::get_id(); }

    // Tests watch a job from inside: called on the editor thread after every chunk
    // written, with the output offset reached.
    static void SetChunkObserver(std::function<void(int64_t)> observer);

private:
    enum class JobEnd { Finished, Aborted, Failed };
    friend void ThreadVideoEditor(void *param);

    int32_t StartJob(EditorAction action, const char *output, const char *const *sources, int sourceCount,
                     const int32_t *begins, const int32_t *ends);
    int32_t PrepareSource(EditSource &s, int32_t begin, int32_t end);
    int32_t OpenOutput(const char *path, int sourceCount, bool *created);
    void BuildOutputHeader(EditorAction action, int sourceCount);
    void CloseJobFiles();
    void StopThread();

    // The jobs, on the editor thread (video_editor_jobs.cpp).
    void RunJob();
    JobEnd RunCut();
    JobEnd RunMerge();
    JobEnd RunRemoveAudio();
    JobEnd Finish(int lastStage);
    JobEnd Fail(const char *what, int64_t at);
    bool ReadSource(EditSource &s, int64_t at, uint8_t *buf, size_t n);
    bool WriteOutput(int64_t at, const uint8_t *buf, size_t n);
    JobEnd CopyRange(EditSource &s, int64_t from, int64_t to, int64_t *outAt, int stage);
    bool ChunkDone(int64_t outAt);
    int64_t NextFrame(SharedFile &file, int64_t from, int64_t limit, uint8_t *header);
    JobEnd RenumberRange2(int64_t from, int64_t to);
    JobEnd StripFrame(int64_t at, const uint8_t *header, int64_t *outAt, StripContext &ctx);

    std::thread m_Thread;
    std::atomic<int> m_iAction{kEditIdle};
    std::atomic<int> m_iStage{0};
    std::atomic<int64_t> m_i64Position{0};
    std::atomic<bool> m_bAbort{false};
    std::atomic<bool> m_bQuit{false};
    std::atomic<bool> m_bExited{false};
    std::atomic<bool> m_bFailed{false};
    std::atomic<VideoEditorCallback> m_pCallback{nullptr};
    std::unique_ptr<uint8_t[]> m_pWorkBuffer;

    EditSource m_Source[2];
    int m_iSourceCount = 0;
    std::string m_strOutput;
    SharedFile m_Output;
    uint8_t m_OutputHeader[kFileHeaderSize] = {};
    int64_t m_i64Written = 0;  // output bytes the job has written so far
};

void ThreadVideoEditor(void *param);

// The process's editor, for the interface and VQ_DeleteSystem. Destroying it from
// the editor's own thread (its callback) is refused.
int32_t DestroyVideoEditor();
bool VideoEditorExists();

}  // namespace vireo
