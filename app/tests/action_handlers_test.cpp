// The world's action handlers: the exit confirmation (one box at a time, No stays, outside a world session quits at
// once, Yes sends the leave message 2009 to a loopback game server) and the movement, look and zoom rows.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/action_handlers.h"
#include "app/app_object.h"
#include "app/app_services.h"
#include "app/input_actions.h"
#include "app/login_flow.h"
#include "app/owner_hooks.h"
#include "app/pointer_wiring.h"
#include "app/settings.h"
#include "core/file_layer.h"
#include "core/list.h"
#include "game/entities/entity_links.h"
#include "game/entities/game_world.h"
#include "game/entities/pointer_targeting.h"
#include "game/entities/world_frame.h"
#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "gui/widgets/message_box.h"
#include "gui/widgets/widget_classes.h"
#include "math/v3d_math.h"
#include "net/connection.h"
#include "net/net_app.h"
#include "net/net_manager.h"
#include "physics/engine/physics_engine.h"
#include "platform/gfx/record/record_backend.h"
#include "platform/window/headless/headless_window.h"
#include "platform/window/main_window.h"
#include "render/v3d_device.h"
#include "render/v3d_light.h"
#include "scene/v3d_scene_system.h"
#include "app/tests/null_net_app.h"
#include "tools/test_server.h"
#include "ui/ui_manager.h"

namespace {

// The message boxes open on the desktop.
std::vector<Glyph*> Boxes(Glyph* desktop) {
    std::vector<Glyph*> boxes;
    if (desktop->children)
        for (V3DLISTNODE* n = desktop->children->head; n; n = n->next)
            if (auto* g = static_cast<Glyph*>(n->data); g && MessageBox::Data(g))
                boxes.push_back(g);
    return boxes;
}

void Answer(Glyph* box, uint32_t bit) {
    MessageBoxData* data = MessageBox::Data(box);
    ASSERT_NE(data, nullptr);
    ASSERT_NE(data->callback, nullptr);
    data->callback(box, bit);
    Glyph::Free(box);
}

class ActionHandlersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAppServices();
        ResetOwnerHooks();
        ResetEntityLinks();
        ResetLoginFlow();
        wnd::ResetMainWindowState();
        wnd::headless::ResetState();
        ASSERT_EQ(GlyphClass::RegisterAll(), 1);
        desktop_ = Glyph::Create(DesktopClassId, nullptr);
        Desktop::SetCurrent(desktop_);
        Glyph::Resize(desktop_, 800, 600);
        RegisterActionHandlers();
    }
    void TearDown() override {
        SetGameWorld(nullptr);
        world_.reset();
        IPhysicsEngine::Instance()->Shutdown();  // the world's reset made the engine: no later test finds it
        Glyph::Free(Desktop::GetCurrent());
        GlyphClass::UnregisterAll();
        if (GetNetManager())
            NetManager::DestroyInstance();
        SetNetApplication(nullptr);
        if (netApp_.window)
            wnd::DestroyWindow(netApp_.window);
        ResetLoginFlow();
        ResetEntityLinks();
        ResetOwnerHooks();
        ResetAppServices();
        g_exitConfirmOpen = 0;
        g_guiVisible = 1;
        wnd::ResetMainWindowState();
    }
    void EnterWorld() {
        world_ = std::make_unique<GameWorld>();
        SetGameWorld(world_.get());
        LoginFlow().gameState = kGameInWorld;
        LoginFlow().session.gameOnline = true;
    }
    Glyph* desktop_ = nullptr;
    std::unique_ptr<GameWorld> world_;
    NullNetApp netApp_;
};

TEST_F(ActionHandlersTest, ExitAsksOnceNoStaysOutsideQuitsYesLeaves) {
    // Outside a world session the program quits at once, without a box.
    ActionExitGame();
    EXPECT_TRUE(wnd::MainWindow().quit);
    EXPECT_TRUE(Boxes(desktop_).empty());
    wnd::MainWindow().quit = false;

    EnterWorld();
    wnd::WindowDesc desc;
    netApp_.window = wnd::CreateWindow(desc);
    SetNetApplication(&netApp_);
    NetManager* net = new NetManager(false);
    SetNetManager(net);
    ASSERT_TRUE(net->Init());
    zxtest::TestServer server;
    ASSERT_TRUE(server.Listen());
    ASSERT_TRUE(net->GetGameConnection()->Connect("127.0.0.1", server.Port()));
    ASSERT_TRUE(server.Accept());

    // Pressed twice: one confirmation; the GUI shows for it.
    g_guiVisible = 0;
    ActionExitGame();
    ActionExitGame();
    ActionExitToDesktop();
    ASSERT_EQ(Boxes(desktop_).size(), 1u);
    EXPECT_EQ(g_exitConfirmOpen, 1);
    EXPECT_TRUE(UiManager().interfaceVisible());
    // No: still in the world, nothing sent, a new confirmation may open.
    Answer(Boxes(desktop_)[0], MB_NO);
    EXPECT_EQ(g_exitConfirmOpen, 0);
    EXPECT_FALSE(wnd::MainWindow().quit);
    EXPECT_FALSE(LoginFlow().quitAfterLeaving);
    // The close box goes through the shell's desktop exit: Yes leaves (2009, empty) and quits after leaving.
    ASSERT_NE(Shell().actionExitToDesktop, nullptr);
    Shell().actionExitToDesktop();
    ASSERT_EQ(Boxes(desktop_).size(), 1u);
    Answer(Boxes(desktop_)[0], MB_YES);
    EXPECT_EQ(g_exitConfirmOpen, 0);
    EXPECT_TRUE(LoginFlow().quitAfterLeaving);
    EXPECT_FALSE(wnd::MainWindow().quit);  // the server's answer ends the session
    zxtest::ReceivedMessage m;
    ASSERT_TRUE(server.Expect(&m));
    EXPECT_EQ(m.id, 2009);
    EXPECT_TRUE(m.payload.empty());

    // Exit Game answered Yes leaves for the character selection: no quit afterwards.
    LoginFlow().quitAfterLeaving = false;
    ActionExitGame();
    Answer(Boxes(desktop_)[0], MB_YES);
    EXPECT_FALSE(LoginFlow().quitAfterLeaving);
    ASSERT_TRUE(server.Expect(&m));
    EXPECT_EQ(m.id, 2009);
}

struct PlayerState {
    int rate = 0, movement = 0;
    bool autoRun = false, motion = false, combat = false;
    float pitch = 10.0f, scope = 0.0f, wheel = 0.0f;
    int mode = 1;
    std::vector<int> events;
};
PlayerState* g_state = nullptr;

TEST_F(ActionHandlersTest, MovementLookZoomCameraAndActivateRows) {
    PlayerState s;
    g_state = &s;
    PlayerLink().moveRate = [] { return g_state->rate; };
    PlayerLink().setMoveRate = [](int r) { g_state->rate = r; };
    PlayerLink().autoRun = [] { return g_state->autoRun; };
    PlayerLink().movementState = [] { return g_state->movement; };
    PlayerLink().setAutoRun = [](bool on, bool motion) {
        g_state->autoRun = on;
        g_state->motion = motion;
    };
    CameraLink().pitch = [] { return g_state->pitch; };
    CameraLink().setPitch = [](float p) { g_state->pitch = p; };
    CameraLink().zoomStep = [](float step) { g_state->wheel += step; };
    CameraLink().mode = [] { return g_state->mode; };
    CameraLink().setMode = [](int m) { g_state->mode = m; };
    WorldUiLink().scopeZoom = [] { return g_state->scope; };
    WorldUiLink().scopeZoomMax = [] { return 3.0f; };
    WorldUiLink().setScopeZoom = [](float z) { g_state->scope = z; };

    for (int expected : {1, 2, 0, 1}) {
        ActionCycleMoveRate();
        EXPECT_EQ(s.rate, expected);
    }
    s.movement = 2;
    ActionAutoRun();
    EXPECT_TRUE(s.autoRun);
    EXPECT_TRUE(s.motion);
    s.movement = 0;
    ActionAutoRun();
    EXPECT_FALSE(s.autoRun);
    EXPECT_FALSE(s.motion);

    ActionLookUp();
    EXPECT_EQ(s.pitch, 55.0f);
    ActionLookDown();
    ActionLookDown();
    EXPECT_EQ(s.pitch, -35.0f);
    ActionLookCenter();
    EXPECT_EQ(s.pitch, 0.0f);

    // Without a scope the wheel zoom takes the application's step (in: minus); with one the zoom steps within
    // 1 and its maximum.
    ActionZoomIn();
    EXPECT_FLOAT_EQ(s.wheel, -1.2f);
    ActionZoomOut();
    ActionZoomOut();
    EXPECT_FLOAT_EQ(s.wheel, 1.2f);
    s.scope = 2.0f;
    ActionZoomIn();
    EXPECT_EQ(s.scope, 3.0f);
    ActionZoomIn();  // at its maximum it stays
    EXPECT_EQ(s.scope, 3.0f);
    s.scope = 1.0f;
    ActionZoomOut();
    EXPECT_EQ(s.scope, 1.0f);
    EXPECT_FLOAT_EQ(s.wheel, 1.2f);

    // The overhead view moves nothing (the world has no view points); in combat mode the camera levels out.
    PlayerLink().combatMode = [] { return g_state->combat; };
    const int mode = s.mode;
    for (const bool combat : {false, true}) {
        s.pitch = 30.0f;
        s.combat = combat;
        ActionNextOverheadView();
        EXPECT_EQ(s.pitch, combat ? 0.0f : 30.0f) << combat;
        EXPECT_EQ(s.mode, mode) << combat;
    }

    // Activate sets the use-key flag of the world; nothing without a world.
    ActionActivate();
    EnterWorld();
    ActionActivate();
    EXPECT_EQ(world_->frame.inputFlags, kInputUseKey);
    // The GUI switch flips only in the world.
    ActionToggleGUI();
    EXPECT_FALSE(UiManager().interfaceVisible());
    ResetEntityLinks();  // the world's destruction asks the camera
    g_state = nullptr;
}

}  // namespace

namespace {

TEST(PointerWiringTest, TheUiEntriesWithAnOwnerArePlugged) {
    ResetEntityLinks();
    RegisterPointerLinks();
    // Room for every entry of the tables, so that each null one is looked at.
    const char* missing[512] = {};
    const int count = EntityLinksMissing(missing, 512);
    ASSERT_LE(count, 512);
    std::set<std::string> plugged = {"WorldUiLink.sendTriggerObject",
                                                                          "WorldUiLink.sendQuestorOpen",
                                     "WorldUiLink.sendScenePick",
                                     "WorldUiLink.sendPickItem",
                                     "WorldUiLink.sendMerchantItemsRequest",
                                     "WorldUiLink.sendCorpseItemsRequest",
                                     "WorldUiLink.showTextPrompt",
                                     "WorldUiLink.showObjectMenu",
                                     "WorldUiLink.showCharacterMenu",
                                     "WorldUiLink.openMailbox",
                                     "WorldUiLink.openAuctionHouse",
                                     "WorldUiLink.useActionOfType",
                                     "WorldUiLink.postSystemString",
                                     "WorldUiLink.chatSystemMessage"};
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(plugged.count(missing[i]), 0u) << missing[i];
    // The world frame runs both pointer steps.
    EXPECT_NE(PointerTargeting().pickStep, nullptr);
    EXPECT_NE(PointerTargeting().targetStep, nullptr);
    PointerTargeting() = PointerTargetingLinks{};
    // Under the pointer: the world's root glyph is the world, another glyph is not.
    ASSERT_EQ(GlyphClass::RegisterAll(), 1);
    Glyph* desktop = Glyph::Create(DesktopClassId, nullptr);
    Desktop::SetCurrent(desktop);
    Glyph::Resize(desktop, 800, 600);
    auto world = std::make_unique<GameWorld>();
    world->root = Glyph::Create(ViewClassId, nullptr);  // the world's view covering the screen
    Glyph::AppendChild(world->root, desktop);
    Glyph::Resize(world->root, 800, 600);
    Glyph* panel = Glyph::Create(ViewClassId, nullptr);
    Glyph::AppendChild(panel, desktop);
    Glyph::Move(panel, 10, 10);
    Glyph::Resize(panel, 50, 50);
    for (Glyph* g : {desktop, world->root, panel}) {
        Glyph::Show(g, 1);
        g->clipW = -1;  // no screen size without a window: no clip
    }
    EXPECT_EQ(EntityShell().pointerOver(400, 300), kPointerOverWorld);  // no world yet: nothing else to ask
    SetGameWorld(world.get());
    EXPECT_EQ(EntityShell().pointerOver(400, 300), kPointerOverWorld);
    EXPECT_EQ(EntityShell().pointerOver(20, 20), kPointerOverOther);
    SetGameWorld(nullptr);
    world->root = nullptr;  // freed with the desktop
    world.reset();
    IPhysicsEngine::Instance()->Shutdown();  // the world's reset made the engine: no later test finds it
    Glyph::Free(desktop);
    Desktop::SetCurrent(nullptr);
    GlyphClass::UnregisterAll();
    // Without a UI manager the entries do nothing.
    WorldUiLink().postSystemString(1000);
    WorldUiLink().chatSystemMessage("You can't do that right now.");
    ResetEntityLinks();
}

}  // namespace

namespace {

void RunRow(const char* name) {
    for (const InputActionRow& row : InputActionTable)
        if (std::string(row.name) == name && row.handler)
            row.handler();
}

// The Flashlight row turns the scene's flashlight on and off; while the options' dynamic-light setting is 0 the light
// is a dynamic light only while it is on, otherwise the light keeps the mark it has.
TEST(ActionRowsTest, TheFlashlightRowSwitchesTheLightAndItsDynamicMark) {
    gfx::record::Reset();
    ASSERT_EQ(V3D_Init(), 0);
    ASSERT_EQ(V3D_CreateContext(0, 77, 800, 600, 22, 0, 75, 60, 0), 0);
    VF_Init();
    V3D_MathInit();
    V3D_InitSceneSystem();
    RegisterActionHandlers();
    V3DLIGHT* light = V3D_GetFlashlight();
    ASSERT_NE(light, nullptr);
    const uint8_t setting = g_videoSettings.dynamicLights;
    struct Row {
        uint8_t dynamicSetting;
        int32_t enabledBefore, dynamicBefore;
        int32_t enabledAfter, dynamicAfter;
    };
    for (const Row& r : {Row{0, 0, 0, 1, 1}, Row{0, 1, 1, 0, 0}, Row{8, 0, 0, 1, 0}, Row{8, 1, 1, 0, 1}}) {
        SCOPED_TRACE(testing::Message() << int(r.dynamicSetting) << " from " << r.enabledBefore);
        g_videoSettings.dynamicLights = r.dynamicSetting;
        light->enabled = r.enabledBefore;
        light->dynamic = r.dynamicBefore;
        RunRow("Flashlight");
        EXPECT_EQ(light->enabled, r.enabledAfter);
        EXPECT_EQ(light->dynamic, r.dynamicAfter);
    }
    g_videoSettings.dynamicLights = setting;
    SetActionHandlers({});
    V3D_ShutdownSceneSystem();
    V3D_Shutdown();
}

// The Show Position row switches the UI manager's byte, which the world frame reads through its entry; without a UI
// manager the row does nothing and the entry answers off.
TEST(ActionRowsTest, TheShowPositionRowSwitchesTheAreaWalls) {
    RegisterActionHandlers();
    ASSERT_NE(WorldUiLink().positionShown, nullptr);
    RunRow("Show Position");
    EXPECT_FALSE(WorldUiLink().positionShown());
    UIMgr ui;
    SetTheUIMgr(&ui);
    for (const bool shown : {true, false, true}) {
        RunRow("Show Position");
        EXPECT_EQ(ui.showPosition != 0, shown);
        EXPECT_EQ(WorldUiLink().positionShown(), shown);
    }
    SetTheUIMgr(nullptr);
    EXPECT_FALSE(WorldUiLink().positionShown());
    SetActionHandlers({});
    WorldUiLink().positionShown = nullptr;
    WorldUiLink().interfaceShown = nullptr;
}

}  // namespace
