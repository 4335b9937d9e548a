// Deciphering frames of any shape: a key and a frame record from the input, the
// record flagged enciphered or not, its length honest or not. Half the time the
// payload is made to begin with the enciphered start code, so that the bytes
// past the check are deciphered as well; nothing beyond the given length may be
// touched.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/stream/decrypt_key.h"
#include "engine/stream/frame_cipher.h"

using namespace vireo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const uint8_t knobs = data[0];
    const size_t keyLength = std::min<size_t>(data[1] % 80, size - 2);
    CLS_DecryptKey key;
    key.Set(data + 2, static_cast<int32_t>(keyLength));
    const uint8_t *rest = data + 2 + keyLength;
    const size_t length = size - 2 - keyLength;

    // The frame in a buffer of its own size with a guard behind it.
    std::vector<uint8_t> frame(rest, rest + length);
    frame.resize(length + 64, 0xA5);
    if (length > 30 && (knobs & 1)) frame[30] = static_cast<uint8_t>((frame[30] & ~3) | 2);
    uint8_t cipherKey[kCipherKeyLength];
    uint8_t block[kCipherBlockSize];
    if ((knobs & 2) && length >= kFrameHeaderSize + 4 && key.CipherKey(cipherKey) &&
        FrameKeystream(cipherKey, Le32(frame.data() + 12), block)) {
        const uint8_t start[4] = {0, 0, 0, 1};
        for (int i = 0; i < 4; ++i) frame[kFrameHeaderSize + i] = start[i] ^ block[i];
    }
    const int modes[] = {21, 22, 11, 31};
    const int64_t declared = (knobs & 4) ? static_cast<int64_t>(length) : static_cast<int64_t>(length) - (knobs >> 4);
    DecipherFrame(frame.data(), declared, modes[(knobs >> 3) & 3], (knobs & 0x40) ? 3 : 0, key);
    for (size_t i = length; i < frame.size(); ++i) {
        if (frame[i] != 0xA5) __builtin_trap();
    }
    return 0;
}
