// What the converter tests look at in files: the frames of a recording as
// written, the packets of a media file as libavformat reads them, and what the
// ffmpeg program decodes from either.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace convtest {

using Bytes = std::vector<uint8_t>;

// A recording read plainly, frame after frame (test recordings are undamaged).
struct Recording {
    int headerMode = 0;
    int frameRate = 0;
    std::vector<Bytes> video;                        // each frame's video data
    Bytes audioPayload;                              // the audio blocks' payloads, kit headers removed, in order
    int audioCodec = 0;                              // of the last frame with audio
    std::vector<std::pair<int, Bytes>> audioBlocks;  // codec and whole block, in order
};
Recording ReadRecording(const std::string &path);

struct Stream {
    bool present = false;
    std::string codec;  // libavcodec's name
    int sampleRate = 0;
    std::vector<Bytes> packets;
    bool lengthPrefixed = false;  // H.264 in MP4 or Matroska form
};
struct Media {
    bool opened = false;
    double duration = 0;  // seconds, as the container states it
    Stream video, audio;
};
Media ReadMedia(const std::string &path);

// The NAL units of an access unit, start codes or length prefixes removed.
std::vector<Bytes> NalUnits(const Bytes &au, bool lengthPrefixed);

// Runs a shell command; its standard output (and the exit status).
std::string Run(const std::string &command, int *status = nullptr);
// The MD5 of every decoded picture, in output order ("ffmpeg -f framemd5").
std::vector<std::string> PictureMd5s(const std::string &path);
// The presentation time of every decoded picture, in output order (ffprobe).
std::vector<double> PictureTimes(const std::string &path);
// Decoded audio as 16-bit mono samples (ffmpeg).
std::vector<int16_t> DecodedAudio(const std::string &path);
size_t DecodedAudioSamples(const std::string &path);
// Sign changes per second in the middle half of the samples: twice a pure tone's frequency.
double ZeroCrossingsPerSecond(const std::vector<int16_t> &pcm, int rate);
// Whether ffmpeg decodes the whole file without an error.
bool FfmpegPlays(const std::string &path);

std::string Quote(const std::string &s);

}  // namespace convtest
