#include "engine/stream/frame_cipher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <memory>

#include "engine/core/file_format.h"

namespace vireo {

namespace {

struct CipherContextFree {
    // Freeing also wipes the key schedule the context holds.
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Every enciphered payload starts with an H.264 start code: the right key gives it back.
constexpr uint8_t kStartCode[4] = {0x00, 0x00, 0x00, 0x01};

// Wipes a local copy of key material when it goes out of scope, on every path.
template <size_t N>
struct Wiped {
    uint8_t bytes[N] = {};
    Wiped() = default;
    Wiped(const Wiped &) = delete;
    Wiped &operator=(const Wiped &) = delete;
    ~Wiped() { OPENSSL_cleanse(bytes, N); }
};

}  // namespace

bool AesEncryptBlock(const uint8_t key[kCipherKeyLength], const uint8_t in[kCipherBlockSize],
                     uint8_t out[kCipherBlockSize]) {
    // A context per block: nothing of the key outlives the call.
    CipherContext ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return false;
    int written = 0;
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    return EVP_EncryptUpdate(ctx.get(), out, &written, in, static_cast<int>(kCipherBlockSize)) == 1 &&
           written == static_cast<int>(kCipherBlockSize);
}

bool FrameKeystream(const uint8_t cipherKey[kCipherKeyLength], uint32_t frameNumber, uint8_t out[kCipherBlockSize]) {
    uint8_t counter[kCipherBlockSize] = {};
    PutLe32(counter, frameNumber);
    return AesEncryptBlock(cipherKey, counter, out);
}

void ApplyKeystream(uint8_t *payload, size_t length, const uint8_t block[kCipherBlockSize]) {
    const size_t n = std::min(length, kEncipheredBytes);
    for (size_t i = 0; i < n; ++i) payload[i] ^= block[i % kCipherBlockSize];
}

int DecipherFrame(uint8_t *frame, int64_t length, int headerMode, int decoderIndex, const CLS_DecryptKey &key) {
    if (!DecoderIndexDeciphers(decoderIndex)) return kDecryptNotEnciphered;
    if (!frame || length <= 0) return kDecryptBadFrame;
    // Compact frame headers have no flags: such frames are never enciphered.
    if (IsCompactMode(headerMode)) return kDecryptNotEnciphered;
    if (length < static_cast<int64_t>(kFrameHeaderSize)) return kDecryptBadFrame;
    if (!IsEnciphered(frame[30])) return kDecryptNotEnciphered;
    Wiped<kCipherKeyLength> cipherKey;
    if (!key.CipherKey(cipherKey.bytes)) return kDecryptNoKey;
    uint8_t *payload = frame + kFrameHeaderSize;
    const size_t payloadLength = static_cast<size_t>(length) - kFrameHeaderSize;
    if (payloadLength < sizeof kStartCode) return kDecryptBadFrame;
    Wiped<kCipherBlockSize> block;
    if (!FrameKeystream(cipherKey.bytes, Le32(frame + 12), block.bytes)) return kDecryptBadFrame;
    for (size_t i = 0; i < sizeof kStartCode; ++i) {
        if ((payload[i] ^ block.bytes[i]) != kStartCode[i]) return kDecryptKeyWrong;
    }
    ApplyKeystream(payload, payloadLength, block.bytes);
    return kDecryptOk;
}

}  // namespace vireo
