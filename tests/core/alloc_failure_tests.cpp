// Every kind of player creation, and a second view, when memory runs out at each
// allocation in turn: every failure leaves the engine as it was before the call. A program of its own,
// because it replaces the global allocation functions to make them fail.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/video/display/memory_display.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/process_census.h"
#include "tests/temp_path.h"
#include "vireo/vireo.h"

namespace {

// Allocations this thread may still make before one fails; -1: none fails.
thread_local long t_allocationsLeft = -1;

// Counts down and fails exactly one allocation. With 2 left, the first two calls succeed and bring
// the count to 0, and the third returns null. The count belongs to the calling thread, so threads
// that the engine starts are not affected.
void *Allocate(std::size_t n, std::size_t align = 0) {
    if (t_allocationsLeft == 0) {
        // Switched off before the failure is reported, so that the clean-up that follows can
        // allocate again.
        t_allocationsLeft = -1;
        return nullptr;
    }
    if (t_allocationsLeft > 0) --t_allocationsLeft;
    // malloc(0) may return null, which would look like a failure, while operator new must give a
    // usable pointer even for size 0.
    if (n == 0) n = 1;
    if (align <= alignof(std::max_align_t)) return std::malloc(n);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc() is specified to
    // need: 100 bytes aligned to 64 become (100 + 63) / 64 * 64 = 128.
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}

// The ordinary forms of operator new must not return null; they report failure by throwing.
void *AllocateOrThrow(std::size_t n, std::size_t align = 0) {
    void *p = Allocate(n, align);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

// Every form, so that no form of the sanitizer runtimes' own is pulled in beside these.
void *operator new(std::size_t n) {
    return AllocateOrThrow(n);
}
void *operator new[](std::size_t n) {
    return AllocateOrThrow(n);
}
// Returns the null pointer itself, since an exception leaving a noexcept function would end the
// program.
void *operator new(std::size_t n, const std::nothrow_t &) noexcept {
    return Allocate(n);
}
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept {
    return Allocate(n);
}
void *operator new(std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void *operator new[](std::size_t n, std::align_val_t a) {
    return AllocateOrThrow(n, static_cast<std::size_t>(a));
}
void *operator new(std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
void *operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t &) noexcept {
    return Allocate(n, static_cast<std::size_t>(a));
}
// malloc() and aligned_alloc() memory are both released by free(), so all forms of delete can be
// the same. None of them touches the count, so releasing memory never uses up an allowed
// allocation.
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
// Called by the language itself when a constructor throws inside a new expression with
// std::nothrow.
void operator delete(void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void *p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(p);
}
void operator delete[](void *p, std::align_val_t, const std::nothrow_t &) noexcept {
    std::free(p);
}

namespace {

using namespace vireo;

// One way to create a player. The call returns the new id, or a negative number when it is
// refused.
struct Creation {
    const char *what;
    std::function<int32_t()> create;
};

// Gives each test a running engine with a window in a memory display, a fake decoder, a recording
// on disk and that recording's header alone for the stream players.
class CreationUnderMemoryFailure : public ::testing::Test {
protected:
    void SetUp() override {
        screen = std::make_shared<display::MemoryDisplay>();
        display::SetDisplay(screen);
        screen->AddWindow(kWindow, display::Rect{0, 0, 352, 288}, 352, 288);
        ASSERT_EQ(VQ_CreateSystem(), 0);
        // The fake module is loaded before Initial(), so that the decoder manager starts with it.
        DecoderManager()->LoadDll(test::FakeDecoderModule());
        ASSERT_EQ(DecoderManager()->Initial(), 0);
        test::RecordingBuilder b;
        // Frames 1 to 40, 40 ms apart from 1000 to 2560. Frames 1, 11, 21 and 31 get type 0, the
        // others type 1.
        for (uint32_t i = 0; i < 40; ++i) b.Frame(1 + i, i % 10 == 0 ? 0 : 1, 1000 + i * 40, 200);
        path = b.Write(vireo::test::ProcessTempPath("alloc_failure.sdv"));
        header = b.Bytes();
        // Cut down to the file header. The stream creations pass 88 bytes of it, so it must not
        // become shorter than that.
        header.resize(kFileHeaderSize);
    }
    void TearDown() override {
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        display::SetDisplay(nullptr);
    }

    // Fails the creation at each of its allocations in turn: each failure answers
    // a refusal and leaves no player, descriptor or thread behind. Returns the id of the first creation that succeeds.
    int FailEachAllocation(const std::function<int32_t()> &create, int (*count)() = test::LivePlayers) {
        // Taken before the first attempt, so whatever any failed attempt leaves behind shows up as
        // a difference.
        const int descriptors = test::OpenDescriptors(), threads = test::ThreadCount(), players = count();
        int failures = 0, id = -1;
        // The first attempt fails at its first allocation, the next at its second, and so on until
        // the creation has enough. The upper limit only keeps a creation that never succeeds from
        // looping forever.
        for (long allowed = 0; allowed < 100000 && id < 0; ++allowed) {
            const int cursor = Engine().nextSlot;
            t_allocationsLeft = allowed;
            id = create();
            // Disarmed at once: a creation that did not use up its allowance would otherwise let
            // one of the allocations in the checks below fail.
            t_allocationsLeft = -1;
            if (id >= 0) break;
            ++failures;
            SCOPED_TRACE(testing::Message() << "allocation " << allowed << " failed: " << id);
            // -5, or the creation's own refusal where a set-up step reports memory as a failed step.
            EXPECT_TRUE(id <= -1 && id >= -5);
            EXPECT_EQ(count(), players) << "no half-made player stays in its slot";
            EXPECT_EQ(test::OpenDescriptors(), descriptors) << "every descriptor is closed";
            EXPECT_EQ(test::ThreadCount(), threads) << "every thread started is gone";
            // Only the answer -5 is held to an unchanged cursor, which is why the cursor is read
            // again before each attempt.
            if (id == -5) {
                EXPECT_EQ(Engine().nextSlot, cursor) << "the slot cursor is where it was";
            }
            // One broken round is enough; the rounds after it would be measured against counts
            // that no longer hold.
            if (::testing::Test::HasFailure()) break;
        }
        EXPECT_GE(id, 0) << "creation succeeds once memory suffices";
        // With no failure at all, the count would never have reached the engine's allocations and
        // the test would prove nothing.
        EXPECT_GE(failures, 1);
        std::printf("creation failed at each of its first %d allocations\n", failures);
        return id;
    }

    static constexpr uintptr_t kWindow = 0x500;
    std::shared_ptr<display::MemoryDisplay> screen;
    std::string path;
    std::vector<uint8_t> header;
};

TEST_F(CreationUnderMemoryFailure, EveryFailureLeavesTheEngineAsItWas) {
    const VQ_RAW_PICTURE_PLAYER raw{4, 0, 64, 48};
    const Creation creations[] = {
        {"file", [&] { return VQ_CreatePlayerFromFile(kWindow, path.c_str(), 0, 0, 0, 0, 0); }},
        {"growing file", [&] { return VQ_CreatePlayerFromFile(kWindow, path.c_str(), 1, 0, 0, 0, 0); }},
        {"live stream", [&] { return VQ_CreatePlayerFromStream(kWindow, header.data(), 88); }},
        {"live stream, own buffer", [&] { return VQ_CreatePlayerFromStreamEx(kWindow, header.data(), 88, 1 << 20); }},
        {"VoD", [&] { return VQ_CreatePlayerFromVoD(kWindow, header.data(), 88); }},
        {"decode-only file", [&] { return VQ_CreatePlayer(0, path.c_str(), static_cast<int32_t>(path.size()), 0); }},
        {"decode-only stream", [&] { return VQ_CreatePlayer(1, header.data(), 88, 0); }},
        {"raw pictures", [&] { return VQ_CreatePlayer(2, &raw, 16, 0); }},
    };
    const int descriptors = test::OpenDescriptors();
    for (const Creation &c : creations) {
        SCOPED_TRACE(c.what);
        const int id = FailEachAllocation(c.create);
        if (id >= 0) {
            // The player is removed before the next kind is tried, so each kind starts from an
            // engine without players and the descriptor count below can match the first one.
            EXPECT_EQ(VQ_DeletePlayer(id), 0);
        }
        EXPECT_EQ(test::OpenDescriptors(), descriptors);
        if (HasFailure()) break;
    }
}

TEST_F(CreationUnderMemoryFailure, ASecondViewFailsCleanly) {
    const int id = VQ_CreatePlayerFromFile(kWindow, path.c_str(), 0, 0, 0, 0, 0);
    ASSERT_GE(id, 0);
    // Placed beside the first window: from 400 to 752 it is 352 wide, the same size as the other.
    screen->AddWindow(kWindow + 1, display::Rect{400, 0, 752, 288}, 352, 288);
    static int s_player = -1;
    // The counter is passed as a plain function pointer and cannot capture the id, so it reads it
    // from a static.
    s_player = id;
    // Counts the player's view 1 instead of players: 0 before the call, and still 0 after every
    // failed attempt.
    const int view = FailEachAllocation([&] { return VQ_CreateDuplicatePlayer(id, kWindow + 1); },
                                        [] { return PlayerOf(s_player)->m_View[1].exists ? 1 : 0; });
    // A second view's id is the player's id plus 128, so player 0 would give 128.
    EXPECT_EQ(view, id + 128);
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
}

}  // namespace
