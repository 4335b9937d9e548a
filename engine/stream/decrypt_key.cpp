/*
 * Stores one key under a lock, wiping the old bytes before each change, and hands it out either as
 * given or as the fixed 16-byte key that MakeCipherKey derives while the lock is held.
 */
#include "engine/stream/decrypt_key.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

namespace vireo {

CLS_DecryptKey::~CLS_DecryptKey() {
    OPENSSL_cleanse(m_Key, sizeof m_Key);
}

void CLS_DecryptKey::Set(const uint8_t *key, int32_t length) {
    ScopedLock g(m_csKey);
    // Clearing the key counts as a change too, so the counter moves on each call.
    ++m_uGeneration;
    OPENSSL_cleanse(m_Key, sizeof m_Key);
    if (!key || length <= 0) {
        m_iLength = 0;
        return;
    }
    m_iLength = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(length), kMaxDecryptKeyLength));
    std::memcpy(m_Key, key, static_cast<size_t>(m_iLength));
}

int CLS_DecryptKey::Get(uint8_t *buffer, int32_t size) const {
    ScopedLock g(m_csKey);
    if (size < m_iLength) return -2;
    if (m_iLength > 0) std::memcpy(buffer, m_Key, static_cast<size_t>(m_iLength));
    return 0;
}

bool CLS_DecryptKey::CipherKey(uint8_t out[kCipherKeyLength]) const {
    ScopedLock g(m_csKey);
    if (m_iLength <= 0) return false;
    MakeCipherKey(m_Key, static_cast<size_t>(m_iLength), out);
    return true;
}

void MakeCipherKey(const uint8_t *key, size_t length, uint8_t out[kCipherKeyLength]) {
    const size_t n = std::min(length, kCipherKeyLength);
    if (n > 0) std::memcpy(out, key, n);
    // A 5-byte key is copied to bytes 0 to 4 and followed by eleven 0xFF bytes.
    std::memset(out + n, 0xFF, kCipherKeyLength - n);
}

}  // namespace vireo
