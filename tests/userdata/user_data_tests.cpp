// The KVST reader and writer, the search geometry, and VQ_GetUserDataInfo /
// VQ_SearchVCAInfo on file players with a stand-in decoder.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/slots.h"
#include "engine/decode/decoder_manager.h"
#include "engine/stream/user_data.h"
#include "engine/stream/vca_geometry.h"
#include "platform/log.h"
#include "tests/core/fake_decoder.h"
#include "tests/core/recording_builder.h"
#include "tests/poll_until.h"
#include "tests/temp_path.h"
#include "vireo/vireo.h"

using namespace vireo;
using Bytes = std::vector<uint8_t>;

namespace {

// A payload as a recorder writes it: some video in front, the unit, more video.
Bytes Payload(const Bytes &unit) {
    // The unit starts at byte 8 and is not the last thing in the payload, so a reader has to
    // search for the marker and stop by the unit's own size.
    Bytes p = {0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x00, 0x1E};
    p.insert(p.end(), unit.begin(), unit.end());
    const Bytes slice = {0x00, 0x00, 0x00, 0x01, 0x65, 0x88, 0x84, 0x00};
    p.insert(p.end(), slice.begin(), slice.end());
    return p;
}

// A unit written by hand: marker, one size byte, the payload as given (no
// emulation prevention), so malformed units can be made.
Bytes RawUnit(const Bytes &payload, int sizeByte = -1) {
    // A negative sizeByte means the true payload size; any other value is written as given, so a
    // unit can state a wrong size. One byte holds at most 255, so the tests for larger sizes
    // append their size bytes by hand.
    Bytes u(std::begin(kUserDataMarker), std::end(kUserDataMarker));
    u.push_back(static_cast<uint8_t>(sizeByte < 0 ? payload.size() : sizeByte));
    u.insert(u.end(), payload.begin(), payload.end());
    return u;
}

// Builds the 8-byte header, with the count at offset 4 and the length at offset 6, then the items.
// Neither number is worked out from the items, so a caller can pass a false one. An honest length
// for a single time item is 8.
Bytes Kvst(uint16_t count, uint16_t length, const Bytes &items) {
    Bytes p = {'K', 'V', 'S', 'T', 0, 0, 0, 0};
    PutLe16(p.data() + 4, count);
    PutLe16(p.data() + 6, length);
    p.insert(p.end(), items.begin(), items.end());
    return p;
}

// An item is a 4-byte header, type then data size, followed by the data. A time item is therefore
// 4 + 4 = 8 bytes, and a 64-byte text makes 68.
Bytes Item(int16_t type, const Bytes &data) {
    Bytes b(4);
    PutLe16(b.data(), static_cast<uint16_t>(type));
    PutLe16(b.data() + 2, static_cast<uint16_t>(data.size()));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes Le32Bytes(uint32_t v) {
    Bytes b(4);
    PutLe32(b.data(), v);
    return b;
}

bool Parse(const Bytes &payload, UserDataItems *out) {
    return ParseUserData(payload.data(), payload.size(), out);
}

TEST(UserDataReader, ReadsTimeTextAndTargetsThroughEmulationPrevention) {
    // Zeros in the data force emulation-prevention bytes into the unit.
    const Bytes text = {'c', 'a', 'm', 0, 0, 1, 0, 0, 0, 2};
    // The time 0x100 is stored low byte first as 00 01 00 00, which together with the zero runs in
    // the text gives the writer something to escape.
    const Bytes unit = BuildUserDataUnit({TimeItem(0x00000100), TextItem(text.data(), text.size()),
                                          TargetsItem({{10, 20, 30, 40, 90, 7}, {0, 0, 2, 2, 0, 0x01000000}})});
    size_t prevention = 0;
    for (size_t i = 2; i < unit.size(); ++i)
        if (unit[i - 2] == 0 && unit[i - 1] == 0 && unit[i] == 3) ++prevention;
    // Proves that the data really needed escaping; otherwise the round trip below would say
    // nothing about removing the extra bytes.
    EXPECT_GT(prevention, 0u);
    // Starts at 7 to pass over the 6 marker bytes and the first size byte, since the marker is not
    // part of the escaped data.
    for (size_t i = 7; i + 3 < unit.size(); ++i)
        EXPECT_FALSE(unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] <= 1) << "a start code inside the unit at " << i;

    UserDataItems items;
    ASSERT_TRUE(Parse(Payload(unit), &items));
    EXPECT_TRUE(items.hasTime);
    EXPECT_EQ(items.time, 0x100u);
    ASSERT_TRUE(items.hasText);
    EXPECT_EQ(items.textLength, text.size());
    EXPECT_EQ(0, std::memcmp(items.text, text.data(), text.size()));
    ASSERT_TRUE(items.hasTargets);
    EXPECT_EQ(Le16(items.targets + 4), 2);
    const VcaTargets t = TargetsOf(items.targets);
    ASSERT_EQ(t.count, 2u);
    // TargetsOf turns a box into its centre: left 10 and right 30 give x = 20, top 20 and bottom
    // 40 give y = 30.
    EXPECT_EQ(t.t[0].x, 20);
    EXPECT_EQ(t.t[0].y, 30);
    EXPECT_EQ(t.t[0].direction, 90);
    EXPECT_EQ(t.t[0].id, 7u);
    EXPECT_EQ(t.t[1].id, 0x01000000u);
    // The record's own layout: boxes at 0, direction at 12, id at 16 of each 20 bytes.
    EXPECT_EQ(Le16(items.targets + 8 + 20 + 4), 2);
    EXPECT_EQ(Le16(items.targets + 8 + 12), 90);
    EXPECT_EQ(Le32(items.targets + 8 + 16), 7u);
}

TEST(UserDataReader, SizesAboveTwoHundredAndFiftyFourUseSeveralSizeBytes) {
    const std::string text(60, 'x');
    std::vector<TargetBox> boxes(16, TargetBox{1, 2, 3, 4, 5, 6});
    const Bytes unit = BuildUserDataUnit({TextItem(text.data(), text.size()), TargetsItem(boxes)});
    // The sum is 332 bytes, which is written as 255 and then 77: a size byte of 255 means that
    // another one follows and is added to it.
    EXPECT_EQ(unit[6], 255);  // 8 + 64 + 4 + 256 bytes
    UserDataItems items;
    ASSERT_TRUE(Parse(Payload(unit), &items));
    EXPECT_EQ(TargetsOf(items.targets).count, 16u);
    EXPECT_EQ(items.textLength, 60u);
}

// The flags are separate because a unit can be accepted as a whole while a bad item in it is
// dropped. Where hasTime is set, the time must be 1000.
struct MalformedCase {
    const char *name;
    Bytes payload;
    bool parsed;  // the unit as a whole was accepted
    bool hasTime;
    bool hasText;
};

TEST(UserDataReader, MalformedUnitsAreIgnoredWithoutReadingPastThePayload) {
    const Bytes time = Item(-301, Le32Bytes(1000));
    const Bytes text64 = Item(1, Bytes(64, 'a'));
    const Bytes text65 = Item(1, Bytes(65, 'b'));
    const Bytes skipped = Item(-300, Bytes(5, 9));
    const Bytes unknown = Item(2, Bytes(1, 9));
    // Joins items without touching their sizes, so the length passed to Kvst has to be added up by
    // hand: the 65-byte text item is 69 bytes, and with the 8 of the time item that makes 77.
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // RawUnit adds a size byte of 0 for an empty payload. It is taken off again here so that the
    // size bytes can be written by hand.
    Bytes sixFF = RawUnit({});
    sixFF.pop_back();
    sixFF.insert(sixFF.end(), 6, 255);
    Bytes over1024 = RawUnit({});
    over1024.pop_back();
    over1024.insert(over1024.end(), {255, 255, 255, 255, 5});  // 1025
    // More bytes follow than the stated 1025, so only the size limit can be the reason for
    // refusing this unit, not a lack of data.
    over1024.insert(over1024.end(), 1100, 0x41);
    // The size byte still says 16 while only 14 bytes are left. This unit is not wrapped in
    // Payload, so nothing after it could fill the gap.
    Bytes cut = RawUnit(Kvst(1, 8, time));
    cut.resize(cut.size() - 2);
    // A wrong size, tag or header refuses the whole unit. A faulty item inside a sound unit only
    // loses that item, or ends the reading at that point, and the parse still succeeds. In the
    // size mismatch case the header claims 8 + 9 = 17 bytes but the unit holds 16.
    const std::vector<MalformedCase> cases = {
        {"time", RawUnit(Kvst(1, 8, time)), true, true, false},
        {"size mismatch", RawUnit(Kvst(1, 9, time)), false, false, false},
        {"count 0", RawUnit(Kvst(0, 8, time)), true, false, false},
        {"64-byte text", RawUnit(Kvst(1, 68, text64)), true, false, true},
        {"65-byte text ignored, the next item read", RawUnit(Kvst(2, 77, cat({text65, time}))), true, true, false},
        {"skipped types", RawUnit(Kvst(2, 17, cat({skipped, time}))), true, true, false},
        {"unknown type ends the items", RawUnit(Kvst(2, 13, cat({unknown, time}))), true, false, false},
        {"time of 3 bytes ignored", RawUnit(Kvst(1, 7, Item(-301, {1, 2, 3}))), true, false, false},
        {"count beyond the items", RawUnit(Kvst(5, 8, time)), true, true, false},
        {"item longer than the unit", RawUnit(Kvst(1, 8, cat({Item(-300, Bytes(2, 0)), {0, 0}}))), true, false, false},
        {"wrong tag", RawUnit(cat({{'K', 'V', 'S', 'X', 1, 0, 8, 0}, time})), false, false, false},
        {"shorter than a header", RawUnit({'K', 'V', 'S'}), false, false, false},
        {"cut by the end of the payload", cut, false, false, false},
        {"size bytes cut", Bytes(kUserDataMarker, kUserDataMarker + 6), false, false, false},
        {"six size bytes of 255", sixFF, false, false, false},
        {"above 1024 bytes", over1024, false, false, false},
        {"no marker", Bytes{0, 0, 1, 6, 0xF0, 8}, false, false, false},
    };
    for (const MalformedCase &c : cases) {
        // A buffer of exactly the payload's size: ASan sees any read beyond it.
        auto exact = std::make_unique<uint8_t[]>(c.payload.size());
        std::memcpy(exact.get(), c.payload.data(), c.payload.size());
        UserDataItems items;
        EXPECT_EQ(ParseUserData(exact.get(), c.payload.size(), &items), c.parsed) << c.name;
        EXPECT_EQ(items.hasTime, c.hasTime) << c.name;
        EXPECT_EQ(items.hasText, c.hasText) << c.name;
        if (c.hasTime) {
            EXPECT_EQ(items.time, 1000u) << c.name;
        }
    }
}

TEST(VcaGeometry, EvenOddPolygonWithTheRegionEdgeRule) {
    // Points on the left and top edges count as inside, those on the right and bottom edges do
    // not. Two boxes side by side thus never both claim a point on their common edge.
    const VcaPoint square[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    // A pentagram: its centre is covered twice, so alternate filling leaves it out.
    const VcaPoint star[] = {{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}};
    // The sides span the whole 32-bit range, so a difference of two coordinates reaches 2^32 - 1
    // and needs wider arithmetic. The slanted side follows y = x, which puts large x at y = 0
    // inside and small x outside.
    const VcaPoint huge[] = {{INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MIN}, {INT32_MAX, INT32_MAX}};
    struct Case {
        const VcaPoint *poly;
        size_t n;
        VcaPoint q;
        bool inside;
    } cases[] = {
        {square, 4, {5, 5}, true},           {square, 4, {0, 0}, true},
        {square, 4, {0, 5}, true},           {square, 4, {5, 0}, true},
        {square, 4, {10, 5}, false},         {square, 4, {5, 10}, false},
        {square, 4, {-1, 5}, false},         {square, 4, {9, 9}, true},
        {star, 5, {50, 50}, false},          {star, 5, {50, 20}, true},
        {star, 5, {10, 37}, true},           {star, 5, {0, 0}, false},
        {huge, 3, {INT32_MAX - 1, 0}, true}, {huge, 3, {INT32_MIN + 1, 0}, false},
        {square, 2, {5, 5}, false},
    };
    // The last case passes only two corners of the square; fewer than three enclose nothing, so
    // the answer is false.
    for (const Case &c : cases)
        EXPECT_EQ(PointInPolygon(c.poly, c.n, c.q), c.inside) << c.q.x << "," << c.q.y << " of " << c.n;
}

TEST(VcaGeometry, SegmentCrossingTouchesCountAndDirectionRule) {
    struct Case {
        VcaPoint a, b, c, d;
        bool cross;
    } cases[] = {
        {{0, 0}, {10, 10}, {0, 10}, {10, 0}, true},  // an X
        {{0, 0}, {5, 5}, {5, 5}, {10, 0}, true},     // end on end
        {{0, 5}, {5, 5}, {5, 0}, {5, 10}, true},     // end on the line
        {{0, 5}, {4, 5}, {5, 0}, {5, 10}, false},    // short of it
        {{0, 0}, {10, 0}, {11, 0}, {20, 0}, false},  // collinear, apart
        {{0, 0}, {10, 0}, {5, 0}, {20, 0}, true},    // collinear, overlapping
        {{0, 0}, {10, 10}, {0, 1}, {9, 10}, false},  // parallel
        {{0, 0}, {0, 0}, {0, 0}, {0, 0}, true},      // one point
    };
    // A mere touch counts as crossing, even when both segments are a single point. Segments on one
    // straight line cross only where they overlap.
    for (const Case &c : cases) EXPECT_EQ(SegmentsCross(c.a, c.b, c.c, c.d), c.cross);

    // A vertical line top to bottom and bottom to top, a horizontal one, a diagonal.
    EXPECT_EQ(LineAngle({150, 0}, {150, 100}), 90);
    // Swapping the end points leaves the angle unchanged, so it does not matter from which end a
    // rule line was drawn.
    EXPECT_EQ(LineAngle({150, 100}, {150, 0}), 90);
    EXPECT_EQ(LineAngle({0, 5}, {10, 5}), 0);
    EXPECT_EQ(LineAngle({10, 5}, {0, 5}), 0);
    // Picture y grows downwards, so a line falling to the right has 135 degrees and one rising to
    // the right has 45.
    EXPECT_EQ(LineAngle({0, 0}, {10, 10}), 135);
    EXPECT_EQ(LineAngle({10, 10}, {0, 0}), 135);
    EXPECT_EQ(LineAngle({0, 10}, {10, 0}), 45);
    // E = 90, S = 270: a rule of 45 wants targets heading 0..90 or 270..360.
    EXPECT_TRUE(DirectionMatches(90, 45, 10));
    EXPECT_TRUE(DirectionMatches(90, 45, 300));
    EXPECT_FALSE(DirectionMatches(90, 45, 180));
    // A heading exactly along the line belongs to neither side of it and fails this rule.
    EXPECT_FALSE(DirectionMatches(90, 45, 90));
    // On a vertical line, 135 selects the opposite side to 45: the leftward heading 180 passes and
    // 10 does not.
    EXPECT_TRUE(DirectionMatches(90, 135, 180));
    EXPECT_FALSE(DirectionMatches(90, 135, 10));
    EXPECT_TRUE(DirectionMatches(90, 90, 10)) << "a rule along the line itself puts no condition";
}

// ---- players with the stand-in decoder

std::mutex g_lock;
// The decode callback appends here while the test thread reads, so both take g_lock.
std::vector<uint32_t> g_shown;
std::atomic<int> g_ends{0};
std::atomic<bool> g_hold{false}, g_held{false};  // keeps the play thread inside a callback

// Test and callback signal each other through two flags. A test sets g_hold and waits for g_held,
// after which the play thread is known to sit in this loop and can start no other action until
// g_hold is cleared.
int32_t OnDecoded(int32_t, const uint8_t *data, int32_t, const VQ_DEC_FRAME_INFO *info, void *) {
    while (g_hold) {
        g_held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Cleared on the way out, so that a later wait for g_held cannot be satisfied by an earlier
    // hold.
    g_held = false;
    // Other kinds are not recorded. For kind 1 the first four bytes of the data hold the frame
    // number, which the tests compare with the numbers given to the builder.
    if (info->kind == 1) {
        std::lock_guard<std::mutex> g(g_lock);
        g_shown.push_back(Le32(data));
    }
    return 0;
}
// Counts the end of play for any player, since the id is not looked at. A test that waits for one
// particular end has to reset g_ends first.
int32_t OnEvent(int32_t, uint32_t code, void *) {
    if (code == LPARAM_PLAY_END) ++g_ends;
    return 0;
}
std::vector<uint32_t> Shown() {
    std::lock_guard<std::mutex> g(g_lock);
    return g_shown;
}

bool WaitFor(const std::function<bool()> &done, int ms = 5000) {
    return test::PollUntil(done, ms, 5);
}

class UserDataPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(VQ_CreateSystem(), 0);
        ASSERT_TRUE(decoder.Load());
        VQ_RegisterCommonEventCallBackEx(OnEvent, nullptr);
        {
            std::lock_guard<std::mutex> g(g_lock);
            g_shown.clear();
        }
        g_ends = 0;
    }
    // Players go first, while the decoder module and the engine they use still exist. The module
    // is released only after the last system reference is gone.
    void TearDown() override {
        for (int id : ids) VQ_DeletePlayer(id);
        VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        decoder.Release();
    }
    int Open(test::RecordingBuilder &b, const std::string &name) {
        const std::string path = b.Write(vireo::test::ProcessTempPath(name));
        const int id = VQ_CreatePlayerFromFile(0, path.c_str(), 0, 0, 0, 0, 0);
        // Only a valid id is kept for TearDown and given the callback. A failed open returns the
        // negative id for the caller to assert on.
        if (id >= 0) {
            ids.push_back(id);
            VQ_SetDecCallBack(id, OnDecoded, nullptr);
        }
        return id;
    }
    // Waits until no action is running and none is queued. Stepping only posts an action, so a
    // query made without this wait could still see the previous frame. A timeout here marks the
    // test as failed but returns only from this helper, not from the test.
    void Idle(int id) {
        CLS_Player *p = PlayerOf(id);
        ASSERT_TRUE(WaitFor([p] { return p->m_iCurAction == 0 && p->m_Actions.Size() == 0; }));
    }
    // A test that deletes a player itself must take its id out again, or TearDown would delete it
    // a second time.
    std::vector<int> ids;
    test::FakeDecoderInstall decoder;
};

// 40 frames; target 7 moves right 10 pixels a frame along y = 50 (centre x = 10 x
// (frame - 1)), heading 10; target 9 moves left from x = 200 at 10 a frame,
// heading 180, up to frame 24. Frames 1 to 3 carry no target record; frame 4 an empty one.
test::RecordingBuilder MovingTargets() {
    test::RecordingBuilder b;
    for (uint32_t n = 1; n <= 40; ++n) {
        std::vector<UserDataItem> items;
        if (n >= 4) {
            std::vector<TargetBox> boxes;
            if (n >= 5) {
                // Target 9 leaves the picture after frame 24.
                const auto x7 = static_cast<uint16_t>(10 * (n - 1));
                // At frame 5 the centre is x = 40, so the box runs from 36 to 44 and from 46 to
                // 54, which puts its centre at y = 50.
                boxes.push_back({static_cast<uint16_t>(x7 - 4), 46, static_cast<uint16_t>(x7 + 4), 54, 10, 7});
                // At frame 24 this gives 10. One frame later it would be 0 and the left side, x9 -
                // 2, would fall below zero and wrap as an unsigned number, so the box is added
                // only up to frame 24.
                const auto x9 = static_cast<uint16_t>(200 - 10 * (n - 5));
                if (n <= 24)
                    boxes.push_back({static_cast<uint16_t>(x9 - 2), 70, static_cast<uint16_t>(x9 + 2), 74, 180, 9});
            }
            items.push_back(TargetsItem(boxes));
        }
        // Frames 1 to 24 carry 5000 and frames 25 to 40 carry 5001.
        items.push_back(TimeItem(5000 + n / 25));
        // Frames 1, 11, 21 and 31 are key frames, so a search that finds a frame between them must
        // decode from an earlier one.
        b.Frame(n, n % 10 == 1 ? 0 : 1, 1000 + (n - 1) * 40, 0, Payload(BuildUserDataUnit(items)));
    }
    return b;
}

// The count follows from the points given, and the unused places stay zero. Tests of a bad count
// overwrite it afterwards.
VQ_VCA_POLYGON_SEARCH Polygon(int mode, std::initializer_list<VQ_VCA_POINT> points) {
    VQ_VCA_POLYGON_SEARCH s{};
    s.mode = mode;
    for (const VQ_VCA_POINT &pt : points) s.points[s.count++] = pt;
    return s;
}
// With kind 1 any crossing counts and the direction is ignored; with kind 0 the target's heading
// must also match the direction.
VQ_VCA_LINE_SEARCH Line(int kind, int direction, int x1, int y1, int x2, int y2) {
    VQ_VCA_LINE_SEARCH s{};
    s.kind = kind;
    s.direction = direction;
    s.x1 = x1;
    s.y1 = y1;
    s.x2 = x2;
    s.y2 = y2;
    return s;
}

TEST_F(UserDataPlayerTest, TimesAndTextFollowTheFramesAndSetThePlayTime) {
    test::RecordingBuilder b;
    const Bytes text64(64, 'T');
    b.Frame(1, 0, 1000, 0, Payload(BuildUserDataUnit({TimeItem(1000)})));
    b.Frame(2, 1, 1040, 0, Payload(BuildUserDataUnit({TimeItem(1005), TextItem(text64.data(), 64)})));
    const Bytes text65(65, 'X');
    b.Frame(3, 1, 1080, 0, Payload(BuildUserDataUnit({TextItem(text65.data(), 65)})));
    // Items length plus 8 differs from the SEI size: the whole unit is ignored.
    b.Frame(4, 1, 1120, 0, Payload(RawUnit(Kvst(1, 9, Item(-301, Le32Bytes(2000)) /* 8 bytes */), 16)));
    b.Frame(5, 1, 1160, 2000);
    const int id = Open(b, "times.sdv");
    ASSERT_GE(id, 0);

    // Nothing has been decoded yet, so the call succeeds with a time of 0 instead of failing.
    uint32_t value = 0;
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 0, &value, 4), 0);
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(VQ_GetPlayTime(id), 0);

    VQ_StepForward(id);
    Idle(id);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 0, &value, 4), 0);
    EXPECT_EQ(value, 1000u);
    // Index -1 asks for the latest time and -2 for the first one seen. After a single frame they
    // are equal; the next step sets them apart.
    EXPECT_EQ(VQ_GetUserDataInfo(id, -2, 0, &value, 4), 0);
    EXPECT_EQ(value, 1000u);

    VQ_StepForward(id);
    Idle(id);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 0, &value, 4), 0);
    EXPECT_EQ(value, 1005u);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -2, 0, &value, 4), 0);
    EXPECT_EQ(value, 1000u) << "the first time stays";
    VQ_USER_TEXT text{};
    // The caller has to fill in the size field as well as pass the length. Further down, a size of
    // 64 and a length of 71 are each refused with -1.
    text.size = 72;
    EXPECT_EQ(VQ_GetUserDataInfo(id, 0, 4, &text, 72), 0);
    EXPECT_EQ(text.length, 64);
    EXPECT_EQ(std::string(text.text, 64), std::string(64, 'T'));

    VQ_StepForward(id);  // the 65-byte text is ignored
    VQ_StepForward(id);  // the unit with the wrong size is ignored
    Idle(id);
    // Cleared so that the copy from the earlier call cannot pass for a new answer. Neither ignored
    // unit wipes what frame 2 stored, so its text and its time 1005 are still returned.
    text = VQ_USER_TEXT{};
    text.size = 72;
    EXPECT_EQ(VQ_GetUserDataInfo(id, 0, 4, &text, 72), 0);
    EXPECT_EQ(text.length, 64);
    EXPECT_EQ(text.text[0], 'T');
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 0, &value, 4), 0);
    EXPECT_EQ(value, 1005u);

    // Before the first key frame is current the recorder's clock gives the play time.
    CLS_Player *p = PlayerOf(id);
    // Sets the current frame back by hand to reach the case where only the recorder's clock is
    // known. The latest time 1005 less the first time 1000 is 5 seconds, returned as 5000
    // milliseconds.
    p->m_iCurFrameNum = 0;
    EXPECT_EQ(VQ_GetPlayTime(id), 5000);

    // The interface's refusals.
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 0, &value, 8), -4);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -3, 0, &value, 4), -5);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 1, &value, 4), -3);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 2, &value, 4), -3);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 5, &value, 4), -2);
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 0, nullptr, 4), -1);
    EXPECT_EQ(VQ_GetUserDataInfo(id + 1, -1, 0, &value, 4), -1);
    text.size = 64;
    EXPECT_EQ(VQ_GetUserDataInfo(id, 0, 4, &text, 72), -1);
    text.size = 72;
    EXPECT_EQ(VQ_GetUserDataInfo(id, 0, 4, &text, 71), -1);
    VQ_VCA_TARGETS targets{};
    EXPECT_EQ(VQ_GetUserDataInfo(id, -1, 3, &targets, 100), 0) << "another size copies nothing";
    // Index -2 is answered for the time but refused for the target record.
    EXPECT_EQ(VQ_GetUserDataInfo(id, -2, 3, &targets, 328), -5);
}

TEST_F(UserDataPlayerTest, TargetRecordOfTheFrameInHand) {
    test::RecordingBuilder b = MovingTargets();
    const int id = Open(b, "targets.sdv");
    ASSERT_GE(id, 0);
    // Waits after each step, so that exactly twelve frames have been handled when the record is
    // read.
    for (int i = 0; i < 12; ++i) {
        VQ_StepForward(id);
        Idle(id);
    }
    ASSERT_EQ(VQ_GetPlayingFrameNum(id), 12);
    VQ_VCA_TARGETS t{};
    ASSERT_EQ(VQ_GetUserDataInfo(id, -1, 3, &t, 328), 0);
    // At frame 12 target 7 is at x = 110 and target 9 at x = 130. They come back in the order in
    // which MovingTargets added them.
    ASSERT_EQ(t.count, 2);
    EXPECT_EQ(t.targets[0].id, 7u);
    EXPECT_EQ(t.targets[1].id, 9u);
    EXPECT_EQ(t.targets[1].direction, 180);
    // The box runs from 106 to 114. Its centre 110 is a multiple of 10, as are all the centres of
    // target 7.
    EXPECT_EQ((t.targets[0].left + t.targets[0].right) / 2 % 10, 0);
}

struct SearchCase {
    const char *name;
    int type;
    VQ_VCA_POLYGON_SEARCH polygon;
    VQ_VCA_LINE_SEARCH line;
    int start;
    // The result is one less than the frame number, so a find in frame 11 gives 10.
    int32_t expected;  // found frame's index - 1, 0 for none
};

TEST_F(UserDataPlayerTest, SearchesFindTheFrameWhereItHappens) {
    test::RecordingBuilder b = MovingTargets();
    const int id = Open(b, "search.sdv");
    ASSERT_GE(id, 0);
    // Target 7 is at x = 10 (n - 1): x = 100 at frame 11, 200 at frame 21. Target 9
    // is at x = 200 - 10 (n - 5): x = 150 at frame 10, 100 at frame 15.
    const VQ_VCA_POLYGON_SEARCH box = Polygon(0, {{100, 0}, {200, 0}, {200, 60}, {100, 60}});
    VQ_VCA_POLYGON_SEARCH enter = box, leave = box;
    enter.mode = 1;
    leave.mode = 2;
    const VQ_VCA_POLYGON_SEARCH nowhere = Polygon(0, {{1000, 1000}, {1100, 1000}, {1100, 1100}});
    // The start frame itself is examined: inside from 15 answers 14. Entering needs a frame
    // outside first, so a search that starts at 13, with target 7 already in the box, finds
    // nothing.
    const std::vector<SearchCase> cases = {
        {"inside", 1, box, {}, 1, 10},
        {"inside from index 0", 1, box, {}, 0, 10},
        {"inside from a later frame", 1, box, {}, 15, 14},
        {"enter", 1, enter, {}, 1, 10},
        {"enter, from inside already", 1, enter, {}, 13, 0},
        {"leave", 1, leave, {}, 1, 20},
        {"nothing inside", 1, nowhere, {}, 1, 0},
        // A vertical line x = 150: target 9 reaches it at frame 10 heading 180,
        // target 7 at frame 16 heading 10.
        {"line, any direction", 2, {}, Line(1, 0, 150, 0, 150, 100), 1, 9},
        {"line, heading right", 2, {}, Line(0, 45, 150, 0, 150, 100), 1, 15},
        {"line, heading left", 2, {}, Line(0, 135, 150, 0, 150, 100), 1, 9},
        {"line after both crossed", 2, {}, Line(1, 0, 150, 0, 150, 100), 17, 0},
        {"line nobody reaches", 2, {}, Line(1, 0, 150, 200, 150, 300), 1, 0},
    };
    for (const SearchCase &c : cases) {
        // Reset for each case, or the end event of the previous search would satisfy the wait
        // below at once.
        g_ends = 0;
        int32_t result = -99;
        const void *record = c.type == 1 ? static_cast<const void *>(&c.polygon) : &c.line;
        // The length must fit the record type exactly; 287 or 39 is refused, as the refusals test
        // shows.
        const int32_t length = c.type == 1 ? 288 : 40;
        ASSERT_EQ(VQ_SearchVCAInfo(id, c.type, c.start, record, length, 0, &result), 0) << c.name;
        EXPECT_EQ(result, c.expected) << c.name;
        // A find stops the player and says so; no find plays on from the end of the
        // file, which ends playing too.
        EXPECT_TRUE(WaitFor([] { return g_ends.load() > 0; })) << c.name;
        Idle(id);
        if (c.expected != 0) {
            EXPECT_EQ(VQ_GetPlayingFrameNum(id), c.expected + 1) << c.name;
        }
    }
}

TEST_F(UserDataPlayerTest, AFindWithContinueShowsTheFrameAndPlaysOn) {
    test::RecordingBuilder b = MovingTargets();
    const int id = Open(b, "continue.sdv");
    ASSERT_GE(id, 0);
    const VQ_VCA_LINE_SEARCH line = Line(1, 0, 150, 0, 150, 100);
    int32_t result = 0;
    ASSERT_EQ(VQ_SearchVCAInfo(id, 2, 1, &line, 40, 1, &result), 0);
    EXPECT_EQ(result, 9);
    // Frame 10 is the find: decoded from the key frame 1 before it, shown, then
    // play runs on to the end.
    ASSERT_TRUE(WaitFor([] { return g_ends.load() > 0; }));
    const std::vector<uint32_t> shown = Shown();
    ASSERT_FALSE(shown.empty());
    // Frames 1 to 9 are decoded on the way to the find but not reported to the callback. Frames 10
    // to 40 are, which makes 31.
    EXPECT_EQ(shown.front(), 10u);
    EXPECT_EQ(shown.back(), 40u);
    EXPECT_EQ(shown.size(), 31u);
}

TEST_F(UserDataPlayerTest, RefusalsReturnWithoutWaiting) {
    test::RecordingBuilder b = MovingTargets();
    const int id = Open(b, "refusals.sdv");
    ASSERT_GE(id, 0);
    const VQ_VCA_POLYGON_SEARCH box = Polygon(0, {{0, 0}, {10, 0}, {10, 10}});
    const VQ_VCA_LINE_SEARCH line = Line(1, 0, 0, 0, 1, 1);
    // A value no search would return here, so the 0 checked after the first refusal must have been
    // written by the call.
    int32_t result = 77;
    EXPECT_EQ(VQ_SearchVCAInfo(id, 1, 1, &box, 287, 0, &result), -3);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(VQ_SearchVCAInfo(id, 2, 1, &line, 39, 0, &result), -3);
    EXPECT_EQ(VQ_SearchVCAInfo(id, 0, 1, &box, 288, 0, &result), -2);
    EXPECT_EQ(VQ_SearchVCAInfo(id, 3, 1, &box, 288, 0, &result), -1);
    EXPECT_EQ(VQ_SearchVCAInfo(id, 1, 1, nullptr, 288, 0, &result), -1);
    EXPECT_EQ(VQ_SearchVCAInfo(id + 1, 1, 1, &box, 288, 0, &result), -1);
    // The recording has 40 frames, so 41 is the first start beyond its end.
    EXPECT_EQ(VQ_SearchVCAInfo(id, 1, 41, &box, 288, 0, &result), -3);
    EXPECT_EQ(VQ_SearchVCAInfo(id, 1, -1, &box, 288, 0, &result), -3);
    VQ_VCA_POLYGON_SEARCH twoPoints = Polygon(0, {{0, 0}, {10, 0}});
    EXPECT_EQ(VQ_SearchVCAInfo(id, 1, 1, &twoPoints, 288, 0, &result), -4);
    VQ_VCA_POLYGON_SEARCH tooMany = box;
    // Only the count is changed. The points are still the valid ones of the box, so the refusal is
    // due to the count alone.
    tooMany.count = 33;
    EXPECT_EQ(VQ_SearchVCAInfo(id, 1, 1, &tooMany, 288, 0, &result), -4);
    VQ_VCA_POLYGON_SEARCH badMode = box;
    badMode.mode = 3;
    EXPECT_EQ(VQ_SearchVCAInfo(id, 1, 1, &badMode, 288, 0, &result), -4);
    EXPECT_EQ(PlayerOf(id)->m_Actions.Size(), 0u) << "nothing was posted";

    // Stream players refuse the search actions.
    const int stream = VQ_CreatePlayerFromStream(0, nullptr, 0);
    ASSERT_GE(stream, 0);
    ids.push_back(stream);
    EXPECT_EQ(VQ_SearchVCAInfo(stream, 1, 0, &box, 288, 0, &result), -4);
    EXPECT_EQ(VQ_SearchVCAInfo(stream, 2, 0, &line, 40, 0, &result), -4);
}

TEST_F(UserDataPlayerTest, ASearchPushedOutOfTheQueueOrEndedByDeletionWakesItsCaller) {
    test::RecordingBuilder b = MovingTargets();
    const VQ_VCA_LINE_SEARCH line = Line(1, 0, 150, 0, 150, 100);
    for (const bool deleteIt : {false, true}) {
        const int id = Open(b, "displaced.sdv");
        ASSERT_GE(id, 0);
        CLS_Player *p = PlayerOf(id);
        g_hold = true;
        VQ_Play(id);
        ASSERT_TRUE(WaitFor([] { return g_held.load(); }));
        std::atomic<int> code{1};
        std::atomic<int32_t> result{-99};
        // The search blocks its caller until it is answered, so it needs a thread of its own while
        // the test goes on to displace it.
        std::thread caller([&] {
            int32_t r = -99;
            code = VQ_SearchVCAInfo(id, 2, 1, &line, 40, 0, &r);
            result = r;
        });
        // Once pending is set the search is waiting, and it cannot run because the play thread is
        // held in the callback.
        ASSERT_TRUE(WaitFor([p] { return p->m_Vca.pending.load(); }));
        if (deleteIt) {
            // Here the hold ends before the deletion, so the play thread may still reach the
            // search. That is why two codes are accepted.
            g_hold = false;
            VQ_DeletePlayer(id);
            // Open added this id last, so removing the last entry keeps TearDown from deleting the
            // player twice.
            ids.pop_back();
            caller.join();
            EXPECT_TRUE(code == 0 || code == -4) << code;  // it may have run before the stop
        } else {
            // The seek is posted while the play thread is still held, so the search is surely
            // dropped before it could run, and its caller must get exactly -4 with a result of 0.
            VQ_SeekEx(id, 3);  // a seek empties the queue
            g_hold = false;
            // The caller must have returned before its result is read and the player is deleted.
            caller.join();
            EXPECT_EQ(code, -4);
            EXPECT_EQ(result, 0);
            EXPECT_FALSE(p->m_Vca.pending.load());
            VQ_DeletePlayer(id);
            ids.pop_back();
        }
    }
}

}  // namespace
