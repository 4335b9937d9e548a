// The picture cache on its own (budget, least recently used first, trimming),
// and players holding step-back with it and without it: every step must show
// the same picture and leave the same frame number, time stamp and read position.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/cached_steps.h"
#include "engine/core/picture_cache.h"
#include "engine/core/slots.h"
#include "tests/core/recording_builder.h"
#include "tests/decode/decode_test_util.h"
#include "tests/poll_until.h"
#include "tests/temp_path.h"
#include "vireo/vireo.h"

using namespace vireo;
using dectest::Bytes;

namespace {

// Restores the engine-wide budget a test changes.
class BudgetGuard {
public:
    // The member initializer reads the old budget before the body sets the new one. The order
    // matters, since the destructor hands back what was saved.
    explicit BudgetGuard(size_t bytes) : saved_(PictureCacheBudget()) { SetPictureCacheBudget(bytes); }
    ~BudgetGuard() { SetPictureCacheBudget(saved_); }

private:
    size_t saved_;
};

// Fills the picture with the low byte of the frame number, so a test can tell whose picture it
// holds from one byte. The out fields point into the frame's own vector, so the pointer goes stale
// if that vector is reallocated or freed.
std::shared_ptr<CachedFrame> FrameWithPicture(uint32_t number, size_t pictureBytes) {
    auto f = std::make_shared<CachedFrame>();
    f->number = number;
    f->picture.assign(pictureBytes, static_cast<uint8_t>(number));
    f->out.picture = f->picture.data();
    f->out.pictureSize = static_cast<int32_t>(pictureBytes);
    return f;
}

// Frames are numbered from 0, so frames[3] carries bytes of value 3. The key offset is what Find
// looks a group up by, and groups built with the same frame count and picture size stand in for
// equal loads on the budget.
std::shared_ptr<const PictureGroup> Group(int64_t keyOffset, size_t frames, size_t pictureBytes) {
    auto g = std::make_shared<PictureGroup>();
    g->keyOffset = keyOffset;
    for (size_t i = 0; i < frames; ++i) g->frames.push_back(FrameWithPicture(static_cast<uint32_t>(i), pictureBytes));
    return g;
}

TEST(PictureCache, KeepsWithinTheBudgetLeastRecentlyUsedFirstAcrossPlayers) {
    const size_t groupBytes = Group(0, 4, 10000)->Bytes();
    // Room for three and a half groups: three fit together, and a fourth has to push one out.
    BudgetGuard budget(3 * groupBytes + groupBytes / 2);
    {
        // Two caches share the one engine-wide budget, so a group kept through a can push out one
        // kept through b. The inner scope ends their lives before the last check.
        CLS_PictureCache a, b;
        EXPECT_TRUE(a.Keep(Group(100, 4, 10000)));
        EXPECT_TRUE(b.Keep(Group(200, 4, 10000)));
        EXPECT_TRUE(a.Keep(Group(300, 4, 10000)));
        EXPECT_EQ(PictureCacheUsed(), 3 * groupBytes);
        // Using a's first group makes b's the oldest: a fourth group evicts it.
        ASSERT_NE(a.Find(100), nullptr);
        // By last use the groups now stand 200, 300, 100, oldest first. Adding 400 drops 200,
        // which leaves a with 300, 100 and 400, and b with nothing.
        EXPECT_TRUE(a.Keep(Group(400, 4, 10000)));
        EXPECT_LE(PictureCacheUsed(), PictureCacheBudget());
        EXPECT_EQ(b.Find(200), nullptr);
        EXPECT_NE(a.Find(100), nullptr);
        EXPECT_EQ(a.Groups(), 3u);
        // A group in use outlives its eviction.
        std::shared_ptr<const PictureGroup> held = a.Find(300);
        // Three new groups fill the budget by themselves, so the three belonging to a have to go.
        // The shared pointer in held keeps the frames of group 300 alive after the cache has let
        // go of them.
        for (int64_t key : {500, 600, 800}) EXPECT_TRUE(b.Keep(Group(key, 4, 10000)));
        EXPECT_EQ(a.Groups(), 0u);
        EXPECT_EQ(a.Find(300), nullptr);
        EXPECT_EQ(held->frames[3]->picture[0], 3);

        // Larger than the whole budget: not kept, nothing evicted for it.
        const size_t before = PictureCacheUsed();
        // Forty frames are about ten times a four-frame group, against a budget of three and a
        // half. The refusal has to come before any eviction, or the cache would be emptied for a
        // group that can't fit anyway.
        EXPECT_FALSE(a.Keep(Group(700, 40, 10000)));
        EXPECT_EQ(PictureCacheUsed(), before);
        // A shorter pass over a group already kept leaves the longer one.
        EXPECT_TRUE(b.Keep(Group(600, 2, 10000)));
        // Keep returned true for the two-frame group, yet the four-frame one is still there: true
        // means that the key is held, not that the group passed in was stored.
        EXPECT_EQ(b.Find(600)->frames.size(), 4u);
    }
    EXPECT_EQ(PictureCacheUsed(), 0u) << "players' groups leave with them";
}

TEST(PictureCache, ZeroBudgetKeepsNothingAndShrinkingEvicts) {
    BudgetGuard budget(0);
    CLS_PictureCache a;
    EXPECT_FALSE(a.Keep(Group(1, 2, 100)));
    EXPECT_EQ(a.Find(1), nullptr);
    SetPictureCacheBudget(size_t{1} << 20);
    EXPECT_TRUE(a.Keep(Group(1, 2, 100)));
    // Two pictures of 100 bytes can't fit in 10 bytes. Setting the budget has to evict by itself,
    // as no Keep follows that could do it.
    SetPictureCacheBudget(10);
    EXPECT_EQ(PictureCacheUsed(), 0u);
    EXPECT_EQ(a.Find(1), nullptr);
}

TEST(PictureCache, TrimmingDropsTheLowestFramesPicturesFirst) {
    std::vector<std::shared_ptr<CachedFrame>> frames;
    for (uint32_t i = 0; i < 5; ++i) frames.push_back(FrameWithPicture(i, 1000));
    size_t bytes = 0;
    for (const auto &f : frames) bytes += f->Bytes();
    // The group is 1500 bytes over. Dropping the picture of frame 0 frees 1000 and leaves it 500
    // over, so the picture of frame 1 goes too, and frames 2 to 4 keep theirs.
    TrimGroupToBudget(&frames, bytes - 1500);
    ASSERT_EQ(frames.size(), 5u) << "frames stay, only pictures go";
    EXPECT_TRUE(frames[0]->picture.empty());
    EXPECT_TRUE(frames[1]->picture.empty());
    EXPECT_EQ(frames[1]->out.picture, nullptr);
    // An empty picture with a size above zero marks a trimmed frame, as opposed to one that had no
    // picture to begin with. The pointer must be null by then, since the bytes it pointed to are
    // gone.
    EXPECT_EQ(frames[1]->out.pictureSize, 1000) << "still known to have had a picture";
    for (size_t i = 2; i < 5; ++i) EXPECT_EQ(frames[i]->picture.size(), 1000u);
}

// ---- players

std::mutex g_lock;
// Guarded by g_lock: the callback appends while the test thread clears and reads.
std::vector<Bytes> g_pictures;

// Copies the bytes, so the picture can still be compared once the callback has returned and the
// player has moved on.
int32_t KeepPicture(int32_t, const uint8_t *data, int32_t size, const VQ_DEC_FRAME_INFO *, void *) {
    std::lock_guard<std::mutex> g(g_lock);
    g_pictures.emplace_back(data, data + size);
    return 0;
}

// What one step left behind.
struct StepResult {
    int pictures = 0;  // callbacks during the step
    Bytes last;        // the last picture shown
    int32_t frameIndex = 0;
    int64_t frameNumber = 0;
    uint32_t timestamp = 0;
    int64_t readPosition = 0;
    // The number of callbacks counts as well, so a step that shows the right picture twice, or
    // shows one where the other walk shows none, is a difference.
    bool operator==(const StepResult &o) const {
        return pictures == o.pictures && last == o.last && frameIndex == o.frameIndex && frameNumber == o.frameNumber &&
               timestamp == o.timestamp && readPosition == o.readPosition;
    }
};

// Wraps a raw H.264 stream in a recording, one access unit to a frame, numbered from 1 and 40 ms
// apart to match the 25 frames a second given to the builder.
std::string RecordingOf(const std::string &stream, const std::string &name) {
    const std::string path = std::string(VIREO_TEST_DATA) + "/stepback/" + stream;
    EXPECT_TRUE(std::filesystem::exists(path)) << "missing test stream " << path;
    const std::vector<Bytes> units = dectest::AccessUnits(dectest::SplitNals(dectest::ReadFile(path)));
    test::RecordingBuilder b(21, 25, 352, 288);
    for (size_t i = 0; i < units.size(); ++i) {
        // Parameter sets and similar units come ahead of the slices, so the last NAL unit tells
        // the kind of picture. Type 5 is an IDR slice, which makes the frame a key frame, written
        // as 0.
        const bool idr = dectest::NalType(dectest::SplitNals(units[i]).back()) == 5;
        b.Frame(static_cast<uint32_t>(i + 1), idr ? 0 : 1, 5000 + 40 * static_cast<uint32_t>(i), 0, units[i]);
    }
    return b.Write(vireo::test::ProcessTempPath(name));
}

class StepBackTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(VQ_CreateSystem(), 0); }
    void TearDown() override {
        // The player is deleted while the engine is still up; the loop then undoes each
        // outstanding VQ_CreateSystem.
        Close();
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
    }
    // Closes an earlier player first, so one test can walk the same recording twice. The callback
    // is set before any transport call, so the first picture is caught too.
    void Open(const std::string &path) {
        Close();
        id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
        ASSERT_GE(id, 0);
        VQ_SetDecCallBack(id, KeepPicture, nullptr);
    }
    void Close() {
        if (id >= 0) VQ_DeletePlayer(id);
        id = -1;
    }
    // Posts one transport call and waits until the player is idle again.
    StepResult Do(int32_t (*call)(int32_t)) {
        {
            // Cleared before the call is posted; clearing afterwards could lose a picture that had
            // already arrived.
            std::lock_guard<std::mutex> g(g_lock);
            g_pictures.clear();
        }
        EXPECT_EQ(call(id), 0);
        CLS_Player *p = PlayerOf(id);
        // Taking an action empties the queue a moment before it becomes the current
        // one: idle counts once it has lasted.
        int idleFor = 0;
        // Needs 50 idle polls in a row, about 50 ms at one poll a millisecond, and a single busy
        // poll starts the count again. The wait gives up after 30 seconds.
        EXPECT_TRUE(test::PollUntil(
            [p, &idleFor] {
                idleFor = p->m_iCurAction == 0 && p->m_Actions.Size() == 0 ? idleFor + 1 : 0;
                return idleFor >= 50;
            },
            30000, 1));
        StepResult r;
        {
            std::lock_guard<std::mutex> g(g_lock);
            r.pictures = static_cast<int>(g_pictures.size());
            if (!g_pictures.empty()) r.last = g_pictures.back();
        }
        // Read after the wait, when the player has come to rest, so these values belong to the
        // same step as the pictures.
        r.frameIndex = VQ_GetPlayingFrameNum(id);
        r.frameNumber = p->m_iCurFrameNum;
        r.timestamp = p->m_uCurTimestamp;
        r.readPosition = p->m_i64MainPos;
        return r;
    }
    // The same walk with the cache off: what the decoding rule alone shows.
    std::vector<StepResult> PlainSteps(const std::string &path, int frames) {
        // The guard lasts until the walk has returned, so the budget stays at zero for the whole
        // of it and is then put back. The player stays open until the next Open or Close.
        BudgetGuard off(0);
        return HoldStepBack(path, frames);
    }
    // From the end, step back past the beginning, then forward a few frames
    // (the decoder must then be where the decoding steps would have left it).
    std::vector<StepResult> HoldStepBack(const std::string &path, int frames) {
        // Result 0 is the jump to the end and result k, up to frames + 1, is the k-th step back.
        // With 36 frames the whole walk gives 1 + 37 + 3 + 8 + 4 + 2 = 55 results.
        Open(path);
        std::vector<StepResult> steps;
        steps.push_back(Do(VQ_GoEnd));
        for (int i = 0; i < frames + 1; ++i) steps.push_back(Do(VQ_StepBackward));
        for (int i = 0; i < 3; ++i) steps.push_back(Do(VQ_StepForward));
        // Back into a group from the middle of it, and forward again.
        for (int i = 0; i < 8; ++i) steps.push_back(Do(VQ_StepForward));
        // Four steps back and two forward turn around twice away from the ends, where the read
        // position must agree although the pictures may have come from the cache.
        for (int i = 0; i < 4; ++i) steps.push_back(Do(VQ_StepBackward));
        for (int i = 0; i < 2; ++i) steps.push_back(Do(VQ_StepForward));
        return steps;
    }
    void ExpectSameSteps(const std::vector<StepResult> &plain, const std::vector<StepResult> &cached) {
        ASSERT_EQ(plain.size(), cached.size());
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_TRUE(plain[i] == cached[i])
                << "step " << i << ": frame " << plain[i].frameNumber << " / " << cached[i].frameNumber << ", pictures "
                << plain[i].pictures << " / " << cached[i].pictures << ", time " << plain[i].timestamp << " / "
                << cached[i].timestamp << ", position " << plain[i].readPosition << " / " << cached[i].readPosition
                << ", same picture " << (plain[i].last == cached[i].last);
        }
    }
    int id = -1;
};

TEST_F(StepBackTest, HoldingStepBackShowsThePicturesOfTheDecodingRule) {
    const std::string path = RecordingOf("keyint12_cif.264", "stepback_keyint12.sdv");
    const std::vector<StepResult> plain = PlainSteps(path, 36);
    std::vector<StepResult> cached;
    {
        BudgetGuard on(kDefaultPictureCacheBytes);
        cached = HoldStepBack(path, 36);
        // Without this check the comparison would also pass if nothing had been cached. It has to
        // run while the player is open, as the groups go with it.
        EXPECT_GT(PlayerOf(id)->m_pStepBack->m_Groups.Groups(), 0u) << "the steps were served from the cache";
    }
    // Every step of the way showed a picture, and the walk reached the first frame.
    for (size_t i = 1; i <= 35; ++i) EXPECT_EQ(plain[i].pictures, 1) << "step " << i;
    EXPECT_EQ(plain[36].frameIndex, 1);
    ExpectSameSteps(plain, cached);
}

TEST_F(StepBackTest, ABudgetOfAFewPicturesStillShowsTheSamePictures) {
    const std::string path = RecordingOf("keyint12_cif.264", "stepback_small_budget.sdv");
    const std::vector<StepResult> plain = PlainSteps(path, 36);
    std::vector<StepResult> cached;
    // A 352 by 288 picture in 4:2:0 takes 152064 bytes, so the budget is 760320 bytes, five
    // pictures' worth.
    const size_t budget = 5 * 352 * 288 * 3 / 2;
    BudgetGuard small(budget);
    cached = HoldStepBack(path, 36);
    EXPECT_LE(PictureCacheUsed(), budget);
    // Something must have been kept, or this would merely repeat the walk without a cache.
    EXPECT_GT(PictureCacheUsed(), 0u);
    ExpectSameSteps(plain, cached);
}

TEST_F(StepBackTest, StreamsThatReorderAreNotCachedAndStepAsBefore) {
    const std::string path = RecordingOf("keyint12_bframes_cif.264", "stepback_bframes.sdv");
    const std::vector<StepResult> plain = PlainSteps(path, 24);
    std::vector<StepResult> cached;
    BudgetGuard on(kDefaultPictureCacheBytes);
    cached = HoldStepBack(path, 24);
    // No group may be held even with the full default budget, so the equal steps below come from
    // decoding.
    EXPECT_EQ(PlayerOf(id)->m_pStepBack->m_Groups.Groups(), 0u);
    ExpectSameSteps(plain, cached);
}

TEST_F(StepBackTest, SeekingAndDeletingThePlayerDropItsPictures) {
    const std::string path = RecordingOf("keyint12_cif.264", "stepback_seek.sdv");
    BudgetGuard on(kDefaultPictureCacheBytes);
    Open(path);
    Do(VQ_GoEnd);
    Do(VQ_StepBackward);
    CLS_Player *p = PlayerOf(id);
    ASSERT_GT(p->m_pStepBack->m_Groups.Groups(), 0u);
    ASSERT_EQ(VQ_Seek(id, 5), 0);
    // Waits for play to become the current action, which shows that the seek has been carried out.
    // The zero from VQ_Seek doesn't tell that.
    ASSERT_TRUE(test::PollUntil([p] { return p->m_iCurAction == ACT_PLAY; }, 5000, 1));
    VQ_Stop(id);
    EXPECT_EQ(p->m_pStepBack->m_Groups.Groups(), 0u);

    Do(VQ_GoEnd);
    // The cache was empty a moment ago, so going to the end has filled it again and the deletion
    // below has something to drop.
    ASSERT_GT(PictureCacheUsed(), 0u);
    Close();
    EXPECT_EQ(PictureCacheUsed(), 0u);
}

}  // namespace
