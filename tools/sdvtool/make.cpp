// sdvtool make: wraps an H.264 Annex B stream (or, for Header Mode 11, an MPEG-4
// Part 2 stream) into a recording, one frame record per picture, with optional
// audio and an optional mark trailer.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <openssl/crypto.h>
#include "engine/core/file_format.h"
#include "engine/stream/frame_cipher.h"
#include "engine/stream/user_data.h"
#include "platform/file.h"
#include "tools/sdvtool/audio_blocks.h"
#include "tools/sdvtool/commands.h"
#include "tools/sdvtool/key_option.h"

namespace sdvtool {

using namespace vireo;

namespace {

// One NAL unit as a half-open byte range of the stream, with the type taken from its header byte.
struct Unit {
    size_t begin, end;  // start code included
    int type;
};

// Splits a byte stream at its start codes (00 00 01, with any leading zeros
// kept with the unit that follows).
std::vector<Unit> SplitNalUnits(const std::vector<uint8_t> &s) {
    std::vector<size_t> starts;  // index of the first byte of each start code
    // Written as i + 2 < size so that a stream of fewer than three bytes does not underflow the
    // unsigned bound.
    for (size_t i = 0; i + 2 < s.size(); ++i) {
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
            // Steps back over zeros in front of the start code. For 00 00 00 01 the match is at
            // the second byte and b moves back to the first, so the four-byte form stays whole.
            size_t b = i;
            while (b > 0 && s[b - 1] == 0 && (starts.empty() || b - 1 > starts.back() + 2)) --b;
            starts.push_back(b);
            i += 2;
        }
    }
    std::vector<Unit> units;
    for (size_t k = 0; k < starts.size(); ++k) {
        // A unit ends where the next one begins, the last one at the end of the stream. Bytes
        // before the first start code belong to no unit.
        size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] : s.size();
        size_t hdr = b;
        while (hdr < e && s[hdr] == 0) ++hdr;
        ++hdr;  // the 01
        // A start code with nothing behind it has no header byte to read and is dropped.
        if (hdr >= e) continue;
        // The low five bits of the header byte are the type: 0x65 gives 5, an IDR slice, and 0x67
        // gives 7, a sequence parameter set.
        units.push_back({b, e, s[hdr] & 0x1F});
    }
    return units;
}

// Coded slices of non-IDR (1) and IDR (5) pictures. Data partitions, types 2 to 4, do not count as
// slices here.
bool IsSlice(int type) {
    return type == 1 || type == 5;
}

// A new access unit starts at a non-VCL unit that may only precede a picture, or
// at a slice whose first_mb_in_slice is 0 (its first Exp-Golomb bit is 1).
bool StartsAccessUnit(const std::vector<uint8_t> &s, const Unit &u) {
    if (u.type == 9 || u.type == 7 || u.type == 8 || u.type == 6 || (u.type >= 14 && u.type <= 18)) return true;
    if (!IsSlice(u.type)) return false;
    size_t hdr = u.begin;
    while (hdr < u.end && s[hdr] == 0) ++hdr;
    hdr += 2;  // 01 and the NAL header byte
    // A byte such as 0x88 has its top bit set, which codes the value 0: the slice begins a
    // picture. 0x40 starts with the bits 010, which code 1, so that slice continues one. A unit
    // cut off before this byte starts nothing.
    return hdr < u.end && (s[hdr] & 0x80) != 0;
}

// MPEG-4 Part 2: one frame per picture (00 00 01 B6); the headers in front of a
// picture (sequence, object, layer, group) go with it.
std::vector<std::pair<size_t, size_t>> SplitMpeg4Pictures(const std::vector<uint8_t> &s, std::vector<bool> *key) {
    std::vector<std::pair<size_t, size_t>> frames;
    // Starts at 0, so bytes in front of the first start code go into the first frame. frames and
    // key grow together, one entry per picture.
    size_t begin = 0;
    bool hasPicture = false;
    bool pictureKey = false;
    for (size_t i = 0; i + 3 < s.size(); ++i) {
        if (s[i] != 0 || s[i + 1] != 0 || s[i + 2] != 1) continue;
        const uint8_t code = s[i + 3];
        const bool picture = code == 0xB6;
        const bool header = code <= 0x2F || code == 0xB0 || code == 0xB3 || code == 0xB5;
        // A frame is closed only once it holds a picture, so headers gather in front of the
        // picture they introduce. For the codes B0, B5, 20, B6, B6 the first frame runs from B0 up
        // to the second B6.
        if (hasPicture && (picture || header)) {
            frames.emplace_back(begin, i);
            key->push_back(pictureKey);
            begin = i;
            hasPicture = false;
        }
        if (picture) {
            hasPicture = true;
            // The top two bits of the byte after B6 give the coding type: 0x10 yields 0, a key
            // picture, and 0x56 yields 1, a predicted one. A picture code at the very end of the
            // data counts as not key.
            pictureKey = i + 4 < s.size() && (s[i + 4] >> 6) == 0;  // vop_coding_type I
        }
        // Together with the loop's own increment this moves past the four bytes of the start code.
        i += 3;
    }
    // The last picture has no successor to close it. Headers at the end with no picture behind
    // them are left out.
    if (hasPicture) {
        frames.emplace_back(begin, s.size());
        key->push_back(pictureKey);
    }
    return frames;
}

// The compact frame header of Header Mode 11.
void WriteCompactHeader(uint8_t *h, uint32_t number, uint32_t length, bool key) {
    // Cleared first, so bytes not set below are zero; the setters must follow or their fields
    // would be lost. length includes this header, as the caller adds it.
    std::memset(h, 0, kCompactHeaderSize);
    h[2] = 0x80;
    SetFrameNumber(h, 11, number);
    SetFrameLength(h, 11, length);
    h[8] = key ? 0 : 4;
}

// The targets file: one line per target, "FRAME ID LEFT TOP RIGHT BOTTOM [DIRECTION]",
// FRAME counted from 1; a line with the frame alone marks a frame without targets.
// '#' starts a comment.
bool ReadTargets(const std::string &path, std::map<uint32_t, std::vector<TargetBox>> *out, std::string *error) {
    std::ifstream in(path);
    if (!in) {
        *error = "cannot open " + path;
        return false;
    }
    std::string line;
    for (int lineNo = 1; std::getline(in, line); ++lineNo) {
        // Without a '#', find returns npos and substr keeps the whole line.
        line = line.substr(0, line.find('#'));
        std::istringstream fields(line);
        std::vector<long long> v;
        long long x;
        while (fields >> x) v.push_back(x);
        // Reading stops either at the end of the line or at something that is no number; only the
        // first sets eof. "12 x" therefore leaves 12 in v but is refused below.
        const bool clean = fields.eof();
        if (v.empty() && clean) continue;
        // Returns false after filling in the message, so that a check can report the line and
        // leave in one statement.
        const auto bad = [&](const char *why) {
            *error = path + ":" + std::to_string(lineNo) + ": " + why;
            return false;
        };
        if (!clean || (v.size() != 1 && v.size() != 6 && v.size() != 7))
            return bad("expected FRAME [ID LEFT TOP RIGHT BOTTOM [DIRECTION]]");
        if (v[0] < 1 || v[0] > 0xFFFFFFFFLL) return bad("frame out of range");
        // The lookup creates the entry, so a line with the frame alone leaves an empty list, which
        // CmdMake turns into a targets item with no targets. Further lines for the same frame add
        // to its list.
        std::vector<TargetBox> &frame = (*out)[static_cast<uint32_t>(v[0])];
        if (v.size() == 1) continue;
        // Starts at 2 because the frame and the id, the first two fields, have 32-bit ranges and
        // their own checks.
        for (size_t i = 2; i < v.size(); ++i)
            if (v[i] < 0 || v[i] > 0xFFFF) return bad("coordinates and direction are 0 to 65535");
        if (v[1] < 0 || v[1] > 0xFFFFFFFFLL) return bad("id out of range");
        // Checked before adding, so the list stops at the limit.
        if (frame.size() == kVcaMaxTargets) return bad("more than 16 targets in one frame");
        TargetBox t;
        t.id = static_cast<uint32_t>(v[1]);
        t.left = static_cast<uint16_t>(v[2]);
        t.top = static_cast<uint16_t>(v[3]);
        t.right = static_cast<uint16_t>(v[4]);
        t.bottom = static_cast<uint16_t>(v[5]);
        t.direction = static_cast<uint16_t>(v.size() == 7 ? v[6] : 0);
        frame.push_back(t);
    }
    return true;
}

bool ParseSize(const char *text, int *w, int *h) {
    return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0;
}

// Returns the exit code for wrong usage, so that callers can write return Usage().
int Usage() {
    std::fprintf(stderr,
                 "usage: sdvtool make IN.264 -o OUT.sdv --size WxH [--fps N] [--start N] [--mode N]\n"
                 "                    [--time 'YYYY-MM-DD HH:MM:SS'] [--title TEXT] [--mark N]...\n"
                 "                    [--audio IN.wav --codec N]   (16-bit mono 8000 Hz; codec 1-7, 21, 35-39)\n"
                 "                    [--key-file FILE | --key PASS]   encipher the frames under the key\n"
                 "                    [--targets FILE]   (VCA targets as user data: lines of\n"
                 "                                        FRAME ID LEFT TOP RIGHT BOTTOM [DIRECTION])\n"
                 "                    [--clock T]        (a user-data time in every frame: T + seconds played)\n"
                 "  --mode 11 takes an MPEG-4 Part 2 stream (compact frame headers, no audio).\n"
                 "%s",
                 kKeyOptionUsage);
    return 2;
}

}  // namespace

// Checks options and reads inputs before the output is created, so that bad arguments leave an
// existing output file alone. The stream is then cut into pictures, and the file header, one
// record per picture and the optional mark trailer are written in that order. Returns 2 for wrong
// usage and 1 for failed input, output or encoding.
int CmdMake(int argc, char **argv) {
    std::string in, out, wav, targetsPath, title = "S MULTI-MEDIA STREAM (H.264)";
    // A codec of -1, like a clock of -1 below, means the option was not given.
    int fps = 25, mode = 21, width = 0, height = 0, codec = -1;
    long long start = 1;
    long long clock = -1;
    std::set<uint32_t> marks;
    std::tm when{};
    time_t now = time(nullptr);
    // The start time defaults to the present moment in UTC; --time replaces it, and its fields are
    // stored as typed, without a time zone conversion.
    gmtime_r(&now, &when);
    KeyOption keyOption;
    for (int i = 0; i < argc; ++i) {
        // Fresh for each argument, because Parse counts a key as given only if the error string is
        // still empty.
        std::string keyError;
        if (keyOption.Parse(argc, argv, &i, &keyError)) {
            if (keyError.empty()) continue;
            std::fprintf(stderr, "sdvtool make: %s\n", keyError.c_str());
            return 2;
        }
        const std::string a = argv[i];
        // An option at the very end without its value fails its own branch and ends in the usage
        // message, since the input branch does not take names starting with '-'.
        const bool hasValue = i + 1 < argc;
        if (a == "-o" && hasValue)
            out = argv[++i];
        else if (a == "--fps" && hasValue)
            fps = std::atoi(argv[++i]);
        else if (a == "--start" && hasValue)
            start = std::atoll(argv[++i]);
        else if (a == "--mode" && hasValue)
            mode = std::atoi(argv[++i]);
        else if (a == "--title" && hasValue)
            title = argv[++i];
        else if (a == "--audio" && hasValue)
            wav = argv[++i];
        else if (a == "--targets" && hasValue)
            targetsPath = argv[++i];
        else if (a == "--clock" && hasValue)
            clock = std::atoll(argv[++i]);
        else if (a == "--codec" && hasValue)
            codec = std::atoi(argv[++i]);
        else if (a == "--mark" && hasValue)
            marks.insert(static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10)));
        else if (a == "--size" && hasValue) {
            if (!ParseSize(argv[++i], &width, &height)) return Usage();
        } else if (a == "--time" && hasValue) {
            std::tm t{};
            if (!strptime(argv[++i], "%Y-%m-%d %H:%M:%S", &t)) return Usage();
            when = t;
        } else if (in.empty() && a[0] != '-')
            in = a;
        else
            return Usage();
    }
    // Testing width is enough to see that --size was given, as ParseSize accepts only two positive
    // numbers. A rate of 0 is allowed and stored as such, while timing then uses 25.
    if (in.empty() || out.empty() || width == 0 || fps < 0 || fps > 30 || start < 1 || start > 0xFFFFFFFFLL)
        return Usage();
    // --audio and --codec must come together or not at all, and compact frames take neither.
    if (wav.empty() != (codec < 0) || (!wav.empty() && IsCompactMode(mode))) return Usage();
    const bool userData = !targetsPath.empty() || clock >= 0;
    // User data needs the full frame record, so it is refused for compact modes; the clock must
    // fit the 32-bit time field.
    if (clock > 0xFFFFFFFFLL || (userData && IsCompactMode(mode))) return Usage();
    std::map<uint32_t, std::vector<TargetBox>> targets;
    if (!targetsPath.empty()) {
        std::string error;
        if (!ReadTargets(targetsPath, &targets, &error)) {
            std::fprintf(stderr, "sdvtool make: %s\n", error.c_str());
            return 1;
        }
    }
    AudioBlocks audio;
    if (!wav.empty()) {
        std::vector<int16_t> samples;
        std::string error;
        if (!ReadWav(wav, &samples, &error) || !audio.Init(codec, std::move(samples), &error)) {
            std::fprintf(stderr, "sdvtool make: %s\n", error.c_str());
            return 1;
        }
    }

    SharedFile src;
    if (!src.Open(in)) {
        std::fprintf(stderr, "sdvtool make: cannot open %s\n", in.c_str());
        return 1;
    }
    // The size is clamped at 0 first, since a negative one would turn into an enormous unsigned
    // length.
    std::vector<uint8_t> stream(static_cast<size_t>(std::max<int64_t>(src.Size(), 0)));
    if (src.ReadAt(0, stream.data(), stream.size()) != static_cast<int64_t>(stream.size())) {
        std::fprintf(stderr, "sdvtool make: cannot read %s\n", in.c_str());
        return 1;
    }
    // Pictures as byte ranges of the stream, with their key flags.
    std::vector<std::pair<size_t, size_t>> pictures;
    // Has the same index as pictures. firstSlices does too, but it is filled only for H.264, the
    // one case that can carry user data.
    std::vector<bool> keys;
    std::vector<size_t> firstSlices;  // where a user-data unit goes: before the picture's first slice
    if (IsCompactMode(mode)) {
        pictures = SplitMpeg4Pictures(stream, &keys);
    } else {
        const std::vector<Unit> units = SplitNalUnits(stream);
        // Access units as [first unit, last unit) ranges.
        std::vector<std::pair<size_t, size_t>> aus;
        bool auHasSlice = false;
        for (size_t k = 0; k < units.size(); ++k) {
            // A boundary is accepted only once the open access unit has a slice, so parameter sets
            // stay with the picture that follows them. Unit types 9, 7, 8, 5, 9, 1 give two access
            // units: the first four units and the last two.
            if (aus.empty() || (auHasSlice && StartsAccessUnit(stream, units[k]))) {
                aus.emplace_back(k, k);
                auHasSlice = false;
            }
            aus.back().second = k + 1;
            auHasSlice |= IsSlice(units[k].type);
        }
        for (const auto &au : aus) {
            bool key = false;
            size_t firstSlice = units[au.first].begin;
            // Walking backwards leaves firstSlice at the earliest slice. One IDR slice makes the
            // picture a key picture. Without a slice, the position stays at the start of the
            // access unit.
            for (size_t k = au.second; k-- > au.first;) {
                key |= units[k].type == 5;
                if (IsSlice(units[k].type)) firstSlice = units[k].begin;
            }
            firstSlices.push_back(firstSlice);
            pictures.emplace_back(units[au.first].begin, units[au.second - 1].end);
            keys.push_back(key);
        }
    }

    FileHeader h;
    h.frameRate = static_cast<uint16_t>(fps);
    h.width = static_cast<uint16_t>(width);
    h.height = static_cast<uint16_t>(height);
    h.headerMode = static_cast<uint16_t>(mode);
    h.audioFlag = wav.empty() ? 0 : 1;
    // std::tm counts years from 1900 and months from 0, so both are shifted to calendar values.
    const int t[6] = {when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec};
    for (int i = 0; i < 6; ++i) h.startTime[i] = static_cast<uint16_t>(t[i]);
    h.reserved22 = 255;
    std::memset(h.idText, 0, sizeof h.idText);
    // A long title is cut one byte short of the field, which leaves a terminating zero from the
    // memset above.
    std::memcpy(h.idText, title.data(), std::min(title.size(), sizeof h.idText - 1));
    h.extendedFrameCount = -1;
    std::memset(h.reserved64, 0xFF, sizeof h.reserved64);
    h.extendedCountMarker = -1;
    h.audioChannels = 1;
    h.audioBits = 16;
    h.audioSampleRate = 8000;
    // The count is known here because the whole stream was split first, so the header need not be
    // rewritten after the frames.
    h.frameCount = static_cast<uint32_t>(pictures.size());
    // Tested before the output is created, so an impossible combination of key, mode and title
    // leaves no file behind.
    if (keyOption.Given() && !DecoderIndexDeciphers(DecoderIndexFor(mode, h.idText))) {
        std::fprintf(stderr, "sdvtool make: frames of Header Mode %d with this title are never enciphered\n", mode);
        return 2;
    }
    // Wiped on every way out.
    struct CipherKey {
        uint8_t bytes[kCipherKeyLength] = {};
        ~CipherKey() { OPENSSL_cleanse(bytes, sizeof bytes); }
    } cipherKey;
    if (keyOption.Given())
        MakeCipherKey(reinterpret_cast<const uint8_t *>(keyOption.Key().data()), keyOption.Key().size(),
                      cipherKey.bytes);

    SharedFile dst;
    if (!dst.Open(out, SharedFile::Mode::Create)) {
        std::fprintf(stderr, "sdvtool make: cannot create %s\n", out.c_str());
        return 1;
    }
    uint8_t head[kFileHeaderSize];
    WriteFileHeader(h, head);
    bool ok = dst.Write(head, sizeof head) == sizeof head;
    std::vector<std::pair<uint32_t, uint32_t>> markOffsets;  // frame number, offset
    // The timing divisor; a declared rate of 0 would otherwise divide by zero.
    const int period = fps > 0 ? fps : 25;
    // Testing ok here ends the loop after a short write, also on the paths that leave an iteration
    // through continue.
    for (size_t i = 0; i < pictures.size() && ok; ++i) {
        const size_t begin = pictures[i].first;
        size_t videoLength = pictures[i].second - begin;
        const bool key = keys[i];
        // With --start 101 the third picture, i = 2, gets number 103. --mark values are compared
        // with these numbers.
        const uint32_t number = static_cast<uint32_t>(start + static_cast<long long>(i));
        if (IsCompactMode(mode)) {
            // The frame length, header included, must fit 16 bits in a compact header.
            if (videoLength + kCompactHeaderSize > 0xFFFF) {
                std::fprintf(stderr, "sdvtool make: picture %zu is too large for a compact frame\n", i);
                ok = false;
                break;
            }
            uint8_t ch[kCompactHeaderSize];
            WriteCompactHeader(ch, number, static_cast<uint32_t>(kCompactHeaderSize + videoLength), key);
            // The offset is taken before the header is written, so the mark points at the first
            // byte of the frame.
            if (marks.count(number)) markOffsets.emplace_back(number, static_cast<uint32_t>(dst.Tell()));
            ok = dst.Write(ch, sizeof ch) == sizeof ch &&
                 dst.Write(stream.data() + begin, videoLength) == static_cast<int64_t>(videoLength);
            continue;
        }
        std::vector<uint8_t> unit;
        if (userData) {
            std::vector<UserDataItem> items;
            // Whole seconds played are added to the clock: at 25 fps and a clock of 1000, picture
            // 60 gets 1000 + 60 / 25 = 1002.
            if (clock >= 0)
                items.push_back(TimeItem(static_cast<uint32_t>(clock + static_cast<long long>(i) / period)));
            // Targets are looked up by position counted from 1, not by frame number, so --start
            // does not shift them.
            const auto found = targets.find(static_cast<uint32_t>(i + 1));
            if (found != targets.end()) items.push_back(TargetsItem(found->second));
            if (!items.empty()) unit = BuildUserDataUnit(items);
        }
        if (videoLength + unit.size() + kFrameHeaderSize > kMaxFrameLength) {
            std::fprintf(stderr, "sdvtool make: access unit %zu is too large for a frame record\n", i);
            ok = false;
            break;
        }
        // An enciphered frame's payload, deciphered, must begin with a four-byte
        // start code, the check of the key: other leading zeros are dropped, one
        // is added to a three-byte start code.
        std::vector<uint8_t> payload;
        if (keyOption.Given()) {
            // Moves to the 01 of the first start code. The payload then begins with a fixed 00 00
            // 00 01 and continues with the stream from the byte after that 01; the min below keeps
            // the range valid if the picture holds nothing but zeros.
            size_t at = begin;
            while (at < pictures[i].second && stream[at] == 0) ++at;
            payload = {0, 0, 0, 1};
            payload.insert(payload.end(), stream.begin() + static_cast<long>(std::min(at + 1, pictures[i].second)),
                           stream.begin() + static_cast<long>(pictures[i].second));
            // The user-data unit goes before the first slice here too; the
            // payload's index of stream byte j is j - at + 3.
            if (!unit.empty())
                payload.insert(payload.begin() + static_cast<long>(firstSlices[i] - at + 3), unit.begin(), unit.end());
            // Recomputed because the rewritten start code may differ in length from the original.
            // The user-data unit is taken out again since the header fields below add it for both
            // the plain and the enciphered path.
            videoLength = payload.size() - unit.size();
        }
        FrameHeader fh;
        // A mode for which the lookup yields a negative value gets the fallback word.
        fh.sync = static_cast<uint32_t>(SyncWordForMode(mode) < 0 ? 0x02000000 : SyncWordForMode(mode));
        // The length is built in steps: header and video here, then the user-data unit, then the
        // audio blocks. It must be complete before WriteFrameHeader is called.
        fh.frameLength = static_cast<uint32_t>(kFrameHeaderSize + videoLength);
        fh.frameType = key ? 0 : 1;
        fh.frameNumber = number;
        // Multiplying before dividing keeps rounding from adding up: at 30 fps the stamps run 0,
        // 33, 66, 100 ms.
        fh.timestamp = static_cast<uint32_t>(i * 1000 / static_cast<size_t>(period));
        fh.frameLength += static_cast<uint32_t>(unit.size());
        fh.videoLength = static_cast<uint32_t>(videoLength + unit.size());
        // The audio of a frame: the blocks that begin before the next frame does.
        std::vector<uint8_t> blocks;
        int blockCount = 0;
        if (!wav.empty()) {
            std::string error;
            // The end is computed from the start of the recording and not summed per frame, so
            // audio does not drift: at 30 fps the limits are 266, 533 and 800 samples, at 25 fps
            // 320 and 640.
            const int64_t endSample = static_cast<int64_t>(i + 1) * 8000 / period;
            if (!audio.TakeUntil(endSample, &blocks, &blockCount, &error) || blockCount > 30) {
                std::fprintf(stderr, "sdvtool make: %s\n",
                             blockCount > 30 ? "too much audio per frame: raise --fps" : error.c_str());
                ok = false;
                break;
            }
            // A frame in which no block begins gets zero for count, size and codec alike.
            fh.audioBlocks = static_cast<uint8_t>(blockCount);
            fh.audioBlockSize = static_cast<uint16_t>(blockCount ? audio.BlockSize() : 0);
            fh.audioCodec = static_cast<uint8_t>(blockCount ? audio.Codec() : 0);
            fh.frameLength += static_cast<uint32_t>(blocks.size());
        }
        if (marks.count(fh.frameNumber)) markOffsets.emplace_back(fh.frameNumber, static_cast<uint32_t>(dst.Tell()));
        uint8_t fhb[kFrameHeaderSize];
        if (keyOption.Given()) {
            // Set before the header is serialized. The header itself goes out unenciphered, since
            // only payload passes through the keystream.
            fh.flags = 2;
            WriteFrameHeader(fh, fhb);
            // The audio is appended before the keystream is applied, so video, user data and audio
            // are enciphered as one run, starting at the first payload byte.
            payload.insert(payload.end(), blocks.begin(), blocks.end());
            uint8_t block[kCipherBlockSize];
            // The keystream depends on the key and the frame number, so deciphering needs the same
            // number that the header carries.
            if (!FrameKeystream(cipherKey.bytes, fh.frameNumber, block)) {
                std::fprintf(stderr, "sdvtool make: the cipher failed\n");
                ok = false;
                break;
            }
            ApplyKeystream(payload.data(), payload.size(), block);
            OPENSSL_cleanse(block, sizeof block);
            ok = dst.Write(fhb, sizeof fhb) == sizeof fhb &&
                 dst.Write(payload.data(), payload.size()) == static_cast<int64_t>(payload.size());
            continue;
        }
        WriteFrameHeader(fh, fhb);
        // The user-data unit is written between the two parts of the picture. With a 5000-byte
        // picture whose first slice begins 40 bytes in, 40 bytes go out, then the unit, then 4960.
        // Without a unit the first write takes the whole picture and the second is empty.
        const size_t before = unit.empty() ? videoLength : firstSlices[i] - begin;
        const size_t after = videoLength - before;
        ok = dst.Write(fhb, sizeof fhb) == sizeof fhb &&
             dst.Write(stream.data() + begin, before) == static_cast<int64_t>(before) &&
             (unit.empty() || dst.Write(unit.data(), unit.size()) == static_cast<int64_t>(unit.size())) &&
             dst.Write(stream.data() + begin + before, after) == static_cast<int64_t>(after) &&
             (blocks.empty() || dst.Write(blocks.data(), blocks.size()) == static_cast<int64_t>(blocks.size()));
    }
    if (ok && !marks.empty()) {
        constexpr uint32_t kEntrySize = 16;
        // A fixed part, 16 bytes per mark and 8 closing bytes: three marks take 48 + 8 bytes
        // beyond the fixed part. The block starts zeroed, so fields not set below are written as
        // 0.
        std::vector<uint8_t> block(kTrailerFixedSize + markOffsets.size() * kEntrySize + 8, 0);
        PutLe32(block.data(), kTrailerSync);
        PutLe32(block.data() + 32, static_cast<uint32_t>(markOffsets.size()));
        PutLe32(block.data() + 36, kEntrySize);
        for (size_t i = 0; i < markOffsets.size(); ++i) {
            uint8_t *e = block.data() + kTrailerFixedSize + i * kEntrySize;
            // An entry holds the frame's offset, then state 1, which sdvtool info shows as set.
            PutLe32(e + 4, markOffsets[i].second);
            PutLe32(e + 8, 1);
        }
        // The last eight bytes hold a marker and the length of the whole block, so a reader can
        // find the start of the trailer from the end of the file.
        PutLe32(block.data() + block.size() - 8, kTrailerTailMarker);
        PutLe32(block.data() + block.size() - 4, static_cast<uint32_t>(block.size()));
        ok = dst.Write(block.data(), block.size()) == static_cast<int64_t>(block.size());
        // A mark whose number matches no picture is reported but does not fail the command; the
        // trailer then holds just the marks that were found.
        if (markOffsets.size() != marks.size())
            std::fprintf(stderr, "sdvtool make: %zu of %zu marked frames exist\n", markOffsets.size(), marks.size());
    }
    // The file is closed and then deleted, so a failed run leaves no partial recording under the
    // output name.
    if (!ok) {
        dst.Close();
        std::remove(out.c_str());
        std::fprintf(stderr, "sdvtool make: writing %s failed\n", out.c_str());
        return 1;
    }
    std::printf("%s: %zu frames, %dx%d, %d fps, mode %d", out.c_str(), pictures.size(), width, height, fps, mode);
    if (keyOption.Given()) std::printf(", enciphered");
    if (!targets.empty()) std::printf(", targets in %zu frames", targets.size());
    if (!wav.empty())
        std::printf(", audio codec %d in %d-byte blocks%s", audio.Codec(), audio.BlockSize(),
                    audio.Done() ? "" : " (audio longer than the video was cut)");
    std::printf("\n");
    return 0;
}

}  // namespace sdvtool
