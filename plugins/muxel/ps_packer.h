// MPEG-2 program-stream packing (ISO/IEC 13818-1) of one H.264 video stream
// (stream id 0xE0) and one MPEG audio Layer III stream (0xC0): each coded picture
// or run of audio frames becomes one pack (pack header, PES packets with its PTS); a key
// picture's pack also carries the system header and the program stream map, so
// a reader may start at any key picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace muxel {

constexpr uint8_t kVideoStreamId = 0xE0;
constexpr uint8_t kAudioStreamId = 0xC0;
constexpr uint8_t kStreamTypeH264 = 0x1B;
// ISO/IEC 13818-3 audio: Layer III at the low sample rates. Every program-stream
// reader knows it, where G.711 (0x90) is a convention only some readers follow.
constexpr uint8_t kStreamTypeMpegAudio = 0x04;
// The PES length field is 16 bits: larger pictures go in several PES packets.
constexpr size_t kMaxPesPacket = 65535;

class ProgramStreamPacker {
public:
    // muxRate: the stream's bound in bytes per second (for the pack and system headers).
    explicit ProgramStreamPacker(uint32_t muxRate);

    // Replaces `out` with the pack. Times are in 90 kHz units (33 bits kept);
    // the system clock reference is taken `scrLead` units ahead of the PTS.
    void PackVideo(const uint8_t *data, size_t size, uint64_t pts, bool key, std::vector<uint8_t> *out) const;
    void PackAudio(const uint8_t *data, size_t size, uint64_t pts, std::vector<uint8_t> *out) const;

    static constexpr uint64_t kScrLead = 9000;  // 100 ms for the decoder's buffer

private:
    void PackHeader(uint64_t scr, std::vector<uint8_t> *out) const;
    void SystemHeader(std::vector<uint8_t> *out) const;
    static void StreamMap(std::vector<uint8_t> *out);
    static void Pes(uint8_t streamId, const uint8_t *data, size_t size, uint64_t pts, std::vector<uint8_t> *out);

    uint32_t muxRate50_;  // in units of 50 bytes per second, 22 bits
};

// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, no reflection, start ~0).
uint32_t Crc32Mpeg(const uint8_t *data, size_t size);

}  // namespace muxel
