// No memory is allocated per frame on the push and play paths once a stream
// player has warmed up: every operator new of the process is counted, and the
// pool's blocks are counted by the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "engine/core/file_format.h"
#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/buffer_pool.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/stream/demo_frames.h"
#include "vireo/vireo.h"

namespace {
std::atomic<long> g_news{0};
void *Allocate(size_t n) {
    ++g_news;
    if (void *p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
}  // namespace

void *operator new(size_t n) {
    return Allocate(n);
}
void *operator new[](size_t n) {
    return Allocate(n);
}
void *operator new(size_t n, const std::nothrow_t &) noexcept {
    ++g_news;
    return std::malloc(n ? n : 1);
}
void *operator new[](size_t n, const std::nothrow_t &) noexcept {
    ++g_news;
    return std::malloc(n ? n : 1);
}
void *operator new(size_t n, std::align_val_t a) {
    ++g_news;
    const size_t align = static_cast<size_t>(a);
    if (void *p = std::aligned_alloc(align, (n + align - 1) / align * align)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t n, std::align_val_t a) {
    return operator new(n, a);
}
void operator delete(void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
void operator delete(void *p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, size_t) noexcept {
    std::free(p);
}

using namespace vireo;

namespace {

std::atomic<uint32_t> g_played{0};
int32_t CountPicture(int32_t, const uint8_t *data, int32_t, const VQ_DEC_FRAME_INFO *info, void *) {
    if (info->kind == 1) g_played = Le32(data);
    return 0;
}

// Pushes frames first..last of the body (frame i starts at offsets[i - 1]) in
// chunks of `chunk` bytes, again after a refusal.
void PushFrames(int id, const std::vector<uint8_t> &body, const std::vector<size_t> &offsets, uint32_t first,
                uint32_t last, size_t chunk) {
    for (size_t at = offsets[first - 1], end = offsets[last]; at < end;) {
        const size_t n = std::min(chunk, end - at);
        const int32_t r = VQ_PutStreamToPlayer(id, body.data() + at, static_cast<int32_t>(n));
        if (r == VQ_STREAM_REFUSED) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        ASSERT_LT(r, -17);
        at += n;
    }
}

// The same, then waits until the last one was played.
void PushAndPlay(int id, const std::vector<uint8_t> &body, const std::vector<size_t> &offsets, uint32_t first,
                 uint32_t last, size_t chunk) {
    PushFrames(id, body, offsets, first, last, chunk);
    if (::testing::Test::HasFatalFailure()) return;
    for (int i = 0; i < 20000 && g_played < last; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(g_played, last);
}

}  // namespace

TEST(StreamAllocationTest, PushingAndPlayingAllocateNothingPerFrame) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    DecoderManager()->LoadDll(test::FakeDecoderModule());
    ASSERT_EQ(DecoderManager()->Initial(), 0);

    // Frames of 20 000 bytes: a pool block holds about 150, so blocks turn over.
    const uint32_t frames = 900;
    test::RecordingBuilder b;
    std::vector<size_t> offsets;
    for (uint32_t n = 1; n <= frames; ++n) {
        offsets.push_back(b.bytes.size() - kFileHeaderSize);
        b.Frame(n, n == 1 ? 0 : 1, 1000 + 40 * n, 20000 + n % 50);
    }
    offsets.push_back(b.bytes.size() - kFileHeaderSize);
    const std::vector<uint8_t> all = b.Bytes();
    const std::vector<uint8_t> header(all.begin(), all.begin() + kFileHeaderSize);
    const std::vector<uint8_t> body(all.begin() + kFileHeaderSize, all.end());

    const int id = VQ_CreatePlayerFromStream(0, header.data(), 88);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_SetDecCallBack(id, CountPicture, nullptr), 0);
    ASSERT_EQ(VQ_SetModeRule(id, 32), 0);
    ASSERT_EQ(VQ_Play(id), 0);

    PushAndPlay(id, body, offsets, 1, 500, 64000);  // warm-up: fills the list to its 10 MB
    const long news = g_news;
    const size_t blocks = CLS_BufferPool::Instance().BlocksAllocated();
    PushAndPlay(id, body, offsets, 501, 650, 1000);
    PushAndPlay(id, body, offsets, 651, 900, 300000);
    std::printf("operator new calls while 400 frames were pushed and played: %ld\n", g_news - news);
    EXPECT_EQ(g_news - news, 0) << "operator new calls while 400 frames were pushed and played";
    EXPECT_EQ(CLS_BufferPool::Instance().BlocksAllocated(), blocks) << "blocks come from the pool";

    ASSERT_EQ(VQ_DeletePlayer(id), 0);
    while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
}

namespace {
std::atomic<int> g_pictures{0};
int32_t CountRealPicture(int32_t, const uint8_t *, int32_t, const VQ_DEC_FRAME_INFO *info, void *) {
    if (info->kind == 1) ++g_pictures;
    return 0;
}
}  // namespace

TEST(StreamAllocationTest, WithTheBuiltInDecoderNothingIsAllocatedPerFrame) {
    // The demo recording through the real decoder: once the whole recording has
    // set up the decoder (its buffers grow to the largest unit seen), its second
    // half, from a key frame, is pushed, decoded and shown again without any.
    const test::DemoFrames demo = test::ReadDemoFrames(SIZE_MAX);
    ASSERT_FALSE(demo.header.empty()) << "data/demo.sdv";
    ASSERT_EQ(demo.frames.size(), 200u);
    std::vector<size_t> offsets{0};
    for (const std::vector<uint8_t> &f : demo.frames) offsets.push_back(offsets.back() + f.size());
    const std::vector<uint8_t> &header = demo.header;
    const std::vector<uint8_t> body = demo.Bytes();

    ASSERT_EQ(VQ_CreateSystem(), 0);
    const int id = VQ_CreatePlayerFromStream(0, header.data(), 88);
    ASSERT_GE(id, 0);
    ASSERT_EQ(VQ_SetDecCallBack(id, CountRealPicture, nullptr), 0);
    ASSERT_EQ(VQ_SetModeRule(id, 32), 0);
    ASSERT_EQ(VQ_SetFrameListBufferSize(id, 0xA00000, 40), 0);  // no backlog cut
    ASSERT_EQ(VQ_Play(id), 0);
    auto push = [&](uint32_t first, uint32_t last, size_t chunk, int pictures) {
        PushFrames(id, body, offsets, first, last, chunk);
        if (::testing::Test::HasFatalFailure()) return;
        // Every frame gave its picture (the last may wait inside the decoder).
        for (int i = 0; i < 20000 && g_pictures < pictures - 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_GE(g_pictures, pictures - 1);
    };
    push(1, 200, 4096, 200);
    const long news = g_news;
    push(101, 200, 1000, 300);  // frame 101 is a key frame: taken after the gap
    std::printf("operator new calls while 100 frames were pushed, decoded and shown: %ld\n", g_news - news);
    EXPECT_EQ(g_news - news, 0);
    ASSERT_EQ(VQ_DeletePlayer(id), 0);
    while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
}
