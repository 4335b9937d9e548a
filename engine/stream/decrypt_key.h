// The key a player deciphers frames with. The caller's thread sets it while the
// play thread may be reading it, so it sits behind a lock of its own; the bytes
// are wiped whenever they are replaced and when the player goes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/sync.h"

namespace vireo {

constexpr size_t kMaxDecryptKeyLength = 64;
constexpr size_t kCipherKeyLength = 16;

class CLS_DecryptKey {
public:
    CLS_DecryptKey() = default;
    ~CLS_DecryptKey();
    CLS_DecryptKey(const CLS_DecryptKey &) = delete;
    CLS_DecryptKey &operator=(const CLS_DecryptKey &) = delete;

    // Keeps the first min(length, 64) bytes; a null key or a length of 0 or
    // below clears the key.
    void Set(const uint8_t *key, int32_t length);
    // Copies the key (none when no key is set): 0, or -2 when the buffer is
    // shorter than the key.
    int Get(uint8_t *buffer, int32_t size) const;
    // The AES-128 key deciphering uses: the first 16 key bytes, 0xFF after a
    // shorter key. False when no key is set.
    bool CipherKey(uint8_t out[kCipherKeyLength]) const;
    // Counts the keys set: what was deciphered with another key is stale.
    uint32_t Generation() const { return m_uGeneration; }

private:
    mutable CriticalSection m_csKey;
    uint8_t m_Key[kMaxDecryptKeyLength] = {};
    int32_t m_iLength = 0;  // 0: no key set
    std::atomic<uint32_t> m_uGeneration{0};
};

// The cipher key of a key of any length (the rule CipherKey applies).
void MakeCipherKey(const uint8_t *key, size_t length, uint8_t out[kCipherKeyLength]);

}  // namespace vireo
