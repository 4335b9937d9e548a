// Player creation when memory runs out at each allocation in turn: every
// failure leaves the engine as it was before the call. A program of its own,
// because it replaces the global allocation functions to make them fail.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "vireo/vireo.h"

namespace {

// Allocations this thread may still make before one fails; -1: none fails.
thread_local long t_allocationsLeft = -1;

void *Allocate(std::size_t n, std::size_t align = 0) {
    if (t_allocationsLeft == 0) {
        t_allocationsLeft = -1;
        return nullptr;
    }
    if (t_allocationsLeft > 0) --t_allocationsLeft;
    if (n == 0) n = 1;
    if (align <= alignof(std::max_align_t)) return std::malloc(n);
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}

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
void operator delete(void *p) noexcept {
    std::free(p);
}
void operator delete[](void *p) noexcept {
    std::free(p);
}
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

int OpenDescriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

int Players() {
    int n = 0;
    for (CLS_Player *p : Engine().players) n += p != nullptr;
    return n;
}

TEST(CreationUnderMemoryFailure, EveryFailureLeavesTheEngineAsItWas) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    DecoderManager()->LoadDll(test::FakeDecoderModule());
    ASSERT_EQ(DecoderManager()->Initial(), 0);
    test::RecordingBuilder b;
    for (uint32_t i = 0; i < 40; ++i) b.Frame(1 + i, i % 10 == 0 ? 0 : 1, 1000 + i * 40, 200);
    const std::string path = b.Write(::testing::TempDir() + "/alloc_failure.sdv");

    const int descriptors = OpenDescriptors();
    int failures = 0, id = -1;
    for (long allowed = 0; allowed < 100000 && id < 0; ++allowed) {
        const int cursor = Engine().nextSlot;
        t_allocationsLeft = allowed;
        id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
        t_allocationsLeft = -1;
        if (id >= 0) break;
        ++failures;
        SCOPED_TRACE(testing::Message() << "allocation " << allowed << " failed: " << id);
        ASSERT_TRUE(id == -2 || id == -3 || id == -5);
        EXPECT_EQ(Players(), 0) << "no half-made player stays in its slot";
        EXPECT_EQ(OpenDescriptors(), descriptors) << "every descriptor is closed";
        if (id == -5) {
            EXPECT_EQ(Engine().nextSlot, cursor) << "the slot cursor is where it was";
        }
    }
    ASSERT_GE(id, 0) << "creation succeeds once memory suffices";
    EXPECT_GT(failures, 5);
    std::printf("creation failed at each of its first %d allocations\n", failures);
    EXPECT_EQ(VQ_DeletePlayer(id), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
}

}  // namespace
