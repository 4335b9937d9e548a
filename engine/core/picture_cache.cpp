/*
 * Keeps groups of decoded frames for all players in one list under one lock, ordered by last use.
 * Each slot names the cache object that owns it, so lookups and clearing see only that owner's
 * groups, while eviction from the tail takes groups of any owner. Byte counts are charged when a
 * group goes in and returned when it leaves. Groups are handed out as shared pointers, so eviction
 * drops only the list's reference.
 */
#include "engine/core/picture_cache.h"

#include <cstdlib>
#include <iterator>
#include <list>
#include <mutex>

#include "platform/log.h"

namespace vireo {

namespace {

struct Slot {
    const CLS_PictureCache *owner;
    std::shared_ptr<const PictureGroup> group;
    // Size charged at insertion; erasing subtracts this stored value, so the total stays balanced.
    size_t bytes;
};

size_t BudgetFromEnvironment() {
    const char *text = std::getenv("VIREO_PICTURE_CACHE_MB");
    if (!text || !*text) return kDefaultPictureCacheBytes;
    char *end = nullptr;
    // An overflowing number comes back as ULLONG_MAX, which the range check below rejects; that
    // check also keeps the shift by 20 from losing bits. "64" gives 67108864 bytes.
    const unsigned long long mb = std::strtoull(text, &end, 10);
    // Anything but a plain number of megabytes keeps the default.
    if (*end != '\0' || text[0] == '-' || mb > (SIZE_MAX >> 20)) {
        EngineLog("[PictureCache] VIREO_PICTURE_CACHE_MB(%s) is not a number of megabytes, using %d MB\n", text,
                  static_cast<int>(kDefaultPictureCacheBytes >> 20));
        return kDefaultPictureCacheBytes;
    }
    return static_cast<size_t>(mb) << 20;
}

// The engine-wide list, most recently used first.
struct Pool {
    std::mutex lock;
    bool budgetKnown = false;
    size_t budget = 0;
    size_t used = 0;
    std::list<Slot> slots;

    // The caller holds the lock, as for the other methods ending in Locked; the mutex is not
    // recursive.
    size_t BudgetLocked() {
        if (!budgetKnown) {
            budget = BudgetFromEnvironment();
            budgetKnown = true;
        }
        return budget;
    }
    void EraseLocked(std::list<Slot>::iterator it) {
        used -= it->bytes;
        slots.erase(it);
    }
    void EvictToLocked(size_t limit) {
        while (used > limit && !slots.empty()) EraseLocked(std::prev(slots.end()));
    }
};

Pool &ThePool() {
    static Pool pool;
    return pool;
}

}  // namespace

size_t PictureGroup::Bytes() const {
    size_t n = sizeof *this + frames.capacity() * sizeof frames[0];
    for (const auto &f : frames) n += f->Bytes();
    return n;
}

CLS_PictureCache::~CLS_PictureCache() {
    Clear();
}

std::shared_ptr<const PictureGroup> CLS_PictureCache::Find(int64_t keyOffset) {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    for (auto it = pool.slots.begin(); it != pool.slots.end(); ++it) {
        if (it->owner != this || it->group->keyOffset != keyOffset) continue;
        // Splicing relinks the node without copying it, so the iterator stays valid for the
        // return.
        pool.slots.splice(pool.slots.begin(), pool.slots, it);
        return it->group;
    }
    return nullptr;
}

bool CLS_PictureCache::Keep(std::shared_ptr<const PictureGroup> group) {
    if (!group) return false;
    const size_t bytes = group->Bytes();
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    if (bytes > pool.BudgetLocked()) return false;
    for (auto it = pool.slots.begin(); it != pool.slots.end(); ++it) {
        if (it->owner != this || it->group->keyOffset != group->keyOffset) continue;
        // The longer group wins; on a tie the kept one stays and is only marked as recently used.
        if (it->group->frames.size() >= group->frames.size()) {
            pool.slots.splice(pool.slots.begin(), pool.slots, it);
            return true;
        }
        pool.EraseLocked(it);
        break;
    }
    // Cannot wrap, since larger groups were refused above. With a budget of 256 MB and a 10 MB
    // group, slots go until at most 246 MB are used.
    pool.EvictToLocked(pool.budget - bytes);
    pool.slots.push_front(Slot{this, std::move(group), bytes});
    pool.used += bytes;
    return true;
}

void CLS_PictureCache::Clear() {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    for (auto it = pool.slots.begin(); it != pool.slots.end();) {
        // Taken first, because erasing invalidates the current iterator.
        auto next = std::next(it);
        if (it->owner == this) pool.EraseLocked(it);
        it = next;
    }
}

size_t CLS_PictureCache::Groups() const {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    size_t n = 0;
    for (const Slot &s : pool.slots) n += s.owner == this;
    return n;
}

size_t PictureCacheBudget() {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    return pool.BudgetLocked();
}

void SetPictureCacheBudget(size_t bytes) {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    pool.budget = bytes;
    // Stops a later first query from replacing this value with the environment's.
    pool.budgetKnown = true;
    pool.EvictToLocked(bytes);
}

size_t PictureCacheUsed() {
    Pool &pool = ThePool();
    std::lock_guard<std::mutex> g(pool.lock);
    return pool.used;
}

// Records count towards the total but are never dropped. Three 4 MB frames with 3 MB pictures
// against 7 MB go 12, 9, 6: only the last keeps its picture.
void TrimGroupToBudget(std::vector<std::shared_ptr<CachedFrame>> *frames, size_t budget) {
    size_t total = 0;
    for (const auto &f : *frames) total += f->Bytes();
    for (auto &f : *frames) {
        if (total <= budget) break;
        if (f->picture.empty()) continue;
        total -= f->picture.capacity();
        // Swapping with an empty vector releases the capacity, which clear() would keep.
        std::vector<uint8_t>().swap(f->picture);
        f->out.picture = nullptr;
    }
}

}  // namespace vireo
