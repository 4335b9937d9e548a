/*
 * Builds MPEG-2 program-stream packs in memory, one for each PackVideo or PackAudio call. Both
 * calls clear the caller's vector and then append in stream order: the pack header, for a key
 * picture the system header and stream map, and last the PES packets with the data. The helpers
 * append at the end of that vector, so the order of calls is the order of bytes. The one member,
 * the mux rate, is set at construction and then just read, so one packer can serve both streams.
 */
#include "plugins/muxel/ps_packer.h"

#include <algorithm>

namespace muxel {

namespace {

constexpr uint64_t kTimeMask = (uint64_t{1} << 33) - 1;

void StartCode(uint8_t id, std::vector<uint8_t> *out) {
    out->insert(out->end(), {0x00, 0x00, 0x01, id});
}

void Put16(uint16_t v, std::vector<uint8_t> *out) {
    out->push_back(static_cast<uint8_t>(v >> 8));
    out->push_back(static_cast<uint8_t>(v));
}

// The 5-byte PTS field with its '0010' prefix and marker bits.
void PutPts(uint64_t pts, std::vector<uint8_t> *out) {
    // Drops bits above 33, so a running clock wraps round instead of spilling into the prefix.
    pts &= kTimeMask;
    // Bits 32 to 30 go above the marker bit. A PTS of 90000 comes out as 21 00 05 BF 21.
    out->push_back(static_cast<uint8_t>(0x21 | ((pts >> 29) & 0x0E)));
    out->push_back(static_cast<uint8_t>(pts >> 22));
    out->push_back(static_cast<uint8_t>(((pts >> 14) & 0xFE) | 1));
    out->push_back(static_cast<uint8_t>(pts >> 7));
    out->push_back(static_cast<uint8_t>(((pts << 1) & 0xFE) | 1));
}

}  // namespace

// Bytes enter at the top of the register, high bit first. With no input the start value comes back
// unchanged.
uint32_t Crc32Mpeg(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= static_cast<uint32_t>(data[i]) << 24;
        for (int bit = 0; bit < 8; ++bit) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Rounds up, so the declared rate is not below the one asked for: 100001 bytes per second gives
// 2001 units. The clamp keeps zero out and the value within its 22-bit field.
ProgramStreamPacker::ProgramStreamPacker(uint32_t muxRate)
    : muxRate50_(std::clamp<uint32_t>((muxRate + 49) / 50, 1, (1u << 22) - 1)) {}

void ProgramStreamPacker::PackHeader(uint64_t scr, std::vector<uint8_t> *out) const {
    scr &= kTimeMask;
    StartCode(0xBA, out);
    // '01', SCR base with its three markers, 9-bit extension 0, marker.
    out->push_back(static_cast<uint8_t>(0x44 | ((scr >> 27) & 0x38) | ((scr >> 28) & 0x03)));
    out->push_back(static_cast<uint8_t>(scr >> 20));
    out->push_back(static_cast<uint8_t>(((scr >> 12) & 0xF8) | 0x04 | ((scr >> 13) & 0x03)));
    out->push_back(static_cast<uint8_t>(scr >> 5));
    out->push_back(static_cast<uint8_t>(((scr << 3) & 0xF8) | 0x04));
    out->push_back(0x01);
    // program_mux_rate, two markers; no stuffing.
    out->push_back(static_cast<uint8_t>(muxRate50_ >> 14));
    out->push_back(static_cast<uint8_t>(muxRate50_ >> 6));
    out->push_back(static_cast<uint8_t>(((muxRate50_ << 2) & 0xFC) | 0x03));
    out->push_back(0xF8);
}

void ProgramStreamPacker::SystemHeader(std::vector<uint8_t> *out) const {
    StartCode(0xBB, out);
    Put16(6 + 2 * 3, out);
    // The same 22 bits as in the pack header, but shifted one place because a marker bit comes
    // first here.
    out->push_back(static_cast<uint8_t>(0x80 | (muxRate50_ >> 15)));
    out->push_back(static_cast<uint8_t>(muxRate50_ >> 7));
    out->push_back(static_cast<uint8_t>(((muxRate50_ << 1) & 0xFE) | 0x01));
    out->push_back(0x04);  // audio bound 1, not fixed, not constrained
    out->push_back(0xE1);  // audio and video locked, marker, video bound 1
    out->push_back(0x7F);  // no packet rate restriction, reserved bits
    // P-STD buffers: video in units of 1024 bytes (232 KB), audio of 128 (4 KB).
    out->insert(out->end(), {kVideoStreamId, 0xC0 | 0x20 | (232 >> 8), 232 & 0xFF});
    out->insert(out->end(), {kAudioStreamId, 0xC0 | (32 >> 8), 32 & 0xFF});
}

void ProgramStreamPacker::StreamMap(std::vector<uint8_t> *out) {
    // An index rather than a pointer, because the appends below may move the vector's storage.
    const size_t start = out->size();
    StartCode(0xBC, out);
    // Counts what follows the length field, the CRC's 4 bytes included: 18.
    Put16(2 + 2 + 2 + 2 * 4 + 4, out);
    out->push_back(0xE0);  // current, version 0
    out->push_back(0xFF);  // reserved, marker
    Put16(0, out);         // no program descriptors
    Put16(2 * 4, out);
    out->insert(out->end(), {kStreamTypeH264, kVideoStreamId, 0x00, 0x00});
    out->insert(out->end(), {kStreamTypeMpegAudio, kAudioStreamId, 0x00, 0x00});
    const uint32_t crc = Crc32Mpeg(out->data() + start, out->size() - start);
    Put16(static_cast<uint16_t>(crc >> 16), out);
    Put16(static_cast<uint16_t>(crc), out);
}

void ProgramStreamPacker::Pes(uint8_t streamId, const uint8_t *data, size_t size, uint64_t pts,
                              std::vector<uint8_t> *out) {
    bool first = true;
    size_t at = 0;
    // Runs at least once, so empty data still yields one packet with a PTS.
    do {
        const size_t header = first ? 3 + 5 : 3;
        // 100000 bytes split into 65527 after the 8-byte header and 34473 after the 3-byte one.
        const size_t n = std::min(size - at, kMaxPesPacket - header);
        StartCode(streamId, out);
        Put16(static_cast<uint16_t>(header + n), out);
        // The first packet starts the access unit (aligned) and carries its PTS.
        out->push_back(first ? 0x84 : 0x80);
        out->push_back(first ? 0x80 : 0x00);
        out->push_back(first ? 5 : 0);
        if (first) PutPts(pts, out);
        out->insert(out->end(), data + at, data + at + n);
        at += n;
        first = false;
    } while (at < size);
}

void ProgramStreamPacker::PackVideo(const uint8_t *data, size_t size, uint64_t pts, bool key,
                                    std::vector<uint8_t> *out) const {
    out->clear();
    // An early PTS gets clock 0, since the unsigned subtraction would wrap to a huge time.
    PackHeader(pts >= kScrLead ? pts - kScrLead : 0, out);
    if (key) {
        SystemHeader(out);
        StreamMap(out);
    }
    Pes(kVideoStreamId, data, size, pts, out);
}

void ProgramStreamPacker::PackAudio(const uint8_t *data, size_t size, uint64_t pts, std::vector<uint8_t> *out) const {
    out->clear();
    PackHeader(pts >= kScrLead ? pts - kScrLead : 0, out);
    Pes(kAudioStreamId, data, size, pts, out);
}

}  // namespace muxel
