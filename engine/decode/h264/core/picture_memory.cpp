/*
 * Hands out sample memory from malloc below 2 MB and from aligned_alloc from there up, with one
 * deleter that frees both.
 */
#include "picture_memory.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vireo::h264 {

namespace {
constexpr size_t kHugePage = size_t(2) << 20;
}

void PictureMemoryFree::operator()(uint8_t *p) const {
    std::free(p);
}

PictureMemory AllocatePictureMemory(size_t size) {
    if (size < kHugePage) return PictureMemory(static_cast<uint8_t *>(std::malloc(size)));
    // aligned_alloc gets a whole number of huge pages: 3 MB becomes 4 MB.
    const size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
    auto *p = static_cast<uint8_t *>(std::aligned_alloc(kHugePage, rounded));
    // Only advice: without huge pages the memory works the same.
    if (p) (void)madvise(p, rounded, MADV_HUGEPAGE);
    return PictureMemory(p);
}

}  // namespace vireo::h264
