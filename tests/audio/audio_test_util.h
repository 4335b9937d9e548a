// Helpers of the audio tests: choosing SDL's driver for one test, reading what
// the disk driver wrote, and test signals whose blocks can be told apart.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace vireo::test {

inline std::string TempPath(const std::string &name) {
    return "/tmp/vireo_audio_" + std::to_string(getpid()) + "_" + name;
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
    for (int waited = 0; waited < ms; waited += 10) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
}

}  // namespace vireo::test
