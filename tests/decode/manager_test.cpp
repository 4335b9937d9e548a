// Decoder manager and the player's decoding set-up, over a stand-in module that
// records what it is asked, and over the built-in module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/slots.h"
#include "engine/decode/decode_param.h"
#include "engine/decode/decoder_manager.h"
#include "platform/log.h"
#include "vireo/vireo.h"

namespace {

using vireo::CLS_Decoder;
using vireo::DecoderModuleEntries;

// Tests how a decoder manager binds, initialises and cleans up a module, and how the player's
// set-up picks an index, a decoder size, a buffer size and a frame interval from the header. Most
// tests bind plain functions that count calls and return preset results through one global record;
// the last two use the built-in module. The fixture resets that record and captures log lines
// before each test. Within a test the order is load, initialise, then set up or recreate a
// decoder, and destroying the manager triggers the cleanups.
struct FakeModule {
    int initialResult = 0;
    int createResult = 0;
    int initialCalls = 0, cleanupCalls = 0;
    // Holds each size asked for, including requests that are then made to fail.
    std::vector<DecodeSizeRecord> created;
    std::vector<int32_t> released;
};
// Global because the module entries are plain function pointers with no context argument to carry
// a test's own object.
FakeModule g_fake;

int32_t FakeInitial() {
    ++g_fake.initialCalls;
    return g_fake.initialResult;
}
int32_t FakeCreate(int32_t *handle, DecodeSizeRecord size) {
    // Recorded before the result is checked, so a refused request is still counted. The handle is
    // the count so far: 1 for the first creation after the list is emptied.
    g_fake.created.push_back(size);
    if (g_fake.createResult != 0) return g_fake.createResult;
    *handle = static_cast<int32_t>(g_fake.created.size());
    return 0;
}
int32_t FakeDecode(int32_t, const uint8_t *, int32_t, DecOut *) {
    return -1;
}
int32_t FakeClearBuf(int32_t) {
    return 0;
}
void FakeRelease(int32_t h) {
    g_fake.released.push_back(h);
}
void FakeCleanup() {
    ++g_fake.cleanupCalls;
}

DecoderModuleEntries FakeEntries() {
    DecoderModuleEntries e;
    e.Initial = FakeInitial;
    e.Create = FakeCreate;
    e.Decode = FakeDecode;
    e.ClearBuf = FakeClearBuf;
    e.Release = FakeRelease;
    e.Cleanup = FakeCleanup;
    return e;
}

class ManagerTest : public testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeModule{};
        // The sink captures this, so TearDown has to remove it before the fixture is destroyed.
        vireo::SetLogSink([this](const char *line) {
            // Drop the time prefix ("HH:MM:SSmmm" and five blanks).
            log_.emplace_back(std::strlen(line) > 16 ? line + 16 : line);
        });
    }
    void TearDown() override { vireo::SetLogSink({}); }

    bool Logged(const std::string &text) const {
        // Compares whole lines, so the expected text must include the final newline.
        for (const std::string &l : log_)
            if (l == text) return true;
        return false;
    }

    vireo::DecodeSetup MakeSetup(int mode, const char *title, int width, int height, uint16_t rate = 25) {
        // Clearing first keeps the tail of a longer earlier title from showing behind a shorter
        // one. The title may have at most 36 characters.
        std::memset(title_, 0, sizeof title_);
        std::memcpy(title_, title, std::strlen(title));
        vireo::DecodeSetup s;
        s.headerMode = mode;
        // Points into the fixture, so the next MakeSetup call changes the title seen by an earlier
        // setup.
        s.idText36 = title_;
        s.frameRate = rate;
        s.width = width;
        s.height = height;
        return s;
    }

    std::vector<std::string> log_;
    uint8_t title_[36] = {};
};

TEST_F(ManagerTest, DecoderSizeFrameBufferAndFrameIntervalFollowTheHeader) {
    // The table pins three separate rules. The 352 x 288 minimum applies only when both sides are
    // below it, and a height of 1080 becomes 1088, the next multiple of 16. The interval is 1000 /
    // rate cut to whole milliseconds for rates such as 30 (33) and 12 (83), but rate 1 expects 990
    // rather than 1000.
    struct Case {
        int width, height;
        uint16_t rate;
        DecodeSizeRecord created;
        size_t frameBuffer;
        int interval;
    } cases[] = {
        {176, 144, 25, {352, 288}, 0x200000, 40},
        {352, 240, 30, {352, 240}, 0x200000, 33},  // only one side below the minimum: kept
        {320, 288, 31, {320, 288}, 0x200000, 40},  // rate 31 is the rate-0 entry
        {1920, 1080, 25, {1920, 1088}, 0x400000, 40},
        {1440, 1080, 1, {1440, 1088}, 0x400000, 990},
        {2048, 1536, 12, {2048, 1536}, 0xA00000, 83},
    };
    CLS_Decoder manager;
    ASSERT_EQ(manager.LoadDll(FakeEntries()), 0);
    ASSERT_EQ(manager.Initial(), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // Emptying the list for each case makes the new handle 1 every time and leaves the case's
        // own request at index 0.
        g_fake.created.clear();
        vireo::PlayerDecodeState state;
        std::vector<uint8_t> frameBuffer;
        ASSERT_TRUE(
            vireo::InitialDecodeParam(manager, MakeSetup(21, "", c.width, c.height, c.rate), state, &frameBuffer));
        ASSERT_EQ(g_fake.created.size(), 1u);
        EXPECT_EQ(g_fake.created[0].width, c.created.width);
        EXPECT_EQ(g_fake.created[0].height, c.created.height);
        EXPECT_EQ(frameBuffer.size(), c.frameBuffer);
        EXPECT_EQ(state.m_iFrameInterval, c.interval);
        EXPECT_EQ(state.m_iDecoderHandle, 1);
    }
}

TEST_F(ManagerTest, VideoModeAndTitleChooseTheIndex) {
    // Modes 21 and 31 normally give 0 and 1, but a matching title moves both to 3. The short title
    // "S MULTI" does not match, and modes 41 and 11 keep 5 and 2 whatever the title says.
    struct Case {
        int mode;
        const char *title;
        int index;
    } cases[] = {
        {21, "", 0},
        {21, "S MULTI-MEDIA STREAM (H.264)", 3},
        {31, "DVR MULTI-CHANNEL", 3},
        {21, "s multi-media", 0},  // the title test is case-sensitive
        {21, "S MULTI", 0},
        {41, "S MULTI-MEDIA", 5},  // modes 41 and 11 go before the title test
        {11, "DVR MULTI-X", 2},
        {22, "", 3},
        {31, "", 1},
        {32, "", 5},
    };
    CLS_Decoder manager;
    manager.LoadDll(FakeEntries());
    manager.Initial();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << " '" << c.title << "'");
        vireo::PlayerDecodeState state;
        // Passing no frame buffer is accepted; only the choice of index matters here.
        EXPECT_TRUE(vireo::InitialDecodeParam(manager, MakeSetup(c.mode, c.title, 704, 576), state, nullptr));
        EXPECT_EQ(state.m_iDecoderIndex, c.index);
    }
}

TEST_F(ManagerTest, UnknownModeFailsWithTheWrongIndexMessage) {
    CLS_Decoder manager;
    manager.LoadDll(FakeEntries());
    manager.Initial();
    vireo::PlayerDecodeState state;
    std::vector<uint8_t> frameBuffer;
    EXPECT_FALSE(vireo::InitialDecodeParam(manager, MakeSetup(12, "", 704, 576), state, &frameBuffer));
    // Mode 12 maps to no index. The -1 is left in the state, the index check logs first and the
    // set-up logs its own failure after it, and no decoder is requested.
    EXPECT_EQ(state.m_iDecoderIndex, -1);
    EXPECT_TRUE(Logged("[CLS_Decoder::IsDecoderOK] Wrong decoder index (-1)\n"));
    EXPECT_TRUE(Logged("[CLS_Player::InitialDecodeParam] [IsDecoderOK] failed\n"));
    EXPECT_TRUE(g_fake.created.empty());
}

TEST_F(ManagerTest, IsDecoderOKNamesWrongAndUnloadedIndexes) {
    CLS_Decoder manager;
    EXPECT_FALSE(manager.IsDecoderOK(0));  // nothing bound yet
    EXPECT_TRUE(Logged("[CLS_Decoder::IsDecoderOK] Load decoder(0), failed\n"));
    // Valid indexes run from 0 to 5, so 6 gets the range message, while 0 above is in range but
    // has nothing loaded.
    EXPECT_FALSE(manager.IsDecoderOK(6));
    EXPECT_TRUE(Logged("[CLS_Decoder::IsDecoderOK] Wrong decoder index (6)\n"));

    // A module whose Initial fails leaves every index unloaded and fails the step.
    g_fake.initialResult = 1;
    manager.LoadDll(FakeEntries());
    // Binding alone makes an index usable; it is the failed Initial below that unloads it.
    EXPECT_TRUE(manager.IsDecoderOK(5));
    EXPECT_EQ(manager.Initial(), -1);
    // One call per index: a failure at the first does not stop the remaining five.
    EXPECT_EQ(g_fake.initialCalls, 6);
    EXPECT_FALSE(manager.IsDecoderOK(5));
    EXPECT_TRUE(Logged("[CLS_Decoder::IsDecoderOK] Load decoder(5), failed\n"));

    // A module without Cleanup is not usable at all.
    DecoderModuleEntries partial = FakeEntries();
    partial.Cleanup = nullptr;
    manager.LoadDll(partial);
    EXPECT_FALSE(manager.IsDecoderOK(2));
}

TEST_F(ManagerTest, FailedCreateFreesTheFrameBufferAndLogs) {
    g_fake.createResult = -1;
    CLS_Decoder manager;
    manager.LoadDll(FakeEntries());
    manager.Initial();
    vireo::PlayerDecodeState state;
    std::vector<uint8_t> frameBuffer;
    EXPECT_FALSE(vireo::InitialDecodeParam(manager, MakeSetup(22, "", 704, 576), state, &frameBuffer));
    // Checks capacity rather than size, because a vector that was merely cleared would keep its
    // memory.
    EXPECT_EQ(frameBuffer.capacity(), 0u);
    EXPECT_TRUE(Logged("[CLS_Player::InitialDecodeParam] [Create decoder] failed - 2\n"));
}

TEST_F(ManagerTest, RecreateReleasesThenCreatesTheExactSize) {
    CLS_Decoder manager;
    manager.LoadDll(FakeEntries());
    manager.Initial();
    int32_t handle = 7;
    EXPECT_EQ(vireo::RecreateDecoder(manager, 3, &handle, 176, 144), 0);
    ASSERT_EQ(g_fake.released.size(), 1u);
    EXPECT_EQ(g_fake.released[0], 7);
    ASSERT_EQ(g_fake.created.size(), 1u);
    EXPECT_EQ(g_fake.created[0].width, 176);  // no 352 x 288 minimum here
    EXPECT_EQ(g_fake.created[0].height, 144);
    EXPECT_EQ(handle, 1);

    g_fake.createResult = -1;
    EXPECT_NE(vireo::RecreateDecoder(manager, 3, &handle, 704, 576), 0);
    // After a failed creation the caller is left with -1 and not the earlier handle 1.
    EXPECT_EQ(handle, -1);
}

TEST_F(ManagerTest, TeardownCallsCleanupOncePerLoadedIndex) {
    {
        // The inner scope destroys the manager before the count is read; its destructor makes the
        // Cleanup calls.
        CLS_Decoder manager;
        manager.LoadDll(FakeEntries());
        manager.Initial();
    }
    EXPECT_EQ(g_fake.cleanupCalls, 6);
}

// The built-in module is bound to all six indexes: the first of the six Cleanup
// calls destroys its instances and uninitialises it, the other five find nothing to do.
TEST_F(ManagerTest, BuiltInModuleSurvivesSixCleanups) {
    // Declared outside the scope so the same handle can be tried again once the manager is gone.
    int32_t handle = -1;
    {
        CLS_Decoder manager;
        ASSERT_EQ(manager.LoadDll(), 0);
        ASSERT_EQ(manager.Initial(), 0);
        for (int i = 0; i < vireo::kDecoderIndexCount; ++i) EXPECT_TRUE(manager.IsDecoderOK(i));
        ASSERT_EQ(manager.Binding(0).entries.Create(&handle, DecodeSizeRecord{352, 288}), 0);
        // Calls the module's exported function directly, on a handle made through the manager's
        // binding: both reach the same module state.
        EXPECT_EQ(ClearBuf(handle), 0);
    }
    EXPECT_EQ(ClearBuf(handle), -1);  // the instance went with the first Cleanup
    int32_t h2 = -1;
    EXPECT_EQ(Create(&h2, DecodeSizeRecord{352, 288}), -2);  // module no longer initialised
    // The module can be started again after its cleanup, and handle numbering then begins at 0.
    ASSERT_EQ(Initial(), 0);
    EXPECT_EQ(Initial(), 0);  // repeated Initial is accepted
    ASSERT_EQ(Create(&h2, DecodeSizeRecord{352, 288}), 0);
    EXPECT_EQ(h2, 0);  // every slot was emptied
    // The module's state outlives this test, so it is left uninitialised again.
    Cleanup();
}

TEST_F(ManagerTest, EngineStartBindsAndStopDestroysTheManager) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    // Must stop the test on failure, since the loop below dereferences the pointer.
    ASSERT_NE(vireo::DecoderManager(), nullptr);
    for (int i = 0; i < vireo::kDecoderIndexCount; ++i) EXPECT_TRUE(vireo::DecoderManager()->IsDecoderOK(i));
    EXPECT_EQ(VQ_DeleteSystem(), 0);
    EXPECT_EQ(vireo::DecoderManager(), nullptr);
}

}  // namespace
