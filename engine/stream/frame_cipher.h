// The frame cipher of recorders: the first 64 payload bytes of a flagged frame
// are XORed with one AES-128 block, the encryption of a counter block made from
// the frame number. Enciphering and deciphering are the same operation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/stream/decrypt_key.h"

namespace vireo {

// Results of deciphering a frame; they become the player's decryption state.
enum : int {
    kDecryptOk = 0,
    kDecryptBadFrame = -1,
    kDecryptNoKey = -2,
    kDecryptNotEnciphered = -3,
    kDecryptKeyWrong = -4,
};
constexpr size_t kCipherBlockSize = 16;
constexpr size_t kEncipheredBytes = 64;

// A frame in hand may be decoded and shown only in these states.
inline bool DecryptAllowsPlaying(int state) {
    return state == kDecryptOk || state == kDecryptNotEnciphered;
}
// Frames of the other decoders are never deciphered, whatever their flags say.
inline bool DecoderIndexDeciphers(int decoderIndex) {
    return decoderIndex == 0 || decoderIndex == 3;
}

// AES-128 encryption (FIPS-197) of one block. False when the library fails.
bool AesEncryptBlock(const uint8_t key[kCipherKeyLength], const uint8_t in[kCipherBlockSize],
                     uint8_t out[kCipherBlockSize]);
// The block a frame's payload is XORed with: the encryption of the frame number
// (32 bits, little-endian) followed by 12 zero bytes.
bool FrameKeystream(const uint8_t cipherKey[kCipherKeyLength], uint32_t frameNumber, uint8_t out[kCipherBlockSize]);
// XORs the enciphered part of a payload, its first min(64, length) bytes, with
// the block repeated.
void ApplyKeystream(uint8_t *payload, size_t length, const uint8_t block[kCipherBlockSize]);

// Deciphers one frame record (32-byte header and payload, `length` bytes in
// all) in place: kDecryptOk, or the reason it was left as it was. A payload
// shorter than 64 bytes is deciphered up to its end and no further; one too
// short to hold the start code the key is checked against is a bad frame.
int DecipherFrame(uint8_t *frame, int64_t length, int headerMode, int decoderIndex, const CLS_DecryptKey &key);

}  // namespace vireo
