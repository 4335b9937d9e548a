// Decoded pictures kept for stepping back. Each step back decodes from the key
// frame before the current frame up to its target, and the pictures met on the
// way are the ones the next steps back show; they are kept per key frame (a
// group), so that those steps need no decoding. One budget covers the pictures
// of every player of the engine; the least recently used group leaves first.
//
// Threads: a player's play thread looks up and keeps its own groups; another
// player keeping a group may evict them. One engine-wide lock guards the list;
// groups are immutable once kept and shared, so a group in use by its player
// outlives its eviction.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/stream/user_data.h"
#include "vireo/h264module.h"

namespace vireo {

constexpr size_t kDefaultPictureCacheBytes = size_t{256} << 20;

// One frame as a decoding pass from its group's key frame met it.
struct CachedFrame {
    uint32_t number = 0;
    int type = 0;
    int64_t offset = -1;  // of the frame record in the file
    uint32_t length = 0;
    std::vector<uint8_t> record;   // as the decoder got it (deciphered): decoding it again restores the decoder
    DecOut out{};                  // what decoding it gave: picture into `picture`, no sound
    std::vector<uint8_t> picture;  // empty when there was none or it is not kept
    bool hasUserData = false;
    UserDataItems userData;  // what the frame's user data said

    bool HasPicture() const { return !picture.empty() && out.picture && out.pictureSize > 0; }
    size_t Bytes() const { return sizeof *this + record.capacity() + picture.capacity(); }
};

// The frames a pass decoded from one key frame, in reading order, key frame first.
struct PictureGroup {
    int64_t keyOffset = -1;
    uint32_t keyNumber = 0;
    int width = 0, height = 0;
    uint32_t keyGeneration = 0;  // of the decryption key the frames were deciphered with
    bool enciphered = false;
    std::vector<std::shared_ptr<const CachedFrame>> frames;

    size_t Bytes() const;
};

// The groups of one player.
class CLS_PictureCache {
public:
    CLS_PictureCache() = default;
    virtual ~CLS_PictureCache();  // its groups leave the budget
    CLS_PictureCache(const CLS_PictureCache &) = delete;
    CLS_PictureCache &operator=(const CLS_PictureCache &) = delete;

    // The group decoded from the key frame at keyOffset, now the most recently
    // used; null when none is kept.
    std::shared_ptr<const PictureGroup> Find(int64_t keyOffset);
    // Keeps the group unless one of the same key frame with as many frames is kept
    // already; evicts least recently used groups of any player to stay within the
    // budget. False when it was not kept (larger than the budget, or cache off).
    bool Keep(std::shared_ptr<const PictureGroup> group);
    void Clear();
    size_t Groups() const;
};

// The engine-wide budget in bytes: VIREO_PICTURE_CACHE_MB when first asked (0
// turns the cache off), else kDefaultPictureCacheBytes.
size_t PictureCacheBudget();
// Changes the budget, evicting down to it.
void SetPictureCacheBudget(size_t bytes);
// Bytes the kept groups hold now.
size_t PictureCacheUsed();

// Before a pass ends: drops the pictures of the lowest frames until the pictures
// left fit `budget` (they are the ones the later steps need last).
void TrimGroupToBudget(std::vector<std::shared_ptr<CachedFrame>> *frames, size_t budget);

}  // namespace vireo
