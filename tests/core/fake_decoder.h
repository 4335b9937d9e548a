// A decoder module for player tests: every frame record yields at once a small
// picture whose first bytes carry the frame number, unless its payload starts
// with 0xEE (a frame that yields no picture). Counts what the engine asked for.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "engine/core/file_format.h"
#include "engine/decode/decoder_manager.h"

namespace vireo::test {

struct FakeDecoderStats {
    std::atomic<int> decodes{0};
    std::atomic<int> clears{0};
    std::atomic<int> creates{0};
    std::atomic<int> releases{0};
    std::atomic<int> lastWidth{0};
    std::atomic<int> lastHeight{0};
};

inline FakeDecoderStats &FakeStats() {
    static FakeDecoderStats s;
    return s;
}

// The picture of the decoder's size: luma y % 200 + 20 on row y (so rows can be
// told apart), neutral chroma; its first four bytes carry the frame number.
inline std::vector<uint8_t> &FakePicture() {
    static std::vector<uint8_t> picture(16 * 16 * 3 / 2);
    return picture;
}
inline void ShapeFakePicture(int width, int height) {
    std::vector<uint8_t> &pic = FakePicture();
    pic.assign(static_cast<size_t>(width) * height * 3 / 2, 128);
    for (int y = 0; y < height; ++y)
        std::fill(pic.begin() + static_cast<long>(y) * width, pic.begin() + static_cast<long>(y + 1) * width,
                  static_cast<uint8_t>(y % 200 + 20));
}

inline DecoderModuleEntries FakeDecoderModule() {
    DecoderModuleEntries e;
    e.Initial = []() -> int32_t { return 0; };
    e.Create = [](int32_t *handle, DecodeSizeRecord size) -> int32_t {
        ++FakeStats().creates;
        FakeStats().lastWidth = size.width;
        FakeStats().lastHeight = size.height;
        ShapeFakePicture(size.width, size.height);
        *handle = 7;
        return 0;
    };
    e.Decode = [](int32_t handle, const uint8_t *record, int32_t length, DecOut *out) -> int32_t {
        std::memset(out, 0, sizeof *out);
        if (handle != 7 || length < 32) return -1;
        ++FakeStats().decodes;
        out->timestamp = Le32(record + 16);
        if (length > 32 && record[32] == 0xEE) return -1;
        std::vector<uint8_t> &pic = FakePicture();
        PutLe32(pic.data(), Le32(record + 12));
        out->picture = pic.data();
        out->pictureSize = static_cast<int32_t>(pic.size());
        out->width = FakeStats().lastWidth;
        out->height = FakeStats().lastHeight;
        return 0;
    };
    e.ClearBuf = [](int32_t) -> int32_t {
        ++FakeStats().clears;
        return 0;
    };
    e.Release = [](int32_t) { ++FakeStats().releases; };
    e.Cleanup = []() {};
    return e;
}

// Puts the stand-in module into the engine's decoder manager, making the manager
// when the engine has none yet. Release deletes only a manager made here, after
// the engine is gone.
class FakeDecoderInstall {
public:
    bool Load() {
        if (!DecoderManager()) {
            DecoderManager() = new CLS_Decoder;
            owned_ = true;
        }
        DecoderManager()->LoadDll(FakeDecoderModule());
        return DecoderManager()->Initial() == 0;
    }
    void Release() {
        if (!owned_) return;
        delete DecoderManager();
        DecoderManager() = nullptr;
        owned_ = false;
    }

private:
    bool owned_ = false;
};

}  // namespace vireo::test
