// Tests of the sign-on links (the 10 s wait, message 321, the answer) and the debug switches' lines and engine calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/app_object.h"
#include "app/app_services.h"
#include "app/debug_toggles.h"
#include "app/login_flow.h"
#include "app/login_hooks.h"
#include "app/owner_hooks.h"
#include "app/sign_on_links.h"
#include "app/tests/null_net_app.h"
#include "core/game_clock.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_manager.h"
#include "platform/gfx/gfx_types.h"
#include "platform/os/open_url.h"
#include "platform/os/time_source.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "render/v3d_device.h"
#include "scene/v3d_scene.h"
#include "tools/test_server.h"

namespace {

// At namespace scope so that the captureless lambdas of both fixtures can append to it; each SetUp
// empties it.
std::vector<std::string> g_lines;

// Runs the links against a hand-driven clock, a recorded list of URL launches and, after
// Connect(), a real loopback connection. Several globals point into the fixture's members, so
// TearDown has to detach them before the members are destroyed.
class SignOnLinksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOwnerHooks();
        g_lines.clear();
        UiManager().postSystemLine = [](const char* text) { g_lines.push_back(text); };
        // scope_ is already constructed by now, so the clock is first fetched with the manual time
        // source in place. TearDown deletes it while time_ is still alive.
        clock_ = GameClock::Instance();
        SetAppObject(&app_);
        os::RecordUrlLaunches(&launches_);
        wnd::headless::ResetState();
    }
    void TearDown() override {
        // Only tests that called Connect() have a manager and a window, hence the checks here and
        // below. The manager goes first, while the application object and its window still exist.
        if (GetNetManager())
            NetManager::DestroyInstance();
        SetNetApplication(nullptr);
        if (netApp_.window)
            wnd::DestroyWindow(netApp_.window);
        os::RecordUrlLaunches(nullptr);
        SetAppObject(nullptr);
        delete clock_;
        ResetOwnerHooks();
    }
    void Config(std::string text) {
        // Kept in a member because LoadFromText works on a writable pointer into it, and the table
        // is used after this call returns.
        text_ = std::move(text);
        app_.configuration.LoadFromText(text_.data());
    }
    // Returns void because the ASSERT macros need it. The application object with its window is
    // registered before the manager is created.
    void Connect() {
        wnd::WindowDesc desc;
        netApp_.window = wnd::CreateWindow(desc);
        SetNetApplication(&netApp_);
        NetManager* net = new NetManager(false);
        SetNetManager(net);
        ASSERT_TRUE(net->Init());
        // Listening comes first because Connect needs the server's port; Accept then picks up the
        // connection that Connect opened.
        ASSERT_TRUE(server_.Listen());
        ASSERT_TRUE(net->GetGameConnection()->Connect("127.0.0.1", server_.Port()));
        ASSERT_TRUE(server_.Accept());
    }
    // Both steps are needed: moving the time source alone does not reach the game clock until
    // Update() reads it.
    void Advance(uint32_t ms) {
        time_.AdvanceMilliseconds(ms);
        clock_->Update();
    }

    // Order matters: scope_ refers to time_, so time_ is constructed before it and destroyed after
    // it.
    os::ManualTimeSource time_;
    os::ScopedTimeSource scope_{time_};
    GameClock* clock_ = nullptr;
    AppObject app_;
    std::string text_;
    std::vector<std::vector<std::string>> launches_;
    NullNetApp netApp_;
    zxtest::TestServer server_;
};

TEST_F(SignOnLinksTest, SecondRequestWithinTenSecondsWaitsUntilTheAnswer) {
    Config("SSOURL=https://sso.example.org/login\nMarketPlaceURL=https://shop.example.org/\n");
    Connect();
    Advance(1000);
    OpenMarketplace();
    zxtest::ReceivedMessage m;
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 321);
    const std::string address = "https://shop.example.org/";
    // 25 characters of address, its terminating zero and one flag byte: 27 bytes.
    ASSERT_EQ(m.payload.size(), address.size() + 2);
    EXPECT_EQ(std::string(m.payload.begin(), m.payload.begin() + address.size()), address);
    EXPECT_EQ(m.payload[address.size()], 0);      // the string's end
    EXPECT_EQ(m.payload[address.size() + 1], 0);  // no Steam installation
    // 9.9 s later: the request is still pending; nothing is sent.
    Advance(9900);
    // The first request went out at 1000 ms on the manual clock and this one comes at 10900 ms,
    // 100 ms before the ten seconds are over.
    RequestSignOnLink("https://other.example.org/");
    EXPECT_EQ(g_lines, (std::vector<std::string>{"SSO token request is pending."}));
    // The answer clears the wait at once and opens the composed page.
    OnSignOnLink("tok123", true);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].back(), "https://sso.example.org/login?id=tok123");
    // The clock has not moved since the refused request, so only the answer can have ended the
    // wait.
    RequestSignOnLink("https://other.example.org/");
    ASSERT_TRUE(server_.Expect(&m));
    EXPECT_EQ(m.id, 321);
    // Still the one line from before: the third request was sent, not reported as pending.
    EXPECT_EQ(g_lines.size(), 1u);
}

TEST_F(SignOnLinksTest, MissingKeysAndUnsafeAnswers) {
    // No table: both pages report their line.
    OpenMarketplace();
    OpenSupportPage();
    EXPECT_EQ(g_lines, (std::vector<std::string>{"Marketplace page not found.", "Support page not found."}));
    // Without "SSOURL" a sign-on link is a plain link, and an answer is dropped.
    Config("SupportURL=https://help.example.org/\nMarketPlaceURL=https://shop.example.org/\n");
    OpenSupportPage();
    OpenMarketplace();
    // The second argument says what the first one is: true for a token to be added to "SSOURL",
    // false for a full page address. Only the two pages opened above count as launches.
    OnSignOnLink("https://elsewhere.example.org/", false);
    ASSERT_EQ(launches_.size(), 2u);
    EXPECT_EQ(launches_[0].back(), "https://help.example.org/");
    EXPECT_EQ(launches_[1].back(), "https://shop.example.org/");
    // With "SSOURL": a page named by the server opens only as a web address, and never past 263 characters.
    Config("SSOURL=https://sso.example.org/\n");
    launches_.clear();
    OnSignOnLink("file:///etc/passwd", false);
    // 24 + 240 = 264 characters, one more than the limit.
    OnSignOnLink(("https://sso.example.org/" + std::string(240, 'a')).c_str(), false);
    OnSignOnLink(std::string(239, 't').c_str(), true);  // 24 + 4 + 239 = 267 characters
    EXPECT_TRUE(launches_.empty());
    // An acceptable address still opens afterwards, so the refusals above were for those answers
    // and did not switch the links off.
    OnSignOnLink("https://news.example.org/", false);
    ASSERT_EQ(launches_.size(), 1u);
    EXPECT_EQ(launches_[0].back(), "https://news.example.org/");
    EXPECT_FALSE(IsSteamInstall());
}

// The engine calls of the switches, as text.
std::vector<std::string> g_engine;

// Replaces the physics engine's port with lambdas that write each call as text, so a test can
// compare both the calls and their order. The flags and the port are process-wide, so they are put
// back to defaults around each test.
class DebugTogglesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOwnerHooks();
        g_lines.clear();
        g_engine.clear();
        Debug() = DebugFlags{};
        UiManager().postSystemLine = [](const char* text) { g_lines.push_back(text); };
        PhysicsDebugPort& p = PhysicsDebug();
        p.postVisualize = [](int32_t group, bool on) {
            g_engine.push_back("visualize " + std::to_string(group) + (on ? " on" : " off"));
        };
        // The cast to int keeps the text short: std::to_string of a float would give "1.000000".
        p.setCollisionShapes = [](float v) { g_engine.push_back("39=" + std::to_string(int(v))); };
        p.enableDebugRender = [](float v) { g_engine.push_back("debug=" + std::to_string(int(v))); };
        p.refreshDebugRenderSetting = [] { g_engine.push_back("setting"); };
        p.setContactForce = [](float v) { g_engine.push_back("36=" + std::to_string(int(v))); };
        p.setContactNormal = [](float v) { g_engine.push_back("34=" + std::to_string(int(v))); };
        // Both answers are fixed at false here; a test that needs the other branch assigns its own
        // lambda.
        p.toggleSimulation = [] { return false; };
        p.vrdConnected = [] { return false; };
        p.connectVrd = [](const char* host) { g_engine.push_back(std::string("connect '") + host + "'"); };
    }
    void TearDown() override {
        PhysicsDebug() = PhysicsDebugPort{};
        Debug() = DebugFlags{};
        ResetOwnerHooks();
    }
};

TEST_F(DebugTogglesTest, GroupWithTheMasterOffPostsBothLinesAndStillTellsTheEngine) {
    // The group's own flag flips on even though the master switch is off, which is why the second
    // press further down reports OFF.
    ActionTogglePhysicsGroupRender(6);  // characters
    EXPECT_EQ(g_lines, (std::vector<std::string>{"Physics rendering is currently disabled.",
                                                 "  Turn it on to actually see the characters."}));
    EXPECT_EQ(g_engine, (std::vector<std::string>{"visualize 1 on", "visualize 28 on", "visualize 30 on",
                                                  "visualize 29 on", "visualize 2 on"}));
    g_lines.clear();
    g_engine.clear();
    // The master switch leaves the groups alone: no "visualize" call is made, only the two values
    // and then the refresh.
    ActionTogglePhysicsRender();
    EXPECT_EQ(g_lines, (std::vector<std::string>{"Physics rendering is now ON!"}));
    EXPECT_EQ(g_engine, (std::vector<std::string>{"39=1", "debug=1", "setting"}));
    g_lines.clear();
    g_engine.clear();
    ActionTogglePhysicsGroupRender(0);
    ActionTogglePhysicsGroupRender(6);
    EXPECT_EQ(g_lines, (std::vector<std::string>{"Physics object dbg rendering is now ON!",
                                                 "Physics character dbg rendering is now OFF!"}));
    // Row 0 covers two engine groups, 5 and 23, so the third entry is already the first call of
    // row 6 being switched off.
    EXPECT_EQ(g_engine[0], "visualize 5 on");
    EXPECT_EQ(g_engine[1], "visualize 23 on");
    EXPECT_EQ(g_engine[2], "visualize 1 off");
    // A row number outside the table is ignored: the line count stays at 2.
    ActionTogglePhysicsGroupRender(10);  // no such row
    EXPECT_EQ(g_lines.size(), 2u);
}

TEST_F(DebugTogglesTest, TheOtherSwitchesReportTheirState) {
    ActionTogglePhysicsContacts();
    ActionTogglePhysicsContacts();
    ActionTogglePhysicsSimulation();
    ActionConnectVRD();
    ActionToggleProfiler();
    ActionToggleProfilerPause();
    ActionProfilerCommand();
    // Seven presses give five lines, as the profiler's pause and command post none. The simulation
    // line follows what the port returns, here false, and the connection counts as failed because
    // vrdConnected still says false after the attempt.
    EXPECT_EQ(g_lines,
              (std::vector<std::string>{"Physics contact rendering is now ON!", "Physics contact rendering is now OFF!",
                                        "Physics simulation is now OFF!", "VRD is failed to connect.",
                                        "Interactive Profiler is now ON!"}));
    EXPECT_EQ(g_engine, (std::vector<std::string>{"36=1", "34=1", "36=0", "34=0", "connect ''"}));
    EXPECT_EQ(Debug().profilerPause, 1);
    // With both answers turned round, the same two actions take their other branch.
    PhysicsDebug().vrdConnected = [] { return true; };
    PhysicsDebug().toggleSimulation = [] { return true; };
    g_lines.clear();
    ActionConnectVRD();
    ActionTogglePhysicsSimulation();
    EXPECT_EQ(g_lines, (std::vector<std::string>{"VRD is already connected.", "Physics simulation is now ON!"}));
}

}  // namespace

#include "app/input_actions.h"
#include "core/file_layer.h"
#include "game/entities/game_world.h"
#include "math/v3d_math.h"
#include "platform/gfx/record/record_backend.h"
#include "render/shaders/post/colour_adjust.h"
#include "scene/v3d_scene_system.h"

namespace {

// A recording device of the given pixel-shader version with the scene system and a game world whose scene the
// switches act on, for as long as this lives. ok() says whether the device came up.
class SwitchScene {
public:
    // The recorder is reset before the capability is set, and the capability is set before
    // V3D_Init, so the device comes up with the requested version. Both calls report success as 0,
    // and the context is only tried after a successful init. Callers check ok() before using the
    // scene.
    explicit SwitchScene(uint32_t pixelShader = gfx::PixelShaderVersion(2, 0)) {
        gfx::record::Reset();
        gfx::record::GetMachine().adapters[0].caps.pixelShaderVersion = pixelShader;
        ok_ = V3D_Init() == 0 && V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0) == 0;
        VF_Init();
        V3D_MathInit();
        V3D_InitSceneSystem();
        world_.scene = V3D_CreateScene();
        SetGameWorld(&world_);
    }
    // Takes things down in reverse: the global world pointer first, so that nothing reaches the
    // scene through it while it is destroyed, then the scene, the targets, the scene system, the
    // context and the device.
    ~SwitchScene() {
        SetGameWorld(nullptr);
        V3D_DestroyScene(world_.scene);
        world_.scene = nullptr;
        V3D_FreeShadowTargets();
        V3D_ShutdownSceneSystem();
        V3D_DestroyContext();
        V3D_Shutdown();
    }
    // The global game world points at the world_ member, so a copy would not be the registered one
    // and would destroy the same scene again.
    SwitchScene(const SwitchScene&) = delete;
    SwitchScene& operator=(const SwitchScene&) = delete;
    bool ok() const { return ok_ && world_.scene; }
    V3DSCENE* scene() { return world_.scene; }

private:
    bool ok_ = false;
    GameWorld world_;
};

// "Object Shadows" below pixel shader 2.0 always ends off; from 2.0 on it flips.
TEST(DebugShadowsTest, ObjectShadowsNeedPixelShaderTwo) {
    struct Row {
        const char* name;
        uint32_t ps;
        bool on;
        int after[2];  // after the first and the second press, from off
    } rows[] = {
        {"1.4", gfx::PixelShaderVersion(1, 4), false, {0, 0}},
        {"1.4 when on", gfx::PixelShaderVersion(1, 4), true, {0, 0}},
        {"2.0", gfx::PixelShaderVersion(2, 0), false, {1, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SwitchScene scene(row.ps);
        ASSERT_TRUE(scene.ok());
        // Sets the starting state directly; the second row starts on, so its first press shows
        // that an old device is switched off and not just left alone.
        V3D_SetSceneShadowMaps(row.on, scene.scene());
        ActionToggleObjectShadows();
        EXPECT_EQ(V3D_GetSceneShadowMaps(scene.scene()), row.after[0]);
        ActionToggleObjectShadows();
        EXPECT_EQ(V3D_GetSceneShadowMaps(scene.scene()), row.after[1]);
    }
}

// "Advanced Post" flips the scene's depth pass and its occlusion tests; switching it off puts the fog values the
// passes read back to rest (no fog, grey); without the screen depth target it does nothing at all.
TEST(DebugAdvancedPostTest, OffResetsTheFogValuesAndNothingWithoutTheDepthTarget) {
    // Every component differs from its rest value below, so a reset that skipped one of them would
    // show.
    const float kFogParams[4] = {0.001f, -5.0f, -0.005f, 1000.0f};
    const float kFogColour[4] = {0.2f, 0.3f, 0.4f, 0.9f};
    const float kRestParams[4] = {0, 0, 0, 0};
    const float kRestColour[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    struct Row {
        const char* name;
        bool depthTarget;
        bool onBefore;
        bool onAfter;
        bool fogReset;
    } rows[] = {
        {"off to on", true, false, true, false},
        {"on to off", true, true, false, true},
        {"no depth target", false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SwitchScene scene;
        ASSERT_TRUE(scene.ok());
        // The screen depth target exists only after this call, and the assertion below confirms
        // both cases before the switch is pressed.
        if (row.depthTarget) {
            ASSERT_EQ(V3D_CreateShadowTargets(1), 1);
        }
        ASSERT_EQ(V3D_GetScreenDepthTarget() != nullptr, row.depthTarget);
        V3D_SetSceneDepthPass(row.onBefore, scene.scene());
        // g_colourState is global and the row before may have reset it, so it is filled again for
        // each row.
        std::copy(std::begin(kFogParams), std::end(kFogParams), g_colourState.fogParams);
        std::copy(std::begin(kFogColour), std::end(kFogColour), g_colourState.fogColour);
        ActionToggleAdvancedPost();
        EXPECT_EQ(V3D_GetSceneDepthPass(scene.scene()) != 0, row.onAfter);
        // Switching on, or pressing without the depth target, has to leave the fog values exactly
        // as they were set above.
        const float* params = row.fogReset ? kRestParams : kFogParams;
        const float* colour = row.fogReset ? kRestColour : kFogColour;
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(g_colourState.fogParams[i], params[i]) << i;
            EXPECT_FLOAT_EQ(g_colourState.fogColour[i], colour[i]) << i;
        }
    }
}

}  // namespace
