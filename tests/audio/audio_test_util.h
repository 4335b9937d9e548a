// Helpers of the audio tests: choosing SDL's driver for one test, reading what
// the disk driver wrote, and test signals whose blocks can be told apart.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/poll_until.h"
#include "tests/temp_path.h"

namespace vireo::test {

// Files of this process, removed when the tests end.
inline std::string TempPath(const std::string &name) {
    return ProcessTempPath(name);
}

// Sets the SDL driver (and its files) for the test's lifetime.
class SoundDriver {
public:
    explicit SoundDriver(const std::string &driver, const std::string &out = "", const std::string &in = "") {
        setenv("SDL_AUDIODRIVER", driver.c_str(), 1);
        if (!out.empty()) setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
        if (!in.empty()) setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    }
    ~SoundDriver() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIOFILEIN");
    }
};

inline std::vector<int16_t> ReadPcm(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> pcm(bytes.size() / 2);
    if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

inline void WriteFile(const std::string &path, const void *data, size_t size) {
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
}

// Block b of `samples` samples: a ramp that starts at a value unique to the block
// and never touches 0, so every block is recognisable in the output.
inline std::vector<int16_t> NumberedBlocks(int blocks, int samples) {
    std::vector<int16_t> v;
    for (int b = 0; b < blocks; ++b)
        for (int i = 0; i < samples; ++i) v.push_back(static_cast<int16_t>(1000 + 300 * b + (i % 200)));
    return v;
}

// Drops leading silence.
inline std::vector<int16_t> AfterSilence(const std::vector<int16_t> &pcm) {
    size_t i = 0;
    while (i < pcm.size() && pcm[i] == 0) ++i;
    return std::vector<int16_t>(pcm.begin() + static_cast<long>(i), pcm.end());
}

inline bool WaitFor(const std::function<bool()> &done, int ms) {
    return test::PollUntil(done, ms, 10);
}

}  // namespace vireo::test

namespace vireo::test {

inline void WriteWav(const std::string &path, const std::vector<int16_t> &pcm) {
    auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
    std::string h = "RIFF" + le32(36 + data) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(8000) + le32(16000) +
                    le16(2) + le16(16) + "data" + le32(data);
    std::ofstream f(path, std::ios::binary);
    f.write(h.data(), static_cast<std::streamsize>(h.size()));
    f.write(reinterpret_cast<const char *>(pcm.data()), data);
}

// An H.264 stream of `seconds` at 25 frames per second (baseline, a key frame
// every second) from an ffmpeg video source description, made once per name.
inline std::string MakeVideo(const std::string &name, const std::string &source, int seconds,
                             const std::string &filter = "") {
    const std::string path = TempPath(name + ".264");
    if (access(path.c_str(), F_OK) == 0) return path;
    const char sep = source.find('=') == std::string::npos ? '=' : ':';
    const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i \"" + source + sep +
                            "s=160x120:r=25:d=" + std::to_string(seconds) + "\"" +
                            (filter.empty() ? "" : " -vf \"" + filter + "\"") +
                            " -c:v libx264 -profile:v baseline -g 25 -bf 0 -pix_fmt yuv420p -f h264 " + path;
    return std::system(cmd.c_str()) == 0 ? path : "";
}

// A recording of that video with the PCM as its audio, encoded with `codec`.
inline std::string MakeRecording(const std::string &sdvtool, const std::string &name, const std::string &video,
                                 const std::vector<int16_t> &pcm, int codec) {
    const std::string wav = TempPath(name + ".wav"), out = TempPath(name + ".sdv");
    WriteWav(wav, pcm);
    const std::string cmd = sdvtool + " make " + video + " -o " + out + " --size 160x120 --fps 25 --audio " + wav +
                            " --codec " + std::to_string(codec) + " > /dev/null";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::remove(wav.c_str());
    return ok ? out : "";
}

}  // namespace vireo::test
