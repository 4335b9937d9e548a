/*
 * Drives the public VQ_ calls together with the slot, event, version and load-monitor code behind
 * them. The fixture starts the engine once before a test body runs, so a body that wants the last
 * stop has to balance that start too. Players come from the slot search and are addressed by id or
 * pointer; events are raised straight on a player and seen through callbacks that append to one
 * shared list. Callbacks, event window and log sink are registered outside the fixture object, so
 * teardown takes them back.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/cpu_monitor.h"
#include "engine/core/events.h"
#include "engine/core/slots.h"
#include "engine/core/version.h"
#include "platform/log.h"
#include "tests/process_census.h"
#include "vireo/vireo.h"

using namespace vireo;

namespace {

// Starts the engine for one test and tears it down again, capturing the log.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stored text begins after a 16-character prefix, so a line handed to the sink must be at
        // least that long. The sink goes in first so that messages from the start are captured
        // too.
        SetLogSink([this](const char *line) { log.emplace_back(line + 16); });
        ASSERT_EQ(VQ_CreateSystem(), 0);
    }
    void TearDown() override {
        while (Engine().g_IsInitAll > 0) VQ_DeleteSystem();
        VQ_RegisterCommonEventCallBackEx(nullptr, nullptr);
        VQ_RegisterNotifyPlayToEnd(nullptr);
        VQ_RegisterEventMsg(0, VQ_DEFAULT_EVENT_MSG);
        // The sink's lambda holds this, so it must go before the fixture is destroyed; it goes
        // last so that the stops above still log.
        SetLogSink(nullptr);
    }
    bool Logged(const std::string &text) const {
        for (const std::string &l : log)
            if (l == text) return true;
        return false;
    }
    std::vector<std::string> log;
};

}  // namespace

// The fixture's start makes the count 1 and the one here 2. The first stop lowers it to 1 and
// leaves the player alone; the second reaches 0.
TEST_F(EngineTest, StartsAreCountedAndOnlyTheLastStopTearsDown) {
    ASSERT_EQ(VQ_CreateSystem(), 0);
    const int slot = Inner_CreateNewPlayerInFreeSlot();
    ASSERT_GE(slot, 0);
    EXPECT_EQ(VQ_DeleteSystem(), 0);
    EXPECT_TRUE(Logged("[Vireo::VQ_DeleteSystem] g_IsInitAll > 0, will return 0 \n\n"));
    EXPECT_EQ(Engine().g_IsInitAll, 1);
    EXPECT_TRUE(IsValidId(slot)) << "players live on while a start is outstanding";
    EXPECT_EQ(VQ_DeleteSystem(), 0);
    EXPECT_EQ(test::LivePlayers(), 0) << "the last stop deletes every player";
}

TEST_F(EngineTest, SlotCursorHandsOutSlotsInOrderAndWraps) {
    const int a = Inner_CreateNewPlayerInFreeSlot();
    const int b = Inner_CreateNewPlayerInFreeSlot();
    ASSERT_GE(a, 0);
    EXPECT_EQ(b, (a + 1) % kMaxPlayers);
    EXPECT_EQ(VQ_DeletePlayer(a), 0);
    // With a = 0 and b = 1 the next slot is 2, although 0 is free again.
    EXPECT_EQ(Inner_CreateNewPlayerInFreeSlot(), (b + 1) % kMaxPlayers) << "a freed slot waits for the cursor";

    while (test::LivePlayers() < kMaxPlayers) ASSERT_GE(Inner_CreateNewPlayerInFreeSlot(), 0);
    const int cursor = Engine().nextSlot;
    EXPECT_EQ(Inner_CreateNewPlayerInFreeSlot(), -2);
    EXPECT_EQ(Engine().nextSlot, cursor) << "a failed search leaves the cursor";
    EXPECT_EQ(test::LivePlayers(), kMaxPlayers);
    EXPECT_EQ(VQ_DeletePlayer(5), 0);
    EXPECT_EQ(Inner_CreateNewPlayerInFreeSlot(), 5) << "with one slot free the search wraps to it";
}

TEST_F(EngineTest, IdsAddressSlotAndView) {
    const int s = Inner_CreateNewPlayerInFreeSlot();
    ASSERT_GE(s, 0);
    const int empty = (s + 1) % kMaxPlayers;
    // A second view's id is the slot plus 128, while adding 256 leaves the valid range.
    const struct {
        int id;
        bool valid;
    } cases[] = {{s, true},    {s + 128, true}, {s + 256, false},    {-1, false},
                 {256, false}, {empty, false},  {empty + 128, false}};
    for (const auto &c : cases) EXPECT_EQ(IsValidId(c.id), c.valid) << "id " << c.id;
    EXPECT_EQ(VQ_RegisterCommonEventCallBack_V4(256, nullptr, nullptr), -1);
    EXPECT_EQ(VQ_DeletePlayer(-1), -1);
}

TEST_F(EngineTest, DeletingOneOfTwoViewsKeepsThePlayer) {
    const int s = Inner_CreateNewPlayerInFreeSlot();
    CLS_Player *p = PlayerOf(s);
    ASSERT_NE(p, nullptr);
    p->m_View[1].exists = p->m_View[1].active = true;
    EXPECT_EQ(VQ_DeletePlayer(s + 128), 0);
    EXPECT_TRUE(IsValidId(s));
    EXPECT_FALSE(p->m_View[1].active);
    // This removes the last active view and the player with it, so p must not be used from here
    // on.
    EXPECT_EQ(VQ_DeletePlayer(s), 0);
    EXPECT_FALSE(IsValidId(s));
}

namespace {
// The callbacks are plain functions and can't capture a test's locals, so they record here; the
// list is cleared before an event is raised.
std::vector<std::string> g_calls;
void OnPlayToEnd(int32_t id) {
    g_calls.push_back("end " + std::to_string(id));
}
int32_t OnCommon(int32_t id, uint32_t code, void *user) {
    g_calls.push_back("common " + std::to_string(id) + " " + std::to_string(code) + " " +
                      static_cast<const char *>(user));
    return 0;
}
int32_t OnPlayer(int32_t id, uint32_t code, void *user) {
    g_calls.push_back("player " + std::to_string(id) + " " + std::to_string(code) + " " +
                      static_cast<const char *>(user));
    return 0;
}
}  // namespace

// For slot 3 the order is end 3, common 3, player 3, then the same three calls for id 131: one
// view is finished before the next begins.
TEST_F(EngineTest, EventsReachEveryPathInOrderForEachActiveView) {
    const int s = Inner_CreateNewPlayerInFreeSlot();
    CLS_Player *p = PlayerOf(s);
    // Writable because user data is a void pointer, and static so that they outlive the test body
    // until teardown.
    static char common[] = "c", own[] = "p";
    VQ_RegisterNotifyPlayToEnd(OnPlayToEnd);
    VQ_RegisterCommonEventCallBackEx(OnCommon, common);
    ASSERT_EQ(VQ_RegisterCommonEventCallBack_V4(s, OnPlayer, own), 0);
    p->m_View[1].exists = p->m_View[1].active = true;

    g_calls.clear();
    RaiseEvent(p, LPARAM_PLAY_END);
    const std::string v0 = std::to_string(s), v1 = std::to_string(s + 128);
    const std::vector<std::string> expected = {"end " + v0, "common " + v0 + " 0 c", "player " + v0 + " 0 p",
                                               "end " + v1, "common " + v1 + " 0 c", "player " + v1 + " 0 p"};
    EXPECT_EQ(g_calls, expected);

    g_calls.clear();
    p->m_View[1].active = false;
    RaiseEvent(p, LPARAM_FILE_DATA_WAIT);
    EXPECT_EQ(g_calls, (std::vector<std::string>{"common " + v0 + " 1 c", "player " + v0 + " 1 p"}))
        << "play-to-end only for code 0; inactive views get nothing";
}

TEST_F(EngineTest, EventMessageArrivesAsClientMessageAtTheRegisteredWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 64, 64, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    // Requests wait in xcb's buffer until flushed; without this the window might not exist when
    // the message is sent.
    xcb_flush(c);

    const int s = Inner_CreateNewPlayerInFreeSlot();
    VQ_RegisterEventMsg(w, 0x5FF);
    RaiseEvent(PlayerOf(s), LPARAM_PLAY_END);

    // Blocks until an event arrives and gives null if the connection breaks. The mask strips the
    // top bit of response_type, which marks events made by SendEvent; events passed over belong to
    // the caller and are freed.
    xcb_generic_event_t *ev = nullptr;
    while ((ev = xcb_wait_for_event(c)) && (ev->response_type & 0x7F) != XCB_CLIENT_MESSAGE) free(ev);
    ASSERT_NE(ev, nullptr);
    auto *cm = reinterpret_cast<xcb_client_message_event_t *>(ev);
    EXPECT_EQ(cm->format, 32);
    EXPECT_EQ(cm->window, w);
    EXPECT_EQ(cm->data.data32[0], 0x5FFu);
    EXPECT_EQ(cm->data.data32[1], static_cast<uint32_t>(s));
    EXPECT_EQ(cm->data.data32[2], 0u);
    xcb_get_atom_name_reply_t *name = xcb_get_atom_name_reply(c, xcb_get_atom_name(c, cm->type), nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name)), "VIREO_EVENT");
    free(name);
    free(ev);
    xcb_disconnect(c);
}

TEST_F(EngineTest, VersionIsReadOnceAndCached) {
    VQ_VERSION_INFO a{}, b{};
    ASSERT_EQ(VQ_GetVersion(&a), 0);
    // Sampled after the first query because the cache may have been filled earlier in the process.
    const int reads = VersionReadCount();
    ASSERT_EQ(VQ_GetVersion(&b), 0);
    EXPECT_EQ(VersionReadCount(), reads);
    EXPECT_LE(reads, 1);
    EXPECT_EQ(a.major, VIREO_VERSION_MAJOR);
    EXPECT_EQ(a.minor, VIREO_VERSION_MINOR);
    EXPECT_EQ(a.build, VIREO_VERSION_BUILD);
    EXPECT_EQ(std::string(b.text), std::to_string(VIREO_VERSION_MAJOR) + "." + std::to_string(VIREO_VERSION_MINOR) +
                                       "." + std::to_string(VIREO_VERSION_BUILD) + ".0");
    // Compares addresses, not characters: both calls must hand out the same string.
    EXPECT_EQ(a.text, b.text) << "the text is engine-owned and stays valid";
}

TEST_F(EngineTest, LoadMonitorStartsOnceAndRestartsAfterStop) {
    EXPECT_EQ(VQ_StartMonitorCPU(), 0);
    EXPECT_EQ(VQ_StartMonitorCPU(), -1);
    EXPECT_EQ(VQ_StopMonitorCPU(), 0);
    EXPECT_EQ(VQ_StartMonitorCPU(), 0);
    EXPECT_EQ(VQ_StopMonitorCPU(), 0);
    EXPECT_EQ(VQ_StopMonitorCPU(), 0) << "stopping a stopped monitor is harmless";
    EXPECT_GE(CpuLoad(), 0);
    EXPECT_LE(CpuLoad(), 100);
}
