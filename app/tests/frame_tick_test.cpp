// The frame tick on a stepped clock with recording owner tables: which steps run in the lobby, in the world,
// minimised and under a modal glyph, the 33 ms pacing, the world entry; the ambience factor and the level meter;
// and the music rules that need no playing sound.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/music.h"
#include "app/owner_hooks.h"
#include "app/settings.h"
#include "app/startup.h"
#include "core/game_clock.h"
#include "net/connection.h"
#include "net/net_manager.h"
#include "net/packet_dispatch.h"
#include "platform/os/temp_dir.h"
#include "platform/os/time_source.h"
#include "platform/window/main_window.h"
#include "render/shaders/v3d_debug_draw.h"

namespace {

std::vector<std::string> g_log;
os::ManualTimeSource* g_clock = nullptr;
uint8_t g_state = 0;
bool g_world = false;
LoaderCounters g_counters;

void Note(const char* what) {
    g_log.push_back(what);
}

class FrameTickTest : public ::testing::Test {
protected:
    void SetUp() override {
        os::SetTimeSource(&clock_);
        g_clock = &clock_;
        // The game clock keeps the counter rate of the time source it was made on: it is made again on this
        // one (its start-up measurement moves the clock before any tick is timed).
        delete GameClock::Instance();
        GameClock::Instance();
        ResetAppServices();
        ResetOwnerHooks();
        ResetFrameValues();
        ResetMusicState();
        g_log.clear();
        g_state = 0;
        g_world = false;
        g_counters = LoaderCounters{1, 0, 0, 0};  // one file still loading
        g_gameTimeMs = 0;
        app_ = new AppObject;
        SetAppObject(app_);
        Shell().gameState = [] { return g_state; };
        Shell().setGameState = [](uint8_t s) {
            g_log.push_back("state" + std::to_string(s));
            g_state = s;
        };
        World().exists = [] { return g_world; };
        World().offlineOrInGame = [] { return true; };
        World().step = [](float) { Note("world.step"); };
        World().updatePlayer = [](float) { Note("player.update"); };
        World().perFrame = [](float) { Note("world.perFrame"); };
        World().loaderCompletion = [] { Note("loader"); };
        World().loaderCounters = [](LoaderCounters* out) {
            *out = g_counters;
            return true;
        };
        UiManager().exists = [] { return g_world; };
        UiManager().interfaceVisible = [] { return true; };
        UiManager().updateHud = [](float) { Note("ui.hud"); };
        UiManager().updateWindows = [](float) { Note("ui.windows"); };
        UiManager().updateWorld = [](float, bool) { Note("ui.world"); };
        Lobby().update = [](float) {
            Note("lobby.update");
            g_clock->AdvanceMilliseconds(5);  // the frame's own work takes 5 ms
            return true;
        };
        Lobby().timeouts = [](float) { Note("lobby.timeouts"); };
        Lobby().drawModalGlyph = [] { Note("modal"); };
        Periphery().voiceUpdate = [](double) { Note("voice"); };
    }
    void TearDown() override {
        SetAppObject(nullptr);
        delete app_;
        ResetOwnerHooks();
        ResetAppServices();
        ResetMusicState();
        os::SetTimeSource(nullptr);
    }
    // One tick; the milliseconds it took on the stepped clock.
    uint32_t Tick(int render) {
        const uint32_t before = clock_.TickCount();
        FrameTick(render);
        return clock_.TickCount() - before;
    }
    static bool Logged(const char* what) {
        for (const std::string& line : g_log)
            if (line == what)
                return true;
        return false;
    }

    os::ManualTimeSource clock_;
    AppObject* app_ = nullptr;
};

TEST_F(FrameTickTest, LobbyFrameUpdatesTheLobbyAndIsPacedTo33Ms) {
    // 5 ms of work, then a 28 ms sleep.
    EXPECT_EQ(Tick(1), 33u);
    EXPECT_EQ(g_log, (std::vector<std::string>{"lobby.update", "lobby.timeouts", "voice", "loader"}));
}

TEST_F(FrameTickTest, WorldFramesRunUnpacedAndMinimisedFramesSimulateOnly) {
    g_world = true;
    g_state = 11;
    EXPECT_EQ(Tick(1), 5u);  // in the world nothing waits
    for (const char* step : {"lobby.update", "ui.hud", "ui.windows", "world.perFrame", "ui.world"})
        EXPECT_TRUE(Logged(step)) << step;
    EXPECT_FALSE(Logged("world.step"));
    // Minimised: the world and the player step, game time moves, nothing is drawn, the frame is paced.
    g_log.clear();
    Lobby().update = [](float) { return true; };
    clock_.AdvanceMilliseconds(20);  // the frame delta the next tick measures
    const int64_t before = g_gameTimeMs;
    EXPECT_EQ(Tick(0), 33u);
    EXPECT_TRUE(Logged("world.step"));
    EXPECT_TRUE(Logged("player.update"));
    EXPECT_FALSE(Logged("ui.hud"));
    EXPECT_GT(g_gameTimeMs, before);
}

TEST_F(FrameTickTest, WorldFrameRunsItsUpdatesInOrder) {
    g_world = true;
    g_state = 11;
    app_->timeOfDayRate = 12;
    World().advanceSkyClock = [](double) { Note("sky"); };
    World().runWaitingScripts = [] { Note("scripts"); };
    World().physicsUpdate = [](float) {};
    World().physicsDebugRender = [] { Note("physics.debug"); };
    Scene().exists = [] { return true; };
    const float before = app_->lastKeepAliveTime;
    Tick(1);
    std::vector<std::string> order;
    for (const std::string& line : g_log) {
        for (const char* step :
             {"physics.debug", "ui.hud", "ui.windows", "world.perFrame", "ui.world", "sky", "scripts"})
            if (line == step)
                order.push_back(line);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"physics.debug", "ui.hud", "ui.windows", "world.perFrame", "ui.world",
                                               "sky", "scripts"}));
    EXPECT_NE(app_->lastKeepAliveTime, before);  // the keep-alive check ran
    // The area flag the scene's end sets stays set in the world: the game windows go on updating there (the
    // scoreboard, the chat, the timed lists). While the world loads for an entry they wait.
    g_log.clear();
    app_->worldLoading = 1;
    Tick(1);
    EXPECT_TRUE(Logged("ui.windows"));
    g_log.clear();
    g_state = 9;
    Tick(1);
    EXPECT_FALSE(Logged("ui.windows"));
    g_state = 11;
    app_->worldLoading = 0;
}

TEST_F(FrameTickTest, DrawnWorldFramesFeedTheFrameStatistics) {
    ResetFrameStats();
    g_world = true;
    g_state = 11;
    const uint32_t wordB = g_settingsWordB;
    g_settingsWordB |= kWordB_ShowFps;  // the graph itself needs a device; without one it draws nothing
    clock_.AdvanceMilliseconds(20);
    Tick(1);
    EXPECT_EQ(V3D_GetFrameStats().write, 1);
    EXPECT_GT(V3D_GetFrameStats().ring[0], 0.0f);
    Tick(0);  // minimised: no HUD, no statistics
    EXPECT_EQ(V3D_GetFrameStats().write, 1);
    g_settingsWordB = wordB;
    ResetFrameStats();
}

TEST_F(FrameTickTest, ModalGlyphInTheWorldDrawsOnlyTheGlyph) {
    g_world = true;
    g_state = 11;
    int glyph = 0;
    app_->modalGlyph = &glyph;
    Tick(1);
    EXPECT_TRUE(Logged("modal"));
    for (const char* step : {"lobby.update", "ui.hud", "world.perFrame", "ui.world"})
        EXPECT_FALSE(Logged(step)) << step;
    app_->modalGlyph = nullptr;
}

TEST_F(FrameTickTest, WorldIsEnteredOnceTheLoaderIsIdle) {
    g_world = true;
    g_state = 8;
    app_->worldLoading = 1;
    Tick(1);
    EXPECT_FALSE(Logged("state10"));  // still loading
    g_counters = LoaderCounters{};
    Tick(1);
    EXPECT_TRUE(Logged("state10"));
    // Without the loading flag nothing switches.
    g_log.clear();
    g_state = 8;
    app_->worldLoading = 0;
    Tick(1);
    EXPECT_FALSE(Logged("state10"));
}

TEST_F(FrameTickTest, WorldIsEnteredOnlyUnderTheLoaderQueueLimits) {
    struct Row {
        LoaderCounters counters;
        bool enters;
    };
    // Nothing loading or pending, no actor and fewer than 50 objects queued.
    const Row rows[] = {{{0, 0, 0, 49}, true}, {{0, 0, 0, 50}, false}, {{0, 0, 1, 0}, false},
                        {{0, 1, 0, 0}, false}, {{2, 0, 0, 0}, false},  {{0, 0, 0, 0}, true}};
    g_world = true;
    app_->worldLoading = 1;
    for (const Row& row : rows) {
        g_log.clear();
        g_state = 9;
        g_counters = row.counters;
        Tick(1);
        EXPECT_EQ(Logged("state10"), row.enters) << row.counters.loading << "/" << row.counters.pendingModels << "/"
                                                 << row.counters.queuedActors << "/" << row.counters.queuedObjects;
    }
    // No resource manager: the entry waits.
    g_log.clear();
    World().loaderCounters = [](LoaderCounters*) { return false; };
    Tick(1);
    EXPECT_FALSE(Logged("state10"));
}

std::vector<int> g_dispatched;

TEST_F(FrameTickTest, MessagesHeldDuringASceneChangeAreDispatchedOnTheFirstTickAfterIt) {
    NetManager* net = new NetManager(false);
    SetNetManager(net);
    ASSERT_TRUE(net->Init());
    ClearPacketHandlers();
    g_dispatched.clear();
    SetPacketHandler(kRangeGame, [](int number, NetManager*, Connection*) { g_dispatched.push_back(number); });
    // Message 1500 with no body: 16-bit number and length.
    const uint8_t message[] = {0xDC, 0x05, 0x00, 0x00};
    Connection* game = net->GetGameConnection();
    ASSERT_NE(game, nullptr);
    g_state = 7;
    Tick(1);
    ASSERT_EQ(game->AppendReceived(message, 4, false), 4);
    Tick(1);  // still 7: held
    EXPECT_TRUE(g_dispatched.empty());
    g_state = 8;
    Tick(1);
    EXPECT_EQ(g_dispatched, (std::vector<int>{1500}));
    // Only the first tick after the hold: later messages wait for the socket.
    ASSERT_EQ(game->AppendReceived(message, 4, false), 4);
    Tick(1);
    EXPECT_EQ(g_dispatched.size(), 1u);
    ClearPacketHandlers();
    NetManager::DestroyInstance();
}

TEST_F(FrameTickTest, ScreenshotRequestIsTakenAfterTheFrameAndCleared) {
    // The names are looked up in an empty working folder.
    os::TempDir dir("zx_tick_shots");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    g_world = true;
    g_state = 11;
    UiManager().flashAdvanceAndRender = [](float) {
        Note("flash");
        return true;
    };
    UiManager().postSystemLine = [](const char* text) { g_log.push_back(text); };
    UiManager().openTwoFieldPrompt = [](const char*, const char*, int, intptr_t) { Note("photoPrompt"); };
    struct Row {
        uint8_t request;
        const char* taken;  // what the tick logged for the request, null for nothing
        bool hudDrawn;
    };
    // There is no screen to save here: the names and the prompt show that the shot ran.
    const Row rows[] = {
        {0, nullptr, true}, {1, "Saving screenshot screenshots\\image000.jpg.", true}, {75, "photoPrompt", false}};
    for (const Row& row : rows) {
        g_log.clear();
        Frame().screenshotRequest = row.request;
        Tick(1);
        EXPECT_EQ(Frame().screenshotRequest, 0) << int(row.request);
        EXPECT_EQ(Logged("flash"), row.hudDrawn) << int(row.request);
        const bool taken = Logged("Saving screenshot screenshots\\image000.jpg.") || Logged("photoPrompt");
        EXPECT_EQ(taken, row.taken != nullptr) << int(row.request);
        if (row.taken) {
            EXPECT_TRUE(Logged(row.taken)) << row.taken;
        }
    }
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(FrameTickTest, OverlaySuppressionLastsOneFrame) {
    g_world = true;
    g_state = 11;
    app_->overlaySuppression = 75;
    Tick(1);
    EXPECT_EQ(app_->overlaySuppression, 0);
}

TEST_F(FrameTickTest, ExtraSleepAddsToThePacing) {
    Frame().extraSleepMs = 7;
    EXPECT_EQ(Tick(1), 40u);
}

TEST(AmbienceTest, FactorFollowsCameraHeightIndoorsAndOut) {
    struct Row {
        float height;
        bool indoors;
        float factor;
    };
    // 475 is halfway through the 150..800 band: 0.5 -/+ 0.25.
    const Row rows[] = {{150, false, 0.5f}, {475, false, 0.75f}, {900, false, 1.0f},
                        {150, true, 0.5f},  {475, true, 0.25f},  {900, true, 0.0f}};
    for (const Row& row : rows)
        EXPECT_FLOAT_EQ(AmbienceVolumeFactor(row.height, row.indoors), row.factor)
            << row.height << (row.indoors ? " in" : " out");
}

TEST(LevelMeterTest, BarIsDecibelsOverSixtyAndFullScaleClips) {
    struct Row {
        float peak;
        double bar;
        bool clip;
    };
    // 0.1 is -20 dB: (60 - 20) / 60; 0.001 is -60 dB, the bottom.
    const Row rows[] = {{1.0f, 1.0, true}, {0.0f, 0.0, false}, {0.1f, 40.0 / 60.0, false}, {0.001f, 0.0, false}};
    for (const Row& row : rows) {
        bool clip = !row.clip;
        EXPECT_NEAR(MeterBarValue(row.peak, &clip), row.bar, 1e-5) << row.peak;
        EXPECT_EQ(clip, row.clip) << row.peak;
    }
}

// ---- Music --------------------------------------------------------------------------------------------------

std::vector<std::string> g_themes;
SoundHandle g_themeAnswer = 0;

class MusicTest : public FrameTickTest {
protected:
    void SetUp() override {
        FrameTickTest::SetUp();
        g_themes.clear();
        g_themeAnswer = 0;
        MusicServices().playTheme = [](const char* name, uint8_t*, int options) {
            g_themes.push_back(std::string(name) + "/" + std::to_string(options));
            return g_themeAnswer;
        };
        MusicServices().gameState = [] { return g_state; };
    }
};

TEST_F(MusicTest, NamesLoseTheirSpacesAndAFailedServerTrackFallsBackToTheme) {
    PlayMusic("dark forest", app_, 1, 2);
    // Outside the world a requested track is only recorded.
    EXPECT_STREQ(app_->currentThemeName, "dark_forest");
    EXPECT_TRUE(g_themes.empty());
    app_->currentThemeName[0] = 0;
    g_state = 11;
    PlayMusic("dark forest", app_, 1, 2);
    EXPECT_EQ(g_themes, (std::vector<std::string>{"dark_forest/2", "theme/-1"}));
    EXPECT_STREQ(app_->currentThemeName, "theme");
    // A client track that fails falls back to the theme recorded before it (here none: an empty name).
    g_themes.clear();
    app_->currentThemeName[0] = 0;
    PlayMusic("lobby", app_);
    EXPECT_EQ(g_themes, (std::vector<std::string>{"lobby/-1", "/-1"}));
}

TEST_F(MusicTest, RecordedThemeStartsOnlyAfterTheSilencePause) {
    MusicServices().random = [] { return 0; };  // the shortest pause: three minutes
    std::snprintf(app_->currentThemeName, sizeof app_->currentThemeName, "area");
    app_->musicFadeValue = 0.0f;
    g_gameTimeMs = 60000;
    UpdateMusic(0.03f);
    EXPECT_TRUE(g_themes.empty());
    EXPECT_STREQ(app_->currentThemeName, "");  // dropped
    std::snprintf(app_->currentThemeName, sizeof app_->currentThemeName, "area");
    g_gameTimeMs = 180001;
    UpdateMusic(0.03f);
    EXPECT_EQ(g_themes, (std::vector<std::string>{"area/-1"}));
}

TEST_F(MusicTest, DuckingLevelIsSixtyFourHundredOverTheLouderLevel) {
    struct Row {
        uint8_t music, ambience, ducking;
    };
    const Row rows[] = {{100, 100, 64}, {50, 80, 80}, {0, 0, 255}, {25, 10, 255}, {26, 0, 246}};
    for (const Row& row : rows) {
        g_userSettings.musicLevel = row.music;
        g_userSettings.ambienceLevel = row.ambience;
        UpdateDuckingLevel(app_);
        EXPECT_EQ(app_->duckingLevel, row.ducking) << int(row.music) << "/" << int(row.ambience);
    }
}

TEST_F(MusicTest, MoviesWithUnsafeNamesOrWithoutAStreamAreRefused) {
    wnd::MainWindow().cursorHidden = false;
    for (const char* path : {"movies\\..\\..\\secret", "/etc/passwd", "movies\\a/b", "C:\\x.avi", "movies\\intro"}) {
        PlayMovie(app_, path);
        EXPECT_EQ(GetMovieGlyph(), nullptr) << path;
    }
    // Nothing was silenced and the cursor stays.
    EXPECT_FALSE(wnd::MainWindow().cursorHidden);
}

}  // namespace
