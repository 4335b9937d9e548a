// The stream player's buffers: the pool and the frame list, cutting pushed bytes
// into frames, the rules frames join by, the fill codes and refusals, creation.
#include <cstring>
#include <string>

#include "engine/stream/buffer_pool.h"
#include "engine/stream/frame_list.h"
#include "engine/stream/special_players.h"
#include "tests/stream/stream_test_util.h"

using namespace vireo;
using namespace vireo::test;

namespace {

std::vector<uint8_t> Bytes(size_t n, uint8_t v) {
    return std::vector<uint8_t>(n, v);
}

// Takes the rate first although RecordingBuilder takes the mode first, so Header(25, 22) means
// rate 25 and mode 22. The builder gets no frames, and just the header half of the split is
// returned.
std::vector<uint8_t> Header(int rate = 25, int mode = 21) {
    RecordingBuilder b(mode, rate);
    return Split(b).header;
}

}  // namespace

// Filling each frame with its own number lets a later check tell which entry it is looking at.
// Three entries use 3 * 324 = 972 of the 1024 bytes, and a fourth would need 1296.
TEST(FrameListTest, EntriesFillBlocksWhichReturnToThePoolOnceSealedAndRead) {
    // Blocks of 1024 bytes: an entry of a 280-byte frame takes 324, so three fit.
    CLS_BufferPool pool(1024, 2);
    CLS_FrameList list(pool);
    // An entry adds 44 bytes to its frame, so 1024 - 44 = 980 bytes are left for the frame and 981
    // is one too many. Refused frames leave nothing behind, as the count of 4 below shows.
    EXPECT_EQ(list.Append(Bytes(1024 - 44 + 1, 1).data(), 1024 - 44 + 1, 0), CLS_FrameList::kTooLong);
    EXPECT_EQ(list.Append(Bytes(1024, 1).data(), 1024, 0), CLS_FrameList::kTooLong);
    for (uint8_t i = 1; i <= 4; ++i) ASSERT_EQ(list.Append(Bytes(280, i).data(), 280, i % 2), 0);
    EXPECT_EQ(list.Count(), 4);
    EXPECT_EQ(list.BlockCount(), 2u) << "the fourth entry starts a new block";

    CLS_FrameList::Entry e;
    // Front shows the oldest entry without removing it and Pop removes it. The entry is checked
    // before its Pop, because the third Pop empties the sealed block and sends it back to the
    // pool.
    for (uint8_t i = 1; i <= 3; ++i) {
        ASSERT_TRUE(list.Front(&e));
        EXPECT_EQ(e.length, 280u);
        EXPECT_EQ(e.frameType, i % 2);
        EXPECT_EQ(e.data[0], i);
        EXPECT_EQ(e.data[279], i);
        EXPECT_EQ(e.data[280], 0) << "32 zero bytes follow the frame";
        list.Pop();
    }
    EXPECT_EQ(list.BlockCount(), 1u) << "the sealed block went back once read";
    EXPECT_EQ(pool.IdleBlocks(), 1u);
    ASSERT_TRUE(list.Front(&e));
    EXPECT_EQ(e.data[0], 4);
    list.Pop();
    EXPECT_FALSE(list.Front(&e));
    EXPECT_EQ(list.BlockCount(), 1u) << "the write block stays while it takes entries";

    // Read to the end but not yet sealed: when the next entry does not fit, the
    // block is sealed and handed back before a new one is taken, so it comes back.
    for (uint8_t i = 5; i <= 6; ++i) ASSERT_EQ(list.Append(Bytes(280, i).data(), 280, 0), 0);
    // These two calls read entries 5 and 6. The write block then holds 972 used bytes and no
    // unread entry, so frame 7 does not fit although the list is empty.
    list.Pop();
    list.Pop();
    ASSERT_EQ(list.Append(Bytes(280, 7).data(), 280, 0), 0);
    EXPECT_EQ(list.BlockCount(), 1u);
    // BlocksAllocated counts allocations over the pool's life, not blocks in use. It stays at 2
    // here and rises to 3 below, when three blocks are taken and just two were idle.
    EXPECT_EQ(pool.BlocksAllocated(), 2u) << "blocks are reused, not allocated anew";
    ASSERT_TRUE(list.Front(&e));
    EXPECT_EQ(e.data[0], 7);
    EXPECT_EQ(list.Count(), 1);

    // Unlike popping to the end, which keeps the write block, Empty gives that block back too. The
    // pool then holds two idle blocks, exactly the limit it was built with.
    list.Empty();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.BlockCount(), 0u);
    EXPECT_EQ(pool.IdleBlocks(), 2u);

    // A reused block keeps its bytes, a new one is zero-filled, and beyond the
    // idle limit returned blocks are freed.
    BufferBlock *a = pool.TakeBlock();
    BufferBlock *b = pool.TakeBlock();
    BufferBlock *c = pool.TakeBlock();
    EXPECT_NE(a->data[12], 0) << "reused blocks keep their old frames";
    EXPECT_NE(b->data[12], 0);
    EXPECT_EQ(c->data[12], 0);
    EXPECT_EQ(c->sealed + c->entries, 0);
    pool.ReturnBlock(a);
    pool.ReturnBlock(b);
    pool.ReturnBlock(c);
    // Three blocks came back but the limit is 2, so one was freed. None of the three pointers may
    // be used from here on.
    EXPECT_EQ(pool.IdleBlocks(), 2u);
    EXPECT_EQ(pool.BlocksAllocated(), 3u);
}

// Lists are reused first in, first out: a is returned before b and so comes out before b. Emptying
// happens on return, which is why a, still idle in the pool, already counts 0.
TEST(FrameListTest, ThePoolHandsOutTheOldestIdleFrameListEmptied) {
    CLS_BufferPool pool(1024, 4);
    CLS_FrameList *a = pool.TakeFrameList();
    CLS_FrameList *b = pool.TakeFrameList();
    ASSERT_EQ(a->Append(Bytes(10, 1).data(), 10, 0), 0);
    pool.ReturnFrameList(a);
    pool.ReturnFrameList(b);
    EXPECT_EQ(pool.IdleFrameLists(), 2u);
    EXPECT_EQ(a->Count(), 0) << "kept emptied";
    EXPECT_EQ(pool.TakeFrameList(), a);
    EXPECT_EQ(pool.TakeFrameList(), b);
    pool.ReturnFrameList(a);
    pool.ReturnFrameList(b);
}

TEST_F(StreamTest, FramesAreCutFromAnyChunkingAndGarbageIsSkipped) {
    RecordingBuilder b;
    b.Garbage(100);
    b.Frame(1, 0, 1000, 300);
    b.Garbage(37, 0x02);  // bytes of a sync word that never start a well-formed frame
    b.Frame(2, 1, 1040, 300);
    b.Frame(3, 1, 1080, 300);
    const StreamBytes s = Split(b);
    const int id = Live(s.header);
    ASSERT_GE(id, 0);
    // The first frame split over three pushes: stored once its last byte is in.
    const size_t firstEnd = 100 + 332;
    // These are end offsets into the body, not push sizes. The pushes are 50, 200, 181, 1 and 701
    // bytes long, and the first frame covers bytes 100 to 431, so the fourth push brings just its
    // last byte.
    const size_t cuts[] = {50, 250, firstEnd - 1, firstEnd, s.body.size()};
    size_t at = 0;
    int expected[] = {0, 0, 0, 1, 3};
    for (size_t i = 0; i < 5; ++i) {
        // A push that completes no frame still answers with a fill code, here -19 for a nearly
        // empty list. Success therefore says nothing about whether a frame was stored, and the
        // queue length is checked separately.
        ASSERT_EQ(VQ_PutStreamToPlayer(id, s.body.data() + at, static_cast<int32_t>(cuts[i] - at)), -19);
        at = cuts[i];
        EXPECT_EQ(Queued(id), expected[i]) << "after push " << i;
    }
    EXPECT_EQ(State(id).m_iStreamFill, 0u) << "nothing of a frame is left behind";
    // The count covers the frames with their 32-byte headers, 3 * 332 = 996. Neither the 137
    // skipped garbage bytes nor what the list adds to an entry is included.
    EXPECT_EQ(State(id).m_iFrameListBytes.load(), 3 * 332);
    EXPECT_EQ(State(id).m_uFirstIFrameNum.load(), 1u);
    EXPECT_EQ(State(id).m_uFirstIFrameTimestamp.load(), 1000u);

    // Null data, a length of 0 and an id without a player get the same answer, -1, which lies
    // outside the fill codes.
    EXPECT_EQ(VQ_PutStreamToPlayer(id, nullptr, 10), -1);
    EXPECT_EQ(VQ_PutStreamToPlayer(id, s.body.data(), 0), -1);
    EXPECT_EQ(VQ_PutStreamToPlayer(id + 1, s.body.data(), 10), -1);
}

TEST_F(StreamTest, FramesJoinByKeyFramesContinuityAndTheLiveBacklogRule) {
    // One pushed sequence and the frame numbers expected in the queue afterwards. An empty kept
    // list means that nothing may be dropped, not that nothing remains.
    struct Case {
        const char *what;
        bool vod;
        std::vector<std::pair<uint32_t, uint8_t>> frames;  // number, type
        std::vector<uint32_t> kept;
    };
    std::vector<std::pair<uint32_t, uint8_t>> backlog;
    // 51 frames are one more than the 50 a live queue may hold before a key frame cuts it. When
    // frame 52 arrives as a key frame, the first 51 go and it stands alone.
    for (uint32_t n = 1; n <= 51; ++n) backlog.push_back({n, n == 1 ? 0 : 1});
    std::vector<std::pair<uint32_t, uint8_t>> backlogKey = backlog;
    backlogKey.push_back({52, 0});
    std::vector<std::pair<uint32_t, uint8_t>> backlogDependent = backlog;
    backlogDependent.push_back({52, 1});
    // In the second case 12 is refused because 11 is missing, and 13 is refused as well, since the
    // last frame that joined is still 10. Key frame 14 needs no predecessor. Type 5 in the first
    // case opens a stream just as type 0 does.
    const std::vector<Case> cases = {
        {"dependent frames before the first key frame", false, {{1, 1}, {2, 1}, {3, 5}, {4, 1}}, {3, 4}},
        {"a gap is crossed only by a key frame", false, {{9, 0}, {10, 1}, {12, 1}, {13, 1}, {14, 0}}, {9, 10, 14}},
        {"a key frame after a gap", false, {{9, 0}, {10, 1}, {12, 0}, {13, 1}}, {9, 10, 12, 13}},
        {"live: a key frame beyond 50 queued cuts the backlog", false, backlogKey, {52}},
        {"live: a dependent frame just joins", false, backlogDependent, {}},
        {"vod keeps its backlog", true, backlogKey, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        RecordingBuilder b;
        for (auto [n, t] : c.frames) b.Frame(n, t, 1000 + n * 40, 100);
        const StreamBytes s = Split(b);
        const int id = c.vod ? Vod(s.header) : Live(s.header);
        ASSERT_GE(id, 0);
        // Fill codes are -18 to -20, so a value below -17 means the push was taken. Refusals such
        // as -11 and -1 lie above it. Frames dropped by the joining rules do not make a push fail.
        ASSERT_LT(Push(id, s.body), -17);
        std::vector<uint32_t> kept;
        CLS_FrameList &list = *State(id).m_pFrameList;
        // Taken before the loop, which pops the list empty. Nothing is played in this test, so the
        // queue can be read directly without a player taking frames from it.
        const int count = list.Count();
        CLS_FrameList::Entry e;
        while (list.Front(&e)) {
            kept.push_back(FrameNumber(e.data, 21));
            list.Pop();
        }
        if (!c.kept.empty()) {
            EXPECT_EQ(kept, c.kept);
        } else {
            EXPECT_EQ(count, static_cast<int>(c.frames.size())) << "nothing dropped";
        }
        VQ_DeletePlayer(id);
        // The player was deleted by hand, so its id must leave the list of kept ids too. It is the
        // last entry, because one player is created in each round.
        ids.pop_back();
    }
}

TEST_F(StreamTest, NeverPlayedFramesAndCleaningTheBuffers) {
    RecordingBuilder b;
    b.Frame(1, 0, 1000);
    b.Frame(2, 1, 1040);
    const StreamBytes s = Split(b);
    const int id = Live(s.header);
    ASSERT_GE(id, 0);
    std::vector<uint8_t> skipped = OneFrame(3, 1);
    // Frame 3 follows frame 2 and would join by its number, so this byte alone keeps it out. The
    // push is still accepted, and the queue stays at 2.
    skipped[30] = 0x08;  // never played
    ASSERT_LT(Push(id, s.body), -17);
    ASSERT_LT(Push(id, skipped), -17);
    EXPECT_EQ(Queued(id), 2);

    // After emptying, frame 2 or a key frame may follow; another dependent frame may not.
    ASSERT_LT(Push(id, Bytes(20, 0x44)), -17);
    // Cleaning has to clear both stages: the two queued frames with their byte count, and whatever
    // part of the 20 stray bytes still waits in the stream buffer.
    ASSERT_EQ(VQ_CleanStreamBuffer(id), 0);
    EXPECT_EQ(Queued(id), 0);
    EXPECT_EQ(State(id).m_iFrameListBytes.load(), 0);
    EXPECT_EQ(State(id).m_iStreamFill, 0u);
    ASSERT_LT(Push(id, OneFrame(7, 1)), -17);
    EXPECT_EQ(Queued(id), 0);
    ASSERT_LT(Push(id, OneFrame(2, 1)), -17);
    EXPECT_EQ(Queued(id), 1);
    // The call works on a live player as well. If it left frame 2 in place, key frame 40 would
    // join behind it and the queue would hold 2 instead of 1.
    ASSERT_EQ(VQ_SetCleanVoDBuffer(id), 0);
    ASSERT_LT(Push(id, OneFrame(40, 0)), -17);
    EXPECT_EQ(Queued(id), 1);
    int32_t any = 1;
    ASSERT_EQ(VQ_VODPlayerControl(id, 1, &any, 4, 0), 0);
    EXPECT_EQ(Queued(id), 0);
}

TEST_F(StreamTest, FillCodesAndRefusals) {
    // Frames of 100 000 bytes (100 032 with their header): ten make about 1 MB.
    RecordingBuilder b;
    // Only frame 1 is a key frame, so the pushes below must go on in order without a gap. After a
    // refused push the same frames are offered again, starting from index 79.
    for (uint32_t n = 1; n <= 110; ++n) b.Frame(n, n == 1 ? 0 : 1, 1000 + n * 40, 100000);
    const StreamBytes s = Split(b);
    const size_t frame = 100032;
    const int id = Live(s.header);
    ASSERT_GE(id, 0);
    // The body has no garbage between its equally long frames, so frame index n starts at byte n *
    // 100032 and a push always carries whole frames.
    auto pushFrames = [&](size_t first, size_t count) {
        return VQ_PutStreamToPlayer(id, s.body.data() + first * frame, static_cast<int32_t>(count * frame));
    };
    int32_t state = 0;
    ASSERT_EQ(VQ_GetStreamPlayBufferState(id, &state), 0);
    EXPECT_EQ(state, -19);
    EXPECT_EQ(pushFrames(0, 10), -19) << "1 MB into an empty 10 MB list";
    // 25 frames are 2500800 bytes, and a quarter of 10 MB (10485760) is 2621440. The push itself
    // is counted, so the code describes the list after it.
    EXPECT_EQ(pushFrames(10, 15), -19) << "2.5 MB counted with the push: just below a quarter";
    EXPECT_EQ(pushFrames(25, 25), -20);
    EXPECT_EQ(pushFrames(50, 25), -20) << "pushes are at most the stream buffer's 3 MB";
    ASSERT_EQ(VQ_GetStreamPlayBufferState(id, &state), 0);
    EXPECT_EQ(state, -20);
    // Three quarters of the size are 7864320 bytes. 75 frames make 7502400 and stay below, while
    // 79 frames make 7902528 and bring -18.
    EXPECT_EQ(pushFrames(75, 4), -18) << "from below to above three quarters";
    ASSERT_EQ(VQ_GetStreamPlayBufferState(id, &state), 0);
    EXPECT_EQ(state, -18);

    // Beyond the size nothing is kept, not even in the stream buffer.
    const int64_t bytes = State(id).m_iFrameListBytes.load();
    // 79 + 26 = 105 frames would be 10503360 bytes, over 10485760, while 104 frames are 10403328
    // and fit. The push of 2600832 bytes is itself within the 3 MB stream buffer, so it is the
    // frame list that refuses it.
    EXPECT_EQ(pushFrames(79, 26), -11);
    EXPECT_EQ(State(id).m_iFrameListBytes.load(), bytes);
    EXPECT_EQ(State(id).m_iStreamFill, 0u);
    EXPECT_EQ(pushFrames(79, 25), -18) << "up to the size";
    EXPECT_EQ(Queued(id), 104);

    // The frame count limit refuses a push once that many frames wait.
    ASSERT_EQ(VQ_SetFrameListBufferSize(id, 0x1400000, 104), 0);
    EXPECT_EQ(pushFrames(104, 1), -11);
    // A count of 0 lifts the frame limit. With 20 MB allowed, 105 frames lie between a quarter and
    // three quarters, hence -20.
    ASSERT_EQ(VQ_SetFrameListBufferSize(id, 0x1400000, 0), 0);
    EXPECT_EQ(pushFrames(104, 1), -20) << "20 MB, no count limit";
    // Shrinking back to 10 MB is accepted although 10503360 bytes already wait. The queued frames
    // stay, and the state reports -11 until enough of them are gone.
    ASSERT_EQ(VQ_SetFrameListBufferSize(id, 0xA00000, 0), 0);
    ASSERT_EQ(VQ_GetStreamPlayBufferState(id, &state), 0);
    EXPECT_EQ(state, -11) << "more queued than the size now allows";
    EXPECT_EQ(VQ_SetFrameListBufferSize(id, 0x500000, 0), -2);
    EXPECT_EQ(VQ_SetFrameListBufferSize(id, 0, 0), -1);
    EXPECT_EQ(VQ_GetStreamPlayBufferState(id, nullptr), -1);
}

TEST_F(StreamTest, TheStreamBufferHoldsWhatItsSizeSays) {
    // Two frames of 2.9 MB in one push need 5.8 MB of stream buffer.
    RecordingBuilder b;
    b.Frame(1, 0, 1000, 2900000);
    b.Frame(2, 1, 1040, 2900000);
    const StreamBytes s = Split(b);
    const int id = Live(s.header);
    ASSERT_GE(id, 0);
    // The push is 5800064 bytes against 3145728 of stream buffer. The frame list has room for both
    // frames, so the stream buffer is what refuses them, and the same push succeeds once that
    // buffer is larger.
    EXPECT_EQ(Push(id, s.body), -11) << "3 MB by default";
    EXPECT_EQ(VQ_SetStreamBufferSize(id, 0x200000), -2) << "the size only grows";
    EXPECT_EQ(VQ_SetStreamBufferSize(id, 0), -1);
    ASSERT_EQ(VQ_SetStreamBufferSize(id, 0x600000), 0);
    EXPECT_EQ(Push(id, s.body), -20);
    EXPECT_EQ(Queued(id), 2);

    // Partial bytes survive a growth.
    ASSERT_EQ(VQ_CleanStreamBuffer(id), 0);
    // Leaves the first 1000 bytes of frame 1 waiting in the stream buffer. If the growth below
    // lost them, the rest of the body would start in mid-frame and just the second frame would be
    // queued.
    ASSERT_EQ(VQ_PutStreamToPlayer(id, s.body.data(), 1000), -19);
    ASSERT_EQ(VQ_SetStreamBufferSize(id, 0x700000), 0);
    ASSERT_EQ(VQ_PutStreamToPlayer(id, s.body.data() + 1000, static_cast<int32_t>(s.body.size() - 1000)), -20);
    EXPECT_EQ(Queued(id), 2);

    const int big = Keep(VQ_CreatePlayerFromStreamEx(0, s.header.data(), 88, 0x600000));
    ASSERT_GE(big, 0);
    EXPECT_EQ(Push(big, s.body), -20) << "given at creation";
}

// This entry point answers 0 instead of a fill code. The frame's size comes from the length
// argument, and a bad sync word or a length of just 32 header bytes is refused.
TEST_F(StreamTest, WholeFramesArePushedWithoutLengthOrFillChecks) {
    const int id = Live(Header());
    ASSERT_GE(id, 0);
    std::vector<uint8_t> f = OneFrame(1, 0);
    EXPECT_EQ(VQ_PutFrameToPlayer(id, f.data(), static_cast<int32_t>(f.size())), 0);
    EXPECT_EQ(Queued(id), 1);
    EXPECT_EQ(VQ_PutFrameToPlayer(id, f.data(), 32), -1) << "a header alone";
    std::vector<uint8_t> wrong = OneFrame(2, 1);
    wrong[3] = 0x03;
    EXPECT_EQ(VQ_PutFrameToPlayer(id, wrong.data(), static_cast<int32_t>(wrong.size())), -1);
    std::vector<uint8_t> next = OneFrame(2, 1);
    // The field at offset 4 is overwritten with a length far beyond the real one, yet the frame is
    // queued. The refused frame before it had the same number 2 and did not count as the
    // predecessor.
    PutLe32(next.data() + 4, 999999);  // a lying length field
    EXPECT_EQ(VQ_PutFrameToPlayer(id, next.data(), static_cast<int32_t>(next.size())), 0);
    EXPECT_EQ(Queued(id), 2);
    EXPECT_EQ(VQ_PutFrameToPlayer(id, nullptr, 100), -1);
}

TEST_F(StreamTest, CreationChecksItsArguments) {
    // No header: the default one.
    const int d = Keep(VQ_CreatePlayerFromStream(0, nullptr, 0));
    ASSERT_GE(d, 0);
    const FileHeader h = ParseFileHeader(PlayerOf(d)->m_RawHeader);
    EXPECT_EQ(h.frameRate, 25);
    EXPECT_EQ(h.width, 2560);
    EXPECT_EQ(h.height, 2560);
    EXPECT_EQ(h.headerMode, 21);
    EXPECT_STREQ(reinterpret_cast<const char *>(h.idText), "S MULTI-MEDIA STREAM (H.264)");
    EXPECT_EQ(PlayerOf(d)->m_Dec.m_iDecoderIndex, 3);
    EXPECT_EQ(PlayerOf(d)->m_iPlayMode, 2);
    // A length of 0 counts as no header even when the pointer is not null. The new player takes
    // the id right after the first one.
    EXPECT_EQ(Keep(VQ_CreatePlayerFromStream(0, reinterpret_cast<const uint8_t *>(""), 0)), d + 1);

    const std::vector<uint8_t> good = Header();
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    // The header must be exactly 88 bytes, so one less and one more both fail with -1. A header of
    // the right size with a rate of 31 or mode 22 fails with -3 instead.
    EXPECT_EQ(VQ_CreatePlayerFromStream(0, good.data(), 87), -1);
    EXPECT_EQ(VQ_CreatePlayerFromStream(0, longer.data(), 89), -1);
    EXPECT_EQ(VQ_CreatePlayerFromStream(0, Header(31).data(), 88), -3);
    EXPECT_EQ(VQ_CreatePlayerFromStream(0, Header(25, 22).data(), 88), -3);
    // The stream buffer size is -1 in both calls, yet the code depends on the header: -3 without
    // one, -1 with a valid one. Callers that tell the codes apart rely on this.
    EXPECT_EQ(VQ_CreatePlayerFromStreamEx(0, nullptr, 0, -1), -3);
    EXPECT_EQ(VQ_CreatePlayerFromStreamEx(0, good.data(), 88, -1), -1);
    EXPECT_EQ(VQ_CreatePlayerFromVoD(0, good.data(), 87), -1);

    const int v = Vod(good);
    ASSERT_GE(v, 0);
    EXPECT_TRUE(State(v).m_bVoD.load());
    // Streams for VoD start with buffered timing and live ones with live timing. Neither has been
    // played, so the playing frame number is still -1.
    EXPECT_EQ(State(v).m_iTimingMode.load(), kTimingBuffered);
    EXPECT_EQ(State(d).m_iTimingMode.load(), kTimingLive);
    EXPECT_EQ(State(d).m_iSmoothRule.load(), kSmoothFourStep);
    EXPECT_EQ(VQ_GetFrameCount(v), 0) << "a stream counts the header's frames";
    EXPECT_EQ(VQ_GetPlayingFrameNum(v), -1);
}

TEST_F(StreamTest, SpecialPlayersCheckTheirSources) {
    EXPECT_EQ(VQ_CreatePlayerForSpecialNeeds(3, nullptr, 0, 0), -1);
    EXPECT_EQ(VQ_CreatePlayerForSpecialNeeds(-1, nullptr, 0, 0), -1);
    EXPECT_EQ(VQ_CreatePlayerForSpecialNeeds(0, "/no/such/file.sdv", 17, 0), -1);
    EXPECT_EQ(VQ_CreatePlayerForSpecialNeeds(1, Header(25, 11).data(), 88, 0), -1) << "no MPEG-4";
    EXPECT_EQ(VQ_CreatePlayerForSpecialNeeds(1, Header().data(), 87, 0), -1);

    // Without a source, kind 1 falls back to its own default header of 2448 by 2048, not the 2560
    // by 2560 that an ordinary stream player gets.
    const int s = Keep(VQ_CreatePlayer(1, nullptr, 0, 0));
    ASSERT_GE(s, 0);
    const FileHeader h = ParseFileHeader(PlayerOf(s)->m_RawHeader);
    EXPECT_EQ(h.width, 2448);
    EXPECT_EQ(h.height, 2048);
    EXPECT_EQ(PlayerOf(s)->m_iSpecialKind, 1);
    EXPECT_EQ(State(s).m_iTimingMode.load(), kTimingBuffered);

    VQ_RAW_PICTURE_PLAYER raw{16, 0, 352, 288};
    // The record carries its own size in count and the caller passes a length. Both must cover the
    // 16 bytes: here the argument is short, and in the next case count is.
    EXPECT_EQ(VQ_CreatePlayer(2, &raw, 4, 0), -1) << "the record must be there whole";
    raw.count = 3;
    EXPECT_EQ(VQ_CreatePlayer(2, &raw, 16, 0), -1);
    raw = {16, 0, 351, 288};
    EXPECT_EQ(VQ_CreatePlayer(2, &raw, 16, 0), -1) << "4:2:0 needs even sizes";
    raw = {16, 0, -352, 288};
    EXPECT_EQ(VQ_CreatePlayer(2, &raw, 16, 0), -1);
    raw = {16, 0, 352, 288};
    const int r = Keep(VQ_CreatePlayer(2, &raw, 16, 0));
    ASSERT_GE(r, 0);
    EXPECT_EQ(PlayerOf(r)->m_iPlayMode, 2);
    EXPECT_FALSE(PlayerOf(r)->m_PlayThread.joinable()) << "no thread for raw pictures";
    int32_t state = 0;
    // A raw picture player has no stream state to report, hence -2, and it refuses even a
    // well-formed frame with -1.
    EXPECT_EQ(VQ_GetStreamPlayBufferState(r, &state), -2);
    EXPECT_EQ(VQ_PutFrameToPlayer(r, OneFrame(1, 0).data(), 132), -1);
}
