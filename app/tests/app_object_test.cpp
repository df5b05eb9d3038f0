// Application object: area events, the ordered destruction with its leave message, the picture cursor and
// the software cursor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_cursor.h"
#include "app/app_object.h"
#include "app/app_services.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_manager.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "platform/window/window_messages.h"
#include "tools/test_rows.h"
#include "tools/test_server.h"

namespace {

// The hook lambdas capture nothing, so they report through these globals. Entries stand in the
// order the hooks ran, and the tests compare the whole list, so a missing, extra or reordered call
// fails.
std::vector<std::string> g_log;
bool g_hasDisplay = true;
bool g_hasPalette = true;
bool g_raining = false;
// Only the address counts: the display hook answers for this one pointer, so an area event that
// delivers another object finds no record.
int g_area;
// What the other sources' listeners find behind the event: zeros, large enough for any of their payloads (a UID, a
// scene object's leading fields), so that only the application object's reading of it is under test.
alignas(16) unsigned char g_otherPayload[256];

// Fills each area hook with a recorder or a canned answer. The lookups (display, palette, rain)
// log nothing themselves; their effect shows in what the application object does next.
void InstallAreaRecorders() {
    AreaHooks& a = Areas();
    a.areaDisplay = [](void* area, const char** music, const char** name) {
        if (!g_hasDisplay || area != &g_area)
            return false;
        *music = "music_forest";
        *name = "Darkwood";
        return true;
    };
    a.playAreaMusic = [](const char* name) { g_log.push_back(std::string("music:") + name); };
    a.paletteColour = [](void*, const char* palette, int entry, float rgba[4]) {
        // Answers for one palette name and one entry only, so a lookup of any other colour ends up
        // as the white announcement and fails the row that has a palette.
        if (!g_hasPalette || std::string(palette) != "default" || entry != 233)
            return false;
        rgba[0] = 0.5f;
        rgba[1] = 0.25f;
        rgba[2] = 1.0f;
        // Tells truncation from rounding: 0.999 * 255 = 254.745 gives FE, where rounding would
        // give FF.
        rgba[3] = 0.999f;
        return true;
    };
    a.announce = [](const char* text, uint32_t argb, int f1, int f2) {
        char buffer[96];
        // The colour prints as eight hex digits with alpha in the top byte, so the palette answer
        // above reads FE7F3FFF.
        std::snprintf(buffer, sizeof buffer, "announce:%s:%08X:%d:%d", text, argb, f1, f2);
        g_log.push_back(buffer);
    };
    a.setSoundArea = [](void* area) { g_log.push_back(area ? "soundArea:set" : "soundArea:clear"); };
    a.updateTerrainPosition = [] { g_log.push_back("terrain"); };
    a.skyRaining = [] { return g_raining; };
    a.startAmbientSound = [](const char* name) { g_log.push_back(std::string("ambient:") + name); };
}

class AppObjectTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppServices();
        wnd::ResetMainWindowState();
        wnd::headless::ResetState();
        g_log.clear();
        g_hasDisplay = true;
        g_hasPalette = true;
        g_raining = false;
        // Installed after the services reset, so that the reset cannot take the recorders away
        // again.
        InstallAreaRecorders();
    }
    void TearDown() override { ResetAppServices(); }
};

// One row: the event kind, what the three lookups answer, and the exact log expected, in order.
struct AreaCase {
    const char* name;
    int kind;
    bool display, palette, raining;
    std::vector<std::string> expected;
};

class AreaEventTest : public AppObjectTest, public testrows::WithRow<AreaCase> {
public:
    void Run() {
        const AreaCase& c = GetParam();
        g_hasDisplay = c.display;
        g_hasPalette = c.palette;
        g_raining = c.raining;
        // Broadcast is static and is not handed this object, so the object hears events by
        // existing; it has to live through both halves of the test.
        AppObject app;
        // Only the entered kind carries the area; the other rows send null. The source keeps its
        // default here, the one under which the object reads areas.
        ListenerEvent event{c.kind, c.kind == kListenerEventAreaEntered ? &g_area : nullptr};
        // The application object never takes an event, so the broadcast goes on behind it.
        EXPECT_FALSE(EventListener::Broadcast(&event));
        EXPECT_EQ(g_log, c.expected);
        // The same kind numbers from the other sources carry other payloads: never read as areas.
        g_log.clear();
        // The log was emptied just before, so an entry after these three broadcasts can only come
        // from reading a foreign payload as an area.
        for (EventSource source : {EventSource::World, EventSource::Ui, EventSource::Player}) {
            event.source = source;
            event.object = c.kind == kListenerEventAreaEntered ? g_otherPayload : nullptr;
            EventListener::Broadcast(&event);
        }
        EXPECT_TRUE(g_log.empty());
    }
};

// Without a record, entering skips music, announcement and sound area but still updates the
// terrain. Leaving asks for music with an empty name, and starts the rain sound only when the sky
// hook says it rains. The last row has every lookup answering yes, so its empty log is due to the
// kind alone.
const AreaCase kAreaEventCases[] = {
    // 0.5, 0.25, 1.0 and 0.999 times 255, truncated: 7F, 3F, FF and FE.
    AreaCase{"EnteredWithRecord",
             2,
             true,
             true,
             false,
             {"music:music_forest", "announce:Darkwood:FE7F3FFF:1:0", "soundArea:set", "terrain"}},
    AreaCase{"EnteredWithoutPaletteIsWhite",
             2,
             true,
             false,
             false,
             {"music:music_forest", "announce:Darkwood:FFFFFFFF:1:0", "soundArea:set", "terrain"}},
    AreaCase{"EnteredWithoutRecordStillMovesTheTerrain", 2, false, true, false, {"terrain"}},
    AreaCase{"LeftInRain", 3, true, true, true, {"music:", "soundArea:clear", "ambient:rain"}},
    AreaCase{"LeftDry", 3, true, true, false, {"music:", "soundArea:clear"}},
    AreaCase{"OtherKind", 5, true, true, true, {}}};

TEST(AreaEventTest, AreaEventsReachMusicAnnouncementSoundAndTerrain) {
    testrows::ForEachRow<AreaEventTest>(kAreaEventCases, testrows::kRowName);
}

class RecordingNetApp : public INetApplication {
public:
    uint8_t GetGameState() const override { return 0; }
    void SendLogin(Connection*) override {}
    void OnConnectionLost(Connection* connection) override { connection->Close(); }
    wnd::WindowHandle GetMainWindow() const override { return window; }
    void* GetResourceContext() const override { return nullptr; }
    wnd::WindowHandle window = nullptr;
};

// Checks the order from two sides: the log shows the hooks run by the destructor, and the loopback
// server shows what went over the wire before the connection closed.
TEST_F(AppObjectTest, DestructionSendsLeaveClosesConnectionsThenLeavesTheWorldAndShutsDown) {
    RecordingNetApp netApp;
    wnd::WindowDesc desc;
    netApp.window = wnd::CreateWindow(desc);
    SetNetApplication(&netApp);
    // Not deleted by the test: it is handed over here and goes with DestroyInstance at the end.
    NetManager* net = new NetManager(false);
    SetNetManager(net);
    ASSERT_TRUE(net->Init());
    zxtest::TestServer server;
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(net->GetGameConnection()->Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.Accept());

    // Samples the connection at the moment of the call. The manager itself must still exist here,
    // since the hook goes through it; only its game connection is gone.
    Shell().exitGame = [](bool skipLobby) {
        // The connections are gone by now.
        g_log.push_back(std::string("exitGame:") + (skipLobby ? "skip" : "lobby") +
                        (GetNetManager()->GetGameConnection() ? ":conn" : ":noconn"));
    };
    // Reads and changes members of the object, so the destructor has to call this while they are
    // still alive.
    Shell().appShutdown = [](AppObject* app) {
        g_log.push_back(std::string("shutdown:") + app->shard);
        app->soundSettings.SetPath("Settings\\Sound.ini");
    };
    // On the heap, so that the delete below fixes the moment of destruction and the checks can
    // follow it.
    AppObject* app = new AppObject;
    EXPECT_EQ(app->shard, "(unknown)");
    delete app;
    EXPECT_EQ(g_log, (std::vector<std::string>{"exitGame:skip:noconn", "shutdown:(unknown)"}));

    zxtest::ReceivedMessage m;
    // The leave message has to arrive ahead of the goodbye; sent after the teardown it would have
    // no connection to travel on.
    ASSERT_TRUE(server.Expect(&m));
    EXPECT_EQ(m.id, 2009);
    EXPECT_TRUE(m.payload.empty());
    ASSERT_TRUE(server.Expect(&m));
    EXPECT_EQ(m.id, 3);  // the goodbye of the connection teardown
    EXPECT_TRUE(server.ExpectClosed());

    NetManager::DestroyInstance();
    SetNetApplication(nullptr);
    wnd::DestroyWindow(netApp.window);
    wnd::PumpMessages(1000);
}

TEST_F(AppObjectTest, PictureCursorIsBuiltOnceIntoItsSlot) {
    // Static so that the captureless lambda can count in it, and set to zero by hand because a
    // static keeps its value when the test is repeated in one process.
    static int s_builds;
    s_builds = 0;
    static int s_texture;
    Cursors().findPicture = [](const char* name, CursorPicture* out) {
        // The index becomes a two-digit name, 5 giving cursor_05. Picture 7 is unknown here, which
        // makes the first call below fail and leave no picture stored.
        if (std::string(name) != "cursor_00" && std::string(name) != "cursor_05" && std::string(name) != "cursor_40")
            return false;
        out->picture = &s_texture;
        out->texture = &s_texture;
        out->rect[0] = 10;
        out->rect[1] = 20;
        out->rect[2] = 32;
        out->rect[3] = 32;
        return true;
    };
    Cursors().createCursor = [](void*, const int*, int hotX, int hotY) {
        ++s_builds;
        // The handle encodes its hot spot, so the checks can tell which build they see: (3, 4)
        // gives 50000 + 300 + 4 = 50304, and (1, 1) gives 50101.
        return reinterpret_cast<wnd::CursorHandle>(static_cast<uintptr_t>(50000 + hotX * 100 + hotY));
    };
    AppObject app;
    EXPECT_FALSE(app.SetMouseCursor(7, 1, 1));
    EXPECT_EQ(app.cursorPicture, nullptr);

    wnd::MainWindow().hardwareCursor = true;
    wnd::MainWindow().arrowCursor = wnd::LoadSystemCursor(wnd::IDC_ARROW);
    ASSERT_TRUE(app.SetMouseCursor(5, 3, 4));
    EXPECT_EQ(app.cursorRect[0], 10);
    EXPECT_EQ(app.cursorHotSpotY, 4);
    EXPECT_EQ(g_currentCursorIndex, 5);
    EXPECT_EQ(wnd::headless::CursorId(wnd::MainWindow().pictureCursors[5]), 50304);
    EXPECT_EQ(wnd::headless::CursorId(wnd::headless::GetState().cursor), 50304);
    // The new hot spot does not replace the cursor in the slot: a rebuild would have raised the
    // count to 2.
    ASSERT_TRUE(app.SetMouseCursor(5, 9, 9));  // the slot is filled: no second build
    EXPECT_EQ(s_builds, 1);
    ASSERT_TRUE(app.SetMouseCursor(40, 1, 1));  // beyond the slots: built and selected, not stored
    EXPECT_EQ(s_builds, 2);
    EXPECT_EQ(wnd::headless::CursorId(wnd::MainWindow().currentCursor), 50101);
    ASSERT_TRUE(app.SetMouseCursor(0, 0, 0));  // picture 0 is the arrow
    EXPECT_EQ(wnd::headless::CursorId(wnd::headless::GetState().cursor), wnd::IDC_ARROW);
    EXPECT_EQ(s_builds, 2);
}

TEST_F(AppObjectTest, CursorKindsMapToPicturesInFullScreenAndTheSoftwareCursorIsBlended) {
    static std::vector<std::string> s_calls;
    s_calls.clear();
    Cursors().findPicture = [](const char* name, CursorPicture* out) {
        s_calls.push_back(name);
        // Any non-null pointer serves as the picture, as the sprite recorder ignores it; the width
        // of 16 set next does show up in the sprite entry.
        out->picture = out;
        out->rect[2] = 16;
        return true;
    };
    Cursors().desktopCursorId = [](int id) { s_calls.push_back("desktop" + std::to_string(id)); };
    Cursors().setRenderState = [](int state, int value) {
        s_calls.push_back("rs" + std::to_string(state) + "=" + std::to_string(value));
    };
    Cursors().drawSprite = [](void*, int x, int y, const int rect[4], float alpha) {
        s_calls.push_back("sprite" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(rect[2]) + "," +
                          std::to_string(alpha));
    };
    DrawSoftwareCursor(5, 5);  // no application object: nothing
    AppObject app;
    // SetCursorKind and DrawSoftwareCursor take no object, so they work on the one registered
    // here.
    SetAppObject(&app);
    DrawSoftwareCursor(5, 5);  // no picture stored: nothing
    EXPECT_TRUE(s_calls.empty());

    // Full screen makes SetCursorKind look up a picture and store its hot spot in the application
    // object; the log also shows the desktop cursor id being set after each lookup.
    wnd::MainWindow().render.isFullScreen = [] { return true; };
    EXPECT_TRUE(SetCursorKind(wnd::IDC_SIZEWE, 3));
    EXPECT_EQ(app.cursorHotSpotX, 12);
    EXPECT_TRUE(SetCursorKind(wnd::IDC_WAIT, 3));
    EXPECT_TRUE(SetCursorKind(wnd::IDC_ARROW, 3));
    EXPECT_EQ(app.cursorHotSpotX, 0);
    // The arrow was chosen last and its hot spot is 0, so the sprite lands exactly at 100,50. Four
    // render states are set before the sprite and given other values after it, in the same order.
    DrawSoftwareCursor(100, 50);
    EXPECT_EQ(s_calls, (std::vector<std::string>{"cursor_22", "desktop32644", "cursor_03", "desktop32514", "cursor_00",
                                                 "desktop32512", "rs15=0", "rs27=1", "rs19=5", "rs20=6",
                                                 "sprite100,50,16,1.000000", "rs15=1", "rs27=0", "rs19=2", "rs20=1"}));

    // Windowed, the system cursor is used and the result is true.
    s_calls.clear();
    // With no hook to ask, the window counts as not full screen.
    wnd::MainWindow().render.isFullScreen = nullptr;
    wnd::MainWindow().waitCursor = wnd::LoadSystemCursor(wnd::IDC_WAIT);
    wnd::MainWindow().hardwareCursor = true;
    EXPECT_TRUE(SetCursorKind(wnd::IDC_WAIT, 3));
    // No picture name in the log: the windowed path sets the desktop id and selects the loaded
    // wait cursor without a lookup.
    EXPECT_EQ(s_calls, (std::vector<std::string>{"desktop32514"}));
    EXPECT_EQ(wnd::headless::CursorId(wnd::headless::GetState().cursor), wnd::IDC_WAIT);
    // The registered object is a local of this test, so the pointer is cleared before it goes out
    // of scope.
    SetAppObject(nullptr);
}

}  // namespace
