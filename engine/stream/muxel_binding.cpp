/*
 * Loads the Muxel library at run time and passes decoded pictures and sound through it to one
 * registered callback. LoadMuxelDll resolves the entry points and then sets loaded; EnsurePacker
 * creates a packer for a player's slot, and PackVideo and PackAudio encode the decoder's current
 * output with it, fetch the resulting packet and hand it to the callback. The library, its handles
 * and the callback live in a single MuxelBinding shared by the players. Packing needs a loaded
 * library, a callback and a packer for the slot; when one is absent, the pack calls return
 * quietly.
 */
#include "engine/stream/muxel_binding.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/core/player.h"
#include "engine/core/slots.h"
#include "platform/dynlib.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace vireo {

namespace {

constexpr const char *kLibraryName = "libmuxel.so";

struct MuxelBinding {
    std::mutex lock;  // loading and unloading
    DynamicLibrary library;
    std::string name = kLibraryName;
    std::atomic<bool> loaded{false};
    // Set before `loaded` and cleared after it, so a reader that saw it set finds them.
    MUXEL_INIT init = nullptr;
    MUXEL_CREATE create = nullptr;
    MUXEL_ENCODE_VIDEO encodeVideo = nullptr;
    MUXEL_ENCODE_AUDIO encodeAudio = nullptr;
    MUXEL_GET_PS getPsVideo = nullptr;
    MUXEL_GET_PS getPsAudio = nullptr;
    MUXEL_DESTROY destroy = nullptr;
    MUXEL_CLEANUP cleanup = nullptr;
    // One packer per player slot, -1 when it has none; atomic, because the loading lock is not
    // taken when packers are created, used or destroyed one by one.
    std::atomic<int> handles[kMaxPlayers];

    std::mutex callbackLock;  // the callback and its user value change together
    VQ_MUXEL_CALLBACK callback = nullptr;
    void *user = nullptr;
    std::atomic<bool> hasCallback{false};

    MuxelBinding() {
        // Zero counts as a valid handle, so the slots must start at -1.
        for (auto &h : handles) h = -1;
    }
};

MuxelBinding &Binding() {
    static MuxelBinding b;
    return b;
}

template <typename T>
T Resolve(const DynamicLibrary &lib, const char *name) {
    return reinterpret_cast<T>(lib.Symbol(name));
}

bool TakeCallback(VQ_MUXEL_CALLBACK *callback, void **user) {
    // The pair is copied under the lock and called after it is released, so a callback may
    // register another one without deadlock. One already copied can still run after it has been
    // replaced.
    MuxelBinding &b = Binding();
    std::lock_guard<std::mutex> g(b.callbackLock);
    *callback = b.callback;
    *user = b.user;
    return *callback != nullptr;
}

}  // namespace

void FillMuxelRecords(int width, int height, MUXEL_VIDEO_RECORD *video, MUXEL_AUDIO_RECORD *audio) {
    std::memset(video, 0, sizeof *video);
    video->streamKind = 2;
    video->width = width;
    video->height = height;
    video->param44 = 150;
    video->param48 = 100;
    video->frameRate = 25.0f;
    video->param1100 = 100;
    video->param1108 = 1;
    video->param1112 = 1;
    video->param1156 = 1;
    video->param1168 = 20;
    video->param1184 = 16;
    video->param1188 = 100;
    video->param1192 = 100;
    video->bitRate = 800;
    video->param1200 = 2;
    video->param1204 = 1;
    video->keyInterval = 25;
    const int32_t range[6] = {2, 31, 2, 31, 2, 31};
    std::memcpy(video->qualityRange, range, sizeof range);
    *audio = MUXEL_AUDIO_RECORD{1, 3, 16000, 32};
}

void LoadMuxelDll() {
    MuxelBinding &b = Binding();
    std::lock_guard<std::mutex> g(b.lock);
    // A failed load leaves the flag false, so a later call tries again.
    if (b.loaded) return;
    if (!b.library.Open(b.name)) {
        EngineLog("[LoadMuxelDll] Can not load Muxel.dll, Muxel will not be supported !!!\n\n");
        return;
    }
    // A missing entry point is left null; every call below looks before calling.
    b.init = Resolve<MUXEL_INIT>(b.library, "Muxel_Init");
    b.create = Resolve<MUXEL_CREATE>(b.library, "Muxel_Create");
    b.encodeVideo = Resolve<MUXEL_ENCODE_VIDEO>(b.library, "Muxel_EncodeVideo");
    b.encodeAudio = Resolve<MUXEL_ENCODE_AUDIO>(b.library, "Muxel_EncodeAudio");
    b.getPsVideo = Resolve<MUXEL_GET_PS>(b.library, "Muxel_GetPsVideo");
    b.getPsAudio = Resolve<MUXEL_GET_PS>(b.library, "Muxel_GetPsAudio");
    b.destroy = Resolve<MUXEL_DESTROY>(b.library, "Muxel_Destroy");
    b.cleanup = Resolve<MUXEL_CLEANUP>(b.library, "Muxel_Cleanup");
    b.loaded = true;
}

void UnloadMuxelDll() {
    MuxelBinding &b = Binding();
    std::lock_guard<std::mutex> g(b.lock);
    if (!b.loaded) return;
    // Cleared first, so that calls starting from here on turn back at MuxelWanted before the
    // pointers go.
    b.loaded = false;
    // Players destroy their packers as they go; none should be left here.
    for (auto &h : b.handles) {
        // The exchange gives a handle to one taker, so DestroyPacker cannot destroy the same one
        // again.
        const int handle = h.exchange(-1);
        if (handle >= 0 && b.destroy) b.destroy(handle);
    }
    // Cleanup is code of the library, so it runs after the packers are destroyed and before Close.
    if (b.cleanup) b.cleanup();
    b.library.Close();
    b.init = nullptr;
    b.create = nullptr;
    b.encodeVideo = nullptr;
    b.encodeAudio = nullptr;
    b.getPsVideo = b.getPsAudio = nullptr;
    b.destroy = nullptr;
    b.cleanup = nullptr;
}

bool MuxelLoaded() {
    return Binding().loaded.load();
}

bool MuxelWanted() {
    MuxelBinding &b = Binding();
    return b.hasCallback.load() && b.loaded.load();
}

int PackerOf(int slot) {
    return slot >= 0 && slot < kMaxPlayers ? Binding().handles[slot].load() : -1;
}

void EnsurePacker(CLS_Player *p) {
    MuxelBinding &b = Binding();
    if (!MuxelWanted() || !b.create) return;
    std::atomic<int> &handle = b.handles[SlotOf(p->m_iIdBase)];
    // An existing packer is kept even if the player's picture size has changed since.
    if (handle.load() >= 0) return;
    MUXEL_VIDEO_RECORD video;
    MUXEL_AUDIO_RECORD audio;
    FillMuxelRecords(p->m_iWidth, p->m_iHeight, &video, &audio);
    const int32_t h = b.create(&video, &audio);
    // A negative result is stored as -1, so a later call tries again.
    handle = h >= 0 ? h : -1;
}

void PackVideo(CLS_Player *p) {
    MuxelBinding &b = Binding();
    if (!MuxelWanted()) return;
    const int slot = SlotOf(p->m_iIdBase);
    const int handle = b.handles[slot].load();
    if (handle < 0 || !b.encodeVideo || !b.getPsVideo) return;
    const DecOut &out = p->m_Dec.m_DecOut;
    if (!out.picture || out.width <= 0 || out.height <= 0) return;
    int32_t encoded = 0, value = 0;
    // The length is that of a 4:2:0 picture: 352 x 288 gives 152064 bytes.
    if (b.encodeVideo(handle, out.picture, out.width * out.height * 3 / 2, &encoded, &value, 0) < 0) return;
    uint8_t *packet = nullptr;
    int32_t length = 0;
    if (b.getPsVideo(handle, &packet, &length) < 0 || !packet || length <= 0) return;
    VQ_MUXEL_CALLBACK callback;
    void *user;
    if (!TakeCallback(&callback, &user)) return;
    const VQ_MUXEL_INFO info{out.width, out.height, out.timestamp, value, p->m_iFrameRate};
    // The callback runs on the calling thread and gets the library's packet pointer, not a copy.
    callback(slot, packet, length, &info, user);
}

void PackAudio(CLS_Player *p) {
    MuxelBinding &b = Binding();
    if (!MuxelWanted()) return;
    const int slot = SlotOf(p->m_iIdBase);
    const int handle = b.handles[slot].load();
    if (handle < 0 || !b.encodeAudio || !b.getPsAudio) return;
    const DecOut &out = p->m_Dec.m_DecOut;
    if (!out.pcm || out.pcmLength <= 0) return;
    if (b.encodeAudio(handle, reinterpret_cast<const uint8_t *>(out.pcm), out.pcmLength) < 0) return;
    uint8_t *packet = nullptr;
    int32_t length = 0;
    if (b.getPsAudio(handle, &packet, &length) < 0 || !packet || length <= 0) return;
    VQ_MUXEL_CALLBACK callback;
    void *user;
    if (!TakeCallback(&callback, &user)) return;
    // Sound has no picture size or video encoder value, so those fields are zero.
    const VQ_MUXEL_INFO info{0, 0, out.timestamp, 0, p->m_iFrameRate};
    callback(slot, packet, length, &info, user);
}

void DestroyPacker(int slot) {
    MuxelBinding &b = Binding();
    if (slot < 0 || slot >= kMaxPlayers) return;
    const int handle = b.handles[slot].exchange(-1);
    // The slot is already emptied at this point; with the library unloaded, the handle is just
    // dropped.
    if (handle >= 0 && b.loaded && b.destroy) b.destroy(handle);
}

void SetMuxelLibraryNameForTest(const char *name) {
    MuxelBinding &b = Binding();
    std::lock_guard<std::mutex> g(b.lock);
    // Takes effect at the next load; null brings back the default name.
    b.name = name ? name : kLibraryName;
}

}  // namespace vireo

using namespace vireo;

extern "C" VQ_API int32_t VQ_RegisterMuxelCallBack(VQ_MUXEL_CALLBACK callback, void *user) {
    MuxelBinding &b = Binding();
    std::lock_guard<std::mutex> g(b.callbackLock);
    b.callback = callback;
    b.user = user;
    // MuxelWanted reads this flag without the lock. A null callback stops packing, but packers
    // already created stay until destroyed.
    b.hasCallback = callback != nullptr;
    return 0;
}
