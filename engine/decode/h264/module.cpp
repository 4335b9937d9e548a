// The built-in module's exported entry points over 64 instance slots. A handle
// is a slot number. Claiming and emptying a slot happen under one lock, so
// Create and Release on different threads never hand out or free a slot twice;
// Decode and ClearBuf read the slot without it, since a handle is used by one
// thread at a time.
#include <atomic>
#include <memory>
#include <mutex>
#include <new>

#include "engine/decode/h264/audio_codec_table.h"
#include "engine/decode/h264/h264_decoder.h"
#include "platform/sync.h"
#include "vireo/h264module.h"

namespace vireo::h264 {

namespace {

constexpr int kSlotCount = 64;

// A slot is free with claimed false and slot null, live with both set, and being built or torn
// down with claimed true and slot null. InstanceOf returns a decoder only for a live one.
struct ModuleState {
    bool initialised = false;
    std::unique_ptr<CoreBinding> core;

    std::mutex slotLock;
    bool claimed[kSlotCount] = {};
    std::atomic<CLS_H264Decoder *> slot[kSlotCount] = {};
};

ModuleState &Module() {
    static ModuleState m;
    return m;
}

// Null covers a handle out of range, a free slot and one still being built, so callers need a
// single test. The acquire load pairs with the release store in CreateInstance: whoever sees the
// pointer sees a finished decoder.
CLS_H264Decoder *InstanceOf(int32_t handle) {
    if (handle < 0 || handle >= kSlotCount) return nullptr;
    return Module().slot[handle].load(std::memory_order_acquire);
}

// Lowest free number first: with 0, 1 and 2 claimed and 1 released, the next claim returns 1
// again. -1 when all 64 are taken.
int ClaimSlot() {
    ModuleState &m = Module();
    std::lock_guard<std::mutex> g(m.slotLock);
    for (int i = 0; i < kSlotCount; ++i) {
        if (!m.claimed[i]) {
            m.claimed[i] = true;
            return i;
        }
    }
    return -1;
}

void EmptySlot(int i) {
    ModuleState &m = Module();
    std::lock_guard<std::mutex> g(m.slotLock);
    m.claimed[i] = false;
}

// Takes the instance out of its slot and destroys it; the slot is free again after.
void DestroySlot(int i) {
    ModuleState &m = Module();
    CLS_H264Decoder *d = nullptr;
    {
        std::lock_guard<std::mutex> g(m.slotLock);
        if (!m.claimed[i]) return;
        // Whoever takes the pointer out owns the delete; a second Release of the same handle finds
        // null and leaves.
        d = m.slot[i].exchange(nullptr, std::memory_order_acq_rel);
        if (!d) return;  // still being built by Create
    }
    // Outside the lock, so the teardown holds up no other slot. claimed is still true, so Create
    // cannot reuse the number before the decoder is gone.
    delete d;
    EmptySlot(i);
}

}  // namespace

// Returns 0, -2 before Initial, or -1 for a null handle, no free slot or a failed build. *handle
// is written only on success.
static int CreateInstance(int32_t *handle, DecodeSizeRecord size, int32_t referenceFrames, bool wholeStream) {
    ModuleState &m = Module();
    if (!m.initialised) return -2;
    if (!handle) return -1;
    const int i = ClaimSlot();
    if (i < 0) return -1;
    CLS_H264Decoder *d = nullptr;
    // A throw must not skip EmptySlot below, or the number would stay claimed with no decoder
    // behind it.
    try {
        d = CLS_H264Decoder::Build(*m.core, size, referenceFrames, wholeStream).release();
    } catch (...) {
        d = nullptr;
    }
    if (!d) {
        EmptySlot(i);
        return -1;
    }
    m.slot[i].store(d, std::memory_order_release);
    *handle = i;
    return 0;
}

int CreateWithReferenceFrames(int32_t *handle, int32_t width, int32_t height, int32_t referenceFrames,
                              bool wholeStream) {
    return CreateInstance(handle, DecodeSizeRecord{width, height}, referenceFrames, wholeStream);
}

int FeedStream(int32_t handle, const uint8_t *data, int32_t length, bool flush, const PictureSink &sink) {
    CLS_H264Decoder *d = InstanceOf(handle);
    if (!d) return -1;
    return d->FeedStream(data, length, flush, sink);
}

int Flush(int32_t handle, DecOut *out, const std::function<void()> &each) {
    CLS_H264Decoder *d = InstanceOf(handle);
    if (!d || !out) return -1;
    try {
        return d->Flush(out, each);
    } catch (...) {
        return -1;
    }
}

bool OutputsInDecodingOrder(int32_t handle) {
    CLS_H264Decoder *d = InstanceOf(handle);
    return d && d->OutputsInDecodingOrder();
}

bool LastTakenPicture(int32_t handle, TakenPicture *out) {
    CLS_H264Decoder *d = InstanceOf(handle);
    if (!d || !out) return false;
    *out = d->LastTaken();
    return true;
}

}  // namespace vireo::h264

using namespace vireo::h264;

extern "C" {

VIREO_MODULE_API int32_t Initial(void) {
    ModuleState &m = Module();
    if (m.initialised) return 0;
    // Built in a local and moved into the module last, so a failure leaves initialised false and
    // Initial can be called again.
    std::unique_ptr<CoreBinding> core(new (std::nothrow) CoreBinding);
    if (!core || vireo::h264::CreateAudioCodecTable() != 0) return -1;
    core->create = CoreCreate;
    core->destroy = CoreDestroy;
    core->decodeFrame = CoreDecodeFrame;
    core->outputsInDecodingOrder = CoreOutputsInDecodingOrder;
    m.core = std::move(core);
    m.initialised = true;
    return 0;
}

VIREO_MODULE_API int32_t Create(int32_t *handle, DecodeSizeRecord size) {
    return vireo::h264::CreateInstance(handle, size, 4, false);
}

VIREO_MODULE_API int32_t Decode(int32_t handle, const uint8_t *frame, int32_t length, DecOut *out) {
    CLS_H264Decoder *d = InstanceOf(handle);
    if (!d) return -1;
    try {
        return d->Decode(frame, length, out);
    } catch (...) {
        return -1;
    }
}

VIREO_MODULE_API int32_t ClearBuf(int32_t handle) {
    CLS_H264Decoder *d = InstanceOf(handle);
    if (!d) return -1;
    d->ClearBuf();
    return 0;
}

VIREO_MODULE_API void Release(int32_t handle) {
    // DestroySlot indexes with the number as it is, so the range is checked here; an empty slot is
    // ignored there.
    if (handle < 0 || handle >= kSlotCount) return;
    DestroySlot(handle);
}

VIREO_MODULE_API void Cleanup(void) {
    ModuleState &m = Module();
    if (!m.initialised) return;
    // Decoders go before the core binding, since Build was given a reference to it.
    for (int i = 0; i < kSlotCount; ++i) DestroySlot(i);
    vireo::h264::DestroyAudioCodecTable();
    m.core.reset();
    m.initialised = false;
}

}  // extern "C"
