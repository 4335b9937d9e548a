/*
 * Gives the converter tests an independent view of recordings and converted files. Recordings are
 * parsed here byte by byte, while containers are demuxed through libavformat and yield their
 * packets undecoded. Decoded pictures, times and sound come from the ffmpeg and ffprobe programs,
 * started through one shell helper that collects their output. Most failures show up as empty or
 * partial results rather than errors, so a caller has to check for emptiness before it compares
 * two results.
 */
#include "tests/converter/media_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

extern "C" {
#include <libavformat/avformat.h>
}

#include "engine/core/file_format.h"

namespace convtest {

using vireo::Le16;
using vireo::Le32;

// A single quote cannot be escaped inside single quotes, so each one closes the string, adds an
// escaped quote and reopens it: it's becomes 'it'\''s'.
std::string Quote(const std::string &s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Walks the frames from byte 88 by their own length fields. The first length that doesn't fit ends
// the walk, with no search for a later frame, and what was read so far is returned.
Recording ReadRecording(const std::string &path) {
    Recording r;
    std::ifstream in(path, std::ios::binary);
    const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 88) return r;
    r.frameRate = Le16(file.data());
    r.headerMode = Le16(file.data() + 6);
    size_t at = 88;
    while (at + 9 <= file.size()) {
        const uint8_t *p = file.data() + at;
        if (r.headerMode == 11) {
            // In this mode the length is big-endian and counts the 9 bytes before the picture
            // data, so anything below 9 is refused; this also keeps the walk moving forward.
            const size_t length = (p[5] << 8) | p[6];
            if (length < 9 || at + length > file.size()) break;
            r.video.emplace_back(p + 9, p + length);
            at += length;
            continue;
        }
        if (at + 32 > file.size()) break;
        const size_t length = Le32(p + 4), video = Le32(p + 20);
        if (length < 32 + video || at + length > file.size()) break;
        r.video.emplace_back(p + 32, p + 32 + video);
        const unsigned blocks = Le16(p + 24), size = Le16(p + 26);
        if (blocks) r.audioCodec = p[28];
        for (unsigned b = 0; b < blocks; ++b) {
            const uint8_t *block = p + 32 + video + b * size;
            // The payload drops each block's first four bytes so that it can be compared with
            // stored G.711 packets; audioBlocks keeps whole blocks for the decoder. Two blocks of
            // 164 bytes add 320 bytes here.
            r.audioPayload.insert(r.audioPayload.end(), block + 4, block + size);
            r.audioBlocks.emplace_back(p[28], Bytes(block, block + size));
        }
        at += length;
    }
    return r;
}

Media ReadMedia(const std::string &path) {
    Media m;
    AVFormatContext *raw = nullptr;
    if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return m;
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> ic(
        raw, [](AVFormatContext *c) { avformat_close_input(&c); });
    if (avformat_find_stream_info(ic.get(), nullptr) < 0) return m;
    m.opened = true;
    // An unknown duration is a negative value in libavformat and is reported as 0.
    m.duration = ic->duration > 0 ? static_cast<double>(ic->duration) / AV_TIME_BASE : 0;
    const int v = av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int a = av_find_best_stream(ic.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    auto describe = [&](int index, Stream *s) {
        if (index < 0) return;
        const AVCodecParameters *par = ic->streams[index]->codecpar;
        s->present = true;
        s->codec = avcodec_get_name(par->codec_id);
        s->sampleRate = par->sample_rate;
        // H.264 extradata beginning with 1 is an avcC record, which goes with length-prefixed
        // units; Annex B extradata begins with a zero byte.
        s->lengthPrefixed = par->codec_id == AV_CODEC_ID_H264 && par->extradata_size > 0 && par->extradata[0] == 1;
    };
    describe(v, &m.video);
    describe(a, &m.audio);
    AVPacket *pkt = av_packet_alloc();
    while (av_read_frame(ic.get(), pkt) >= 0) {
        // A missing stream has a negative index, which no packet carries, so its list stays empty.
        Stream *s = pkt->stream_index == v ? &m.video : pkt->stream_index == a ? &m.audio : nullptr;
        if (s) s->packets.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    return m;
}

std::vector<Bytes> NalUnits(const Bytes &au, bool lengthPrefixed) {
    std::vector<Bytes> units;
    if (lengthPrefixed) {
        size_t at = 0;
        while (at + 4 <= au.size()) {
            const size_t n = (static_cast<size_t>(au[at]) << 24) | (au[at + 1] << 16) | (au[at + 2] << 8) | au[at + 3];
            at += 4;
            if (at + n > au.size()) break;
            units.emplace_back(au.begin() + static_cast<std::ptrdiff_t>(at),
                               au.begin() + static_cast<std::ptrdiff_t>(at + n));
            at += n;
        }
        return units;
    }
    std::vector<size_t> starts;
    for (size_t i = 0; i + 2 < au.size(); ++i)
        if (au[i] == 0 && au[i + 1] == 0 && au[i + 2] == 1) starts.push_back(i + 3);
    for (size_t k = 0; k < starts.size(); ++k) {
        // Stepping back 3 removes the next start code, and the trimming removes the extra zero of
        // a four-byte one. For 00 00 00 01 67 42 00 00 00 01 68, the first unit starts at 4, its
        // end moves from 7 to 6, and 67 42 remains.
        size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : au.size();
        while (end > starts[k] && au[end - 1] == 0) --end;
        units.emplace_back(au.begin() + static_cast<std::ptrdiff_t>(starts[k]),
                           au.begin() + static_cast<std::ptrdiff_t>(end));
    }
    return units;
}

std::string Run(const std::string &command, int *status) {
    std::string out;
    FILE *p = popen(command.c_str(), "r");
    if (!p) {
        if (status) *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    const int rc = pclose(p);
    // This is the wait status from pclose, not the bare exit code; 0 still means a normal exit
    // with code 0.
    if (status) *status = rc;
    return out;
}

std::vector<std::string> PictureMd5s(const std::string &path) {
    // Passthrough keeps ffmpeg from duplicating or dropping pictures to even out the frame rate,
    // so there is one hash per decoded picture.
    const std::string text =
        Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0:v -vsync passthrough -f framemd5 - 2>/dev/null");
    std::vector<std::string> md5s;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] == '#') continue;
        md5s.push_back(line.substr(line.find_last_of(',') + 1));
    }
    return md5s;
}

std::vector<double> PictureTimes(const std::string &path) {
    const std::string text = Run("ffprobe -v error -select_streams v -show_entries frame=pts_time -of csv=p=0 " +
                                 Quote(path) + " 2>/dev/null");
    std::vector<double> times;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) times.push_back(std::atof(line.c_str()));
    return times;
}

std::vector<int16_t> DecodedAudio(const std::string &path) {
    const std::string pcm =
        Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0:a -ac 1 -f s16le - 2>/dev/null");
    // Mixing down to mono makes one value per sampling instant; an odd last byte is dropped.
    std::vector<int16_t> samples(pcm.size() / 2);
    std::memcpy(samples.data(), pcm.data(), samples.size() * 2);
    return samples;
}

size_t DecodedAudioSamples(const std::string &path) {
    return DecodedAudio(path).size();
}

// A pure tone changes sign twice per period, so 440 Hz gives about 880. With 8000 samples at 8000
// Hz, the middle 4000 hold about 440 changes, and 440 * 8000 / 4000 = 880.
double ZeroCrossingsPerSecond(const std::vector<int16_t> &pcm, int rate) {
    // The middle half: encoders ramp up and pad at the ends.
    const size_t from = pcm.size() / 4, to = pcm.size() * 3 / 4;
    if (to < from + 2) return 0;
    size_t changes = 0;
    for (size_t i = from + 1; i < to; ++i) changes += (pcm[i - 1] < 0) != (pcm[i] < 0);
    return double(changes) * rate / double(to - from);
}

bool FfmpegPlays(const std::string &path) {
    int status = 0;
    const std::string errors = Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -f null - 2>&1", &status);
    // ffmpeg can report decoding errors and still exit with 0, so any message counts as a failure
    // too.
    return status == 0 && errors.empty();
}

}  // namespace convtest
