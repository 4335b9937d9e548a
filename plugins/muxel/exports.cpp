// The exported entry points over the table of packers. No exception leaves them.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>

#include "plugins/muxel/muxel_instance.h"
#include "vireo/muxel.h"

using muxel::MuxelInstance;

namespace {

struct Table {
    std::mutex lock;
    std::map<int32_t, std::shared_ptr<MuxelInstance>> instances;
    int32_t next = 0;
};

Table &Instances() {
    static Table t;
    return t;
}

std::shared_ptr<MuxelInstance> Find(int32_t handle) {
    Table &t = Instances();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.instances.find(handle);
    return it == t.instances.end() ? nullptr : it->second;
}

int32_t GetPack(int32_t handle, uint8_t **packet, int32_t *length, bool video) {
    if (packet) *packet = nullptr;
    if (length) *length = 0;
    if (!packet || !length) return MUXEL_E_ARGUMENT;
    std::shared_ptr<MuxelInstance> m = Find(handle);
    if (!m) return MUXEL_E_HANDLE;
    std::lock_guard<std::mutex> g(m->lock);
    const std::vector<uint8_t> &pack = video ? m->VideoPack() : m->AudioPack();
    // Valid until the next call on the handle: the engine copies or sends it at once.
    *packet = pack.empty() ? nullptr : const_cast<uint8_t *>(pack.data());
    *length = static_cast<int32_t>(pack.size());
    return 0;
}

}  // namespace

extern "C" {

MUXEL_API int32_t Muxel_Init(void) {
    return 0;
}

MUXEL_API int32_t Muxel_Create(const MUXEL_VIDEO_RECORD *video, const MUXEL_AUDIO_RECORD *audio) {
    if (!video || !audio) return -1;
    try {
        std::shared_ptr<MuxelInstance> m = MuxelInstance::Create(*video, *audio);
        if (!m) return -1;
        Table &t = Instances();
        std::lock_guard<std::mutex> g(t.lock);
        // Handles are not reused soon, so a stale one finds nothing.
        for (int tries = 0; tries < 1024; ++tries) {
            const int32_t h = t.next;
            t.next = t.next == INT32_MAX ? 0 : t.next + 1;
            if (t.instances.emplace(h, m).second) return h;
        }
        return -1;
    } catch (...) {
        return -1;
    }
}

MUXEL_API int32_t Muxel_EncodeVideo(int32_t handle, const uint8_t *picture, int32_t size, int32_t *encodedBytes,
                                    int32_t *keyFrame, int32_t) {
    try {
        std::shared_ptr<MuxelInstance> m = Find(handle);
        if (!m) return MUXEL_E_HANDLE;
        std::lock_guard<std::mutex> g(m->lock);
        return m->EncodeVideo(picture, size, encodedBytes, keyFrame);
    } catch (const std::bad_alloc &) {
        return MUXEL_E_MEMORY;
    } catch (...) {
        return MUXEL_E_ENCODER;
    }
}

MUXEL_API int32_t Muxel_EncodeAudio(int32_t handle, const uint8_t *pcm, int32_t length) {
    try {
        std::shared_ptr<MuxelInstance> m = Find(handle);
        if (!m) return MUXEL_E_HANDLE;
        std::lock_guard<std::mutex> g(m->lock);
        return m->EncodeAudio(pcm, length);
    } catch (const std::bad_alloc &) {
        return MUXEL_E_MEMORY;
    } catch (...) {
        return MUXEL_E_ENCODER;
    }
}

MUXEL_API int32_t Muxel_GetPsVideo(int32_t handle, uint8_t **packet, int32_t *length) {
    return GetPack(handle, packet, length, true);
}

MUXEL_API int32_t Muxel_GetPsAudio(int32_t handle, uint8_t **packet, int32_t *length) {
    return GetPack(handle, packet, length, false);
}

MUXEL_API int32_t Muxel_Destroy(int32_t handle) {
    std::shared_ptr<MuxelInstance> gone;  // freed outside the table's lock
    Table &t = Instances();
    std::lock_guard<std::mutex> g(t.lock);
    auto it = t.instances.find(handle);
    if (it == t.instances.end()) return MUXEL_E_HANDLE;
    gone = std::move(it->second);
    t.instances.erase(it);
    return 0;
}

MUXEL_API int32_t Muxel_Cleanup(void) {
    std::map<int32_t, std::shared_ptr<MuxelInstance>> gone;
    Table &t = Instances();
    std::lock_guard<std::mutex> g(t.lock);
    gone.swap(t.instances);
    return 0;
}

}  // extern "C"
