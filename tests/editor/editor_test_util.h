// What the editor tests share: a scratch folder per test, the completion
// callback's record, waiting for a job, and a synthetic recording with audio.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/stream/video_editor.h"
#include "tests/editor/av_recording.h"
#include "vireo/vireo.h"

namespace vireo::test {

struct CallbackRecord {
    std::atomic<int> calls{0};
    std::atomic<int> last{1};
};
inline CallbackRecord &Completions() {
    static CallbackRecord r;
    return r;
}
inline void RecordCompletion(int32_t result) {
    Completions().last = result;
    ++Completions().calls;
}

// Offsets and numbers of the frames a synthetic recording was built with.
struct Built {
    std::string path;
    std::vector<int64_t> offsets;  // of every frame, in file order
    std::vector<uint32_t> numbers;
};

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Per process too: other builds of the same tests may run on the machine at once.
        dir = std::filesystem::path(::testing::TempDir()) /
              ("editor_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        Completions().calls = 0;
        Completions().last = 1;
        ASSERT_EQ(VQ_RegisterVECallBack(RecordCompletion), 0);
    }
    void TearDown() override {
        CLS_VideoEditor::SetChunkObserver(nullptr);
        VQ_VECleanup();
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        std::filesystem::remove_all(dir);
    }
    std::string Path(const std::string &name) const { return (dir / name).string(); }

    // Waits until no job runs; returns the final state (0 done or aborted, -1 failed).
    static int WaitJob() {
        int32_t state = 1;
        for (int i = 0; i < 4000 && state == 1; ++i) {
            VQ_GetVEState(&state, nullptr);
            if (state == 1) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return state;
    }

    // Frames numbered from `firstNumber` (above 1), a key frame every 10, `videoBytes`
    // of video and two audio blocks each (standard modes); junk and a dependent frame
    // numbered one lower come before the first key frame. Optionally a mark trailer
    // on some frames (by position) and a last frame cut short by `cutTail` bytes.
    struct Synth {
        int frames = 40;
        int mode = 21;
        uint32_t firstNumber = 11;
        uint32_t firstTime = 1000;
        int videoBytes = 100;
        bool audio = true;
        int fps = 25;
        std::vector<int> marks = {};
        size_t cutTail = 0;
    };
    Built Synthetic(const std::string &name, const Synth &o) {
        RecordingBuilder b(o.mode, o.fps, 352, 288);
        b.header.audioFlag = o.audio ? 1 : 0;
        const bool compact = IsCompactMode(o.mode);
        const int blocks = o.audio ? 2 : 0;
        Built out;
        b.Garbage(37);
        if (compact)
            CompactFrame(b, o.firstNumber - 1, false, 60);
        else
            AvFrame(b, o.firstNumber - 1, 1, o.firstTime - 40, std::vector<uint8_t>(60, 0x21), blocks);
        for (int i = 0; i < o.frames; ++i) {
            const bool key = i % 10 == 0;
            const uint32_t number = o.firstNumber + static_cast<uint32_t>(i);
            if (compact) {
                out.offsets.push_back(CompactFrame(b, number, key, static_cast<uint16_t>(o.videoBytes)));
            } else {
                std::vector<uint8_t> video(static_cast<size_t>(o.videoBytes));
                for (size_t k = 0; k < video.size(); ++k) video[k] = static_cast<uint8_t>(0x30 + (i * 3 + k) % 41);
                out.offsets.push_back(
                    AvFrame(b, number, key ? 0 : 1, o.firstTime + 40u * static_cast<uint32_t>(i), video, blocks));
            }
            out.numbers.push_back(number);
        }
        if (o.cutTail) b.Cut(o.cutTail);
        if (!o.marks.empty()) {
            std::vector<std::pair<uint32_t, uint32_t>> entries;
            for (int m : o.marks) entries.emplace_back(static_cast<uint32_t>(out.offsets[static_cast<size_t>(m)]), 1);
            b.Trailer(entries);
        }
        out.path = b.Write(Path(name));
        return out;
    }
    Built Synthetic(const std::string &name) { return Synthetic(name, Synth{}); }

    std::filesystem::path dir;
};

}  // namespace vireo::test
