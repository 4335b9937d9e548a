#include "audex/wave_out_manager.h"

#include <mutex>

#include "audex/audex_log.h"

namespace vireo::audex {

namespace {

// The manager's storage lives as long as the process, so a caller that still
// holds it while another deletes every player never touches freed memory.
std::mutex g_InstanceLock;

}  // namespace

CLS_WaveOutManager *CLS_WaveOutManager::Instance() {
    static CLS_WaveOutManager manager;
    std::lock_guard<std::mutex> g(g_InstanceLock);
    if (!manager.m_bCreated) {
        manager.m_bCreated = true;
        AudexLog(kAudexInfo, "[CLS_WaveOutManager::Instance] new instance (0x%08x)\n",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(&manager)));
    }
    return &manager;
}

CLS_WaveOutManager::~CLS_WaveOutManager() {
    for (int i = 0; i < kMaxAudioPlayers; ++i) DeleteSlot(i);
}

void CLS_WaveOutManager::DeleteSlot(int id) {
    delete m_Players[id];
    m_Players[id] = nullptr;
}

void CLS_WaveOutManager::DestroyInstance() {
    CLS_WaveOutManager *m = Instance();
    ScopedLock g(m->m_cs);
    for (int i = 0; i < kMaxAudioPlayers; ++i) m->DeleteSlot(i);
    std::lock_guard<std::mutex> l(g_InstanceLock);
    m->m_bCreated = false;
}

}  // namespace vireo::audex
