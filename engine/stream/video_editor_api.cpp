// The exported editing calls over the process's one CLS_VideoEditor. The lock
// guards the editor's life, not its jobs: a job runs on the editor thread, and
// the calls only start it, read its progress or raise its abort flag.
#include <memory>
#include <mutex>
#include <new>

#include "engine/stream/video_editor.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

std::mutex g_EditorLock;
std::unique_ptr<CLS_VideoEditor> g_pEditor;

// Under the lock: the editor, created on first use; null (logged) when out of memory.
CLS_VideoEditor *Editor(int line, const char *function) {
    if (!g_pEditor) {
        g_pEditor.reset(new (std::nothrow) CLS_VideoEditor);
        if (!g_pEditor) EngineLog("[vireo]:failed to apply for memory lines:(%d),function(%s)", line, function);
    }
    return g_pEditor.get();
}

template <typename Job>
int32_t StartJob(int line, const char *function, Job job) {
    try {
        std::lock_guard<std::mutex> g(g_EditorLock);
        CLS_VideoEditor *editor = Editor(line, function);
        return editor ? job(*editor) : -5;
    } catch (const std::bad_alloc &) {
        VIREO_LOG_ALLOC_FAILURE(function);
        return -5;
    } catch (...) {
        return -1;
    }
}

int32_t RegisterCallback(int line, const char *function, VQ_VE_CALLBACK callback) {
    std::lock_guard<std::mutex> g(g_EditorLock);
    CLS_VideoEditor *editor = Editor(line, function);
    if (!editor) return -5;
    editor->SetCallback(callback);
    return 0;
}

}  // namespace

int32_t DestroyVideoEditor() {
    std::unique_ptr<CLS_VideoEditor> editor;
    {
        std::lock_guard<std::mutex> g(g_EditorLock);
        if (!g_pEditor) return 0;
        // The completion callback runs on the thread that would have to be waited for.
        if (g_pEditor->OnEditorThread()) {
            EngineLog("[VQ_VECleanup] called on the editor thread, refused\n");
            return -1;
        }
        editor = std::move(g_pEditor);
    }
    // Waited for outside the lock, so that a callback still running may poll the state.
    editor.reset();
    return 0;
}

bool VideoEditorExists() {
    std::lock_guard<std::mutex> g(g_EditorLock);
    return g_pEditor != nullptr;
}

}  // namespace vireo

using namespace vireo;

extern "C" {

VQ_API int32_t VQ_RegisterVECallBack(VQ_VE_CALLBACK callback) {
    return RegisterCallback(837, "_VQ_RegisterVECallBack", callback);
}

VQ_API int32_t VQ_RegisterVECallBackEx(VQ_VE_CALLBACK callback) {
    return RegisterCallback(855, "_VQ_RegisterVECallBackEx", callback);
}

VQ_API int32_t VQ_SegmentToFile(const char *output, const char *source, int32_t begin, int32_t end) {
    return StartJob(882, "_VQ_SegmentToFile",
                    [&](CLS_VideoEditor &e) { return e.SegmentToFile(output, source, begin, end); });
}

VQ_API int32_t VQ_Combine(const char *output, const char *source1, int32_t begin1, int32_t end1, const char *source2,
                          int32_t begin2, int32_t end2) {
    return StartJob(907, "_VQ_Combine", [&](CLS_VideoEditor &e) {
        return e.Combine(output, source1, begin1, end1, source2, begin2, end2);
    });
}

VQ_API int32_t VQ_RemoveAudio(const char *output, const char *source, int32_t begin, int32_t end) {
    return StartJob(932, "_VQ_RemoveAudio",
                    [&](CLS_VideoEditor &e) { return e.RemoveAudio(output, source, begin, end); });
}

VQ_API int32_t VQ_GetVEState(int32_t *state, int32_t *progress) {
    if (!state && !progress) return -1;
    std::lock_guard<std::mutex> g(g_EditorLock);
    if (!g_pEditor) {
        if (state) *state = 0;
        if (progress) *progress = 0;
        return 0;
    }
    g_pEditor->GetState(state, progress);
    return 0;
}

VQ_API int32_t VQ_VEAbort(void) {
    std::lock_guard<std::mutex> g(g_EditorLock);
    return g_pEditor ? g_pEditor->Abort() : -1;
}

VQ_API int32_t VQ_VECleanup(void) {
    return DestroyVideoEditor();
}

}  // extern "C"
